// The settings file: its records and their order, save and restore, the
// backup copy, the start-up's choice of file and the save deadline.
#include "SettingsFixture.hpp"

#include <command/cmd_types.hpp>
#include <utilities/ThreadUtils.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace settings_test;

namespace {

// Packs the four address bytes with the group on top. kRoute3 below, with both group and member
// 0x20, index 0 and channel 3, becomes 0x20200003, the first four bytes of its record on disk.
constexpr uint32_t addr(uint8_t group, uint8_t member, uint8_t index, uint8_t channel) {
    return uint32_t(group) << 24 | uint32_t(member) << 16 | uint32_t(index) << 8 | channel;
}

// Runs of equal values, in order.
template <typename T> std::vector<std::pair<T, size_t>> runs(const std::vector<T> &values) {
    // A value that returns after another one opens a second pair: 7, 7, 5, 7 gives {7, 2}, {5, 1},
    // {7, 1}. A comparison with the result therefore checks order and grouping as well as counts.
    std::vector<std::pair<T, size_t>> out;
    for (const T &v : values) {
        if (out.empty() || out.back().first != v)
            out.push_back({v, 0});
        // A new pair starts at 0 above, so this one increment counts the first element of a run
        // like the later ones.
        ++out.back().second;
    }
    return out;
}

std::string hex(const std::string &bytes) {
    std::string out;
    char b[4];
    // The bytes must be taken as unsigned: a negative char such as 0xC8 would be widened to
    // FFFFFFC8 and cut by the four-byte buffer, which has room for two digits, the space and the
    // NUL.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

const Record kRoute3{addr(eCmd_channelType_ZONE, eCmd_memberType_MIXER, 0, 3), 5001, {}};

Record route3(uint8_t value) {
    // Works on a copy, so the shared kRoute3 keeps its empty parameter list. The value goes in
    // under tag 1 as a single byte.
    Record r = kRoute3;
    return r.u8(1, value);
}

} // namespace

TEST_F(SettingsTest, ASaveWritesEveryKindInFileOrderWithItsCount) {
    ASSERT_EQ(settings_save(false), 0u);
    const std::vector<Head> file = heads(readFile(sav()));
    ASSERT_EQ(file.size(), 8468u);

    std::vector<uint16_t> codes;
    for (const Head &h : file)
        codes.push_back(h.code);
    // These counts add up to the 8468 records asserted above. A new property changes both numbers,
    // and a record written out of its block shows up here as an additional run.
    const std::vector<std::pair<uint16_t, size_t>> expected = {
        {20000, 119}, {1, 1},      {3, 1},      {4, 1},     {5, 1},      {7, 283},     {1003, 3},
        {1005, 1},    {1007, 1},   {3000, 24},  {3001, 24}, {3002, 24},  {3004, 24},   {3005, 24},
        {3006, 24},   {4001, 652}, {5000, 288}, {5001, 32}, {5002, 114}, {6000, 377},  {6001, 115},
        {6002, 115},  {6005, 82},  {6006, 32},  {6007, 32}, {6008, 82},  {6200, 2119}, {6201, 984},
        {6202, 984},  {6400, 164}, {6401, 82},  {6600, 83}, {6601, 32},  {6602, 128},  {6603, 32},
        {6800, 4},    {6801, 4},   {8100, 16},  {8200, 1},  {10001, 4},  {10004, 197}, {10005, 1158},
    };
    EXPECT_EQ(runs(codes), expected);

    // The names follow the sets in their order.
    std::vector<uint8_t> nameGroups;
    for (const Head &h : file)
        if (h.code == 7)
            nameGroups.push_back(uint8_t(h.address >> 24));
    // The groups split the 283 records of code 7 in the table above, so their counts have to add
    // up to that number.
    const std::vector<std::pair<uint8_t, size_t>> groups = {
        {eCmd_channelType_NONE, 1},
        {eCmd_channelType_GPIO, 24},
        {eCmd_channelType_INPUT_LINE, 8},
        {eCmd_channelType_INPUT_FLEX, 8},
        {eCmd_channelType_INPUT_DANTE, 64},
        {eCmd_channelType_INPUT_OS, 2},
        {eCmd_channelType_INPUT_GENERATOR, 1},
        {eCmd_channelType_INPUTMONO_LINE, 4},
        {eCmd_channelType_INPUTMONO_FLEX, 4},
        {eCmd_channelType_INPUTMONO_DANTE, 32},
        {eCmd_channelType_INPUTMONO_OS, 1},
        {eCmd_channelType_ZONE, 32},
        {eCmd_channelType_ZONEMONO, 16},
        {eCmd_channelType_ZONEMONO_AEC, 4},
        {eCmd_channelType_OUTPUT_LINE, 8},
        {eCmd_channelType_OUTPUT_FLEX, 8},
        {eCmd_channelType_OUTPUT_DANTE, 64},
        {eCmd_channelType_OUTPUT_OS, 2},
    };
    EXPECT_EQ(runs(nameGroups), groups);

    // Range limits carry their index as the whole address; priorities their
    // zone as channel and slot as member index under member byte 1.
    EXPECT_EQ(file[7].address, 7u);
    // Looks for the record of slot 2 of zone 5 and expects slot 0 of the same zone two records
    // earlier. This pins the slots of a zone as neighbours, with the slot changing faster than the
    // zone.
    bool priority = false;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i].code == 6602 && file[i].address == addr(eCmd_channelType_ZONE, 1, 2, 5))
            priority = file[i - 2].address == addr(eCmd_channelType_ZONE, 1, 0, 5);
    EXPECT_TRUE(priority);
}

