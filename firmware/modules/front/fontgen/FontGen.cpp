// Renders the four bitmap fonts of the display driver with FreeType and
// writes them as C++ tables (src/Fonts.cpp); with --recovery, the five fonts
// of the recovery tool in its own table form (tools/recovery/src/Fonts.cpp).
//
//   front-fontgen [--recovery] <out.cpp>           writes the tables
//   front-fontgen [--recovery] --check <file.cpp>  regenerates and compares; exit 1 on a difference
//
// Each glyph is rendered one bit per pixel at the font's pixel size, placed
// on a fixed baseline row and cropped to its inked columns; the glyph width
// is the inked width, kept inside the font's width range (narrow glyphs are
// centred in the minimum width, wide ones cropped). The space has a fixed
// width. Spacing columns are added by the driver, not stored.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FontSpec {
    const char *symbol; // C++ name of the descriptor
    const char *name;   // descriptor name
    unsigned number;
    unsigned height; // rows per glyph
    unsigned spacing;
    unsigned minWidth, maxWidth, spaceWidth;
    const char *face;   // font file
    unsigned pixelSize; // FreeType pixel size
    int baseline;       // row of the baseline (rows above it hold the ascent)
};

constexpr const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kLight = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";

const FontSpec kFonts[] = {
    {"TFTLCD_FontArial10", "ARIAL 10", 1, 13, 1, 1, 13, 3, kSans, 13, 10},
    {"TFTLCD_FontArial12", "ARIAL 12", 2, 16, 2, 1, 15, 3, kSans, 15, 12},
    {"TFTLCD_FontArial16", "ARIAL 16", 3, 21, 2, 2, 21, 3, kSans, 20, 16},
    {"TFTLCD_FontArial18", "ARIAL 18", 4, 24, 2, 2, 24, 5, kSans, 22, 18},
    {"TFTLCD_FontMontsLt30", "FONT_MONTS_LT_30", 7, 30, 1, 6, 32, 7, kLight, 29, 23},
};

// The recovery tool's fonts 0 to 4: 1, 3 and 4 are the display driver's
// "ARIAL 12", "ARIAL 16" and "ARIAL 10"; 0 and 2 are its own.
const FontSpec kRecoverySmall = {"", "RECOVERY 10", 0, 10, 1, 1, 10, 3, kSans, 10, 8};
const FontSpec kRecoveryTitle = {"", "RECOVERY 24", 2, 24, 2, 2, 24, 6, kSans, 23, 18};
const FontSpec *const kRecoveryFonts[] = {&kRecoverySmall, &kFonts[1], &kRecoveryTitle, &kFonts[2], &kFonts[0]};

struct Glyph {
    unsigned width = 0;
    std::vector<uint8_t> bytes; // height rows of ceil(width / 8) bytes
};

