// saved.bin: its bytes for the default image, save and restore round trips,
// the restore's edges, hostile files, the preset and the crash safety of the
// save.
#include "SettingsFileFixture.hpp"

#include <command/cmd_helpers.hpp>
#include <properties/testing/ParamList.hpp>
#include <utilities/InterfaceMac.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tsettest;
using prop::testing::Params;

// The first argument becomes the top byte: A(0x64, 2, 0, 0) is 64 02 00 00 in a record.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

const char *g_interface = "no-such-if0";
uint8_t g_board = 1;
std::string g_printed;
// "fake0" has a hardware address of its own; any other name is read from the kernel.
constexpr orvex::MacAddress kFakeMac{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
orvex::MacAddress readMac(const std::string &name) {
    return name == "fake0" ? kFakeMac : orvex::interfaceMac(name);
}
// The lambdas read g_board and g_interface at call time, so a test can change either one after
// SetUp without installing the environment again.
const tset_env_t kEnv{[] { return g_board; }, [] { return g_interface; }, nullptr,
                      [](const char *line) { g_printed += line; }, readMac};

struct SettingsFile : ::testing::Test {
    // Must stay above paths: members are initialised in declaration order, and ORVEX_ROOT has to
    // be set before tset_paths() runs.
    Root root;
    tset_paths_t paths = tset_paths();
    void SetUp() override {
        resetSettings();
        g_board = 1;
        g_printed.clear();
        g_interface = "no-such-if0";
        tset_setEnv(&kEnv);
    }
    // kEnv and the hardware table are process-wide, so both are taken out again before the next
    // test.
    void TearDown() override {
        tset_setEnv(nullptr);
        tprop_installHardware(nullptr);
    }
    // A missing file also reads as an empty vector; use exists() where the difference matters.
    std::vector<uint8_t> saved() { return readBytes(paths.saved); }
    bool exists(const std::string &p) { return std::filesystem::exists(p); }
};

TEST_F(SettingsFile, DefaultImageBytes) {
    tprop_settings.store.outputLine[0].enable = 1;
    // -600 is 0xFDA8 in 16 bits, the last two bytes of the GAIN record expected below.
    tprop_settings.store.inputLine[0].gain = -600;
    ASSERT_EQ(tset_save(), 0u);
    const std::vector<uint8_t> file = saved();
    std::vector<Head> h;
    ASSERT_TRUE(heads(file, h));
    ASSERT_EQ(h.size(), 8397u);
    // The walk's (code, address) order.
    std::size_t i = 0;
    bool inOrder = true;
    prop::forEachProperty(tprop_modelF,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              // Folds the comparison into one flag, so a shifted order gives one
                              // failure instead of thousands. The size test comes before h[i]
                              // because the walk may be longer than the file.
                              inOrder = inOrder && i < h.size() && h[i].code == code && h[i].address == address;
                              ++i;
                          });
    EXPECT_TRUE(inOrder);
    // The first record has address 0, code 0x4E20 (20000) and a list of 0x1D, that is 29, bytes.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x1D}));
    struct Known {
        uint32_t address;
        uint16_t code;
        std::vector<uint8_t> bytes;
    };
    // After the 8-byte head, each list holds a 2-byte tag, a 2-byte length and the value. ENABLE
    // is code 0x0FA1 with 5 list bytes: tag 1, length 1, value 1. GAIN is code 0x1770 with 6: tag
    // 1, length 2, value FD A8.
    const Known known[] = {
        {A(0x64, 2, 0, 0),
         eCmd_code_ENABLE,
         {0x64, 0x02, 0x00, 0x00, 0x0F, 0xA1, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x01}},
        {A(0x44, 10, 0, 0),
         eCmd_code_GAIN,
         {0x44, 0x0A, 0x00, 0x00, 0x17, 0x70, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0xFD, 0xA8}},
    };
    for (const Known &k : known) {
        bool found = false;
        for (const Head &r : h)
            if (r.address == k.address && r.code == k.code) {
                found = true;
                EXPECT_EQ(
                    std::vector<uint8_t>(file.begin() + long(r.offset), file.begin() + long(r.offset + 8 + r.length)),
                    k.bytes);
            }
        // Without this check a record absent from the file would go unnoticed, as the comparison
        // above runs only on a match.
        EXPECT_TRUE(found) << k.code;
    }
}

