#pragma once
// One vorn-recovery run for the end-to-end tests: the simulated board
// (vorn-sim) under a fresh temporary root, the eMMC and flash as image files
// below it, the stick and the data partition as prepared folders
// (/media/sda, /media/sda1, /media/mmcblk0p4), the boot environment as
// /etc/fw_env.txt, and every system program a stand-in of the command
// folder. The tool runs in a network namespace of its own (eth0 with
// 10.77.43.2) and a private mount namespace, in which the root is bound onto
// itself.
//
// Nothing runs unless the root is a fresh temporary folder; at the end every
// path in every logged command must lie inside it.
#include "e2e_support.hpp"
#include "ipc_process.hpp"
#include "simtest/SimProcess.hpp"

#include <string>
#include <vector>

namespace rectest {

class RecoveryRun {
public:
    static constexpr const char *kAddress = "10.77.43.2";

    RecoveryRun();
    ~RecoveryRun();

    bool ready() const { return m_ready; }
    simtest::SimProcess &sim() { return m_sim; }
    const std::string &root() const { return m_root; }
    std::string at(const std::string &devicePath) const { return m_root + devicePath; }
    void write(const std::string &devicePath, const std::string &content) const;

    // key=value of the boot environment.
    void setEnv(const std::string &key, const std::string &value);
    std::string env(const std::string &key) const;
    // A program of the command folder becomes a shell script of the test.
    void setScript(const std::string &program, const std::string &body);
    // A program of the command folder ends with this status.
    void setStatus(const std::string &program, int status);

    // The eMMC image partitioned by script (real sfdisk), its partitions laid
    // out by the partprobe stand-in.
    void makeEmmc(const std::string &script, uint64_t bytes = 64u << 20);
    // An ext4 image of size MiB with label (real mkfs), holding the files of
    // the host folder contents when one is given (mkfs -d).
    void makeExt4(const std::string &devicePath, int mebibytes, const std::string &label,
                  const std::string &contents = "");
    // The flash partitions of /proc/mtd with their sizes.
    void makeMtd(const std::vector<std::pair<std::string, size_t>> &partitions);

    bool start();
    bool waitFor(const std::string &text, int limitMs = 180000);
    size_t count(const std::string &text) const { return e2e::countOf(output(), text); }
    std::string output() const;
    // Waits for the menu after the update steps.
    bool waitForMenu() { return waitFor("Start thread Rotary"); }
    std::string control(const std::string &request) { return m_sim.control(request); }
    // The logged calls, each as its program and arguments.
    std::vector<std::vector<std::string>> commands() const;
    std::vector<std::string> commandLines() const;
    int stop();
    // The tool's process id (ip netns exec and unshare run it in their place).
    pid_t pid() const { return m_process.pid(); }

    // A file's SHA-256 (hex).
    static std::string sha256(const std::string &path);
    // Runs a host program on files of this root; its status.
    int host(const std::vector<std::string> &argv, std::string *output = nullptr) const;

private:
    void link(const std::string &program, const std::string &target);

    simtest::SimProcess m_sim;
    std::string m_root;
    std::string m_netns;
    bool m_ready = false;
    ipctest::Process m_process;
};

} // namespace rectest
