// The store: defaults, the full-size record, run-time copies, the dirty rule,
// the version and the settings file (image, replay, bad files).
#include "VfpFixture.hpp"

#include <utilities/Path.hpp>

#include <fstream>
#include <string>

namespace {

using namespace vfptest;
using vfp::VoiceFileEvent;

// Looks up the field description registered for an event record. prop::readFields needs it to
// unpack a record into a struct.
const prop::ValueType &eventType() {
    return *vfp::findProperty(eCmd_code_VOICE_FILE_EVENT)->type;
}

// Indexes count from 0 but the default names count from 1, so index 41 reads "voice file 42" and
// the last index, 99, reads "voice file 100".
TEST_F(VfpTest, DefaultEventHoldsItsIndexAndName) {
    const VoiceFileEvent e = stored(41);
    EXPECT_EQ(e.eventNumber, 41);
    EXPECT_STREQ(e.eventName, "voice file 42");
    EXPECT_STREQ(e.filePath, "");
    EXPECT_EQ(e.playOrder, 2);
    EXPECT_EQ(e.priority, 100);
    EXPECT_EQ(e.persistent, 1);
    EXPECT_EQ(e.repeatCount, 1);
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.auxValue + e.auxFlag + e.timeout + e.clearSamePriority + e.recursive + e.resume + e.partial, 0);
    EXPECT_EQ(e.partialPosition, 0u);
    EXPECT_STREQ(stored(99).eventName, "voice file 100");
}

TEST_F(VfpTest, FullEventIsExactly389BytesAndRoundTrips) {
    VoiceFileEvent e = vfp::defaultEvent(7);
    // Both strings are filled to their full length, because a shorter name or path would not show
    // the largest record an event can produce.
    std::memset(e.eventName, 'n', 50);
    std::memset(e.filePath, 'p', 255);
    // A negative number, and below it a 32-bit value with its top bit set and four different
    // bytes, would expose a lost sign, a cut width or swapped bytes.
    e.level = -9975;
    e.partialPosition = 0xDEADBEEF;
    auto rec = eventRecord(vfp::kVoiceFileBase + 7, e);
    EXPECT_EQ(rec->paramListLen, 389);
    VoiceFileEvent back{};
    ASSERT_EQ(prop::readFields(eventType(), rec.get(), &back), 0u);
    // Comparing raw memory also covers the bytes behind the end of each string, which is why back
    // starts zeroed.
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
}

TEST_F(VfpTest, RuntimeCopyPrefixesTheMediaFolderAndKeepsTheStoredPath) {
    std::snprintf(vfp::state().store.events[4].filePath, 256, "usb/STICK/a.mp3");
    // The path above was written straight into the store, so the run-time copy must be refreshed
    // before it can show the new value.
    ASSERT_EQ(vfp_refreshRuntimeEvent(4), 0u);
    EXPECT_STREQ(vfp::state().store.runtime[4].filePath, "/mnt/data/public/usb/STICK/a.mp3");
    EXPECT_STREQ(stored(4).filePath, "usb/STICK/a.mp3");
    // Valid indexes run from 0 to 99, so 100 is the first one that has to be refused.
    EXPECT_NE(vfp_refreshRuntimeEvent(100), 0u);
}

TEST_F(VfpTest, OnlyAChangedEventMarksTheSettings) {
    VoiceFileEvent e = stored(2);
    // Storing an identical copy must leave the dirty flag at 0. Otherwise every repeated write
    // from outside would cause a save.
    vfp_setEvent(2, &vfp::state().store.events[2], &e);
    EXPECT_EQ(vfp::state().dirty.load(), 0);
    e.auxFlag = 1;
    vfp_setEvent(2, &vfp::state().store.events[2], &e);
    EXPECT_EQ(vfp::state().dirty.load(), 1);
    EXPECT_EQ(stored(2).auxFlag, 1);
    EXPECT_EQ(queue->removed, (std::vector<uint16_t>{2, 2})); // stopped before each store
    // A missing target still returns 0, so the log line is the sign that nothing was stored.
    EXPECT_EQ(vfp_setEvent(2, nullptr, &e), 0u);
    EXPECT_TRUE(logs.contains("Failed to set new voice file event"));
}

TEST_F(VfpTest, VersionIsForcedToTheRunningOne) {
    vfp::VersionValue v{};
    std::snprintf(v.text, sizeof v.text, "9.9.9");
    v.build = 1;
    v.tag3 = 2;
    v.buildId = 3;
    // The incoming text and build are overridden by the running ones (9.9.9 becomes 1.2.3, 1
    // becomes 385) and the build id is replaced as well, while tag3 keeps the incoming 2.
    vfp_checkVersion(&vfp::state().store.version, &v);
    const vfp::VersionValue &s = vfp::state().store.version;
    EXPECT_STREQ(s.text, "1.2.3");
    EXPECT_EQ(s.build, 385);
    EXPECT_EQ(s.tag3, 2);
    EXPECT_EQ(s.buildId, vfp::versionBuildId());
    EXPECT_EQ(vfp::state().dirty.load(), 1);
    // The flag is cleared by hand so that the second check can prove that an equal version does
    // not set it again.
    vfp::state().dirty = 0;
    // This is a copy and not a reference, so that the source and the target of the next call are
    // separate objects.
    const vfp::VersionValue same = s;
    vfp_checkVersion(&vfp::state().store.version, &same);
    EXPECT_EQ(vfp::state().dirty.load(), 0);
}

