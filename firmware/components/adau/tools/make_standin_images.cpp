// Writes deterministic stand-in images of the ADAU1466 programme and data
// memories, and of the production build's default download (the real ones
// come with the DSP designs), into a folder.
//
//   adau-standin-images <folder>
#include "adau/adau1466.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One image of pseudo-random bytes from the seed; false after a message when it cannot be written.
bool writeImage(const std::string &path, uint32_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    uint32_t x = seed;
    for (auto &b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "adau-standin-images: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: adau-standin-images <folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const uint32_t sizes[3] = {ADAUDSP_PROGRAM_SIZE, ADAUDSP_DM_SIZE, ADAUDSP_DM_SIZE};
    for (int chip = 0; chip < 2; ++chip) {
        for (int image = 0; image < 3; ++image) {
            const auto n = uint32_t(chip * 3 + image + 1);
            if (!writeImage(folder + adaudsp_imageName(chip, image), sizes[image], 0x9E3779B9u * n) ||
                !writeImage(folder + adaudsp_prodImageName(chip, image), adaudsp_prodImageSize(chip, image),
                            0x7F4A7C15u * n))
                return 1;
        }
    }
    return 0;
}