TEST_F(SettingsTest, RecordsCarryTheValueInWireForm) {
    using namespace std::string_literals;
    ASSERT_EQ(
        apply({route3(1), Record{addr(eCmd_channelType_INPUT_LINE, eCmd_memberType_GAIN, 0, 0), 6000, {}}.u16(1, 200),
               Record{0, 7, {}}.param(1, "Hall\0"s).param(2, "abc\0"s)}),
        0u);
    ASSERT_EQ(settings_save(false), 0u);
    const std::string file = readFile(sav());
    // Each image is address (4 bytes), code (2), list length (2), then per parameter a tag (2), a
    // length (2) and the value, all big-endian. For the gain, 6000 is 17 70, the list length is 2
    // + 2 + 2 = 6 and 200 is 00 C8. The text record has (4 + 5) + (4 + 4) = 17 = 0x11. Its literal
    // is split before "abc" because those letters would otherwise be read as part of the hex
    // escape.
    struct Case {
        uint32_t address;
        uint16_t code;
        std::string bytes;
    } cases[] = {
        {kRoute3.address, 5001, "\x20\x20\x00\x03\x13\x89\x00\x05\x00\x01\x00\x01\x01"s},
        {0x440A0000, 6000, "\x44\x0A\x00\x00\x17\x70\x00\x06\x00\x01\x00\x02\x00\xC8"s},
        // Texts: their characters and one NUL, tags ascending from 1.
        {0, 7,
         "\0\0\0\0\x00\x07\x00\x11\x00\x01\x00\x05Hall\0\x00\x02\x00\x04"
         "abc\0"s},
    };
    for (const Case &c : cases) {
        bool found = false;
        for (const Head &h : heads(file)) {
            if (h.code == c.code && h.address == c.address) {
                found = true;
                // Compares the record from its head to the end of its list, 8 + listLen bytes.
                // Going through hex makes a mismatch readable, as the values contain NULs.
                EXPECT_EQ(hex(file.substr(h.offset, 8 + h.listLen)), hex(c.bytes));
            }
        }
        // Without this check a record missing from the file would pass, since the comparison above
        // would not run at all.
        EXPECT_TRUE(found) << c.code;
    }
}

