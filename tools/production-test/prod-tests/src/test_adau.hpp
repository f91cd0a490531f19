#pragma once
// The ADAU1466 DSP test of model-F main boards: both DSPs run their default
// program after the download and hold none after a hardware reset.
#include "App.hpp"

bool TEST_adau_execute(App_Handler_t *app);
