// hwtest_u's saved.bin: the record sequence of the model-U property set,
// written out here row by row on its own (not from the description the save
// walks), the golden file of the default image, and the save and restore
// edges of model U.
#include "../SettingsFileFixture.hpp"

#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tsettest;

// Puts the group in the top byte, then member, member index and channel: A(0x44, 0x0C, 0, 11) is
// 0x440C000B.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

// ---- The 86 rows of the model-U file ----

struct Members {
    uint8_t member;
    uint8_t indexes; // member indexes 0..indexes-1, innermost
};
// Channels run from 0 to channels-1, and all members of one channel come before the next channel
// starts. Groups whose members differ need segments of their own.
struct Segment {
    uint8_t group;
    uint8_t channels;
    std::vector<Members> members; // per channel, in this order
};
struct Row {
    uint16_t code;
    std::vector<Segment> segments;
};

// Top byte of an address. The file order comes from the rows, not from these values: for code 7,
// LIM (0xC4) stands before ZONE (0x20).
enum : uint8_t {
    DEV = 0x00,
    LOADG = 0x01,
    GPI = 0x08,
    GPO = 0x09,
    ZONE = 0x20,
    LI = 0x44,
    DI = 0x48,
    OSI = 0x4A,
    GEN = 0x4D,
    LO = 0x64,
    DO = 0x68,
    OSO = 0x6A,
    ZM = 0xA0,
    LIM = 0xC4,
};
// Second byte of an address. The names share a namespace with the groups above, so the contact
// member is GPI_M because GPI is already a group.
enum : uint8_t {
    NONE = 0x00,
    ARRAY = 0x01,
    SETTINGS = 0x02,
    GAIN = 0x0A,
    PRE_GAIN = 0x0B,
    VOLUME = 0x0C,
    FILTER = 0x14,
    WAVE_TUNE = 0x15,
    WAVE_PRESET = 0x16,
    ANTI_FEEDBACK = 0x17,
    ANTI_PHASE = 0x18,
    DELAY = 0x19,
    MIXER = 0x20,
    SCENE = 0x21,
    PAGING = 0x22,
    TALKOVER = 0x23,
    SOURCE_MAP = 0x24,
    TEST = 0x25,
    PRIORITY = 0x26,
    COMPRESSOR = 0x27,
    VU = 0x2B,
    LOAD = 0x2C,
    VOICE_FILE = 0x32,
    GPI_M = 0x96,
    GPO_TRIGGER = 0x97,
    GPO_CONTACT = 0x98,
};

// Gives one segment per group, in the order passed, each with its own copy of the member list.
// over(kInputs, {{GAIN, 1}}) yields three segments and 12 + 64 + 2 = 78 records.
std::vector<Segment> over(std::initializer_list<std::pair<uint8_t, uint8_t>> groups, std::vector<Members> members) {
    std::vector<Segment> out;
    for (const auto &[g, n] : groups)
        out.push_back({g, n, members});
    return out;
}
// An initializer_list only points at its array. At namespace scope that array lasts as long as the
// list, so over() may read it from any test.
const std::initializer_list<std::pair<uint8_t, uint8_t>> kInputs = {{LI, 12}, {DI, 64}, {OSI, 2}};
const std::initializer_list<std::pair<uint8_t, uint8_t>> kOutputs = {{LO, 8}, {DO, 64}, {OSO, 2}};

