// Requests as the IPC callback hands them to the request processor: SET with
// check or clamp, the per-code rules, DEFAULT, GET, TRIGGER with the USB
// relocation and the path check, and the status reports.
#include "VfpFixture.hpp"

#include "voicefileplayer/VoiceFileAPI.hpp"

#include <fstream>
#include <string>

namespace {

using namespace vfptest;
using vfp::VoiceFileEvent;
namespace fs = std::filesystem;

// In the cases below a value that breaks a rule is refused under this kind, while the forced kind
// that follows brings the value within its limits and stores it.
constexpr uint8_t kReq = eCmd_msgKind_SET_REQ;
constexpr uint8_t kFrc = eCmd_msgKind_SET_FRC;

// The first parameter starts with a two-byte tag and a two-byte length, so bytes 4 and 5 hold its
// value, high byte first: 0x01 and 0x02 give 0x0102. A list too short to hold a status gives 0.
uint16_t statusOf(const SentRecord &r) {
    return r.list.size() >= 6 ? uint16_t(r.list[4] << 8 | r.list[5]) : 0;
}

struct EventRow {
    const char *name;
    uint8_t kind;
    // The low 16 bits carry the event index, so 0x04000005 means event 5 and 0x04000064 means
    // index 100. The member byte sits above them, as in 0x04110005.
    prop_address_t address;
    // Plain function pointers, so the lambdas in the table cannot capture anything; they work only
    // on the event passed to them.
    void (*change)(VoiceFileEvent &);
    bool acked;
    uint16_t storedIndex; // event that must hold the result
    void (*expect)(const VoiceFileEvent &);
};

// Each row changes a copy of stored event 5, sends the whole event back and checks the reply, the
// stored result and the dirty flag.
TEST_F(VfpTest, EventSetsAreCheckedOrClamped) {
    // A level must be a multiple of 25 from -10000 to 0. Forcing rounds downwards, so -30 becomes
    // -50 although -25 is nearer; 40 stops at 0, and -10025, itself a multiple of 25, stops at
    // -10000.
    const EventRow rows[] = {
        {"level -30 refused", kReq, 0x04000005, [](VoiceFileEvent &e) { e.level = -30; }, false, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.level, 0); }},
        {"level -30 forced", kFrc, 0x04000005, [](VoiceFileEvent &e) { e.level = -30; }, true, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.level, -50); }},
        {"level 40 forced", kFrc, 0x04000005, [](VoiceFileEvent &e) { e.level = 40; }, true, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.level, 0); }},
        {"level -10025 forced", kFrc, 0x04000005, [](VoiceFileEvent &e) { e.level = -10025; }, true, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.level, -10000); }},
        {"playOrder 3 refused", kReq, 0x04000005, [](VoiceFileEvent &e) { e.playOrder = 3; }, false, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.playOrder, 2); }},
        {"playOrder 3 forced", kFrc, 0x04000005,
         [](VoiceFileEvent &e) {
             // The stored playOrder is 2 already, so that field alone could not show that the
             // record was taken. The priority sent with it does: it must be stored although its
             // neighbour was out of range.
             e.playOrder = 3;
             e.priority = 4;
         },
         true, 5,
         [](const VoiceFileEvent &e) {
             EXPECT_EQ(e.playOrder, 2);
             EXPECT_EQ(e.priority, 4);
         }},
        {"member byte 0x11", kReq, 0x04110005, [](VoiceFileEvent &e) { e.priority = 3; }, true, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.priority, 3); }},
        {"eventNumber 100 refused", kReq, 0x04000005, [](VoiceFileEvent &e) { e.eventNumber = 100; }, false, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.eventNumber, 5); }},
        {"another event's number refused", kReq, 0x04000005,
         [](VoiceFileEvent &e) {
             // The priority of 1 is acceptable in itself. That it stays at 100 shows that one
             // refused field keeps the whole record out of the store.
             e.eventNumber = 6;
             e.priority = 1;
         },
         false, 5, [](const VoiceFileEvent &e) { EXPECT_EQ(e.priority, 100); }},
        {"eventNumber forced to the index", kFrc, 0x04000005, [](VoiceFileEvent &e) { e.eventNumber = 6; }, true, 5,
         [](const VoiceFileEvent &e) { EXPECT_EQ(e.eventNumber, 5); }},
    };
    for (const EventRow &row : rows) {
        // Every row needs a fresh store, empty sender records and a cleared dirty flag. GoogleTest
        // has already run SetUp once before the body and runs TearDown once after it, so both must
        // bear being called again.
        SetUp();
        const VoiceFileEvent before = stored(5);
        VoiceFileEvent e = before;
        row.change(e);
        auto rec = eventRecord(row.address, e);
        request(row.kind, 10, {rec.get()});
        EXPECT_EQ(sender->of(eCmd_msgKind_SET_ACK).size(), row.acked ? 1u : 0u) << row.name;
        EXPECT_EQ(sender->of(eCmd_msgKind_SET_NAK).size(), row.acked ? 0u : 1u) << row.name;
        EXPECT_EQ(sender->of(eCmd_msgKind_SET_UPD).size(), row.acked ? 1u : 0u) << row.name;
        row.expect(stored(row.storedIndex));
        const VoiceFileEvent after = stored(row.storedIndex);
        // The flag follows the stored bytes, not the reply. Forcing level 40 ends at 0, the value
        // already there: SET_ACK and SET_UPD still go out, but dirty stays 0.
        EXPECT_EQ(vfp::state().dirty.load(), std::memcmp(&before, &after, sizeof before) != 0 ? 1 : 0) << row.name;
        TearDown();
    }
}

