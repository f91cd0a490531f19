/*
 * Redirects process-wide state for the life of one NetRoot object: the constructor installs the
 * root, the command runner and the hardware table, and the destructor takes them out again. Since
 * these are globals, two objects must not overlap. Tests place files with write, run the network
 * code and look at read, runner and g_saves.
 */
#pragma once
// A private device root for the network tests: ORVEX_ROOT points at a
// temporary folder for the fixture's life, programs go to a recording
// command runner, and the model's save is counted.
#include "testapp/tnet.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_store.hpp"

#include "simtest/SimProcess.hpp"

#include <utilities/CommandRunner.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace nettest {

inline std::atomic<int> g_saves{0};
inline void countSave() {
    ++g_saves;
}

inline constexpr tprop_applyEntry_t kIpWriter[] = {{eCmd_code_IP, tnet_applyIp}};
inline const tprop_hardware_t kHardware{kIpWriter, std::size(kIpWriter), countSave};

class NetRoot {
public:
    NetRoot() {
        ::setenv("ORVEX_ROOT", dir_.path().c_str(), 1);
        orvex::setCommandRunner(&runner_);
        tprop_installHardware(&kHardware);
        tprop_settings.store.device.ip = {};
        // While ready is set, a changed IP value is written to the interfaces file and a restart
        // is scheduled; a test that clears it gets only the store and the save.
        tprop_settings.ready.store(1);
        g_saves = 0;
    }
    ~NetRoot() {
        tprop_settings.ready.store(0);
        tprop_installHardware(nullptr);
        orvex::setCommandRunner(nullptr);
        ::unsetenv("ORVEX_ROOT");
    }
    // The global runner pointer refers to this object's member, which a copy would not take over.
    NetRoot(const NetRoot &) = delete;
    NetRoot &operator=(const NetRoot &) = delete;

    void write(const std::string &devicePath, const std::string &text) const {
        const std::filesystem::path p = dir_.path() + devicePath;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // A missing file reads as empty text; exists tells the two apart.
    std::string read(const std::string &devicePath) const {
        std::ifstream in(dir_.path() + devicePath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool exists(const std::string &devicePath) const { return std::filesystem::exists(dir_.path() + devicePath); }
    void makeFolder(const std::string &devicePath) const {
        std::filesystem::create_directories(dir_.path() + devicePath);
    }
    orvex::CommandRunnerStub &runner() { return runner_; }

private:
    simtest::TempDir dir_;
    orvex::CommandRunnerStub runner_;
};

} // namespace nettest
