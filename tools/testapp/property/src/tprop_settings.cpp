// The one settings block of the test application.
#include "testapp/tprop_store.hpp"

tprop_settingsBlock_t tprop_settings;
