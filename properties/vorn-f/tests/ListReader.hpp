// Reads the parameters of a record's list in wire form, for assertions (the
// engine's test fixture).
#pragma once

#include "properties/testing/ParamList.hpp"

using prop::testing::Param;
using prop::testing::readParams;