bool renderGlyph(FT_Face face, const FontSpec &spec, char c, Glyph &out) {
    if (c == ' ') {
        out.width = spec.spaceWidth;
        out.bytes.assign(spec.height * ((out.width + 7) / 8), 0);
        return true;
    }
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        return false;
    const FT_Bitmap &bm = face->glyph->bitmap;
    // Ink of the glyph on a canvas of height rows.
    const unsigned inkW = bm.width;
    std::vector<std::vector<bool>> canvas(spec.height, std::vector<bool>(std::max(inkW, 1u), false));
    const int top = spec.baseline - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int row = top + static_cast<int>(r);
        if (row < 0 || row >= static_cast<int>(spec.height))
            continue;
        for (unsigned col = 0; col < inkW; ++col) {
            const uint8_t byte = bm.buffer[r * bm.pitch + col / 8];
            if (byte & (0x80 >> (col % 8)))
                canvas[row][col] = true;
        }
    }
    unsigned width = std::clamp(std::max(inkW, 1u), spec.minWidth, spec.maxWidth);
    // Narrow ink is centred in the cell, wide ink cropped on both sides.
    const int shift = (static_cast<int>(width) - static_cast<int>(inkW)) / 2;
    const unsigned stride = (width + 7) / 8;
    out.width = width;
    out.bytes.assign(spec.height * stride, 0);
    for (unsigned row = 0; row < spec.height; ++row)
        for (unsigned x = 0; x < width; ++x) {
            const int src = static_cast<int>(x) - shift;
            if (src >= 0 && src < static_cast<int>(inkW) && canvas[row][src])
                out.bytes[row * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return true;
}

// The glyphs 0x20 to 0x7E of one font.
bool renderFont(FT_Library library, const FontSpec &spec, std::vector<Glyph> &glyphs) {
    FT_Face face;
    if (FT_New_Face(library, spec.face, 0, &face)) {
        std::cerr << "front-fontgen: cannot open " << spec.face << "\n";
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, spec.pixelSize);
    bool ok = true;
    for (int c = 0x20; c <= 0x7E; ++c) {
        Glyph g;
        if (!renderGlyph(face, spec, static_cast<char>(c), g)) {
            std::cerr << "front-fontgen: glyph " << c << " of " << spec.face << " does not render\n";
            ok = false;
        }
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    return ok;
}

// The recovery tool's tables: per font its height, gap, and for 0x21 to
// 0x7E the width and the offset of the bitmap in the font's bits.
bool generateRecovery(std::ostream &os) {
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::cerr << "front-fontgen: FreeType does not start\n";
        return false;
    }
    os << "// Generated by front-fontgen --recovery (firmware/modules/front/fontgen) from\n"
          "// the DejaVu Sans face; do not edit. Regenerate with recovery_fonts_update.\n"
          "// clang-format off\n"
          "#include \"recovery/Fonts.hpp\"\n\n"
          "namespace recovery {\n\nnamespace {\n";
    bool ok = true;
    std::ostringstream table;
    for (size_t number = 0; number < std::size(kRecoveryFonts); ++number) {
        const FontSpec *spec = kRecoveryFonts[number];
        std::vector<Glyph> glyphs;
        ok = renderFont(library, *spec, glyphs) && ok;
        const std::string n = std::to_string(number);
        os << "\n// font " << n << " (" << spec->name << "): " << spec->height << " rows\n";
        os << "const uint8_t kFont" << n << "Bits[] = {\n";
        std::ostringstream widths;
        size_t offset = 0;
        for (size_t i = 1; i < glyphs.size(); ++i) {
            os << "    // '" << (0x20 + i == '\\' ? std::string("\\\\") : std::string(1, char(0x20 + i))) << "'\n   ";
            for (const uint8_t byte : glyphs[i].bytes) {
                char text[8];
                std::snprintf(text, sizeof text, " 0x%02X,", byte);
                os << text;
            }
            os << "\n";
            widths << "    {" << glyphs[i].width << ", " << offset << "},\n";
            offset += glyphs[i].bytes.size();
        }
        os << "};\n\nconst RecoveryGlyph kFont" << n << "Glyphs[] = {\n" << widths.str() << "};\n";
        table << "    {" << spec->height << ", " << spec->spacing << ", kFont" << n << "Glyphs, kFont" << n
              << "Bits},\n";
    }
    FT_Done_FreeType(library);
    os << "\n} // namespace\n\nconst RecoveryFont kRecoveryFonts[kRecoveryFontCount] = {\n"
       << table.str() << "};\n\n} // namespace recovery\n";
    return ok;
}

bool generate(std::ostream &os) {
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::cerr << "front-fontgen: FreeType does not start\n";
        return false;
    }
    os << "// Generated by front-fontgen (firmware/modules/front/fontgen) from the DejaVu\n"
          "// Sans faces; do not edit. Regenerate with the target front_fonts_update.\n"
          "// clang-format off\n"
          "#include \"front/fonts.hpp\"\n\n"
          "#include <cstdint>\n\n"
          "namespace {\n";
    std::ostringstream descriptors;
    bool ok = true;
    for (const FontSpec &spec : kFonts) {
        std::vector<Glyph> glyphs;
        if (!renderFont(library, spec, glyphs)) {
            ok = false;
            break;
        }
        os << "\n// " << spec.name << ": " << spec.height << " rows\n";
        os << "const uint8_t " << spec.symbol << "Bits[] = {\n";
        std::vector<size_t> offsets;
        size_t offset = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            offsets.push_back(offset);
            os << "    // '"
               << (glyphs.size() && 0x20 + i == '\\' ? std::string("\\\\") : std::string(1, char(0x20 + i)))
               << "' width " << glyphs[i].width << "\n   ";
            const unsigned stride = (glyphs[i].width + 7) / 8;
            for (size_t b = 0; b < glyphs[i].bytes.size(); ++b) {
                char text[8];
                std::snprintf(text, sizeof text, " 0x%02X,", glyphs[i].bytes[b]);
                os << text;
                if ((b + 1) % stride == 0 && (b + 1) % (stride * 8) == 0 && b + 1 < glyphs[i].bytes.size())
                    os << "\n   ";
            }
            os << "\n";
            offset += glyphs[i].bytes.size();
        }
        os << "};\n\n";
        os << "const TFTLCD_CharTbl " << spec.symbol << "Tbl[] = {\n";
        for (size_t i = 0; i < glyphs.size(); ++i)
            os << "    {" << glyphs[i].width << ", {0, 0, 0}, " << spec.symbol << "Bits + " << offsets[i] << "},\n";
        os << "};\n";
        // The name fills all 16 bytes when it is that long: no terminator.
        std::string name = "{";
        for (const char *p = spec.name; *p; ++p)
            name += std::string(p == spec.name ? "" : ", ") + "'" + *p + "'";
        name += "}";
        descriptors << "\nconst TFTLCD_Font " << spec.symbol << " = {" << name << ", " << spec.number << ", "
                    << spec.height << ", 0x20, 0x7E, " << spec.spacing << ", " << spec.symbol << "Tbl};\n";
    }
    FT_Done_FreeType(library);
    os << "\n} // namespace\n" << descriptors.str();
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    bool (*generator)(std::ostream &) = generate;
    if (argc > 1 && std::strcmp(argv[1], "--recovery") == 0) {
        generator = generateRecovery;
        --argc;
        ++argv;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::ostringstream fresh;
        if (!generator(fresh))
            return 2;
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream stored;
        stored << in.rdbuf();
        if (!in || stored.str() != fresh.str()) {
            std::cerr << "front-fontgen: " << argv[2] << " differs from the generated tables\n";
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: front-fontgen [--recovery] <out.cpp> | [--recovery] --check <file.cpp>\n";
        return 2;
    }
    std::ostringstream fresh;
    if (!generator(fresh))
        return 2;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << fresh.str();
    return out ? 0 : 1;
}
