#pragma once
// Test helper: records every log line of the process while it lives.
#include "log/testing/LogCapture.hpp"

namespace simtest {

using LogLine = orvex::log::testing::LogLine;
using LogCapture = orvex::log::testing::LogCapture;

} // namespace simtest
