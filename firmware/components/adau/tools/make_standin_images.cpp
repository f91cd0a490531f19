// Writes deterministic stand-in images of the ADAU1466 programme and data
// memories (the real ones come with the DSP designs) into a folder.
//
//   adau-standin-images <folder>
#include "adau/adau1466.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: adau-standin-images <folder>\n");
        return 2;
    }
    const uint32_t sizes[3] = {ADAUDSP_PROGRAM_SIZE, ADAUDSP_DM_SIZE, ADAUDSP_DM_SIZE};
    for (int chip = 0; chip < 2; ++chip) {
        for (int image = 0; image < 3; ++image) {
            std::vector<uint8_t> data(sizes[image]);
            uint32_t x = 0x9E3779B9u * uint32_t(chip * 3 + image + 1);
            for (auto &b : data) {
                x = x * 1664525u + 1013904223u;
                b = uint8_t(x >> 24);
            }
            const std::string path = std::string(argv[1]) + "/" + adaudsp_imageName(chip, image);
            std::FILE *f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "adau-standin-images: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
