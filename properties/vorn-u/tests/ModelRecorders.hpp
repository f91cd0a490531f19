// Model U has no callbacks beyond those every model has; included by the
// shared Recorders.hpp.
#pragma once

inline void installModelRecorders(prop_callbacks_t &) {}
