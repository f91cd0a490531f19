// A private file-system root with an empty settings folder and a default
// store, for the tests of the settings file.
#pragma once

#include "app/settings.hpp"

#include <properties/Defaults.hpp>
#include <properties/PropertyStore.hpp>
#include <properties/set/Callbacks.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace settings_test {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string and no error, so a test sees a missing file as one without records.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncation matters because apply() writes the same path again on a second call in one test; a
// longer earlier content would otherwise leave records behind.
inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// One record in wire form: big-endian head, parameters [0][tag][len16][data].
struct Record {
    uint32_t address;
    uint16_t code;
    std::string params;

    // The length goes out high byte first: 300 bytes of data give 0x01 0x2C. It has two bytes, so
    // data must stay below 65536 bytes. Returning the record lets calls be chained.
    Record &param(uint8_t tag, const std::string &data) {
        params += char(0);
        params += char(tag);
        params += char(data.size() >> 8);
        params += char(data.size() & 0xFF);
        params += data;
        return *this;
    }
    Record &u8(uint8_t tag, uint8_t v) { return param(tag, std::string(1, char(v))); }
    // Signed values are passed as two's complement: uint16_t(-600) is 0xFDA8 and goes out as FD
    // A8.
    Record &u16(uint8_t tag, uint16_t v) { return param(tag, std::string{char(v >> 8), char(v & 0xFF)}); }
    // The length in the head is taken from the finished params, so it counts the parameter heads
    // too: one u16 parameter gives length 6 and a record of 14 bytes.
    std::string bytes() const {
        std::string out{char(address >> 24), char(address >> 16), char(address >> 8),       char(address),
                        char(code >> 8),     char(code & 0xFF),   char(params.size() >> 8), char(params.size() & 0xFF)};
        return out + params;
    }
};

// A record of a file: its head and its position.
struct Head {
    uint32_t address;
    uint16_t code;
    uint16_t listLen;
    size_t offset;
};

inline std::vector<Head> heads(const std::string &file) {
    std::vector<Head> out;
    const auto *p = reinterpret_cast<const uint8_t *>(file.data());
    size_t at = 0;
    // The subtraction can't wrap, because the check below keeps the position within the file.
    while (file.size() - at >= 8) {
        Head h{uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3],
               uint16_t(p[at + 4] << 8 | p[at + 5]), uint16_t(p[at + 6] << 8 | p[at + 7]), at};
        // A record whose parameters run past the end is not listed, and the walk ends there.
        if (at + 8 + h.listLen > file.size())
            break;
        out.push_back(h);
        at += 8 + h.listLen;
    }
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char tmpl[] = "/tmp/settings-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        ::setenv("ORVEX_ROOT", root.c_str(), 1);
        std::filesystem::create_directories(folder());
        ASSERT_EQ(settings_stateInit(), 0);
        settings_state = 0;
        resetStore();
    }
    void TearDown() override {
        settings_setMacHook(nullptr);
        prop_callbacks = prop_callbacks_t{};
        prop_hwApply = true;
        // With an error code, remove_all reports a failure without throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        ::unsetenv("ORVEX_ROOT");
    }

    static void resetStore() { properties_fillDefaults(&properties_settingsStore); }

    std::string folder() const { return root + "/mnt/settings"; }
    std::string sav() const { return folder() + "/vorn.sav"; }
    std::string bak() const { return folder() + "/vorn.bak"; }
    std::string load() const { return folder() + "/vorn.load"; }

    // Applies records to the store the way a settings file is replayed.
    uint32_t apply(const std::vector<Record> &records) {
        std::string bytes;
        for (const Record &r : records)
            bytes += r.bytes();
        const std::string path = root + "/apply.bin";
        writeFile(path, bytes);
        // Off for the replay only; it is set back to true so that later calls in the test run with
        // the normal setting.
        prop_hwApply = false;
        const uint32_t r = settings_restore(path.c_str());
        prop_hwApply = true;
        return r;
    }

    std::string root;
};

} // namespace settings_test
