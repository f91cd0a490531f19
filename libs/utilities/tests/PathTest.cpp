/*
 * Exercises Path, Dir, FileLock and the errno helpers on real files in temporary folders. Results
 * are flag values: 0 is success, 16 a path or key of the wrong kind, 32 a missing file, and other
 * failures have flags of their own. A Path carries the type its caller expects beside the type
 * found on disk, and operations check the expected one first. Dir builds on Path to store values
 * under relative keys. The locking tests hold a shared lock in the main thread while a second
 * thread tries to write, so the lock must be released before that thread is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "TestSupport.hpp"
#include "utilities/Dir.hpp"
#include "utilities/FileLock.hpp"
#include "utilities/Path.hpp"
#include "utilities/Utils.hpp"

using namespace std::chrono_literals;
using testsupport::LogCapture;
using testsupport::TempDir;
using type_e = Path::type_e;

namespace {

// Reads without Path and without taking a lock, so a test sees what is on disk even while another
// thread waits for the file. A file that cannot be opened gives an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

TEST(Errno, MapsToFlagsAndLogsUnlessZero) {
    LogCapture capture;
    const struct {
        int error;
        uint32_t flag;
    } cases[] = {{0, 0}, {EPERM, 128}, {EACCES, 128}, {EAGAIN, 4096}, {EINVAL, 16}, {ENOENT, 1}, {EIO, 1}};
    for (const auto &c : cases) {
        // errno is set directly before the call because library calls in between, such as those of
        // a failed expectation, may change it.
        errno = c.error;
        EXPECT_EQ(utils_errnoToFlag(), c.flag) << c.error;
    }
    // Seven cases, one of them errno 0, leave six lines.
    EXPECT_EQ(capture.logger.size(), 6u); // not for errno 0
    EXPECT_TRUE(capture.logger.contains("[E]: errno: [13] Permission denied"));

    errno = EINVAL;
    // errno is still EINVAL here, yet the result is 0: the checked return value decides, and errno
    // is consulted only for the failing -1.
    EXPECT_EQ(utils_checkErrno(0), 0u);
    EXPECT_EQ(utils_checkErrno(-1), 16u);
}

TEST(FileExists, EmptyMissingAndPresent) {
    TempDir dir;
    EXPECT_FALSE(utils_fileExists(""));
    EXPECT_FALSE(utils_fileExists(dir / "missing"));
    EXPECT_TRUE(utils_fileExists(dir.path));
}

TEST(PathTest, TypesFromDiskAndJoinRules) {
    TempDir dir;
    spit(dir / "f", "x");
    EXPECT_EQ(Path(dir / "f").type(), type_e::file);
    EXPECT_EQ(Path(dir.path).type(), type_e::dir);
    // Without a type argument the type comes from disk, so a path that does not exist has type
    // none. With an argument, type() keeps what the caller expects and osType() tells what is
    // there.
    Path missing(dir / "nothing");
    EXPECT_EQ(missing.type(), type_e::none);
    EXPECT_EQ(missing.osType(), type_e::none);
    Path expected(dir / "later", type_e::file);
    EXPECT_EQ(expected.type(), type_e::file);
    EXPECT_EQ(expected.osType(), type_e::none);

    EXPECT_EQ(Path::fromDir({"/a/b", "c"}).str(), "/a/b/c");
    EXPECT_EQ(Path::fromDir({"/a/b", "/etc/x"}).str(), "/etc/x"); // an absolute part starts again
    EXPECT_EQ(Path("/a/b/name.txt").fileName(), "name.txt");
    EXPECT_EQ(Path("/a/b/").fileName(), "");

    const auto cwd = std::filesystem::current_path();
    // The working directory is shared by the whole process. It is put back before the temporary
    // folder goes away, so that later relative paths still resolve.
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(Path("rel", type_e::file).str(), dir / "rel");
    std::filesystem::current_path(cwd);
}

TEST(PathTest, ReadOfFolderIsReportedAndMissingFileIsEmpty) {
    LogCapture capture;
    TempDir dir;
    // The old value shows that reading a missing file empties the output, so a caller that ignores
    // the flag does not go on with earlier content.
    std::string out = "stale";
    EXPECT_EQ(Path(dir.path, type_e::dir).read(out), 16u);
    EXPECT_TRUE(capture.logger.contains("m_type == Path::type_e::file in "));
    EXPECT_EQ(Path(dir / "missing", type_e::file).read(out), 32u);
    EXPECT_EQ(out, "");
}

TEST(PathTest, WriteCreatesFoldersAndReadReturnsExactBytes) {
    TempDir dir;
    Path file(dir / "a/b/c.txt", type_e::file);
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 5 bytes up to the newline, the zero, and 6 for "binary" make 12.
    const std::string content("line\n\0binary", 12);
    ASSERT_EQ(file.write(content), 0u);
    std::string out;
    ASSERT_EQ(file.read(out), 0u);
    EXPECT_EQ(out, content);
    // A shorter second write leaves no tail of the first, and no temporary file.
    ASSERT_EQ(file.write("ok"), 0u);
    ASSERT_EQ(file.read(out), 0u);
    EXPECT_EQ(out, "ok");
    // One entry in the folder means only c.txt is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);

    EXPECT_EQ(Path(dir.path, type_e::dir).write("x"), 16u);

    // A writer whose folder must exist fails without it and creates nothing.
    Path inMissing(dir / "none/d.txt", type_e::file);
    EXPECT_NE(inMissing.write("x", Path::folders_e::mustExist), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    ASSERT_EQ(Path(dir / "a/b/c.txt", type_e::file).write("again", Path::folders_e::mustExist), 0u);
    ASSERT_EQ(file.read(out), 0u);
    EXPECT_EQ(out, "again");
}

// The two locks conflict within one process because flock locks belong to the open file, not to
// the process.
TEST(PathTest, WriteWaitsForReaderAndNeverEmptiesTheFileMeanwhile) {
    TempDir dir;
    const std::string name = dir / "pid";
    spit(name, "1234\n");
    FileLock reader(name, FileLock::read, LOCK_SH);
    ASSERT_TRUE(reader.isOpen());

    std::atomic<bool> done{false};
    std::thread writer([&] {
        Path(name, type_e::file).write("5678\n");
        done = true;
    });
    // The pause gives the writer time to reach the lock. On a slow machine it may not have got
    // there, but then done is false as well, so slowness cannot fail the test.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done.load()) << "the writer did not wait for the shared lock";
    // Another process looking at the file while the writer waits sees the old content.
    EXPECT_EQ(slurp(name), "1234\n");
    // Must come before join(): the writer waits for this lock, and joining first would block
    // forever.
    reader.release();
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(slurp(name), "5678\n");
}

TEST(PathTest, OpenLockedForWritingEmptiesOnlyOnceLocked) {
    TempDir dir;
    const std::string name = dir / "status";
    spit(name, "old");
    FileLock reader(name, FileLock::read, LOCK_SH);
    std::atomic<bool> locked{false};
    std::thread writer([&] {
        // Opening for writing would normally empty the file at once. openLocked has to put that
        // off until it holds the exclusive lock, otherwise the reader would find its file empty
        // while still holding the shared lock.
        FileLock lock = Path::openLocked(name, FileLock::write, LOCK_EX);
        locked = true;
        std::fputs("new", lock.stream());
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(locked.load());
    EXPECT_EQ(slurp(name), "old");
    reader.release();
    writer.join();
    EXPECT_EQ(slurp(name), "new");

    FileLock missing(dir / "no/such/file", FileLock::read, LOCK_SH);
    EXPECT_FALSE(missing.isOpen());
    // A lock that could not be opened reports LOCK_UN, and error() keeps the errno of the failed
    // open.
    EXPECT_EQ(missing.operation(), LOCK_UN);
    EXPECT_EQ(missing.error(), ENOENT);
}

// The type decides how to delete: a file or link by itself, a folder with everything in it. Type
// none is refused with 16, while a target that is already gone counts as success, so remove() can
// be repeated.
TEST(PathTest, RemoveByTypeAndReportsFailure) {
    LogCapture capture;
    TempDir dir;
    spit(dir / "f", "x");
    Path none(dir / "nothing"); // type none
    EXPECT_EQ(none.remove(), 16u);

    Path file(dir / "f", type_e::file);
    EXPECT_EQ(file.remove(), 0u);
    EXPECT_FALSE(utils_fileExists(dir / "f"));
    EXPECT_EQ(file.remove(), 0u); // already gone: no error

    std::filesystem::create_directories(dir / "tree/sub");
    spit(dir / "tree/sub/x", "x");
    Path tree(dir / "tree", type_e::dir);
    EXPECT_EQ(tree.remove(), 0u);
    EXPECT_FALSE(utils_fileExists(dir / "tree"));

    // A symbolic link is removed itself, its target stays.
    spit(dir / "target", "t");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(Path(dir / "link", type_e::file).remove(), 0u);
    EXPECT_TRUE(utils_fileExists(dir / "target"));
    EXPECT_FALSE(utils_fileExists(dir / "link"));

    // A delete that fails is reported to the caller, not hidden.
    EXPECT_EQ(capture.logger.size(), 0u);
    // The proc file system refuses the deletion even to root, so this fails whoever runs the test.
    EXPECT_NE(Path("/proc/version", type_e::file).remove(), 0u);
    EXPECT_TRUE(capture.logger.contains("couldn't delete: "));
}

TEST(PathTest, CreateDirectories) {
    TempDir dir;
    EXPECT_EQ(Path(dir / "x/y", type_e::dir).createDirectories(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y"));
    // For a file only the folders above it are made. For type none it is unclear which part is the
    // folder, so the call gives 16.
    EXPECT_EQ(Path(dir / "p/q/file", type_e::file).createDirectories(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p/q"));
    EXPECT_FALSE(utils_fileExists(dir / "p/q/file"));
    EXPECT_EQ(Path(dir / "none").createDirectories(), 16u);
}

TEST(DirTest, KeysAreRelative) {
    LogCapture capture;
    TempDir dir;
    Dir folder(Path(dir.path, type_e::dir));
    // The key may contain subfolders, and writing creates them.
    EXPECT_EQ(folder.writeKey("update/request", "1.2.3"), 0u);
    std::string out;
    EXPECT_EQ(folder.readKey("update/request", out), 0u);
    EXPECT_EQ(out, "1.2.3");
    EXPECT_EQ(dir_readKey(folder.path(), "missing", out), 32u);

    // An absolute key would name a file outside the folder, so both writing and reading refuse it.
    EXPECT_EQ(folder.writeKey("/etc/passwd", "x"), 16u);
    EXPECT_EQ(folder.readKey("/etc/passwd", out), 16u);
    EXPECT_TRUE(capture.logger.contains("key.front() != '/' in "));
}

TEST(DirTest, OwnerCreatesAndRemovesItsFolder) {
    LogCapture capture;
    TempDir dir;
    const std::string name = dir / "exchange";
    {
        // The true makes this Dir the owner: it creates the folder now and removes it with its
        // content when destroyed. user is declared later and so is destroyed first, while the
        // folder still exists.
        Dir owner(Path(name, type_e::dir), true);
        EXPECT_TRUE(std::filesystem::is_directory(name));
        owner.writeKey("release", "1.0.0");
        Dir user(Path(name, type_e::dir));
        EXPECT_FALSE(user.isOwner());
    }
    EXPECT_FALSE(utils_fileExists(name));
    EXPECT_EQ(capture.logger.size(), 0u);

    std::filesystem::create_directories(name);
    // An owner expects to create the folder itself, so one that is already there is reported.
    Dir late(Path(name, type_e::dir), true);
    EXPECT_TRUE(capture.logger.contains("m_path.exists() == false in "));
}

TEST(DirTest, ShortWriteIsReportedAndKeepsTheOldContent) {
    LogCapture capture;
    TempDir dir;
    Dir folder(Path(dir.path, type_e::dir));
    ASSERT_EQ(folder.writeKey("status", "old"), 0u);

    // A file-size limit makes the write come up short.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise
    // the soft one again afterwards.
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    const uint32_t result = folder.writeKey("status", "longer than four bytes");
    // The limit applies to every file the process writes, including test output sent to a file, so
    // it is lifted before the first expectation.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // The value has 22 bytes and only 4 fit, which gives the flag for a short write, 1024. The
    // checks below show that the failed write did not touch the old value.
    EXPECT_EQ(result, 1024u);
    EXPECT_TRUE(capture.logger.contains("fileLen == val.size() in "));
    std::string out;
    ASSERT_EQ(folder.readKey("status", out), 0u);
    EXPECT_EQ(out, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "temporary file left behind";
}
