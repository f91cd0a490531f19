#pragma once
// Collects the log lines of the code under test.
#include "log/testing/LogCapture.hpp"

namespace ipctest {

using LogCapture = orvex::log::testing::LogCapture;

} // namespace ipctest
