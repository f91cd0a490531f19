/*
 * Turns a display snapshot into a test verdict: the simulator writes a PNG, both it and the stored
 * image are decoded to RGB bytes, and the two buffers are compared without tolerance. The
 * simulator's answer is checked before the snapshot is read, and sizes are checked before bytes.
 * In update mode the snapshot first replaces the stored image and then takes the same path.
 */
#include "gui/testing/GoldenImage.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace guitest {

namespace fs = std::filesystem;

bool readPng(const std::string &path, std::vector<uint8_t> &rgb, unsigned &width, unsigned &height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format must be set before the size is computed: PNG_IMAGE_SIZE depends on it, and libpng
    // converts to it whatever the file holds.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

namespace {

bool updating() {
    const char *update = std::getenv("ORVEX_UPDATE_GOLDEN");
    return update != nullptr && *update == '1';
}

// Keeps the display's image where a developer finds it; the path, or "".
std::string keepActual(const std::string &shot, const std::string &golden) {
    // Each call overwrites ec, so the result rests on the copy alone; a folder that already exists
    // is no error.
    std::error_code ec;
    const fs::path dir = fs::current_path(ec) / "golden-actual";
    fs::create_directories(dir, ec);
    const fs::path kept = dir / fs::path(golden).filename();
    fs::copy_file(shot, kept, fs::copy_options::overwrite_existing, ec);
    return ec ? std::string() : kept.string();
}

} // namespace

::testing::AssertionResult matchesGolden(const std::string &shot, const std::string &golden) {
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    if (source == nullptr)
        return ::testing::AssertionFailure() << "ORVEX_SOURCE_DIR is not set";
    const std::string goldenPath = std::string(source) + "/" + golden;
    if (updating()) {
        // A successful store falls through to the comparison, which reads the new image back from
        // the source tree.
        std::error_code ec;
        fs::copy_file(shot, goldenPath, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return ::testing::AssertionFailure() << "cannot store " << goldenPath << ": " << ec.message();
    }
    std::vector<uint8_t> got, want;
    unsigned gw = 0, gh = 0, ww = 0, wh = 0;
    if (!readPng(shot, got, gw, gh))
        return ::testing::AssertionFailure() << "cannot read the display image " << shot;
    if (!readPng(goldenPath, want, ww, wh))
        return ::testing::AssertionFailure()
               << "cannot read " << goldenPath << " (kept the display as " << keepActual(shot, golden) << ")";
    // Equal dimensions give equal buffer lengths, so the loop below can index want by got's size.
    if (gw != ww || gh != wh)
        return ::testing::AssertionFailure() << golden << ": display " << gw << "x" << gh << ", image " << ww << "x"
                                             << wh << " (display kept as " << keepActual(shot, golden) << ")";
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && differ++ == 0)
            first = i;
    if (differ == 0)
        return ::testing::AssertionSuccess();
    // Three bytes make a pixel, row by row: at width 400, byte 1207 is pixel 402, reported as 2,1
    // (column, row).
    return ::testing::AssertionFailure() << golden << ": " << differ << " bytes differ, the first at pixel "
                                         << (first / 3) % gw << "," << (first / 3) / gw << " (display kept as "
                                         << keepActual(shot, golden) << ")";
}

::testing::AssertionResult displayMatches(const simtest::SimProcess &sim, const std::string &goldenDir,
                                          const std::string &name) {
    const std::string shot = sim.root() + "/" + name + ".png";
    const std::string answer = sim.control("lcd png " + shot);
    // The answer must echo the path; otherwise a PNG left from an earlier run could be compared
    // instead.
    if (answer != "ok " + shot)
        return ::testing::AssertionFailure() << "lcd png " << shot << ": " << answer;
    return matchesGolden(shot, goldenDir + "/" + name + ".png");
}

std::string lcdColourText(uint16_t colour) {
    // Six characters and the terminator fit; small values are zero-padded, so 31 gives "0x001F".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(colour));
    return text;
}

} // namespace guitest
