#pragma once
// Installation of a prepared update: the root file system made writable,
// every downloaded file moved to its place (the replaced file kept beside it
// until the whole installation has succeeded), the links made, the root
// file-system command and the reboot run through the command runner.
#include <cstdint>
#include <functional>

#include "Update.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/Path.hpp"

namespace monitor {

using Sleeper = std::function<void(uint32_t ms)>;

// mount -o remount,rw / (or ro) through runner: up to 30 tries 1 s apart.
void rootfs_remount(bool writable, orvex::CommandRunnerInterface &runner, const Sleeper &sleep);

// Makes the root file system writable while a change below path runs, when
// the folder (path itself, or a file's parent) is not writable.
class RootfsWritable {
public:
    RootfsWritable(const Path &path, orvex::CommandRunnerInterface &runner, Sleeper sleep);
    ~RootfsWritable();
    RootfsWritable(const RootfsWritable &) = delete;
    RootfsWritable &operator=(const RootfsWritable &) = delete;
    bool remounted() const { return m_remounted; }

private:
    orvex::CommandRunnerInterface &m_runner;
    Sleeper m_sleep;
    bool m_remounted = false;
};

class Installer {
public:
    Installer(orvex::CommandRunnerInterface &runner, Sleeper sleep);

    // Steps of the installation up to the reboot; the caller syncs and
    // stops. The files' states follow what was done.
    void install(Update &update);

    uint32_t installFile(UpdateFile &file);
    uint32_t symlinkFile(UpdateFile &file);

    // Suffix of a replaced file kept beside its target.
    static constexpr const char *kKeepSuffix = ".orvex-previous";

private:
    uint32_t move(const Path &from, const Path &to);
    bool installPass(Update &update);
    bool linkPass(Update &update);
    void rollBack(Update &update);
    void dropKept(Update &update);

    orvex::CommandRunnerInterface &m_runner;
    Sleeper m_sleep;
    // Files installed by this run: the file and whether an old one was kept.
    std::vector<std::pair<UpdateFile *, bool>> m_installed;
};

} // namespace monitor
