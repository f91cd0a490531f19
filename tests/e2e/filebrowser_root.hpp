#pragma once
// A fresh root for filebrowser-setup: the program (a hard link or copy, so
// that /proc/self/exe names this folder), the stand-in browser as
// "filebrowser.bin" beside it with the defaults and branding folder, a
// command folder holding only "filebrowser.bin", and the public folder
// linking the settings as the device application lays it out. The root's
// name carries spaces, quotes, ";" and "$(...)": a shell anywhere would
// trip over it or leave a "pwned" file behind.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fbtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A rule of the stand-in's configuration export.
inline std::string ruleJson(const std::string &path, bool allow) {
    return R"({"allow": )" + std::string(allow ? "true" : "false") + R"(, "path": ")" + path + R"(", "regex": true})";
}

// The defaults the tests ship: three global rules of an older set-up, and
// one account whose password hash carries a marker that must never show.
inline const std::string kMarkerHash = "$2a$10$MARKERhashNEVERshownMARKERhashNEVERshownMARKERhashNEV";
// Neither the served root /old nor the three rules may survive a successful set-up; the tests
// count on there being exactly three.
inline std::string defaultConfig() {
    return R"({"config": {"root": "/old"}, "rules": [)" + ruleJson("/a", true) + ", " + ruleJson("/b", false) + ", " +
           ruleJson("/c", true) + "]}";
}
inline std::string defaultUsers() {
    return R"([{"password": ")" + kMarkerHash + R"(", "perm": {"admin": true}, "username": "admin"}])";
}