TEST_F(VfpTest, RefusalsNameTheirReason) {
    VoiceFileEvent e = stored(5);
    e.level = -30;
    auto bad = eventRecord(0x04000005, e);
    auto index100 = eventRecord(0x04000064, stored(5));
    // Two faulty records in one request: each gets its own SET_NAK, in the order sent, with a
    // status for its own reason. A bad value gives the invalid status, an index without an event
    // the error status.
    request(kReq, 10, {bad.get(), index100.get()});
    EXPECT_TRUE(logs.contains("invalid number: -30 should be a multiple of 25"));
    const auto naks = sender->of(eCmd_msgKind_SET_NAK);
    // Fatal on a mismatch, because the next lines index into the list.
    ASSERT_EQ(naks.size(), 2u);
    EXPECT_EQ(statusOf(naks[0]), cmd_resultStatus(eErr_flag_invalid));
    EXPECT_EQ(statusOf(naks[1]), cmd_resultStatus(eErr_flag_error));
}

TEST_F(VfpTest, SettingsAddressNameAndVersionRules) {
    // Time-out settings only at the voice-file group; forced values are clamped.
    auto timeout0 = record(0, eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS);
    cmd_listAddI32(timeout0->paramList, &timeout0->paramListLen, 1, 5);
    auto timeout = record(vfp::kVoiceFileBase, eCmd_code_VOICE_FILE_TIME_OUT_SETTINGS);
    cmd_listAddI32(timeout->paramList, &timeout->paramListLen, 1, 0);
    // A service-level sender may change the index, never the product.
    auto address = record(0, eCmd_code_ADDRESS);
    cmd_listAddU16(address->paramList, &address->paramListLen, 1, 7);
    cmd_listAddI32(address->paramList, &address->paramListLen, 2, 0x1160401);
    auto name = record(0, eCmd_code_NAME);
    cmd_listFromName(name->paramList, &name->paramListLen, "Hall", "");
    request(kFrc, 40, {timeout0.get(), timeout.get(), address.get(), name.get()});
    // The one refusal belongs to the time-out record at address 0. The second time-out record is
    // taken, and its 0 is raised to 1.
    EXPECT_EQ(sender->of(eCmd_msgKind_SET_NAK).size(), 1u);
    EXPECT_EQ(vfp::state().store.timeOut.timeoutSeconds, 1u);
    EXPECT_EQ(vfp::state().store.address.index, 7);
    EXPECT_EQ(vfp::state().store.address.product, vfp::kProduct);
    // The empty short name sent above ends up in the store as a single space.
    EXPECT_STREQ(vfp::state().store.name.shortName, " ");
    EXPECT_STREQ(vfp::state().store.name.name, "Hall");
    // The request processor must go by the new index at once, not just keep it in the store.
    EXPECT_EQ(vfp::requests().ownIndex(), 7);

    // VERSION needs the device's own level: from outside it is refused; inside it is forced.
    auto version = record(0, eCmd_code_VERSION);
    prop::writeText(version.get(), 1, "9.9.9", 32);
    cmd_listAddU16(version->paramList, &version->paramListLen, 2, 1);
    cmd_listAddU16(version->paramList, &version->paramListLen, 3, 2);
    cmd_listAddI32(version->paramList, &version->paramListLen, 4, 3);
    // Called directly instead of through request(), so that the result code itself can be
    // compared. The same record is used for both levels; only the level decides between refusal
    // and success.
    EXPECT_EQ(properties_handleSetRequest(version.get(), false, 40, nullptr), uint32_t(eErr_flag_access));
    EXPECT_EQ(properties_handleSetRequest(version.get(), false, 50, nullptr), 0u);
    // A result of 0 does not mean that the sent values were stored: the text stays 1.2.3 although
    // 9.9.9 was sent, and the build is 385, which is none of the numbers in the record.
    EXPECT_STREQ(vfp::state().store.version.text, "1.2.3");
    EXPECT_EQ(vfp::state().store.version.build, 385);
    EXPECT_EQ(vfp::state().store.version.tag3, 2);
}

