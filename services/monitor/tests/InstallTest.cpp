// Installation on a writable root: moves, kept files, links, the root
// file-system command, the reboot, and the way back when a move fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "Install.hpp"
#include "TestRoot.hpp"
#include "log/testing/LogCapture.hpp"

using monitor::Installer;
using monitor::Update;
using monitor::UpdateFile;
using monitortest::freshFolder;
using monitortest::readFile;
using monitortest::writeFile;
using orvex::log::testing::LogCapture;
namespace fs = std::filesystem;

namespace {

// Each test works in its own folder, with new files under download/ and their places under
// target/. Tests fill update through addFile(), run the installer and then look at the disk, the
// log and the recorded commands. The runner only records calls and returns prepared results, so no
// reboot or root file-system command really runs. It is declared before the installer, which is
// constructed with it.
class InstallTest : public ::testing::Test {
protected:
    // Safe to call again within a test: freshFolder() deletes and recreates the folder. It resets
    // neither the file list, the runner nor the log.
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = freshFolder(info->name());
        update.release = version_parse("2.0.0");
    }

    // A downloaded file for dir/target/<name>, its download holding content.
    UpdateFile &addFile(const std::string &name, const std::string &content, const std::string &link = "") {
        // Only the download is written; the target folder is left for the installer to create. The
        // returned reference points into m_files and holds until the next addFile(), as push_back
        // may move the elements.
        UpdateFile file;
        file.fileName = name;
        file.target = Path(dir + "/target/" + name, Path::type_e::file);
        file.download = Path(dir + "/download/" + name, Path::type_e::file);
        if (!link.empty())
            file.link = Path(dir + "/" + link, Path::type_e::file);
        // The states as the tests use them: 1 is downloaded, 2 is installed with the link still
        // missing, 3 is finished.
        file.state = 1;
        writeFile(file.download.str(), content);
        update.m_files.push_back(file);
        return update.m_files.back();
    }

    // Keeps the order of the calls, so a comparison with a list also checks that the reboot comes
    // after the root file-system command.
    std::vector<std::string> programs() const {
        std::vector<std::string> out;
        for (const auto &call : runner.calls())
            out.push_back(orvex::commandText(call));
        return out;
    }

    std::string dir;
    Update update{Path(), nullptr, ""};
    orvex::CommandRunnerStub runner;
    Installer installer{runner, [](uint32_t) {}};
    LogCapture log;
};

} // namespace

// Covers a target that already exists, a link that points elsewhere, and a link path equal to its
// own target. The last one must stay a regular file, since a link there would replace the library
// by a link to itself.
TEST_F(InstallTest, MovesEveryFileReplacesOldOnesAndLinks) {
    writeFile(dir + "/target/app", "old app");
    writeFile(dir + "/elsewhere", "x");
    fs::create_directories(dir + "/links");
    fs::create_symlink(dir + "/elsewhere", dir + "/links/app"); // an old link
    addFile("app", "new app", "links/app");
    addFile("lib.so", "new lib", "target/lib.so"); // link equal to its target: none made
    installer.install(update);

    EXPECT_EQ(readFile(dir + "/target/app"), "new app");
    EXPECT_EQ(readFile(dir + "/target/lib.so"), "new lib");
    EXPECT_FALSE(fs::exists(dir + "/download/app"));
    // The old file is set aside under this suffix during the installation, for the way back; after
    // success it must be gone.
    EXPECT_FALSE(fs::exists(dir + "/target/app" + Installer::kKeepSuffix));
    // read_symlink gives the path stored in the link itself, so this fails if the old link to
    // elsewhere was left in place.
    EXPECT_EQ(fs::read_symlink(dir + "/links/app"), dir + "/target/app");
    EXPECT_FALSE(fs::is_symlink(dir + "/target/lib.so"));
    for (const UpdateFile &file : update.m_files)
        EXPECT_EQ(file.state, 3);
    EXPECT_TRUE(log.contains("[I]: starting installation: V2.0.0 (2 files)"));
    EXPECT_TRUE(log.contains("[I]: installation complete"));
    EXPECT_TRUE(programs().empty()); // writable root: no remount; no reboot wanted
}