TEST_F(SettingsTest, SaveRestoreSaveGivesTheSameBytes) {
    const std::string defaults = settings_image();
    ASSERT_EQ(
        apply({route3(1),
               Record{addr(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, 0), 6001, {}}.u16(1, uint16_t(-1250)),
               Record{addr(eCmd_channelType_OUTPUT_LINE, eCmd_memberType_VOLUME, 0, 1), 6002, {}}.u8(1, 1),
               Record{0, 7, {}}.param(1, std::string("Hall") + '\0')}),
        0u);
    // The first replay of a file also brings the device's own values (its
    // version) into the store; from then on a save restores to itself.
    ASSERT_EQ(settings_save(true), 0u);
    EXPECT_EQ(readFile(bak()), readFile(sav()));
    // Back to the defaults, so that the changed values in the next save can only have come from
    // the file.
    resetStore();
    ASSERT_EQ(settings_restore(sav().c_str()), 0u);
    ASSERT_EQ(settings_save(false), 0u);
    const std::string first = readFile(sav());
    // Guards the comparison at the end: if the restore had applied nothing, defaults would be
    // compared with defaults and the test would prove nothing.
    ASSERT_NE(first, defaults);

    resetStore();
    // The second replay runs with prop_hwApply off and must still produce the same bytes. The flag
    // is global, so it is set again right after the restore.
    prop_hwApply = false;
    ASSERT_EQ(settings_restore(sav().c_str()), 0u);
    prop_hwApply = true;
    ASSERT_EQ(settings_save(false), 0u);
    EXPECT_TRUE(readFile(sav()) == first);
}

TEST_F(SettingsTest, TheExitSaveLeavesTheBackupCopyAsItWas) {
    ASSERT_EQ(settings_save(true), 0u);
    const std::string before = readFile(bak());
    ASSERT_EQ(apply({route3(1)}), 0u);
    ASSERT_EQ(settings_save(false), 0u);
    EXPECT_EQ(readFile(bak()), before);
    // Shows that the second save really wrote the change; otherwise an unchanged backup copy would
    // say nothing.
    EXPECT_NE(readFile(sav()), before);
}

TEST_F(SettingsTest, AFailedSaveReportsItAndKeepsTheBackupCopy) {
    ASSERT_EQ(settings_save(true), 0u);
    const std::string before = readFile(bak());
    std::filesystem::remove(sav());
    std::filesystem::create_directory(sav()); // the file cannot be replaced
    // Makes the store differ from the earlier save, so a backup copy rewritten despite the failure
    // would be noticed. The save below does ask for the copy, but it may only follow a settings
    // file that was replaced.
    ASSERT_EQ(apply({route3(1)}), 0u);
    EXPECT_EQ(settings_save(true), 1024u);
    EXPECT_EQ(readFile(bak()), before);
}

TEST_F(SettingsTest, RestoreResultsForDamagedFiles) {
    const std::string route = route3(1).bytes();
    const std::string unknown = Record{0, 60000, {}}.u8(1, 1).bytes();
    // Records ahead of the damage still take effect; the result only tells how the file ended.
    // Three stray bytes cannot form an 8-byte head and give 32. A list that claims 0x40 = 64 bytes
    // with only 2 left gives 16. A whole record of an unknown code is passed over and does not
    // count as damage.
    struct Case {
        const char *name;
        std::string bytes;
        uint32_t result;
        bool applied; // the ROUTE record took effect
    } cases[] = {
        {"empty", "", 256, false},
        {"cut inside a head", route + std::string("\x20\x20\x00", 3), 32, true},
        {"list past the end", route + std::string("\x20\x20\x00\x04\x13\x89\x00\x40\x00\x01", 10), 16, true},
        {"record of no property", unknown + route, 0, true},
        {"whole", route, 0, true},
    };
    int macReads = 0;
    settings_setMacHook([&] { ++macReads; });
    for (const Case &c : cases) {
        resetStore();
        // Cleared for each case, so that the replayed bit checked below comes from this restore
        // and not from the previous one.
        settings_state = 0;
        const std::string path = folder() + "/case.bin";
        writeFile(path, c.bytes);
        EXPECT_EQ(settings_restore(path.c_str()), c.result) << c.name;
        EXPECT_EQ(settings_state.load(), uint32_t(eSettings_replayed)) << c.name;
        const std::vector<Head> saved = heads(settings_image());
        bool applied = false;
        const std::string image = settings_image();
        for (const Head &h : saved)
            if (h.code == 5001 && h.address == kRoute3.address)
                applied = image[h.offset + 12] == 1;
        EXPECT_EQ(applied, c.applied) << c.name;
    }
    // One call per case, the empty file included. An empty file thus counts as a replay, unlike a
    // missing one, although both return 256.
    EXPECT_EQ(macReads, 5);

    // Missing, not a file and too large: nothing changes, not even the state word.
    resetStore();
    const std::string defaults = settings_image();
    settings_state = 0;
    EXPECT_EQ(settings_restore((folder() + "/none").c_str()), 256u);
    const std::string fifo = folder() + "/fifo";
    // Opening a FIFO for reading normally waits for a writer, and there is none here. A blocking
    // open in either function would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(settings_restore(fifo.c_str()), 256u);
    EXPECT_FALSE(settings_checkFile(fifo).whole);
    const std::string huge = folder() + "/huge.bin";
    writeFile(huge, route);
    // Extends the file to 5 MiB of zeros behind a valid record. The defaults compared below show
    // that the size is refused before that first record is applied.
    ASSERT_EQ(::truncate(huge.c_str(), 5 << 20), 0);
    EXPECT_EQ(settings_restore(huge.c_str()), 512u);
    EXPECT_EQ(settings_state.load(), 0u);
    EXPECT_EQ(settings_image(), defaults);
    EXPECT_EQ(macReads, 5);
}