TEST_F(VfpTest, DefaultOfEverythingAtServiceLevelResetsWithoutRefusal) {
    // Three separate settings are changed directly in the store, so the reset has to reach each of
    // them and not just the events.
    vfp::state().store.events[12].priority = 1;
    vfp::state().store.slots.slots = 3;
    std::snprintf(vfp::state().store.name.name, 33, "Changed");
    auto all = record(0xFFFFFFFF, eCmd_code_DEFAULT);
    cmd_listAddU16(all->paramList, &all->paramListLen, 1, 0xFFFF);
    auto wrong = record(0x04000000, eCmd_code_DEFAULT);
    cmd_listAddU16(wrong->paramList, &wrong->paramListLen, 1, 0xFFFF);
    request(kReq, 40, {all.get(), wrong.get()});
    // Level 40 is too low to set VERSION, yet resetting everything must answer with a single
    // SET_ACK and no refusal.
    EXPECT_EQ(sender->of(eCmd_msgKind_SET_ACK).size(), 1u);
    const auto naks = sender->of(eCmd_msgKind_SET_NAK);
    ASSERT_EQ(naks.size(), 1u); // only the one at the wrong address
    EXPECT_EQ(naks[0].address, 0x04000000u);
    EXPECT_EQ(stored(12).priority, 100);
    EXPECT_EQ(vfp::state().store.slots.slots, 50);
    EXPECT_STREQ(vfp::state().store.name.name, "VoiceFile Player");
}