// All rows but the first have a root file-system update pending, and all of them want a reboot.
// The reboot follows only when the command ran and returned 0; a failed command and a manual
// update both leave the device running.
TEST_F(InstallTest, RootfsCommandAndRebootFollowTheUpdate) {
    const struct {
        const char *what;
        bool reboot, pending, manual;
        int cmdStatus;
        std::vector<std::string> programs;
        const char *lastLine;
    } rows[] = {
        {"reboot only", true, false, false, 0, {"reboot"}, "installation complete"},
        {"automatic rootfs",
         true,
         true,
         false,
         0,
         {"/usr/sbin/rootfs-update -i img", "reboot"},
         "installation complete"},
        {"rootfs fails",
         true,
         true,
         false,
         1,
         {"/usr/sbin/rootfs-update -i img"},
         "system: /usr/sbin/rootfs-update -i img => 1"},
        {"manual rootfs", true, true, true, 0, {}, "manual rootfs update ==> do not perform the update"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one fixture, so the folder, the file list, the recorded commands and the
        // log are all reset by hand. Otherwise an earlier row's reboot or log line could satisfy a
        // later one.
        SetUp();
        update.m_files.clear();
        runner.clear();
        log.clear();
        addFile("app", "new");
        update.rebootRequired = row.reboot;
        update.rootfsPending = row.pending;
        update.rootfsManual = row.manual;
        update.rootfsVersion = version_parse("1.1.0");
        update.rootfsCmd = {"/usr/sbin/rootfs-update", "-i", "img"};
        // Set after runner.clear() and before install(), so each row's exit status is in place
        // when the command is looked up.
        runner.setResult("/usr/sbin/rootfs-update", orvex::CommandResult{row.cmdStatus, "", ""});
        installer.install(update);
        EXPECT_EQ(programs(), row.programs);
        EXPECT_TRUE(log.contains(row.lastLine));
        EXPECT_EQ(readFile(dir + "/target/app"), "new"); // files are in place in every case
    }
}

// A root file-system command whose exit status was lost may or may not have
// done its work: no reboot follows, and the log says it is not known.
TEST_F(InstallTest, ARootfsCommandWhoseStatusWasLostIsNotTakenForSuccess) {
    addFile("app", "new");
    update.rebootRequired = true;
    update.rootfsPending = true;
    update.rootfsVersion = version_parse("1.1.0");
    update.rootfsCmd = {"/usr/sbin/rootfs-update", "-i", "img"};
    orvex::CommandResult lost;
    lost.statusLost = true;
    runner.setResult("/usr/sbin/rootfs-update", lost);
    installer.install(update);
    EXPECT_EQ(programs(), (std::vector<std::string>{"/usr/sbin/rootfs-update -i img"}));
    EXPECT_TRUE(log.contains("system: /usr/sbin/rootfs-update -i img => exit status lost, outcome not known"));
    // A lost status must not be shown as an ordinary exit code, which would read like a command
    // that ran and failed.
    EXPECT_FALSE(log.contains("=> 127"));
}

// app can be moved and conf cannot. As app comes first in the list, its finished move has to be
// undone: the old file returns to target/ and the new one to download/.
TEST_F(InstallTest, AFileThatCannotBeMovedPutsEverythingBack) {
    writeFile(dir + "/target/app", "old app");
    addFile("app", "new app");
    UpdateFile &blocked = addFile("conf", "new conf");
    // Its folder cannot be created: a file stands where it would be.
    writeFile(dir + "/blocker", "file");
    // Changed only after addFile() has written the download, so the download is good and just the
    // move fails.
    blocked.target = Path(dir + "/blocker/conf", Path::type_e::file);
    update.rebootRequired = true;
    installer.install(update);

    EXPECT_TRUE(log.contains("file.install() == eErr_flag_ok"));
    // The old file is back, the new one is downloaded again, nothing kept.
    EXPECT_EQ(readFile(dir + "/target/app"), "old app");
    EXPECT_EQ(readFile(dir + "/download/app"), "new app");
    EXPECT_EQ(readFile(dir + "/download/conf"), "new conf");
    EXPECT_FALSE(fs::exists(dir + "/target/app" + Installer::kKeepSuffix));
    // Back at 1, downloaded, so that a later attempt moves the file again.
    EXPECT_EQ(update.m_files[0].state, 1);
    // The update asks for a reboot, so the empty list shows that the failure held it back.
    EXPECT_TRUE(programs().empty()); // no reboot
    EXPECT_FALSE(log.contains("installation complete"));
}

// Nothing is left to move, only the link to make. The links folder does not exist yet either, so
// the installer has to create it.
TEST_F(InstallTest, RetrySkipsInstalledFilesAndInstalledUpdatesOnlyGetTheirLinks) {
    UpdateFile &done = addFile("app", "new app", "links/app");
    // With the download gone, any attempt to move the file again would fail and log the
    // from.exists() text checked below.
    fs::remove(done.download.str());
    writeFile(done.target.str(), "new app");
    done.state = 2; // installed, link missing; its download is gone
    installer.install(update);
    EXPECT_EQ(fs::read_symlink(dir + "/links/app"), dir + "/target/app");
    EXPECT_EQ(done.state, 3);
    EXPECT_FALSE(log.contains("from.exists()"));
    EXPECT_TRUE(log.contains("[I]: installation complete"));
}
