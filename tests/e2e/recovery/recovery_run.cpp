#include "recovery_run.hpp"

#include "utilities/CommandRunner.hpp"
#include "utilities/Digest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace rectest {

namespace {

std::string binDir() {
    const char *dir = std::getenv("ORVEX_BIN_DIR");
    return dir ? dir : ".";
}

std::string sourceDir() {
    const char *dir = std::getenv("ORVEX_SOURCE_DIR");
    return dir ? dir : ".";
}

// All of these names are links to one program. The recorded ones below go to a script that only
// separates its arguments by spaces, which commands() has to tell apart.
const char *const kStandIns[] = {"sfdisk",      "mkfs",      "e2fsck",    "resize2fs", "tune2fs", "dd",
                                 "mkdir",       "rm",        "partprobe", "flashcp",   "i2cget",  "i2cset",
                                 "fw_printenv", "fw_setenv", "mount",     "umount"};
const char *const kRecorded[] = {"reboot", "poweroff", "flash-mcus-recovery.sh"};

// Whether the path lies inside root once resolved.
bool inside(const std::string &root, const std::string &path) {
    // Resolving both paths first takes care of links and "..", and works for a file that does not
    // exist yet. The slash after the root matters: without it "/tmp/a-elsewhere" would count as
    // inside "/tmp/a". The root itself does not count as inside.
    std::error_code ec;
    const std::string r = fs::weakly_canonical(root, ec).string();
    const std::string p = fs::weakly_canonical(path, ec).string();
    return !ec && p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// A root made moments ago by mkdtemp in the temporary folder, holding
// nothing but what the simulator put there.
bool freshTemporaryRoot(const std::string &root) {
    // The prefix has to be at the very start. The paths below are made by the constructor or by
    // the tests' set-up, so finding one means that the root has been used before.
    if (root.rfind("/tmp/vorn-sim-test-", 0) != 0 || root.find("..") != std::string::npos)
        return false;
    for (const char *mine : {"/cmd", "/media", "/mnt", "/etc/fw_env.txt", "/dev/mmcblk0", "/proc/mtd"})
        if (fs::exists(root + mine))
            return false;
    return true;
}

// Undoes the escapes that keep tabs and newlines inside an argument from splitting a logged call.
// Any other escaped character stands for itself, so two backslashes become one, and a lone
// backslash at the end is kept.
std::string unescape(const std::string &field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char c = field[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Some tests make several runs in one process, where the process ID alone would give their network
// namespaces the same name.
std::atomic<int> g_runs{0};

} // namespace

// A set-up step that fails records the failure and returns with m_ready still false, which makes
// start() refuse.
RecoveryRun::RecoveryRun() : m_root(m_sim.root()) {
    if (!m_sim.ready() || !freshTemporaryRoot(m_root)) {
        ADD_FAILURE() << "refusing to run: " << m_root << " is not a fresh temporary root";
        return;
    }
    for (const char *dir : {"/cmd", "/etc/init.d", "/media", "/mnt", "/proc", "/dev"})
        fs::create_directories(m_root + dir);
    for (const char *program : kStandIns)
        link(program, binDir() + "/recovery-standin");
    for (const char *program : kRecorded)
        link(program, sourceDir() + "/scripts/command-recorder");
    // Before anything runs: the guards refuse a path outside the root.
    {
        ::setenv("ORVEX_COMMAND_LOG", (m_root + "/probe.log").c_str(), 1);
        // These calls log to a file of their own. In commands.log their outside paths would make
        // the destructor's check fail.
        const std::string outside = "/tmp/recovery-guard-probe-" + std::to_string(::getpid());
        orvex::CommandRunner probe;
        const int mkdir = probe.run({m_root + "/cmd/mkdir", "-p", outside}).status;
        const int dd = probe.run({m_root + "/cmd/dd", "if=" + m_root + "/vorn-sim.log", "of=/dev/null"}).status;
        // This path begins with the root's own text but resolves to a neighbour of it, so a guard
        // that compared only the text would let it through.
        const int rm =
            probe.run({m_root + "/cmd/rm", "-f", m_root + "/../" + fs::path(m_root).filename().string() + "-elsewhere"})
                .status;
        if (mkdir != 126 || dd != 126 || rm != 126 || fs::exists(outside)) {
            ADD_FAILURE() << "the guards do not refuse paths outside the root (" << mkdir << ", " << dd << ", " << rm
                          << ")";
            return;
        }
    }
    // The stand-ins this test process runs itself log beside the tool's.
    ::setenv("ORVEX_COMMAND_LOG", (m_root + "/cmd/commands.log").c_str(), 1);
    write("/etc/fs-release", "vorn-recovery 1.5.0+962\n");
    // Without a flag set to true the tool goes to its menu. A test that wants an update overrides
    // the flag with setEnv.
    for (const char *flag : {"updateos", "updaterecoveryos", "updatemcu"})
        setEnv(flag, "false");
    // eth0 is the board's interface when chip 3 line 0 reads low.
    control("gpio set 3 0 0");

    m_netns = "rec43-" + std::to_string(::getpid()) + "-" + std::to_string(g_runs++);
    orvex::CommandRunner run;
    // Both ends of the veth pair have to be up before eth0 has a link. The separate namespace lets
    // every run use the same address. Its name is stored before this, so the destructor removes a
    // half-finished one too.
    const std::vector<std::vector<std::string>> setUp = {
        {"ip", "netns", "add", m_netns},
        {"ip", "-n", m_netns, "link", "add", "eth0", "type", "veth", "peer", "name", "peer0"},
        {"ip", "-n", m_netns, "addr", "add", std::string(kAddress) + "/24", "dev", "eth0"},
        {"ip", "-n", m_netns, "link", "set", "eth0", "up"},
        {"ip", "-n", m_netns, "link", "set", "peer0", "up"},
    };
    for (const auto &argv : setUp) {
        const auto result = run.run(argv);
        if (!result.ok()) {
            ADD_FAILURE() << orvex::commandText(argv) << ": " << result.errors;
            return;
        }
    }
    m_ready = true;
}

RecoveryRun::~RecoveryRun() {
    // The tool has to be gone before its namespace is deleted and before the command log is read
    // for the last time.
    stop();
    ::unsetenv("ORVEX_COMMAND_LOG");
    if (!m_netns.empty()) {
        orvex::CommandRunner run;
        run.run({"ip", "netns", "del", m_netns});
    }
    // Every path any stand-in was given lies inside the root.
    for (const auto &call : commands())
        for (size_t i = 1; i < call.size(); ++i) {
            // Only arguments that are absolute after dd's "if=" or "of=" is taken off are checked;
            // options and plain names pass.
            std::string path = call[i];
            if (path.rfind("if=", 0) == 0 || path.rfind("of=", 0) == 0)
                path = path.substr(3);
            if (!path.empty() && path.front() == '/') {
                EXPECT_TRUE(inside(m_root, path)) << call[0] << " was given " << call[i];
            }
        }
    if (::testing::Test::HasFailure())
        std::cerr << "vorn-recovery output:\n"
                  << output() << "\ncommands:\n"
                  << e2e::readFile(m_root + "/cmd/commands.log") << "\n";
}

void RecoveryRun::link(const std::string &program, const std::string &target) {
    fs::create_symlink(target, m_root + "/cmd/" + program);
}

void RecoveryRun::write(const std::string &devicePath, const std::string &content) const {
    fs::create_directories(fs::path(at(devicePath)).parent_path());
    std::ofstream(at(devicePath), std::ios::binary | std::ios::trunc) << content;
}

// Every old line for the key is dropped and one new line added, so a key has a single value. The
// "=" keeps a longer key with the same beginning from matching. The value is written as given,
// spaces included.
void RecoveryRun::setEnv(const std::string &key, const std::string &value) {
    std::istringstream in(e2e::readFile(at("/etc/fw_env.txt")));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) != 0)
            out += line + "\n";
    write("/etc/fw_env.txt", out + key + "=" + value + "\n");
}

std::string RecoveryRun::env(const std::string &key) const {
    std::istringstream in(e2e::readFile(at("/etc/fw_env.txt")));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "<unset>";
}

void RecoveryRun::setScript(const std::string &program, const std::string &body) {
    const std::string path = m_root + "/cmd/" + program;
    // The name is usually a link. Without removing it first, the script would be written into the
    // shared program behind it.
    fs::remove(path);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

void RecoveryRun::setStatus(const std::string &program, int status) {
    write("/cmd/" + program + ".status", std::to_string(status));
}

// Runs a real tool of the machine. Arguments that begin with a slash have to lie inside the root
// or under /usr/ or /sbin/; otherwise nothing runs and the result is 126 with a recorded failure.
int RecoveryRun::host(const std::vector<std::string> &argv, std::string *output) const {
    for (const std::string &arg : argv)
        if (!arg.empty() && arg.front() == '/' && !inside(m_root, arg) && arg.rfind("/usr/", 0) != 0 &&
            arg.rfind("/sbin/", 0) != 0)
            return ADD_FAILURE() << "host command outside the root: " << arg, 126;
    orvex::CommandRunner run;
    const auto result = run.run(argv);
    if (output)
        *output = result.output;
    return result.status;
}

// Emptying and then extending the file gives a disk of zeros without an old partition table.
// sfdisk reads the script from its standard input. The partprobe call afterwards provides the
// partition files, so formatting has to wait until this returns.
void RecoveryRun::makeEmmc(const std::string &script, uint64_t bytes) {
    const std::string disk = at("/dev/mmcblk0");
    {
        std::ofstream(disk, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(disk, bytes);
    }
    write("/tmp/emmc.sfdisk", script);
    orvex::CommandRunner run;
    orvex::CommandOptions options;
    options.inputFile = at("/tmp/emmc.sfdisk");
    const auto sfdisk = run.run({"/usr/sbin/sfdisk", "--quiet", disk}, options);
    ASSERT_TRUE(sfdisk.ok()) << sfdisk.errors;
    // The partprobe stand-in, with this root.
    const auto probe = run.run({m_root + "/cmd/partprobe", disk});
    ASSERT_TRUE(probe.ok()) << probe.errors;
}

void RecoveryRun::makeExt4(const std::string &devicePath, int mebibytes, const std::string &label,
                           const std::string &contents) {
    const std::string file = at(devicePath);
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).close();
    // The cast comes before the shift, because an int would overflow from 2048 MiB on. 8 gives
    // 8388608 bytes.
    fs::resize_file(file, uintmax_t(mebibytes) << 20);
    std::vector<std::string> mkfs = {"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", label};
    if (!contents.empty())
        mkfs.insert(mkfs.end(), {"-d", contents});
    mkfs.push_back(file);
    ASSERT_EQ(host(mkfs), 0);
}

// Writes a table in the form of /proc/mtd, with lines such as mtd0: 00020000 00010000 "uboot", and
// an empty file per partition. The order of the list decides the mtd numbers.
void RecoveryRun::makeMtd(const std::vector<std::pair<std::string, size_t>> &partitions) {
    std::string table = "dev:    size   erasesize  name\n";
    for (size_t i = 0; i < partitions.size(); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "mtd%zu: %08zx 00010000 \"%s\"\n", i, partitions[i].second,
                      partitions[i].first.c_str());
        table += line;
        write("/dev/mtd" + std::to_string(i), "");
    }
    write("/proc/mtd", table);
}

bool RecoveryRun::start() {
    if (!m_ready)
        return false;
    const std::string root = m_root;
    // The shell takes the argument after its script as $0, here the root, and the next as $1, the
    // tool. The exec puts the tool in the shell's place, so the SIGTERM from stop() reaches it
    // directly.
    const std::vector<std::string> argv = {
        "/usr/sbin/ip", "netns", "exec", m_netns, "/usr/bin/unshare", "-m", "--propagation", "private",
        // The root becomes a mount of its own there: the
        // mount stand-in mounts only below such a root.
        "/bin/sh", "-c", "mount --bind \"$0\" \"$0\" && exec \"$1\"", m_root, binDir() + "/vorn-recovery"};
    return m_process.start(argv, m_root + "/recovery.log", [root] {
        setenv("ORVEX_ROOT", root.c_str(), 1);
        setenv("ORVEX_COMMAND_DIR", (root + "/cmd").c_str(), 1);
        setenv("ORVEX_COMMAND_LOG", (root + "/cmd/commands.log").c_str(), 1);
    });
}

std::string RecoveryRun::output() const {
    return e2e::readFile(m_root + "/recovery.log");
}

// This searches the whole output so far, so a text printed earlier matches at once; a repeated
// message has to be counted instead.
bool RecoveryRun::waitFor(const std::string &text, int limitMs) {
    if (e2e::waitUntil([&] { return output().find(text) != std::string::npos; }, std::chrono::milliseconds(limitMs)))
        return true;
    ADD_FAILURE() << "no \"" << text << "\" in the output";
    return false;
}

std::vector<std::vector<std::string>> RecoveryRun::commands() const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(e2e::readFile(m_root + "/cmd/commands.log"));
    for (std::string line; std::getline(in, line);) {
        // The stand-ins separate their arguments by tabs, the recorder by spaces.
        const char separator = line.find('\t') != std::string::npos ? '\t' : ' ';
        std::vector<std::string> call;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, separator);)
            call.push_back(separator == '\t' ? unescape(field) : field);
        out.push_back(call);
    }
    return out;
}

std::vector<std::string> RecoveryRun::commandLines() const {
    std::vector<std::string> out;
    for (const auto &call : commands()) {
        std::string line = orvex::commandText(call);
        // Removing the root everywhere in the line lets tests compare with plain device paths such
        // as /dev/sda.
        for (size_t at; (at = line.find(m_root)) != std::string::npos;)
            line.erase(at, m_root.size());
        out.push_back(line);
    }
    return out;
}

// Returns -1 when nothing is running, so the destructor may call it after a test already has.
// After 20 seconds without an exit the process is stopped the hard way, and the negative status is
// still returned.
int RecoveryRun::stop() {
    if (m_process.pid() <= 0)
        return -1;
    m_process.signal(SIGTERM);
    int status = m_process.wait(20000);
    if (status < 0)
        m_process.stop();
    return status;
}

// Lower-case hexadecimal, high half first, as SHA256SUMS files have it: the byte 0xA7 becomes
// "a7". A file that cannot be read gives an empty string.
std::string RecoveryRun::sha256(const std::string &path) {
    std::vector<uint8_t> digest;
    if (!utils_fileDigest(path, digest_e::sha256, digest))
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace rectest