// Walks an image record by record: the codes in file order.
std::vector<uint16_t> codesOf(const std::vector<uint8_t> &image) {
    std::vector<uint16_t> codes;
    const uint8_t *cursor = image.data();
    uint32_t remaining = uint32_t(image.size());
    auto rec = std::make_unique<cmd_record_t>();
    // Each call moves the cursor on and lowers remaining. A non-zero result ends the loop at the
    // end of the image as well as at a bad record, so the check on remaining tells the two apart.
    while (cmd_readRecord(&cursor, &remaining, rec.get()) == 0)
        codes.push_back(rec->code);
    EXPECT_EQ(remaining, 0u);
    return codes;
}

TEST_F(VfpTest, SettingsFileHolds105RecordsAndReplaysEveryChange) {
    const std::vector<uint16_t> codes = codesOf(vfp::settingsImage());
    // Five single records (version, address, name, slot settings, time-out settings) and one for
    // each of the 100 events make 105.
    ASSERT_EQ(codes.size(), 105u);
    EXPECT_EQ(
        std::vector<uint16_t>(codes.begin(), codes.begin() + 6),
        (std::vector<uint16_t>{eCmd_code_VERSION, eCmd_code_ADDRESS, eCmd_code_NAME, eCmd_code_VOICE_FILE_SLOT_SETTINGS,
                               eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS, eCmd_code_VOICE_FILE_EVENT}));

    vfp::state().store.events[9].priority = 5;
    std::snprintf(vfp::state().store.events[9].filePath, 256, "msg/a.mp3");
    vfp::state().store.timeOut.timeoutSeconds = 77;
    ASSERT_EQ(vfp_saveSettings(), 0u);
    std::string file;
    ASSERT_EQ(Path(vfp::settingsPath(), Path::type_e::file).read(file), 0u);
    // Going back to the defaults first means that the values checked below can come only from the
    // file.
    vfp::setDefaults(vfp::state().store);
    EXPECT_EQ(vfp_restoreSettings(reinterpret_cast<const uint8_t *>(file.data()), file.size()), 0u);
    EXPECT_EQ(stored(9).priority, 5);
    EXPECT_STREQ(stored(9).filePath, "msg/a.mp3");
    EXPECT_EQ(vfp::state().store.timeOut.timeoutSeconds, 77u);
    EXPECT_TRUE(sender->records.empty()); // a replay publishes nothing
}

TEST_F(VfpTest, SavesWaitForAQuietSpellAndRetryAfterAFailure) {
    vfp_markDirty();
    const int64_t changed = vfp::state().lastChange.load();
    // The time is passed in, so the test needs no sleep. The limit is exclusive: a gap of 3 is
    // still too early and a gap of 4 is due.
    EXPECT_FALSE(vfp_saveIfDue(changed + 3)); // not more than 3 s yet
    // The settings folder is blocked by a file: the save fails and stays due.
    std::filesystem::create_directories(root / "mnt");
    std::ofstream(root / "mnt/settings") << "a file where the folder should be";
    EXPECT_FALSE(vfp_saveIfDue(changed + 4));
    EXPECT_TRUE(logs.contains("could not open (w)"));
    EXPECT_EQ(vfp::state().dirty.load(), 1);
    std::filesystem::remove(root / "mnt/settings");
    EXPECT_TRUE(vfp_saveIfDue(changed + 5));
    EXPECT_EQ(vfp::state().dirty.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(vfp::settingsPath()));
}

// A bad settings file: every whole record before the damage is applied, the rest skipped.
TEST_F(VfpTest, DamagedSettingsFilesApplyWhatIsWhole) {
    VoiceFileEvent e = vfp::defaultEvent(3);
    e.priority = 9;
    auto good = eventRecord(vfp::kVoiceFileBase + 3, e);
    std::vector<uint8_t> goodWire(8 + good->paramListLen);
    // On input len is the room in the buffer: 8 bytes of header plus the parameter list.
    uint32_t len = uint32_t(goodWire.size());
    ASSERT_EQ(cmd_serialise(good.get(), goodWire.data(), &len), 0u);
    const std::vector<uint8_t> unknown = {0x04, 0, 0, 0, uint8_t(8309 >> 8), uint8_t(8309 & 0xFF), 0, 0};
    std::vector<uint8_t> oversize = {0x04, 0, 0, 3, 0x20, 0x6E, 0x01, 0x90}; // 400-byte list
    // The announced 400 bytes are really there, so the record is rejected for its size and not
    // because the file ends too early.
    oversize.resize(8 + 400, 0);

    struct Row {
        const char *name;
        std::vector<uint8_t> tail;
        bool applied;
    };
    // The 3 MiB of garbage come from a fixed formula, so a failing run can be repeated with the
    // same bytes.
    std::vector<uint8_t> garbage(3 << 20);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 2654435761u >> 13);
    const std::vector<Row> rows = {
        {"empty", {}, false},
        {"truncated inside a record", std::vector<uint8_t>(goodWire.begin(), goodWire.end() - 10), false},
        {"oversize record", oversize, false},
        {"unknown code", unknown, false},
        {"garbage", garbage, false},
    };
    for (const Row &row : rows) {
        // Without this reset the priority 9 from the row before would still be stored and would
        // hide a record that was not applied.
        vfp::setDefaults(vfp::state().store);
        std::vector<uint8_t> file = goodWire;
        file.insert(file.end(), row.tail.begin(), row.tail.end());
        vfp_restoreSettings(file.data(), file.size());
        EXPECT_EQ(stored(3).priority, 9) << row.name;
        // The neighbouring event must keep its default 100, which shows that the damaged tail did
        // not spill into it.
        EXPECT_EQ(stored(4).priority, 100) << row.name;
    }
    EXPECT_TRUE(logs.contains("not executed ==> property does not exist (anymore)"));
}

} // namespace