TEST_F(SettingsTest, StartUpChoosesAWholeFile) {
    const std::string whole = settings_image();
    // Three bytes short, the last record no longer fits, so the count stops in front of it and the
    // file is not whole.
    const std::string cut = whole.substr(0, whole.size() - 3);
    // An empty string cannot serve as the mark, because a file of zero bytes is a case of its own
    // in the table.
    const std::string none = "\x01"; // marks a file that is not written
    struct Case {
        const char *name;
        std::string sav, bak, load;
        settings_source_e source;
    } cases[] = {
        {"settings file whole", whole, whole, none, eSettingsSrc_sav},
        {"settings file missing", none, whole, none, eSettingsSrc_bak},
        {"settings file empty", "", whole, none, eSettingsSrc_bak},
        {"settings file cut", cut, whole, none, eSettingsSrc_bak},
        {"both cut", cut, cut, none, eSettingsSrc_sav},
        {"nothing", none, none, none, eSettingsSrc_sav},
        {"override whole", whole, whole, route3(1).bytes(), eSettingsSrc_load},
        {"override cut", whole, whole, cut, eSettingsSrc_sav},
        {"override empty", none, whole, "", eSettingsSrc_bak},
    };
    // Every case starts in a fresh folder; otherwise a ".bad" file from an earlier case could be
    // mistaken for this one's.
    for (const Case &c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        for (auto [path, bytes] : {std::pair{sav(), c.sav}, {bak(), c.bak}, {load(), c.load}})
            if (bytes != none)
                writeFile(path, bytes);
        // Six characters after the prefix, as the clean-up requires; a name of any other length
        // would be left alone.
        writeFile(folder() + "/.vorn.sav.Ab12Cd", "left over");
        const settings_choice_t choice = settings_chooseFile();
        EXPECT_EQ(choice.source, c.source) << c.name;
        const std::string expected = c.source == eSettingsSrc_load  ? load()
                                     : c.source == eSettingsSrc_bak ? bak()
                                                                    : sav();
        EXPECT_EQ(choice.path, expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder() + "/.vorn.sav.Ab12Cd")) << c.name;
        if (c.load != none && c.source != eSettingsSrc_load) {
            // A damaged override is kept aside, never loaded again.
            EXPECT_FALSE(std::filesystem::exists(load())) << c.name;
            EXPECT_EQ(readFile(load() + ".bad"), c.load) << c.name;
        }
    }
}

TEST_F(SettingsTest, StartUpLoadsTheOverrideAndRemovesItOnlyAfterARefresh) {
    writeFile(load(), route3(1).bytes());
    settings_startup_t startup = settings_startupRestore();
    ASSERT_EQ(startup.choice.source, eSettingsSrc_load);
    EXPECT_EQ(startup.result, 0u);
    EXPECT_STREQ(settings_fileInUse(), load().c_str());

    // Without a refresh the override stays and no settings file is written, so the next start
    // would choose the override again.
    EXPECT_EQ(settings_startupCommit(startup, false), 0u);
    EXPECT_TRUE(std::filesystem::exists(load()));
    EXPECT_FALSE(std::filesystem::exists(sav()));

    EXPECT_EQ(settings_startupCommit(startup, true), 0u);
    EXPECT_FALSE(std::filesystem::exists(load()));
    const std::string saved = readFile(sav());
    EXPECT_EQ(saved, settings_image());
    EXPECT_EQ(readFile(bak()), saved);
}