// A missing file reads as empty text, which lets the tests poll a file before the program has
// created it.
inline std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A JSON array of strings as the stand-in's log writes it (Python's json.dumps).
inline std::string jsonArray(const std::vector<std::string> &words) {
    // Only quotes and backslashes get an escape, so a"b becomes a\"b. json.dumps also escapes
    // control and non-ASCII characters, hence the words must have none for the lines to match.
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            out += ", ";
        out += '"';
        for (const char c : words[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

inline unsigned modeOf(const fs::path &path) {
    // Masked modes end at 07777, so 0xFFFF for a file that cannot be looked up matches no expected
    // mode.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

class FileBrowserRoot {
public:
    // extraName lengthens the root's name (for over-long arguments).
    explicit FileBrowserRoot(const std::string &extraName = "") {
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp() writes the random part over the six X in place, so they must stay at the end
        // and the string must be writable.
        std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/fb e2e 'q\";touch pwned;$(touch pwned)XXXXXX";
        if (::mkdtemp(base.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_top = base;
        root = m_top;
        if (!extraName.empty())
            root /= extraName;
        programFolder = root / "opt/filebrowser";
        commandFolder = root / "commands";
        log = root / "browser.log";
        output = root / "output.txt";
        // Only the parent of this folder is created below: making it, with private modes, is left
        // to the program under test.
        settings = root / "mnt/settings/filebrowser";
        database = settings / ".database.db";
        usersFile = settings / "users.json";
        configFile = settings / "cfg.json";
        fs::create_directories(programFolder / "branding");
        fs::create_directories(commandFolder);
        fs::create_directories(root / "mnt/settings");
        fs::create_directories(root / "mnt/data/public/mediafiles");
        fs::create_symlink("/mnt/settings/", root / "mnt/data/public/settings");

        const fs::path program = fs::path(env("ORVEX_BIN_DIR")) / "filebrowser-setup";
        std::error_code ec;
        // A hard link fails between file systems, for instance, in which case the file is copied.
        // A symbolic link would not do, as /proc/self/exe names the file behind it.
        fs::create_hard_link(program, programFolder / "filebrowser-setup", ec);
        if (ec)
            fs::copy_file(program, programFolder / "filebrowser-setup");
        const fs::path standIn =
            fs::path(env("ORVEX_SOURCE_DIR")) / "tools/filebrowser-setup/standin/filebrowser_standin.py";
        fs::copy_file(standIn, programFolder / "filebrowser.bin");
        fs::copy_file(standIn, commandFolder / "filebrowser.bin");
        writeText(programFolder / "default_cfg.json", defaultConfig());
        writeText(programFolder / "default_users.json", defaultUsers());
    }

    ~FileBrowserRoot() {
        // Without this condition a pid of -1 would make kill() address every process the user may
        // signal. The child is reaped before the folders go, so it cannot write into a tree being
        // removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(m_top, ec);
    }

    FileBrowserRoot(const FileBrowserRoot &) = delete;
    FileBrowserRoot &operator=(const FileBrowserRoot &) = delete;

    // Starts filebrowser-setup with the stand-in's knobs, its outputs going
    // (appended) to `output`, its working folder the root.
    void start(const std::map<std::string, std::string> &knobs = {}) {
        std::map<std::string, std::string> vars;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            // Knobs from the caller's own environment are left out, so only those passed to
            // start() take effect. The value may hold further = signs: the split is at the first.
            if (eq != std::string::npos && entry.rfind("FB_STANDIN_", 0) != 0)
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        vars["ORVEX_ROOT"] = root.string();
        vars["ORVEX_COMMAND_DIR"] = commandFolder.string();
        vars["FB_STANDIN_LOG"] = log.string();
        for (const auto &[name, value] : knobs)
            vars[name] = value;
        std::vector<std::string> entries;
        for (const auto &[name, value] : vars)
            entries.push_back(name + "=" + value);
        // envp points into the strings, so entries must be complete before the first pointer is
        // taken and must live until the spawn.
        std::vector<char *> envp;
        for (std::string &entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const std::string program = (programFolder / "filebrowser-setup").string();
        std::vector<char *> argv{const_cast<char *>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Has to come after the open: the errors then share the file just opened as standard
        // output.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start filebrowser-setup");
        // Taken when the spawn has returned, so its cost is not part of a measured start.
        m_started = std::chrono::steady_clock::now();
    }

    // Only for a running child: m_pid is -1 before start() and after a waitExit() that returned
    // its status, and kill() takes -1 for every process it may reach.
    void signal(int sig) const { ::kill(m_pid, sig); }

    // The exit status (128 + signal when killed), -1 when it did not end in time.
    int waitExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                // Forgetting the reaped pid keeps the destructor from signalling a process that
                // got the same number later, and allows another start().
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // The stand-in's log lines.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Only its command lines (the argument vectors).
    std::vector<std::string> commandLines() const {
        std::vector<std::string> lines;
        for (const std::string &line : logLines())
            if (!line.empty() && line.front() == '[')
                lines.push_back(line);
        return lines;
    }
    size_t events(const std::string &name) const {
        size_t n = 0;
        // The whole line must match, down to the space after the colon, and a true comparison
        // counts as 1.
        for (const std::string &line : logLines())
            n += line == R"({"event": ")" + name + R"("})";
        return n;
    }
    bool waitEvent(const std::string &name, size_t count, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        // count is the total since the log began, not since the call, so an event already there
        // satisfies it at once.
        while (events(name) < count) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // The argument vector of a browser command as the configurator gives it.
    std::vector<std::string> command(std::vector<std::string> words) const {
        // Only whole words are replaced, so DB inside a longer word stays; the list is a copy,
        // which leaves the tests' constants as they are.
        for (std::string &word : words) {
            if (word == "DB")
                word = database.string();
            else if (word == "CFG")
                word = configFile.string();
            else if (word == "USERS")
                word = usersFile.string();
            else if (word == "CFG_EXPORT")
                word = (settings / ".cfg-export.json").string();
            else if (word == "USERS_EXPORT")
                word = (settings / ".users-export.json").string();
            else if (word == "SERVED")
                word = (root / "mnt/data/public/").string();
            else if (word == "BRANDING")
                word = (programFolder / "branding").string();
        }
        return words;
    }

    std::chrono::steady_clock::time_point started() const { return m_started; }

    fs::path root, programFolder, commandFolder, log, output, settings, database, usersFile, configFile;

private:
    static std::string env(const char *name) {
        const char *value = std::getenv(name);
        if (!value || !*value)
            throw std::runtime_error(std::string(name) + " is not set");
        return value;
    }

    fs::path m_top;
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started{};
};

} // namespace fbtest
