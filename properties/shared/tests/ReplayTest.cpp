// The restore of a settings file as the device runs it at start-up (and
// propget with --replay): values off their step or range are clamped, records
// of properties the build lacks are logged and skipped, a cut file keeps the
// records before the cut. One source, built against each model library.
#include "SetFixture.hpp"

#include "properties/SettingsFile.hpp"
#include "properties/SettingsRecords.hpp"

#include <log/testing/LogCapture.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVolume = eCmd_code_VOLUME;
// Lies outside the 16-bit range of a stored volume, so the marker can't collide with a real
// expected value in the tables below.
constexpr int32_t kUnset = INT32_MIN; // the default stays

// The zone counts from 0 and becomes the channel byte of the address; the member index stays 0.
prop_address_t zoneVolume(uint8_t zone) {
    return prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, zone);
}

// One record in wire form: head (address, code, list length) and list.
Bytes record(prop_address_t address, uint16_t code, const Params &params) {
    // The eight head bytes are sized first and filled big-endian at offsets 0, 4 and 6. The length
    // field counts the list alone, not the head.
    Bytes out(8);
    cmd_putBe32(out.data(), address);
    cmd_putBe16(out.data() + 4, code);
    cmd_putBe16(out.data() + 6, uint16_t(params.bytes.size()));
    out.insert(out.end(), params.bytes.begin(), params.bytes.end());
    return out;
}

