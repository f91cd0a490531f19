// Snapshots: the check of a named file (results, folders, names that leave
// the data folder) and the "Handle snapshot" thread replaying records into
// the store at the requester's level.
#include "SystemTestSupport.hpp"

#include "app/snapshot.hpp"

#include <log/testing/LogCapture.hpp>
#include <utilities/Thread.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using orvex::log::testing::LogCapture;
using systest::snapshotFile;
using systest::stored;
using systest::wireRecord;

// Takes snapshots through their two steps: snapshot_check examines a named file and keeps the name
// when it accepts it, then snapshot_start replays the pending file in a thread at the given access
// level. snapshot_start gets no file name, so a successful check has to come first. Files live
// below a TempRoot, and outcomes are read from return codes, the store and the log. The log also
// tells a test when the thread has finished, so waitFor comes before the checks of the store.
constexpr const char *kFolder = "/mnt/data/public/settings/snapshots/";

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        prop_hwApply = true;
        snapshot_setRequestHooks(&m_hooks);
        // The pending name outlives a single test, so it is emptied here; otherwise a name
        // accepted earlier could still be replayed.
        snapshot_setPendingName("");
        m_volume = systest::findAddress(eCmd_code_VOLUME, eCmd_channelType_ZONE, 2);
        // findAddress returns 0 when the model has no match, so this stops the test before records
        // are built for a wrong address.
        ASSERT_NE(m_volume, 0u);
    }
    // The hooks are a member of the fixture, so the pointer is withdrawn before they are
    // destroyed.
    void TearDown() override { snapshot_setRequestHooks(nullptr); }

    // Waits (bounded) until the replay has logged its end or a refusal.
    bool waitFor(const std::string &text) {
        // Up to 1000 tries 10 ms apart, about 10 s. The log is searched from its last clear, so a
        // test that starts a second replay has to clear it first or an old line ends the wait at
        // once.
        for (int i = 0; i < 1000; ++i) {
            if (m_log.contains(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string volumeRecord(int16_t value) { return wireRecord(eCmd_code_VOLUME, m_volume, value); }

    systest::TempRoot m_root;
    LogCapture m_log;
    systest::StoreHooks m_hooks;
    prop_address_t m_volume = 0;
};

TEST_F(SnapshotTest, CheckAnswersPerFile) {
    // Sixteen header bytes followed by one volume record. The magic and version cases swap only
    // the first four bytes, so nothing else can cause their refusal.
    const std::string good = snapshotFile(volumeRecord(-1000));
    struct Case {
        const char *name;
        std::string content; // "-": no file
        // 0 is accepted, 1 means the file cannot be opened, 2 a wrong or incomplete header, and 32
        // a header with no records behind it. The "lying" file claims a header of 0x4000 = 16384
        // bytes but has only 40, so its records would start past the end.
        uint32_t result;
        const char *log;
    } cases[] = {
        {"good.snapshot", good, 0, nullptr},
        {"magic.snapshot", "X_S\x01" + good.substr(4), 2, "Snapshot not supported"},
        {"version.snapshot", "O_S\x02" + good.substr(4), 2, "Snapshot not supported"},
        {"empty.snapshot", "", 2, "Snapshot not supported"},
        {"cut.snapshot", "O_S\x01", 2, "Snapshot not supported"},
        {"header.snapshot", snapshotFile(""), 32, "Snapshot has no data to work with"},
        {"lying.snapshot", snapshotFile("abc", 0x4000).substr(0, 40), 32, "Snapshot has no data to work with"},
        {"missing.snapshot", "-", 1, "can not open snapshot file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        if (c.content != "-")
            m_root.write(std::string(kFolder) + c.name, c.content);
        EXPECT_EQ(snapshot_check((std::string("settings/snapshots/") + c.name).c_str()), c.result);
        if (c.log != nullptr)
            EXPECT_TRUE(m_log.contains(c.log));
    }
    char name[256];
    snapshot_pendingName(name, sizeof name);
    EXPECT_STREQ(name, "settings/snapshots/good.snapshot"); // refused files leave the pending name
}

TEST_F(SnapshotTest, NamesLeavingTheDataFolderAreRefused) {
    // A valid snapshot outside the data folder: if a name reached it, the check would return 0, so
    // the refusals are not just due to a missing file. Three steps up from /mnt/data/public is the
    // root, which makes "../../../etc/secret.snapshot" lead exactly here.
    m_root.write("/etc/secret.snapshot", snapshotFile(volumeRecord(0)));
    for (const char *name : {"/etc/secret.snapshot", "../../../etc/secret.snapshot", "settings/../../../etc/x", "a/..",
                             "settings/bad\nname.snapshot", "tab\tname.snapshot"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(snapshot_check(name), 1u);
    }
    // Nothing named by the part before the newline may have been created either.
    EXPECT_FALSE(m_root.exists("/mnt/data/public/settings/bad"));
    // A final symbolic link is not followed, even inside the folder.
    std::filesystem::create_directories(m_root / kFolder);
    std::filesystem::create_symlink(m_root / "/etc/secret.snapshot", m_root / (std::string(kFolder) + "link.snapshot"));
    EXPECT_EQ(snapshot_check("settings/snapshots/link.snapshot"), 1u);
}

TEST_F(SnapshotTest, MissingFolderIsCreatedBelowTheDataFolder) {
    EXPECT_EQ(snapshot_check("new/deeper/one.snapshot"), 1u); // created, the file is still missing
    EXPECT_TRUE(m_log.contains("create dir snapshots"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "/mnt/data/public/new/deeper"));
    EXPECT_EQ(snapshot_initFolder(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(m_root / kSnapshotFolder));
}

TEST_F(SnapshotTest, ReplayAppliesOnlyWhatTheRequesterMayChange) {
    prop_name_t name{};
    std::strcpy(name.name, "Snapshot name");
    std::strcpy(name.shortName, "snap");
    // A copy, because the replay may change the store in place.
    const prop_name_t before = properties_settingsStore.device.name;
    m_root.write(std::string(kFolder) + "mixed.snapshot",
                 snapshotFile(volumeRecord(-1200) + wireRecord(eCmd_code_NAME, 0, name)));
    ASSERT_EQ(snapshot_check("settings/snapshots/mixed.snapshot"), 0u);
    ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
    ASSERT_TRUE(waitFor("Apply snapshot done"));
    EXPECT_EQ(stored<int16_t>(eCmd_code_VOLUME, m_volume), -1200);
    // NAME needs level 40: skipped and logged like a static record.
    EXPECT_STREQ(properties_settingsStore.device.name.name, before.name);
    EXPECT_TRUE(m_log.contains("not executed ==> static access"));
    // Relies on the flag being down by the time the final log line can be seen.
    EXPECT_FALSE(snapshot_applying.load());

    // The same file from a level-40 requester changes the name too.
    m_log.clear();
    // No new check is needed: the pending name still points to mixed.snapshot, and only the level
    // differs.
    ASSERT_TRUE(snapshot_start("Handle snapshot", 40));
    ASSERT_TRUE(waitFor("Apply snapshot done"));
    EXPECT_STREQ(properties_settingsStore.device.name.name, "Snapshot name");
}

TEST_F(SnapshotTest, FileChangedAfterTheCheckIsReCheckedAndNotApplied) {
    const std::string path = std::string(kFolder) + "moving.snapshot";
    m_root.write(path, snapshotFile(volumeRecord(-2000)));
    ASSERT_EQ(snapshot_check("settings/snapshots/moving.snapshot"), 0u);
    // stored returns a reference into the store; copying the value keeps the old one for the
    // comparisons below.
    const int16_t before = stored<int16_t>(eCmd_code_VOLUME, m_volume);

    // The file passed its check, so these refusals come from the replay looking at it again.
    // Cutting at 16 leaves just the header, and 0xFFF0 = 65520 is far past the end of the file.
    struct Case {
        const char *what;
        std::string content;
        const char *log;
    } cases[] = {
        {"shortened to its header", snapshotFile(volumeRecord(-2000)).substr(0, 16),
         "Snapshot has no data to work with"},
        {"header length past the end", snapshotFile(volumeRecord(-2000), 0xFFF0).substr(0, 64),
         "Snapshot has no data to work with"},
        {"replaced by another format", "PK\x03\x04 not a snapshot at all", "Snapshot not supported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases expect the same text, so without clearing, the second wait would
        // succeed on the line of the first.
        m_log.clear();
        m_root.write(path, c.content);
        ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
        ASSERT_TRUE(waitFor(c.log));
        // "Load snapshot" must be absent, so the refusal has to come before loading begins.
        EXPECT_FALSE(m_log.contains("Load snapshot"));
        EXPECT_EQ(stored<int16_t>(eCmd_code_VOLUME, m_volume), before);
    }
    // Removed meanwhile: logged, nothing applied.
    m_log.clear();
    std::filesystem::remove(m_root / path);
    ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
    ASSERT_TRUE(waitFor("can not open snapshot file"));
}

TEST_F(SnapshotTest, OversizedFileIsRefusedWithoutReadingIt) {
    const std::string path = std::string(kFolder) + "huge.snapshot";
    m_root.write(path, snapshotFile(volumeRecord(-2500)));
    std::filesystem::resize_file(m_root / path, std::uintmax_t(200) << 20); // sparse: 200 MiB of zeros
    const int16_t before = stored<int16_t>(eCmd_code_VOLUME, m_volume);
    // The header and record at the front are unchanged, so the check accepts the file; the size is
    // refused only when the replay wants memory for it.
    ASSERT_EQ(snapshot_check("settings/snapshots/huge.snapshot"), 0u);
    ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
    ASSERT_TRUE(waitFor("allocating memory for snapshot failed"));
    EXPECT_EQ(stored<int16_t>(eCmd_code_VOLUME, m_volume), before);
}

TEST_F(SnapshotTest, BrokenRecordListIsLoggedWithItsCode) {
    // One good record, then a record whose list runs past the end.
    std::string broken = volumeRecord(-3000);
    std::string tail = volumeRecord(-100);
    // Byte 7 is the low byte of the big-endian list length. 0x7F claims at least 127 parameter
    // bytes, while only those of one int16_t value follow.
    tail[7] = char(0x7F);
    m_root.write(std::string(kFolder) + "broken.snapshot", snapshotFile(broken + tail));
    ASSERT_EQ(snapshot_check("settings/snapshots/broken.snapshot"), 0u);
    ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
    // A failed list still ends with the usual final line, so the failure shows only in the
    // separate message with code 16.
    ASSERT_TRUE(waitFor("Apply snapshot done"));
    EXPECT_TRUE(m_log.contains("Loading snapshot failed 16"));
    // The good record before the broken one stays applied; there is no rollback.
    EXPECT_EQ(stored<int16_t>(eCmd_code_VOLUME, m_volume), -3000);
}

} // namespace
