// Each kind of access check, asked by a process that runs under a user id
// other than root with root's capabilities (as `make run` and the hub tests
// run the services): below a folder only root may enter, access(2) says "no"
// to everything, although open() and exec() work there; pathAccess answers
// as they do and tells a path that is missing from one it may not look at.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "utilities/Access.hpp"
#include "utilities/CommandRunner.hpp"

using orvex::access_e;
using testsupport::ClosedFolder;
using testsupport::LogCapture;

namespace {

namespace fs = std::filesystem;

struct Case {
    const char *what;
    const char *path;  // below the ClosedFolder's folder
    access_e answer;   // pathAccess
    const char *plain; // what access(2) says: "ok" or the errno's name
};

const char *answerText(access_e answer) {
    switch (answer) {
    case access_e::allowed:
        return "allowed";
    case access_e::missing:
        return "missing";
    case access_e::refused:
        return "refused";
    }
    return "?";
}

std::string line(const Case &c, access_e answer, const char *plain) {
    return std::string(c.what) + ": " + answerText(answer) + ", access(2) " + plain + "\n";
}

// The folders every table uses: open/ and closed/ (root's, 0700), each with
// "file" (0644), "tool" (0755) and "shared" (a folder anyone may write), and
// a link that points at itself.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ready) << "the closed folder cannot be given to root";
        for (const std::string &base : {folder.open, folder.closed}) {
            std::ofstream(base + "/file") << "text\n";
            ::chmod((base + "/file").c_str(), 0644);
            std::ofstream(base + "/tool") << "#!/bin/sh\n";
            ::chmod((base + "/tool").c_str(), 0755);
            fs::create_directory(base + "/shared");
            ::chmod((base + "/shared").c_str(), 0777);
            fs::create_symlink("loop", base + "/loop");
        }
    }

    // Runs the table under another user id; each case's answers, against
    // what the table expects.
    void check(int mode, const std::vector<Case> &cases) {
        std::string expected;
        for (const Case &c : cases)
            expected += line(c, c.answer, c.plain);
        const auto got = testsupport::runAsOtherUser([&] {
            std::string text;
            for (const Case &c : cases) {
                const std::string path = folder.dir.path + "/" + c.path;
                const access_e answer = orvex::pathAccess(path, mode);
                const int plain = ::access(path.c_str(), mode) == 0 ? 0 : errno;
                text += line(c, answer, plain == 0 ? "ok" : strerrorname_np(plain));
            }
            return text;
        });
        ASSERT_TRUE(got) << "no child under another user id with root's capabilities";
        EXPECT_EQ(*got, expected);
    }

    ClosedFolder folder;
};

} // namespace

// Waiting for the identity file, the settings override, a digest's file, a
// voice file on a USB stick.
TEST_F(AccessTest, ExistsCheck) {
    check(F_OK, {
                    {"open file", "open/file", access_e::allowed, "ok"},
                    {"open missing", "open/missing", access_e::missing, "ENOENT"},
                    {"open file as a folder", "open/file/x", access_e::missing, "ENOTDIR"},
                    {"open loop", "open/loop", access_e::refused, "ELOOP"},
                    {"closed file", "closed/file", access_e::allowed, "EACCES"},
                    {"closed missing", "closed/missing", access_e::missing, "EACCES"},
                    {"closed file as a folder", "closed/file/x", access_e::missing, "EACCES"},
                });
}

// The recovery tool's images and partition script.
TEST_F(AccessTest, ReadCheck) {
    check(R_OK, {
                    {"open file", "open/file", access_e::allowed, "ok"},
                    {"open missing", "open/missing", access_e::missing, "ENOENT"},
                    {"closed file", "closed/file", access_e::allowed, "EACCES"},
                    {"closed missing", "closed/missing", access_e::missing, "EACCES"},
                });
}

// The monitor's install folder (writable, or the root file system is remounted).
TEST_F(AccessTest, WriteCheck) {
    check(W_OK, {
                    {"open shared folder", "open/shared", access_e::allowed, "ok"},
                    {"open missing", "open/missing", access_e::missing, "ENOENT"},
                    {"closed shared folder", "closed/shared", access_e::allowed, "EACCES"},
                    {"closed folder of root", "closed", access_e::allowed, "EACCES"},
                    {"closed missing", "closed/missing", access_e::missing, "EACCES"},
                });
}

// The command runner's stand-ins.
TEST_F(AccessTest, ExecuteCheck) {
    check(X_OK, {
                    {"open tool", "open/tool", access_e::allowed, "ok"},
                    {"open missing", "open/missing", access_e::missing, "ENOENT"},
                    {"open file without execute bits", "open/file", access_e::refused, "EACCES"},
                    {"closed tool", "closed/tool", access_e::allowed, "EACCES"},
                    {"closed missing", "closed/missing", access_e::missing, "EACCES"},
                    {"closed file without execute bits", "closed/file", access_e::refused, "EACCES"},
                });
}

// A stand-in below the closed folder is found and run by a process of
// another user id, and the script it starts can read itself there.
TEST_F(AccessTest, CommandRunnerFindsStandInsBelowAClosedFolder) {
    const std::string standIns = folder.closed + "/standins";
    fs::create_directory(standIns);
    std::ofstream(standIns + "/pidof") << "#!/bin/sh\necho \"pidof $*\"\n";
    ::chmod((standIns + "/pidof").c_str(), 0755);
    const auto got = testsupport::runAsOtherUser([&] {
        ::setenv("ORVEX_COMMAND_DIR", standIns.c_str(), 1);
        const orvex::CommandResult result = orvex::CommandRunner().run({"pidof", "chronyd"});
        return std::to_string(result.status) + " " + result.output;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "0 pidof chronyd\n");
}

// A refusal is logged once with its reason; absence is an answer, not a fault.
TEST_F(AccessTest, RefusalIsLoggedOnceAbsenceNever) {
    LogCapture capture;
    const std::string file = folder.open + "/file";
    EXPECT_EQ(orvex::pathAccess(file, X_OK), access_e::refused);
    EXPECT_FALSE(orvex::pathAllows(file, X_OK));
    EXPECT_EQ(orvex::pathAccess(folder.open + "/loop", F_OK), access_e::refused);
    EXPECT_EQ(orvex::pathAccess(folder.open + "/missing", F_OK), access_e::missing);
    EXPECT_EQ(orvex::pathAccess("", F_OK), access_e::missing);
    EXPECT_EQ(capture.logger.texts(),
              (std::vector<std::string>{"access check of " + file + " (execute) failed: Permission denied",
                                        "access check of " + folder.open +
                                            "/loop (exists) failed: Too many levels of symbolic links"}));
}