TEST_F(SettingsFile, SavesAreStableAndRoundTrip) {
    // The running VERSION is the stored one and the interface has no MAC:
    // save, restore, save gives the same bytes.
    tprop_settings.builtInVersion = tprop_settings.store.device.version;
    tprop_settings.store.zone[4].volume = -3300;
    ASSERT_EQ(tset_save(), 0u);
    const std::vector<uint8_t> first = saved();
    ASSERT_EQ(tset_save(), 0u);
    EXPECT_EQ(saved(), first);

    // Refills the store with factory values, so the volume checked after the restore has to come
    // from the file.
    resetSettings();
    // A restore stores the running version, and resetSettings has just set that to 9.8.7. Without
    // this line the last save would differ from the first in its VERSION record.
    tprop_settings.builtInVersion = tprop_settings.store.device.version;
    EXPECT_EQ(tset_restore(nullptr), 0u);
    EXPECT_EQ(tprop_settings.store.zone[4].volume, -3300);
    EXPECT_EQ(tprop_settings.ready.load(), 1u);
    ASSERT_EQ(tset_save(), 0u);
    EXPECT_EQ(saved(), first);
}

TEST(SettingsFileFolder, MissingFolderFailsAndCreatesNothing) {
    // Passing false leaves out /mnt/settings. The save has to report 1024 and must not make the
    // folder itself.
    Root root(false);
    resetSettings();
    EXPECT_EQ(tset_save(), 1024u);
    EXPECT_FALSE(std::filesystem::exists(root.path + "/mnt/settings"));
    tprop_installHardware(nullptr);
}

TEST_F(SettingsFile, RestoreTakesRunningVersionInterfaceMacAndReappliesInWalkOrder) {
    // Differs from kFakeMac, so a MAC kept from the file would fail the comparison in the fake0
    // round.
    tprop_settings.store.device.mac = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
    ASSERT_EQ(tset_save(), 0u);
    for (const char *name : {"fake0", "no-such-if0"}) {
        SCOPED_TRACE(name);
        // Also clears the recorded calls, so after the loop the recorder holds just the calls of
        // the last round, the one for no-such-if0.
        resetSettings();
        g_interface = name;
        EXPECT_EQ(tset_restore(nullptr), 0u);
        const orvex::MacAddress mac = readMac(name);
        EXPECT_EQ(std::memcmp(tprop_settings.store.device.mac.bytes, mac.data(), 6), 0);
        EXPECT_EQ(std::string(tprop_settings.store.device.version.text), "9.8.7");
    }
    // The re-apply pass: every stored value once in the walk's order (live
    // values left out), then the MAC from the interface.
    std::vector<prop::testing::CallRecord> expected;
    prop::forEachProperty(tprop_modelF,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              if (code != eCmd_code_LOAD && code != eCmd_code_GPI_VALUE && code != eCmd_code_VU_VALUE)
                                  expected.push_back({code, address});
                          });
    expected.push_back({eCmd_code_MAC, 0});
    const auto &calls = CallRecorder::calls;
    ASSERT_GE(calls.size(), expected.size());
    // Compares only the tail of the recording, because calls may come before the re-apply pass.
    // The size assertion above keeps this subtraction from wrapping.
    const std::size_t from = calls.size() - expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(calls[from + i].code, expected[i].code) << i;
        ASSERT_EQ(calls[from + i].address, expected[i].address) << i;
    }
}

