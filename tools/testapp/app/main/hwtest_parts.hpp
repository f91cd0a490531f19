#pragma once
// The parts both hardware test programs take from the other folders'
// libraries: the steps and thread bodies. Each program is linked with its
// model's build of those libraries, so one filler serves both; the program's
// main adds the model's data.
#include "testapp/tapp_parts.hpp"

void hwtest_fillParts(tapp_parts_t &parts);