TEST_F(VfpTest, GetAnswersStoredValuesAndRefusesTheTrigger) {
    auto event = record(0x04000008, eCmd_code_VOICE_FILE_EVENT);
    auto trigger = record(0x04000008, eCmd_code_VOICE_FILE_TRIGGER);
    auto wrongGroup = record(0x04000000, eCmd_code_NAME);
    request(eCmd_msgKind_GET_REQ, 10, {event.get(), trigger.get(), wrongGroup.get()});
    const auto rsp = sender->of(eCmd_msgKind_GET_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    auto back = std::make_unique<cmd_record_t>();
    back->paramListLen = uint16_t(rsp[0].list.size());
    // The answer's raw list is put back into a record so that the property's own field reader can
    // decode it, which checks the encoding together with the values.
    std::memcpy(back->paramList, rsp[0].list.data(), rsp[0].list.size());
    VoiceFileEvent e{};
    ASSERT_EQ(prop::readFields(*vfp::findProperty(eCmd_code_VOICE_FILE_EVENT)->type, back.get(), &e), 0u);
    // Default names count from one while indexes count from zero, so index 8 is "voice file 9".
    EXPECT_STREQ(e.eventName, "voice file 9");
    // One refusal is for the trigger, which cannot be read, the other for NAME asked for at the
    // voice-file group instead of at address 0.
    EXPECT_EQ(sender->of(eCmd_msgKind_GET_NAK).size(), 2u);
    EXPECT_TRUE(logs.contains("prop_getVoiceFileTrigger: not yet implemented!"));
}

// Malformed parameters: the reader's result, and nothing stored.
TEST_F(VfpTest, MalformedParametersLeaveTheStoreUnchanged) {
    struct Row {
        const char *name;
        std::vector<uint8_t> list;
        bool refused;
    };
    // The bytes are tag, length, value. {0, 5, 0, 9, 3} announces nine bytes for tag 5 but has
    // only one. Text without its closing NUL and a tag the event does not have are tolerated, so
    // those two rows expect result 0.
    const std::vector<Row> rows = {
        {"u32 of six bytes", {0, 16, 0, 6, 1, 2, 3, 4, 5, 6}, true},
        {"level of three bytes", {0, 9, 0, 3, 1, 2, 3}, true},
        {"unknown array operation", {7, 5, 0, 1, 3}, true},
        {"list runs past its end", {0, 5, 0, 9, 3}, true},
        {"name without NUL, cut to its field", {0, 2, 0, 3, 'a', 'b', 'c'}, false},
        {"unknown tag", {0, 40, 0, 1, 3}, false},
    };
    for (const Row &row : rows) {
        SetUp();
        auto rec = record(0x04000002, eCmd_code_VOICE_FILE_EVENT);
        // Copied in raw, because the cmd_listAdd helpers write lengths that match their values and
        // could not produce these lists.
        std::memcpy(rec->paramList, row.list.data(), row.list.size());
        rec->paramListLen = uint16_t(row.list.size());
        const VoiceFileEvent before = stored(2);
        const uint32_t r = properties_handleSetRequest(rec.get(), false, 10, nullptr);
        if (row.refused) {
            EXPECT_NE(r, 0u) << row.name;
            EXPECT_EQ(std::memcmp(&before, &vfp::state().store.events[2], sizeof before), 0) << row.name;
        } else {
            EXPECT_EQ(r, 0u) << row.name;
        }
        TearDown();
    }
}

class TriggerTest : public VfpTest {
protected:
    // Writes straight to the store under its mutex, with no request involved, so no update is
    // published and dirty is not touched. Paths beyond 255 characters are cut.
    void setPath(uint16_t i, const std::string &path) {
        std::lock_guard lock(vfp::state().mutex);
        std::snprintf(vfp::state().store.events[i].filePath, 256, "%s", path.c_str());
    }
    void touch(const fs::path &p) {
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before a trigger looks for it.
        std::ofstream(p) << "x";
    }
    // A value of 1 asks for the event to be played, 0 for it to be stopped.
    std::unique_ptr<cmd_record_t> trigger(prop_address_t address, uint8_t value) {
        auto rec = record(address, eCmd_code_VOICE_FILE_TRIGGER);
        cmd_listAddU8(rec->paramList, &rec->paramListLen, 1, value);
        return rec;
    }
};

TEST_F(TriggerTest, OldUsbPathIsRelocatedPublishedAndQueued) {
    touch(root / "mnt/data/public/usb/STICK/msg/a.mp3");
    setPath(3, "/mnt/usb1/msg/a.mp3");
    auto rec = trigger(0x04000003, 1);
    request(kReq, 10, {rec.get()});
    // The old mount point is gone, but the rest of the path, msg/a.mp3, exists beneath usb/STICK.
    // The new path is stored relative to mnt/data/public.
    EXPECT_STREQ(stored(3).filePath, "usb/STICK/msg/a.mp3");
    EXPECT_EQ(queue->admitted, (std::vector<uint16_t>{3}));
    const auto upd = sender->of(eCmd_msgKind_SET_UPD);
    // The event with its corrected path must be published before the trigger.
    ASSERT_EQ(upd.size(), 2u);
    EXPECT_EQ(upd[0].code, eCmd_code_VOICE_FILE_EVENT);
    EXPECT_EQ(upd[1].code, eCmd_code_VOICE_FILE_TRIGGER);
    EXPECT_TRUE(logs.contains("We found the file!!"));
    // Set by the relocation, since setPath leaves the flag alone.
    EXPECT_EQ(vfp::state().dirty.load(), 1);
}

TEST_F(TriggerTest, OnlyFilesBeneathTheMediaFoldersPlay) {
    touch(root / "mnt/data/public/mediafiles/a.mp3");
    touch(root / "mnt/usb_front/msg/b.mp3");
    touch(root / "secret/key");
    touch(root / "tmp/x.mp3");
    // The link's name lies inside the media folder but its target does not, so link/key passes a
    // check of the text alone and is caught only when the link is resolved.
    fs::create_directory_symlink(root / "secret", root / "mnt/data/public/link");
    struct Row {
        const char *path;
        bool plays;
    };
    // The refused targets exist, apart from missing.mp3, so their location is what refuses them:
    // three steps up from mnt/data/public is root, where secret/key lies. A ".." is no reason by
    // itself, as the last row stays inside and plays. The second row is found beneath
    // mnt/usb_front.
    const Row rows[] = {
        {"mediafiles/a.mp3", true},
        {"msg/b.mp3", true},
        {"../../../secret/key", false},
        {"/tmp/x.mp3", false},
        {"link/key", false},
        {"mediafiles/missing.mp3", false},
        {"mediafiles/../mediafiles/a.mp3", true},
    };
    for (const Row &row : rows) {
        // Only the recordings are cleared here, so the files and the link made above serve all
        // rows.
        queue->admitted.clear();
        sender->records.clear();
        setPath(1, row.path);
        auto rec = trigger(0x04000001, 1);
        request(kReq, 10, {rec.get()});
        EXPECT_EQ(queue->admitted.size(), row.plays ? 1u : 0u) << row.path;
        const auto naks = sender->of(eCmd_msgKind_SET_NAK);
        ASSERT_EQ(naks.size(), row.plays ? 0u : 1u) << row.path;
        if (!row.plays) {
            EXPECT_EQ(statusOf(naks[0]), cmd_resultStatus(eErr_flag_failed)) << row.path;
        }
        EXPECT_STREQ(stored(1).filePath, row.path); // the stored path stays as given
    }
}

TEST_F(TriggerTest, EmptyPathIndex100AndStop) {
    auto empty = trigger(0x04000002, 1);
    auto tooHigh = trigger(0x04000064, 1);
    // No path is set for event 4 either, yet the stop is not refused: it goes to the queue's
    // removal without the path check.
    auto stop = trigger(0x04000004, 0);
    request(kReq, 10, {empty.get(), tooHigh.get(), stop.get()});
    const auto naks = sender->of(eCmd_msgKind_SET_NAK);
    ASSERT_EQ(naks.size(), 2u);
    EXPECT_EQ(statusOf(naks[0]), cmd_resultStatus(eErr_flag_failed));
    EXPECT_EQ(statusOf(naks[1]), cmd_resultStatus(eErr_flag_error));
    EXPECT_TRUE(logs.contains("empty path"));
    EXPECT_EQ(queue->removed, (std::vector<uint16_t>{4}));
    EXPECT_TRUE(queue->admitted.empty());
}

TEST_F(VfpTest, StatusReportsPublishOnlyConsistentValues) {
    // The implementation gets a pointer to the time-out settings in the store, which must outlive
    // it.
    vfp::VoicefileImplementation impl(&vfp::state().store.timeOut);
    impl.setDuration(4000);
    impl.setProgress(5000); // beyond the duration: nothing
    impl.setProgress(3000);
    impl.setDuration(0); // below the progress: nothing
    auto upd = sender->of(eCmd_msgKind_SET_UPD);
    // Only the duration of 4000 and the progress of 3000 are published; the two calls that would
    // put progress beyond duration send nothing and leave both values as they were.
    ASSERT_EQ(upd.size(), 2u);
    EXPECT_EQ(impl.getProgress()->duration, 4000u);
    EXPECT_EQ(impl.getProgress()->progress, 3000u);

    sender->records.clear();
    impl.setCurrentlyPlaying(3, "voice file 4", std::string(60, 'f'));
    // Clears the current event: eventRef becomes 0 and not kVoiceFileBase + 0, so it cannot be
    // taken for event 0.
    impl.setCurrentlyPlaying(0, "", "");
    impl.eventStarted(3);
    upd = sender->of(eCmd_msgKind_SET_UPD);
    ASSERT_EQ(upd.size(), 3u);
    EXPECT_EQ(upd[0].address, vfp::kVoiceFileBase);
    // The start is reported at the event's own address, whereas the currently playing report goes
    // to the group's address.
    EXPECT_EQ(upd.back().address, vfp::kVoiceFileBase + 3);
    EXPECT_EQ(upd.back().code, eCmd_code_MEDIA_PLAYBACK_STATUS);
    EXPECT_EQ(impl.getCurrentlyPlaying()->eventRef, 0u);
    impl.setCurrentlyPlaying(3, "voice file 4", std::string(60, 'f'));
    const auto current = impl.getCurrentlyPlaying();
    EXPECT_EQ(current->eventRef, vfp::kVoiceFileBase + 3);
    // The 60 characters passed in are cut to 50.
    EXPECT_EQ(std::string(current->fileName), std::string(50, 'f'));
    EXPECT_TRUE(logs.contains("STARTED PLAYING: 3 "));
    EXPECT_EQ(impl.getEvent(100), nullptr);
}

} // namespace
