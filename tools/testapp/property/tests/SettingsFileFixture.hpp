/*
 * Gives each settings test a temporary root folder, reached through ORVEX_ROOT, and puts the
 * process-wide tprop_settings back to a known state. The tests then read or write settings files
 * as raw bytes. record builds and heads parses the same layout: a 4-byte address, a 2-byte code
 * and a 2-byte list length, high byte first, followed by the list. Since the environment variable
 * and tprop_settings are shared by the whole process, only one Root should live at a time.
 */
#pragma once
// A private root folder with /mnt/settings, the process's settings block at
// its factory values, and a recording hardware-apply table for every code.
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tset_file.hpp"

#include "RecordingHardware.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tsettest {

using tproptest::CallRecorder;
using tproptest::kHardware;

/// The root folder of one test, removed at its end.
struct Root {
    explicit Root(bool withSettingsFolder = true) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tset-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string.
        path = ::mkdtemp(pattern.data());
        ::setenv("ORVEX_ROOT", path.c_str(), 1);
        if (withSettingsFolder)
            std::filesystem::create_directories(path + "/mnt/settings");
    }
    ~Root() {
        ::unsetenv("ORVEX_ROOT");
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

inline void resetSettings() {
    CallRecorder::reset();
    tprop_fillDefaults(&tprop_settings.store);
    tprop_settings.builtInVersion = tprop_settings.store.device.version;
    // Differs from the stored version so that a test can tell which of the two a restore kept.
    std::snprintf(tprop_settings.builtInVersion.text, sizeof tprop_settings.builtInVersion.text, "%s", "9.8.7");
    tprop_settings.ready.store(0);
    tprop_installHardware(&kHardware);
}

inline std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

/// One record in wire form.
inline std::vector<uint8_t> record(uint32_t address, uint16_t code, const std::vector<uint8_t> &list) {
    // Each cast keeps the low byte, so a list of 800 bytes gets the length bytes 0x03 0x20.
    std::vector<uint8_t> r{uint8_t(address >> 24),    uint8_t(address >> 16), uint8_t(address >> 8),
                           uint8_t(address),          uint8_t(code >> 8),     uint8_t(code),
                           uint8_t(list.size() >> 8), uint8_t(list.size())};
    r.insert(r.end(), list.begin(), list.end());
    return r;
}

struct Head {
    uint32_t address;
    uint16_t code;
    uint16_t length;
    std::size_t offset;
};

/// The record heads of a file; false when it does not end on a record boundary.
inline bool heads(const std::vector<uint8_t> &bytes, std::vector<Head> &out) {
    std::size_t at = 0;
    // at never passes the end, so the unsigned subtraction cannot wrap.
    while (bytes.size() - at >= 8) {
        const uint8_t *p = bytes.data() + at;
        const Head h{uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3],
                     uint16_t(p[4] << 8 | p[5]), uint16_t(p[6] << 8 | p[7]), at};
        if (bytes.size() - at - 8 < h.length)
            return false;
        out.push_back(h);
        at += 8 + h.length;
    }
    // One to seven left-over bytes give false; an empty file gives true and no heads.
    return at == bytes.size();
}

} // namespace tsettest