TEST_F(SettingsFile, RestoreEdges) {
    const std::vector<uint8_t> volume = record(A(0x20, 12, 0, 0), eCmd_code_VOLUME, Params().u16(1, -1200).bytes);
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        uint32_t walk; // what the walk adds to the result
        bool setAside; // renamed to saved.bin.bad
        int16_t zone0; // zone 0's volume afterwards
    };
    // Looked up rather than written out, so the empty-file case follows the default table.
    const int16_t factory = [] {
        const int16_t *v = nullptr;
        tset_defaultVolume(A(0x20, 12, 0, 0), &v);
        return *v;
    }();
    // A cut head gives 32; a list running past the end, or a refused value, gives 16; an oversized
    // list gives 0x10000, and the walk goes on to the next record. In these cases the file is set
    // aside exactly when the result is not 0. The empty file brings the zone back to its factory
    // volume, while the 5-byte file leaves the -700 set before the restore.
    const Case cases[] = {
        {"5 bytes", {1, 2, 3, 4, 5}, 32, true, -700},
        {"empty", {}, 0, false, factory},
        {"one record then a cut header", join(volume, {0, 0, 0}), 32, true, -1200},
        {"list length 0xFFFF", join(volume, {0x20, 0x0C, 0, 0, 0x17, 0x71, 0xFF, 0xFF, 1}), 16, true, -1200},
        {"a list above 712 bytes is skipped", join(record(0x20000000, 7, std::vector<uint8_t>(800, 0x41)), volume),
         0x10000, true, -1200},
        {"unknown code and address skipped", join(record(0x7F000000, 0x7777, {1, 2}), volume), 0, false, -1200},
        {"out of limits refused, not clamped",
         join(record(A(0x20, 12, 0, 0), eCmd_code_VOLUME, Params().u16(1, -1250).bytes), {}), 16, true, -700},
        {"a level no file reaches skipped",
         join(record(A(0x06, 0, 0, 0), eCmd_code_ENABLE, Params().u8(1, 1).bytes), volume), 0, false, -1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetSettings();
        // A .bad file left by the previous case would make the check below pass or fail for the
        // wrong reason.
        std::filesystem::remove(paths.saved + ".bad");
        // Marks the volume as untouched: a refused -1250 leaves -700 in place, whereas clamping
        // would have stored some nearby level.
        tprop_settings.store.zone[0].volume = -700;
        writeBytes(paths.saved, c.file);
        const uint32_t r = tset_restore(nullptr);
        EXPECT_EQ(r, c.walk);
        EXPECT_EQ(tprop_settings.store.zone[0].volume, c.zone0);
        EXPECT_EQ(exists(paths.saved + ".bad"), c.setAside);
        // Setting aside is a rename, so exactly one of the two files exists afterwards.
        EXPECT_EQ(exists(paths.saved), !c.setAside);
    }
}

TEST_F(SettingsFile, OtherBoardChangesNothing) {
    ASSERT_EQ(tset_save(), 0u);
    // Changed after the save, so a restore that applied the file in spite of the board would show
    // up in the byte comparison.
    tprop_settings.store.zone[0].volume = -700;
    const auto before = std::make_unique<tprop_store_t>(tprop_settings.store);
    for (uint8_t board : {2, 0, 3}) {
        g_board = board;
        g_printed.clear();
        EXPECT_EQ(tset_restore(nullptr), 1024u);
        EXPECT_EQ(std::memcmp(before.get(), &tprop_settings.store, sizeof *before), 0);
        EXPECT_EQ(tprop_settings.ready.load(), 0u);
        // Board 2 gets the mismatch line; boards 0 and 3 fail with the same 1024 but print
        // nothing.
        EXPECT_EQ(g_printed, board == 2 ? "[app]: IO_board VORN_U does not match VORN_F firmware\n" : "");
    }
    // Covers the save as well as the three refused restores, since the recorder was last cleared
    // in SetUp.
    EXPECT_TRUE(CallRecorder::calls.empty());
}

TEST_F(SettingsFile, HostileFilesKeepWhatCameBefore) {
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 random(37);
    std::vector<uint8_t> noise(2 << 20);
    for (uint8_t &b : noise)
        b = uint8_t(random());
    // Random records: plausible heads with random lists.
    std::vector<uint8_t> records = record(A(0x20, 12, 0, 0), eCmd_code_VOLUME, Params().u16(1, -1200).bytes);
    // Lists are 0 to 63 bytes long and codes run from 0 to 20999, a range that includes real ones
    // such as 4001, 6000 and 20000. The last record may carry the file a little past 2 MiB.
    while (records.size() < (2u << 20)) {
        std::vector<uint8_t> list(random() % 64);
        for (uint8_t &b : list)
            b = uint8_t(random());
        const std::vector<uint8_t> r = record(random(), uint16_t(random() % 21000), list);
        records.insert(records.end(), r.begin(), r.end());
    }
    for (const std::vector<uint8_t> *file : {&noise, &records}) {
        resetSettings();
        writeBytes(paths.saved, *file);
        (void)tset_restore(nullptr);
        // The result depends on the bytes and is ignored; what counts is that the restore finishes
        // and marks the settings ready.
        EXPECT_EQ(tprop_settings.ready.load(), 1u);
        std::filesystem::remove(paths.saved + ".bad");
    }
    // The records file starts with a whole record: it stays applied.
    EXPECT_EQ(tprop_settings.store.zone[0].volume, -1200);
}