// The push order is the expected file order, and so is the order of segments inside a row. Moving
// a line breaks the comparison by position even when the set of records stays the same.
std::vector<Row> modelURows() {
    using C = uint16_t;
    std::vector<Row> rows;
    rows.push_back({20000, {{DEV, 119, {{NONE, 1}}}}});
    // The casts make the loop variable a uint16_t; an int variable inside the braces of a Row
    // would be a narrowing conversion and would not compile.
    for (C code : {C(1), C(3), C(4), C(5)})
        rows.push_back({code, {{DEV, 1, {{NONE, 1}}}}});
    rows.push_back({7, over({{DEV, 1},
                             {GPI, 12},
                             {GPO, 12},
                             {LI, 12},
                             {DI, 64},
                             {OSI, 2},
                             {GEN, 1},
                             {LIM, 6},
                             {ZONE, 32},
                             {ZM, 16},
                             {LO, 8},
                             {DO, 64},
                             {OSO, 2}},
                            {{NONE, 1}})});
    rows.push_back({1000, {{DEV, 1, {{NONE, 1}}}}});
    rows.push_back({1003, {{LOADG, 3, {{LOAD, 1}}}}});
    rows.push_back({1005, {{DEV, 1, {{NONE, 1}}}}});
    rows.push_back({3001, {{GPI, 12, {{GPI_M, 1}}}}});
    rows.push_back({3002, {{GPI, 12, {{GPI_M, 1}}}}});
    rows.push_back({3003, {{GPO, 12, {{GPO_TRIGGER, 1}}}}});
    rows.push_back({3004, {{GPO, 12, {{GPO_CONTACT, 1}}}}});
    // The members differ by group, so this row is built in steps. GPO records alternate within a
    // channel: 0x09970000, 0x09980000, then 0x09970001. The whole row comes to 24 + 234 + 2 + 6 +
    // 96 + 16 + 222 = 600 records.
    Row enable{4001, {{GPO, 12, {{GPO_TRIGGER, 1}, {GPO_CONTACT, 1}}}}};
    // The vector returned by over() lives until the loop ends, so the reference stays valid, and
    // push_back stores a copy.
    for (Segment &s : over(kInputs, {{SETTINGS, 1}, {FILTER, 1}, {WAVE_TUNE, 1}}))
        enable.segments.push_back(s);
    enable.segments.push_back({GEN, 1, {{FILTER, 1}, {WAVE_TUNE, 1}}});
    enable.segments.push_back({LIM, 6, {{SETTINGS, 1}}});
    enable.segments.push_back({ZONE, 32, {{SETTINGS, 1}, {TEST, 1}, {WAVE_TUNE, 1}}});
    enable.segments.push_back({ZM, 16, {{SETTINGS, 1}}});
    for (Segment &s : over(kOutputs, {{SETTINGS, 1}, {FILTER, 1}, {WAVE_PRESET, 1}}))
        enable.segments.push_back(s);
    rows.push_back(enable);
    rows.push_back({5000, {{ZONE, 32, {{MIXER, 1}, {SCENE, 8}}}}});
    rows.push_back({5001, {{ZONE, 32, {{MIXER, 1}}}}});
    rows.push_back({5002, over({{ZONE, 32}, {LO, 8}, {DO, 64}, {OSO, 2}}, {{SOURCE_MAP, 1}})});
    // Only the line inputs carry PRE_GAIN, and it comes before GAIN, so they cannot share the
    // segments of the other inputs.
    Row gain{6000, {{LI, 12, {{PRE_GAIN, 1}, {GAIN, 1}, {WAVE_TUNE, 1}}}}};
    for (Segment &s : over({{DI, 64}, {OSI, 2}}, {{GAIN, 1}, {WAVE_TUNE, 1}}))
        gain.segments.push_back(s);
    gain.segments.push_back({GEN, 1, {{WAVE_TUNE, 1}}});
    gain.segments.push_back({ZONE, 32, {{WAVE_TUNE, 1}}});
    for (Segment &s : over(kOutputs, {{GAIN, 1}, {WAVE_PRESET, 1}}))
        gain.segments.push_back(s);
    rows.push_back(gain);
    for (C code : {C(6001), C(6002)})
        rows.push_back({code, over({{LI, 12}, {DI, 64}, {OSI, 2}, {GEN, 1}, {ZONE, 32}}, {{VOLUME, 1}})});
    rows.push_back({6005, over(kInputs, {{GAIN, 1}})});
    rows.push_back({6006, {{ZONE, 32, {{COMPRESSOR, 1}}}}});
    rows.push_back({6007, {{ZONE, 32, {{PAGING, 1}}}}});
    // An input channel writes FILTER 0 and 1 and then WAVE_TUNE 0 to 6, nine records, before the
    // next channel begins. An output channel writes FILTER 0 and 1 and WAVE_PRESET 0 to 11,
    // fourteen records.
    Row filter{6200, over({{LI, 12}, {DI, 64}, {OSI, 2}, {GEN, 1}}, {{FILTER, 2}, {WAVE_TUNE, 7}})};
    filter.segments.push_back({ZONE, 32, {{WAVE_TUNE, 7}}});
    for (Segment &s : over(kOutputs, {{FILTER, 2}, {WAVE_PRESET, 12}}))
        filter.segments.push_back(s);
    rows.push_back(filter);
    rows.push_back({6201, over(kInputs, {{ANTI_FEEDBACK, 12}})});
    rows.push_back({6202, over(kInputs, {{ANTI_FEEDBACK, 12}})});
    rows.push_back({6400, over({{LI, 12}, {DI, 64}, {OSI, 2}, {LO, 8}, {DO, 64}, {OSO, 2}}, {{DELAY, 1}})});
    rows.push_back({6401, over(kOutputs, {{ANTI_PHASE, 1}})});
    rows.push_back({6600, over({{LI, 12}, {DI, 64}, {OSI, 2}, {GEN, 1}}, {{VU, 1}})});
    rows.push_back({6601, {{ZONE, 32, {{TALKOVER, 1}}}}});
    rows.push_back({6602, {{ZONE, 32, {{ARRAY, 4}}}}});
    rows.push_back({6603, {{ZONE, 32, {{VOICE_FILE, 1}}}}});
    rows.push_back({8100, {{LI, 12, {{NONE, 1}}}}});
    rows.push_back({8200, {{GEN, 1, {{NONE, 1}}}}});
    rows.push_back({10001, {{DEV, 4, {{NONE, 1}}}}});
    rows.push_back(
        {10004, over({{LI, 12}, {DI, 64}, {OSI, 2}, {GEN, 1}, {ZONE, 32}, {LO, 8}, {DO, 64}, {OSO, 2}}, {{VU, 1}})});
    // Seven links per input channel, eight per zone and four per output channel: 78 * 7 + 32 * 8 +
    // 74 * 4 = 1098, the size the request tests expect of tprop_linkTable.
    Row link{
        10005,
        over(kInputs, {{GAIN, 1}, {FILTER, 1}, {WAVE_TUNE, 1}, {ANTI_FEEDBACK, 1}, {VOLUME, 1}, {DELAY, 1}, {VU, 1}})};
    link.segments.push_back({ZONE,
                             32,
                             {{MIXER, 1},
                              {TEST, 1},
                              {TALKOVER, 1},
                              {VOLUME, 1},
                              {PAGING, 1},
                              {PRIORITY, 1},
                              {WAVE_TUNE, 1},
                              {COMPRESSOR, 1}}});
    for (Segment &s : over(kOutputs, {{GAIN, 1}, {FILTER, 1}, {WAVE_PRESET, 1}, {DELAY, 1}}))
        link.segments.push_back(s);
    rows.push_back(link);
    return rows;
}

