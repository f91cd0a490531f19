#include "Remoteproc.hpp"

#include "Text.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {
namespace fs = std::filesystem;
namespace {

bool writeFile(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Puts an answer in place of an attribute in one step (a new file renamed
// over it), as a sysfs read shows one whole value: a reader sees either the
// command that was written or the whole answer, never an empty or half-written
// file, and a command written after the answer is read is not overwritten by it.
bool replaceFile(const fs::path &path, const std::string &text) {
    fs::path next = path;
    next += ".answer";
    if (!writeFile(next, text))
        return false;
    std::error_code ec;
    fs::rename(next, path, ec);
    return !ec;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string Remoteproc::coreDir(int core) const {
    return m_root + "/sys/class/remoteproc/remoteproc" + std::to_string(core);
}

bool Remoteproc::create() {
    std::error_code ec;
    fs::create_directories(m_root + "/sys/module/firmware_class/parameters", ec);
    writeFile(m_root + "/sys/module/firmware_class/parameters/path", "\n");
    m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!m_inotify)
        return false;
    std::lock_guard lock(m_mutex);
    for (int core = 0; core < kCores; ++core) {
        fs::path dir = coreDir(core);
        fs::create_directories(dir, ec);
        writeFile(dir / "state", "offline\n");
        writeFile(dir / "firmware", "\n");
        int wd = ::inotify_add_watch(m_inotify.get(), dir.c_str(), IN_CLOSE_WRITE);
        if (wd < 0)
            return false;
        m_watchCore[wd] = core;
    }
    return true;
}

void Remoteproc::handleEvents() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
    for (ssize_t off = 0; off < n;) {
        auto *ev = reinterpret_cast<inotify_event *>(buffer + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        int core;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_watchCore.find(ev->wd);
            if (found == m_watchCore.end() || ev->len == 0 || std::string(ev->name) != "state")
                continue;
            core = found->second;
        }
        fs::path file = fs::path(coreDir(core)) / "state";
        std::string command = text::trim(readFile(file));
        bool running;
        if (command == "start")
            running = true;
        else if (command == "stop")
            running = false;
        else
            continue; // our own answer, or something we do not understand
        // The answer replaces the command in one step, as a sysfs read shows
        // one whole value, and before the core follows it, as the kernel
        // reports a core running once it booted it and the core's own words
        // change after that. A writer waiting for its command to be taken
        // sees the whole answer, and the command it writes next is never
        // overwritten by a late answer. The state the "remoteproc" verb
        // reports changes last, once the simulated core has followed.
        std::vector<std::function<void(int, bool)>> callbacks;
        {
            std::lock_guard lock(m_mutex);
            replaceFile(file, running ? "running\n" : "offline\n");
            callbacks = m_callbacks;
        }
        for (const auto &callback : callbacks)
            callback(core, running);
        std::lock_guard lock(m_mutex);
        m_running[core] = running;
    }
}

bool Remoteproc::running(int core) const {
    std::lock_guard lock(m_mutex);
    return core >= 0 && core < kCores && m_running[core];
}

std::string Remoteproc::firmware(int core) const {
    return text::trim(readFile(coreDir(core) + "/firmware"));
}

void Remoteproc::onChange(std::function<void(int core, bool running)> callback) {
    std::lock_guard lock(m_mutex);
    m_callbacks.push_back(std::move(callback));
}

void Remoteproc::registerCommands(ControlServer &control) {
    control.registerCommand("remoteproc", [this](const std::vector<std::string> &a) -> std::string {
        auto core = a.size() == 1 ? text::number(a[0], 0, kCores - 1) : std::nullopt;
        if (!core)
            return "error usage: remoteproc <0|1>";
        std::string image = firmware(int(*core));
        return std::string("ok ") + (running(int(*core)) ? "running" : "offline") + " " + (image.empty() ? "-" : image);
    });
}

} // namespace sim
