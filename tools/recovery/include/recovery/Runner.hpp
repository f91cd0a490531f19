#pragma once
// The two command runners through which the tool makes every change to the
// device. A command is an argument vector (never a shell line); its console
// text is the line the recovery system has always shown for it
// ("sfdisk /dev/mmcblk0 < /mnt/usb/vorn-partitions.txt").
//
// Every absolute path among the arguments (also after "if=" and "of=") and
// the standard-input file are placed below ORVEX_ROOT with orvex::devicePath;
// on the device they stay as they are. A command whose text does not fit the
// 255 characters of the recovery system's command line is refused, never cut.
#include "utilities/CommandRunner.hpp"

#include <optional>
#include <string>
#include <vector>

namespace recovery {

struct Command {
    std::vector<std::string> argv;
    orvex::CommandOptions options;
};

// Every system program the tool runs. The runners refuse any other, and a
// folder of stand-ins (ORVEX_COMMAND_DIR) must hold one for each of these.
extern const std::vector<std::string> kPrograms;

// The longest command text the tool runs.
constexpr size_t kCommandTextMax = 255;

// The console text of a command: "yes | " before it when it is fed answers,
// " < file" after it when its input is a file.
std::string commandLine(const Command &command);

// The argument vector as it is run: paths placed below the root.
std::vector<std::string> resolvedArgv(const std::vector<std::string> &argv);

class Runner {
public:
    explicit Runner(orvex::CommandRunnerInterface &runner) : m_runner(runner) {}

    // 0 when the command's status is 0; otherwise prints
    // "Error: %s => %d\n" (text and status) and returns -1.
    int runCommand(const Command &command);
    // 0 when the status is 0, else -1; prints nothing.
    int runQuiet(const Command &command);
    // Runs the command and hands back its result (its output to read);
    // nothing when it was refused before it ran.
    std::optional<orvex::CommandResult> capture(const Command &command);

    // Writes the main-board controller's device-status register (35):
    // "i2cset -y 1 0x62 0x23 0x%02X".
    int setDeviceStatus(unsigned value);

private:
    std::optional<orvex::CommandResult> execute(const Command &command, bool quiet);

    orvex::CommandRunnerInterface &m_runner;
};

} // namespace recovery