// Unfolds the rows with the member index running fastest, then member, channel and segment. Code
// 6200 starts with 0x44140000, 0x44140100, 0x44150000 and reaches channel 1 only after 0x44150600.
std::vector<std::pair<uint16_t, uint32_t>> expectedSequence() {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (const Row &row : modelURows())
        for (const Segment &s : row.segments)
            for (uint8_t ch = 0; ch < s.channels; ++ch)
                for (const Members &m : s.members)
                    for (uint8_t i = 0; i < m.indexes; ++i)
                        out.push_back({row.code, A(s.group, m.member, i, ch)});
    return out;
}

std::string sourceDir() {
    // Without the variable the golden file is looked up from the current directory, so the tests
    // must then run from the source root.
    const char *dir = std::getenv("ORVEX_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}
const std::string kGolden = "/tools/testapp/property/tests/modelu/saved-u-defaults.bin";

// The lambdas in kEnv become plain function pointers and cannot capture, so the board they report
// and the text they collect live in globals.
uint8_t g_board = 2;
std::string g_printed;
const tset_env_t kEnv{[] { return g_board; }, [] { return "no-such-if0"; }, nullptr,
                      [](const char *line) { g_printed += line; }, nullptr};

struct ModelUFile : ::testing::Test {
    Root root;
    tset_paths_t paths = tset_paths();
    void SetUp() override {
        resetSettings();
        // Needed for each test, because OtherBoardIsNamedAndChangesNothing leaves the board at
        // 255, with which a restore is refused.
        g_board = 2;
        g_printed.clear();
        tset_setEnv(&kEnv);
    }
    // Runs even after a failed ASSERT has ended the test body, so neither hook stays installed for
    // the next test.
    void TearDown() override {
        tset_setEnv(nullptr);
        tprop_installHardware(nullptr);
    }
    std::vector<uint8_t> saved() { return readBytes(paths.saved); }
};

TEST(ModelUImage, LayoutAndCounts) {
    EXPECT_EQ(sizeof(tprop_settings), 105128u);
    EXPECT_EQ(tprop_propertyCount(), 7787u);
    EXPECT_STREQ(tprop_model.name, "hwtest U");
}

TEST_F(ModelUFile, DefaultImageIsTheGoldenFileInRowOrder) {
    ASSERT_EQ(tset_save(), 0u);
    const std::vector<uint8_t> file = saved();
    std::vector<Head> h;
    ASSERT_TRUE(heads(file, h));
    const auto expected = expectedSequence();
    // Checking the rows against the total first tells a slip in the table apart from a slip in the
    // save. The equal sizes also keep expected[i] in range below.
    ASSERT_EQ(expected.size(), 7787u);
    ASSERT_EQ(h.size(), expected.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        // Stops at the first difference, since one missing or extra record shifts all the records
        // behind it.
        ASSERT_EQ(h[i].code, expected[i].first) << "record " << i;
        ASSERT_EQ(h[i].address, expected[i].second) << "record " << i << " code " << h[i].code;
    }
    // First the limit entry 0 (37 bytes), last the LINK of OS output 2's DELAY.
    EXPECT_EQ(h.front().length + 8u, 37u);
    EXPECT_EQ(h.back().address, 0x6A190001u);
    EXPECT_EQ(h.back().code, eCmd_code_LINK);
    // No record of a model-F group or of GPIO_DIRECTION.
    for (const Head &r : h) {
        const uint8_t g = uint8_t(r.address >> 24);
        EXPECT_TRUE(g != 0x06 && g != 0x47 && g != 0x67 && g != 0xC7 && g != 0xC8 && g != 0xCA)
            << std::hex << r.address;
        EXPECT_NE(r.code, eCmd_code_GPIO_DIRECTION);
    }
    // The NAME of line input 12, byte for byte.
    const std::vector<uint8_t> lineIn12{0x44, 0x00, 0x00, 0x0B, 0x00, 0x07, 0x00, 0x17, 0x00, 0x01, 0x00,
                                        0x0A, 'L',  'i',  'n',  'e',  ' ',  'I',  'n',  '1',  '2',  0x00,
                                        0x00, 0x02, 0x00, 0x05, 'L',  'I',  '1',  '2',  0x00};
    // The header is address 0x4400000B, code 7 and length 0x17. Those 23 bytes are two parameters,
    // each with a 2-byte id and a 2-byte length: 4 + 10 for "Line In12" and 4 + 5 for "LI12",
    // closing zeros included.
    EXPECT_NE(std::search(file.begin(), file.end(), lineIn12.begin(), lineIn12.end()), file.end());

    EXPECT_EQ(file, readBytes(sourceDir() + kGolden)) << "the default image differs from " << kGolden;
}

TEST_F(ModelUFile, SaveRestoreSaveIsByteIdentical) {
    tprop_settings.store.inputLine[11].gain = -600;
    tprop_settings.store.gpo[11].gpoTrigger.f1 = 1234;
    tprop_settings.store.gpi[3].triggerVoltage.level[1] = 12000;
    std::snprintf(tprop_settings.store.inputLine[11].name.name, sizeof tprop_settings.store.inputLine[11].name.name,
                  "%s", "Desk 12");
    // The restore takes the running VERSION: let the first image carry it too.
    tprop_settings.store.device.version = tprop_settings.builtInVersion;
    ASSERT_EQ(tset_save(), 0u);
    const std::vector<uint8_t> first = saved();

    // Wipes the changed values from memory; otherwise the checks below would pass even if the
    // restore did nothing.
    resetSettings();
    ASSERT_EQ(tset_restore(nullptr), 0u) << g_printed;
    EXPECT_EQ(tprop_settings.store.inputLine[11].gain, -600);
    EXPECT_EQ(tprop_settings.store.gpo[11].gpoTrigger.f1, 1234u);
    EXPECT_STREQ(tprop_settings.store.inputLine[11].name.name, "Desk 12");
    ASSERT_EQ(tset_save(), 0u);
    EXPECT_EQ(saved(), first);
}

TEST_F(ModelUFile, FailedWriteGives1024AndKeepsTheOldFile) {
    ASSERT_EQ(tset_save(), 0u);
    const std::vector<uint8_t> before = saved();
    // Makes the image differ from the file on disk, so a save that did get through would show in
    // the comparison with before.
    tprop_settings.store.zone[0].volume = -100;
    // A child whose files may not grow past 4 KiB: its save cannot be written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit binds only the child, so the parent can still write. _exit skips the exit handlers
    // and stream flushing of the copied test process, and the exit code alone carries the verdict
    // back.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Crossing the limit raises SIGXFSZ, which would end the child; ignored, it lets the write
        // fail with an error instead. The 7787 record headers alone take 62296 bytes, so 4096
        // cannot be enough.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(tset_save() == 1024u ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report 1024";
    EXPECT_EQ(saved(), before);
    // Nothing half-written may be left beside the kept file.
    for (const auto &entry : std::filesystem::directory_iterator(paths.dir))
        EXPECT_EQ(entry.path().filename(), "saved.bin");
}

TEST_F(ModelUFile, OtherBoardIsNamedAndChangesNothing) {
    for (const uint8_t board : {uint8_t(1), uint8_t(0), uint8_t(3), uint8_t(255)}) {
        g_board = board;
        g_printed.clear();
        // Neither the default (-9000) nor a value from a file, so a restore that reset or loaded
        // the image before refusing would be noticed.
        tprop_settings.store.zone[2].volume = -3300;
        EXPECT_EQ(tset_restore(nullptr), 1024u);
        EXPECT_EQ(tprop_settings.store.zone[2].volume, -3300);
        EXPECT_EQ(tprop_settings.ready.load(), 0u);
        // Board 1 is the one with a message; 0, 3 and 255 are refused with the same 1024 but print
        // nothing.
        EXPECT_EQ(g_printed, board == 1 ? "[app]: IO_board VORN_F does not match VORN_U firmware\n" : "");
    }
}

// Damage in a model-U file: what came before stays applied, the file is kept
// aside as saved.bin.bad and the result says so; a list longer than a record
// holds is skipped by the walker, never copied.
TEST_F(ModelUFile, DamageIsKeptAsideAndReported) {
    // The parameter has id 1, length 2 and value 0xFB50, which is -1200 as a signed 16-bit number.
    const std::vector<uint8_t> line12 = record(A(0x44, 0x0C, 0, 11), eCmd_code_VOLUME, {0, 1, 0, 2, 0xFB, 0x50});
    // The first list is taken by value, so line12 stays intact for the second case.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        uint32_t result;
    };
    // The good record stands before the damage in one case and behind it in the other. Its volume
    // must arrive both times, which shows that the walker steps over an oversized list and goes
    // on.
    const Case cases[] = {
        {"a cut header after a record", join(line12, {0x44, 0}), 32},
        {"a list above 712 bytes", join(record(A(0x44, 0, 0, 11), 7, std::vector<uint8_t>(800, 'A')), line12),
         0x10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetSettings();
        // Clears what the previous case set aside, so the .bad file compared below belongs to this
        // case.
        std::filesystem::remove(paths.saved + ".bad");
        writeBytes(paths.saved, c.file);
        EXPECT_EQ(tset_restore(nullptr), c.result);
        EXPECT_EQ(tprop_settings.store.inputLine[11].volume, -1200);
        // The oversized record is addressed to this very name, so the default text shows that none
        // of its 800 letters was stored.
        EXPECT_STREQ(tprop_settings.store.inputLine[11].name.name, "Line In12");
        EXPECT_EQ(readBytes(paths.saved + ".bad"), c.file);
        EXPECT_FALSE(std::filesystem::exists(paths.saved));
        // A damaged file still ends with ready at 1, unlike a refused board, which leaves it at 0.
        EXPECT_EQ(tprop_settings.ready.load(), 1u);
    }
}

// A saved.bin written by hwtest_f: the records of objects model U lacks
// (Flex, mono Flex/Dante/OS, the 24 GPIOs and their directions) answer 1,
// which the restore's walker passes over; they are no damage.
TEST_F(ModelUFile, ModelFFileRecordsOfMissingObjectsAreSkipped) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    const std::string fFile = root.path + "/f.bin";
    const orvex::CommandResult r =
        orvex::CommandRunner().run({std::string(bin ? bin : ".") + "/propget-hwtest", "--defaults", "--save=" + fFile});
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<uint8_t> f = readBytes(fFile);
    std::vector<Head> h;
    ASSERT_TRUE(heads(f, h));
    ASSERT_EQ(h.size(), 8397u);

    std::vector<uint8_t> withoutAddress;
    std::size_t missing = 0;
    for (const Head &head : h) {
        const uint8_t g = uint8_t(head.address >> 24);
        // The same six groups are ruled out of the default image in
        // DefaultImageIsTheGoldenFileInRowOrder; the two lists have to agree.
        const bool fOnly = g == 0x06 || g == 0x47 || g == 0x67 || g == 0xC7 || g == 0xC8 || g == 0xCA;
        const uint8_t *bytes = f.data() + head.offset;
        // Each record as the restore's walker hands it to the dispatcher.
        tcmd_record_t record{};
        record.address = head.address;
        record.code = head.code;
        record.paramListLen = head.length;
        std::memcpy(record.paramList, bytes + 8, head.length);
        const tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};
        // Each accepted record changes the live image, which is why it is reset before the whole
        // file is restored.
        const uint32_t result = tprop_dispatchRequest(&record, &own, &tprop_settings.store, 0x8000, 50, 0, nullptr);
        if (fOnly) {
            ++missing;
            EXPECT_EQ(result, 1u) << std::hex << head.address << " code " << std::dec << head.code;
        } else if (head.code == eCmd_code_ADDRESS) {
            // Model F's device type is not this board's.
            EXPECT_EQ(result, 16u);
        } else {
            EXPECT_EQ(result, 0u) << std::hex << head.address << " code " << std::dec << head.code;
        }
        // ADDRESS answers 16 here, not the 1 of a missing object, so it is kept out of the file
        // that has to restore with result 0.
        if (head.code != eCmd_code_ADDRESS)
            withoutAddress.insert(withoutAddress.end(), bytes, bytes + 8 + head.length);
    }
    // At least the 24 GPIOs' 192 records (names, directions, contacts and enables).
    EXPECT_GE(missing, 192u);

    // The whole file restores without damage: nothing set aside, result 0.
    resetSettings();
    writeBytes(paths.saved, withoutAddress);
    EXPECT_EQ(tset_restore(nullptr), 0u);
    EXPECT_TRUE(std::filesystem::exists(paths.saved));
    EXPECT_FALSE(std::filesystem::exists(paths.saved + ".bad"));
    // This name must have come from the file, since model U's own default is VORN-U.
    EXPECT_STREQ(tprop_settings.store.device.name.name, "VORN-F");
    EXPECT_EQ(tprop_settings.store.device.address.deviceType, uint32_t(eCmd_deviceType_VORN_U));
    // Line inputs 9-12 are not in the file: they keep their defaults.
    EXPECT_STREQ(tprop_settings.store.inputLine[11].name.name, "Line In12");
}

} // namespace
