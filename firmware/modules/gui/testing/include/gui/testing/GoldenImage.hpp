#pragma once
// The simulated display against a reviewed image, pixel for pixel.
//
// Golden images live in the source tree (ORVEX_SOURCE_DIR); a test names
// one by its path there. ORVEX_UPDATE_GOLDEN=1 stores the display as the
// new image instead (after a reviewed change). On a mismatch the display's
// image is kept as golden-actual/<name>.png in the test's working folder,
// and the failure names it.
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace guitest {

// Reads a PNG as 8-bit RGB.
bool readPng(const std::string &path, std::vector<uint8_t> &rgb, unsigned &width, unsigned &height);

// Compares the image at shot with <ORVEX_SOURCE_DIR>/<golden>.
::testing::AssertionResult matchesGolden(const std::string &shot, const std::string &golden);

// Takes the simulator's display as <root>/<name>.png and compares it with
// <ORVEX_SOURCE_DIR>/<goldenDir>/<name>.png.
::testing::AssertionResult displayMatches(const simtest::SimProcess &sim, const std::string &goldenDir,
                                          const std::string &name);

// A display colour (RGB565) as the simulator's "lcd pixel" answers it
// ("0xDD2A"): tests pass the GUI's style constants, never copies of them.
std::string lcdColourText(uint16_t colour);

} // namespace guitest