TEST_F(SettingsFile, PresetOrTheDefaultsPass) {
    // No preset: every property at its factory value, the MAC the interface's.
    g_interface = "fake0";
    // Both this volume and the MAC below are overwritten so that the defaults pass has something
    // to undo.
    tprop_settings.store.zone[7].volume = -4400;
    tprop_settings.store.device.mac = {{0x02, 1, 2, 3, 4, 5}};
    EXPECT_EQ(tset_loadPreset(), 0u);
    auto fresh = std::make_unique<tprop_store_t>();
    tprop_fillDefaults(fresh.get());
    // The MAC is the one place where the expected store departs from the factory image, because it
    // comes from fake0.
    std::memcpy(fresh->device.mac.bytes, kFakeMac.data(), 6);
    EXPECT_EQ(std::memcmp(fresh.get(), &tprop_settings.store, sizeof *fresh), 0);

    // A damaged preset: the restore's result comes back; the preset stays.
    writeBytes(paths.preset, {1, 2, 3});
    // Three bytes are less than one 8-byte head, hence 32, as for a cut saved.bin. Unlike
    // saved.bin, the preset is not renamed.
    EXPECT_EQ(tset_loadPreset(), 32u);
    EXPECT_TRUE(exists(paths.preset));

    std::filesystem::create_directories(root.path + "/var/volatile");
    writeBytes(root.path + "/var/volatile/orvex-updates", {1});
    EXPECT_EQ(tupd_removeUpdateList(), 0u);
    EXPECT_FALSE(exists(root.path + "/var/volatile/orvex-updates"));
    // This test writes no offer file, and the call still returns 0.
    EXPECT_EQ(tupd_removeOfferFile(), 0u);
}

TEST_F(SettingsFile, KilledSaverLeavesAWholeFile) {
    // A child saves in a loop, changing a volume each time, and is killed at
    // random moments; whatever saved.bin is left replays whole. The moment
    // counts from the child's own progress (no save or one save done, as it
    // reports them), so a loaded machine still kills it in its first save and
    // in a later one.
    std::mt19937 random(4711);
    // SetUp installed the recording table; without it neither the child nor the replays record
    // hardware calls.
    tprop_installHardware(nullptr);
    for (int round = 0; round < 40; ++round) {
        std::filesystem::remove(paths.saved);
        // The child writes one byte to this pipe after each save, which lets the parent count
        // finished saves.
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            // Runs from -9000 to 0 in steps of 100 and starts over, so each save differs from the
            // one before. The loop has no exit: the child ends only when it is killed.
            for (int16_t v = -9000;; v = int16_t(v == 0 ? -9000 : v + 100)) {
                tprop_settings.store.zone[1].volume = v;
                (void)tset_save();
                const char one = 1;
                (void)!::write(done[1], &one, 1);
            }
        }
        ::close(done[1]);
        // The parent has closed its own write end, so if the child dies early read returns 0 and
        // reported turns false instead of the test hanging.
        bool reported = true;
        // Even rounds wait for no save and odd rounds for one. The delay of up to 4999
        // microseconds that follows then lands in or after the first save, or in or after a later
        // one.
        for (int saves = 0; reported && saves < round % 2; ++saves) {
            char one = 0;
            reported = ::read(done[0], &one, 1) == 1;
        }
        ::usleep(useconds_t(random() % 5000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(done[0]);
        ASSERT_TRUE(reported) << "the saver ended by itself in round " << round;
        const std::vector<uint8_t> file = saved();
        if (!exists(paths.saved)) {
            // An odd round has seen one save finish, so from then on a saved.bin must exist at
            // every moment.
            EXPECT_EQ(round % 2, 0) << "a whole save was lost";
            continue; // killed in its first save
        }
        std::vector<Head> h;
        ASSERT_TRUE(heads(file, h)) << round;
        // The same record count as for the default image: a file cut exactly between two records
        // would pass heads but fail here.
        ASSERT_EQ(h.size(), 8397u) << round;
        resetSettings();
        // resetSettings has just installed the recording table again.
        tprop_installHardware(nullptr);
        // tset_replay is called here directly, with the settings mutex held around it. The lock
        // ends with the round, so the next child is not forked while it is held.
        std::lock_guard lock(tprop_settings.mutex);
        EXPECT_EQ(tset_replay(file.data(), file.size()), 0u) << round;
    }
    // A killed save may leave work files behind, but their names must start with a dot; rfind with
    // position 0 tests just the start of the name.
    for (const auto &entry : std::filesystem::directory_iterator(paths.dir))
        EXPECT_TRUE(entry.path().filename() == "saved.bin" || entry.path().filename().string().rfind(".", 0) == 0)
            << entry.path();
}

} // namespace