TEST_F(SettingsTest, FirstStartRestoresNothingAndCreatesBothFiles) {
    settings_startup_t startup = settings_startupRestore();
    // 256 for the missing file does not stop the start-up: the commit then writes the store's
    // defaults to both files.
    EXPECT_EQ(startup.result, 256u);
    EXPECT_EQ(settings_startupCommit(startup, true), 0u);
    EXPECT_EQ(heads(readFile(sav())).size(), 8468u);
    EXPECT_EQ(readFile(bak()), readFile(sav()));
}

TEST_F(SettingsTest, ACrashDuringTheReplaySetsTheFileAsideAndTheNextStartUsesTheCopy) {
    ASSERT_EQ(settings_save(true), 0u);
    settings_startup_t startup = settings_startupRestore();
    ASSERT_EQ(startup.choice.source, eSettingsSrc_sav);

    settings_state = eSettings_valid;
    EXPECT_FALSE(settings_setAsideAfterCrash()); // valid settings are kept
    EXPECT_TRUE(std::filesystem::exists(sav()));

    for (uint32_t bit : {eSettings_replaying, eSettings_refreshing}) {
        // Each round needs a new settings file, since the round before renamed it to ".crash".
        ASSERT_EQ(settings_save(true), 0u);
        settings_startupRestore();
        // The state is set by hand after the restore has run, to look like a crash in the middle
        // of that phase.
        settings_state = bit;
        EXPECT_TRUE(settings_setAsideAfterCrash()) << bit;
        EXPECT_FALSE(std::filesystem::exists(sav()));
        EXPECT_TRUE(std::filesystem::exists(sav() + ".crash"));
        EXPECT_EQ(settings_chooseFile().source, eSettingsSrc_bak);
    }
}

namespace {
// Milliseconds, moved on by the tests themselves. It is global because the clock source is a plain
// function and cannot capture a local.
uint64_t g_now = 0;
uint64_t steppedClock() {
    return g_now;
}
} // namespace

TEST_F(SettingsTest, ABurstOfChangesIsSavedOnceThreeSecondsAfterTheLast) {
    thrd_setMonotonicSource(steppedClock);
    g_now = 10'000;
    prop_markChanged();
    g_now = 12'000;
    prop_markChanged();
    ASSERT_EQ(apply({route3(1)}), 0u); // the store now differs from any file

    // The last change at 12'000 sets the deadline to 15'000. The check at 14'000 shows that the
    // first change's 13'000 no longer counts, and the one at 15'000 that the deadline itself is
    // still too early.
    for (uint32_t t : {12'100u, 14'000u, 15'000u}) {
        EXPECT_FALSE(settings_saveIfDue(t)) << t;
        EXPECT_FALSE(std::filesystem::exists(sav())) << t;
    }
    EXPECT_TRUE(settings_saveIfDue(15'001));
    EXPECT_EQ(readFile(sav()), settings_image());
    EXPECT_EQ(readFile(bak()), readFile(sav()));
    // 0 means that no save is pending.
    EXPECT_EQ(settings_saveDeadline(), 0u);
    EXPECT_FALSE(settings_saveIfDue(16'000));

    // Across the wrap of the 32-bit milliseconds.
    g_now = 0xFFFF'FFFFull - 1000;
    prop_markChanged();
    // The deadline wraps to 1'999. Compared as plain numbers, this moment would seem long past it,
    // though it is 2'010 ms early.
    EXPECT_FALSE(settings_saveIfDue(uint32_t(0xFFFF'FFFFull - 10)));
    EXPECT_TRUE(settings_saveIfDue(2'000 + 1));

    // A save that fails stays due: the deadline is armed again.
    std::filesystem::remove(sav());
    std::filesystem::create_directory(sav());
    g_now = 50'000;
    prop_markChanged();
    // True means that a save was attempted, not that it succeeded; the failure shows only in the
    // deadline, which is still armed.
    EXPECT_TRUE(settings_saveIfDue(53'001));
    EXPECT_EQ(settings_saveDeadline(), 53'000u);
    std::filesystem::remove(sav());
    EXPECT_TRUE(settings_saveIfDue(53'001));
    EXPECT_EQ(readFile(sav()), settings_image());
    EXPECT_EQ(settings_saveDeadline(), 0u);
    // Takes the stepped clock out again, so that later tests do not run on a time that stands
    // still.
    thrd_setMonotonicSource(nullptr);
}