// The list takes 6 bytes with the value in its last two, which makes the whole record 14 bytes. A
// negative value travels as 16-bit two's complement: -300 becomes 0xFED4.
Bytes volume(uint8_t zone, int32_t value) {
    return record(zoneVolume(zone), kVolume, Params().u16(1, value));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Replay : public SetTest {
protected:
    void SetUp() override {
        SetTest::SetUp();
        // Set after the base SetUp, so it holds whatever that call leaves in this global.
        prop_hwApply = false; // as during the start-up's restore
    }

    // The start-up's send context: every value applied, nothing sent.
    std::unique_ptr<cmd_sendData_t> startupSendData() {
        // make_unique value-initialises the context, so the nesting counter and the reserve start
        // at 0 and only the two switches below need a value.
        auto sd = std::make_unique<cmd_sendData_t>();
        sd->updData.cfg.applyAlways = 1;
        sd->updData.cfg.withUpdate = false;
        return sd;
    }

    uint32_t replay(const Bytes &image) {
        auto sd = startupSendData();
        return properties_replaySettings(image.data(), image.size(), store.get(), sd.get());
    }

    // The stored VOLUME of a zone, as its settings record carries it.
    int32_t storedVolume(uint8_t zone) {
        // Room for the 8-byte head and the longest parameter list.
        uint8_t out[8 + eCmd_paramListMax];
        const std::size_t n = prop::settingsRecord(properties_model(), kVolume, zoneVolume(zone), store.get(), out,
                                                   sizeof out);
        EXPECT_EQ(n, 14u);
        // The value sits behind the 8-byte head and 4 list bytes. The cast to int16_t restores the
        // sign: 0xFED4 reads as -300, where the bare unsigned value would be 65236.
        return n == 14 ? int16_t(cmd_getBe16(out + 12)) : INT32_MIN;
    }
};

TEST_F(Replay, ValuesAreClampedUnknownPropertiesSkippedCutFilesKeepWhatCameBefore) {
    // Zone volumes: -9000 .. 0 in steps of 100. Zone 200 exists in no model.
    const Bytes unknown = record(zoneVolume(200), kVolume, Params().u16(1, -2000));
    const Bytes whole = volume(1, -300);
    const Bytes cutHead(whole.begin(), whole.begin() + 3);
    const Bytes cutBody(whole.begin(), whole.begin() + 10); // the list promises 6 bytes, 2 follow
    // The result tells where the replay stopped: 0 at a clean end, 32 inside a head, 16 when a
    // list runs past the end. Skipped records leave it at 0. Off-step values go down, not towards
    // zero: -1250 becomes -1300.
    struct Case {
        const char *name;
        Bytes image;
        uint32_t result;
        int32_t zone0, zone1; // stored afterwards
    } cases[] = {
        {"on step and in range", join({volume(0, -1200), volume(1, -300)}), 0, -1200, -300},
        {"off step: down to the step", join({volume(0, -1250), volume(1, -350)}), 0, -1300, -400},
        {"above the range", join({volume(0, 500), volume(1, 0x7FFF)}), 0, 0, 0},
        {"below the range", join({volume(0, -12000), volume(1, -32768)}), 0, -9000, -9000},
        {"a property the build lacks between two", join({volume(0, -1200), unknown, volume(1, -300)}), 0, -1200,
         -300},
        {"a code the build lacks", join({record(zoneVolume(0), 60000, Params().u8(1, 1)), volume(1, -300)}), 0,
         kUnset, -300},
        {"cut inside a record head", join({volume(0, -1250), cutHead}), 32, -1300, kUnset},
        {"a list past the end", join({volume(0, -1250), cutBody}), 16, -1300, kUnset},
        {"cut inside the first head", cutHead, 32, kUnset, kUnset},
        {"empty", {}, 0, kUnset, kUnset},
    };
    for (const Case &c : cases) {
        // gtest sets the fixture up once per test, so each row does it again by hand before its
        // own replay.
        SetUp();
        // Read before the replay, so that a kUnset row can show that its zone was left alone.
        const int32_t defaults[2] = {storedVolume(0), storedVolume(1)};
        orvex::log::testing::LogCapture log;
        EXPECT_EQ(replay(c.image), c.result) << c.name;
        EXPECT_EQ(storedVolume(0), c.zone0 == kUnset ? defaults[0] : c.zone0) << c.name;
        EXPECT_EQ(storedVolume(1), c.zone1 == kUnset ? defaults[1] : c.zone1) << c.name;
        const std::vector<std::string> texts = log.texts();
        char skipLine[96];
        // Must match the log text to the letter, address included, because the search below
        // compares whole strings.
        std::snprintf(skipLine, sizeof skipLine, "VOLUME (0x%08X) not executed ==> property does not exist (anymore)",
                      zoneVolume(200));
        const bool skipped = std::find(texts.begin(), texts.end(), skipLine) != texts.end();
        // Checks both directions: the line appears for the row with zone 200 and for no other. The
        // row with code 60000 logs nothing that equals it.
        EXPECT_EQ(skipped, c.image == join({volume(0, -1200), unknown, volume(1, -300)})) << c.name;
        // Nothing leaves during a restore.
        EXPECT_TRUE(host.sent.empty()) << c.name;
    }
}

TEST_F(Replay, AFileIsReadWholeAndTheRestoreCountsAsBegunOnceItIsOpen) {
    // The process id keeps test runs in parallel out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("replay-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char *name, const Bytes &bytes) {
        const std::filesystem::path path = dir / name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is handed out. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path.string();
    };
    // An empty file, a missing one and a folder all give 256; only begun tells them apart, being
    // true once the file could be opened. An empty image in memory, by contrast, replays with 0.
    struct Case {
        const char *name;
        std::string path;
        uint32_t result;
        bool begun;
        int32_t zone0;
    } cases[] = {
        {"whole", write("whole.sav", join({volume(0, -1250)})), 0, true, -1300},
        {"cut", write("cut.sav", join({volume(0, -1250), {0x20}})), 32, true, -1300},
        {"empty", write("empty.sav", {}), 256, true, kUnset},
        {"missing", (dir / "missing.sav").string(), 256, false, kUnset},
        {"a folder", dir.string(), 256, false, kUnset},
    };
    for (const Case &c : cases) {
        SetUp();
        const int32_t before = storedVolume(0);
        auto sd = startupSendData();
        bool begun = false;
        EXPECT_EQ(properties_restoreSettings(c.path.c_str(), store.get(), sd.get(), [&] { begun = true; }), c.result)
            << c.name;
        EXPECT_EQ(begun, c.begun) << c.name;
        EXPECT_EQ(storedVolume(0), c.zone0 == kUnset ? before : c.zone0) << c.name;
    }
    // The checks above are EXPECTs, which don't leave the test, so a failed row still reaches this
    // removal.
    std::filesystem::remove_all(dir);
}

} // namespace
