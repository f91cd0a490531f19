/*
 * Checks and starts the external programs of the recovery tool. runCommand, runQuiet and capture
 * all go through execute, which refuses overlong commands and programs not in kPrograms, resolves
 * the device paths and hands the argument list on. They differ in what they report: runCommand
 * logs a failure, runQuiet only returns it, and capture gives the whole result to the caller.
 */
#include "recovery/Runner.hpp"

#include "recovery/Console.hpp"
#include "utilities/DevicePath.hpp"

#include <algorithm>
#include <cstdio>

namespace recovery {

// argv[0] must equal an entry exactly, so a new command needs its name here first, spelled as the
// callers write it.
const std::vector<std::string> kPrograms = {
    "fw_printenv", "fw_setenv", "sfdisk", "partprobe", "dd",     "e2fsck",  "resize2fs", "mkfs",   "tune2fs",
    "flashcp",     "mount",     "umount", "mkdir",     "rm", "i2cget", "i2cset", "reboot",    "poweroff",
    "/etc/init.d/flash-mcus-recovery.sh"};

namespace {

// dd joins key and path in one argument, so the path after if= or of= is resolved alone: if=/a
// becomes if= plus the resolved /a. Other arguments are resolved whole.
std::string resolveArgument(const std::string &arg) {
    for (const char *prefix : {"if=", "of="}) {
        const std::string p(prefix);
        if (arg.size() > p.size() && arg.compare(0, p.size(), p) == 0 && arg[p.size()] == '/')
            return p + orvex::devicePath(arg.substr(p.size()));
    }
    return orvex::devicePath(arg);
}

} // namespace

// This shell-like text serves messages and the length check; what runs is the argument list.
// Standard input is shown as a pipe or a redirection.
std::string commandLine(const Command &command) {
    std::string text = orvex::commandText(command.argv);
    if (command.options.inputText)
        text = "yes | " + text;
    if (command.options.inputFile)
        text += " < " + *command.options.inputFile;
    return text;
}

std::vector<std::string> resolvedArgv(const std::vector<std::string> &argv) {
    std::vector<std::string> out;
    out.reserve(argv.size());
    for (size_t i = 0; i < argv.size(); ++i)
        out.push_back(i == 0 ? argv[i] : resolveArgument(argv[i]));
    return out;
}

std::optional<orvex::CommandResult> Runner::execute(const Command &command, bool quiet) {
    // quiet changes only this text, and with it the length that is checked.
    const std::string text = commandLine(command) + (quiet ? " >/dev/null" : "");
    if (command.argv.empty() || text.size() > kCommandTextMax) {
        rec_print("Error: command refused, longer than %zu characters: %.60s...\n", kCommandTextMax, text.c_str());
        return std::nullopt;
    }
    if (std::find(kPrograms.begin(), kPrograms.end(), command.argv[0]) == kPrograms.end()) {
        rec_print("Error: command refused, %s is not among the tool's programs\n", command.argv[0].c_str());
        return std::nullopt;
    }
    // The options are copied so that the caller's command keeps its unresolved path, which
    // runCommand prints on failure.
    orvex::CommandOptions options = command.options;
    if (options.inputFile)
        options.inputFile = orvex::devicePath(*options.inputFile);
    return m_runner.run(resolvedArgv(command.argv), options);
}

int Runner::runCommand(const Command &command) {
    const auto result = execute(command, false);
    if (!result)
        return -1;
    if (result->status == 0 && !result->statusLost)
        return 0;
    // A lost status tells nothing (its 127 is not the program's): the
    // outcome is not known, and not taken for success.
    if (result->statusLost)
        rec_print("Error: %s => exit status lost, outcome not known\n", commandLine(command).c_str());
    else
        rec_print("Error: %s => %d\n", commandLine(command).c_str(), result->status);
    return -1;
}

int Runner::runQuiet(const Command &command) {
    const auto result = execute(command, true);
    return result && result->status == 0 && !result->statusLost ? 0 : -1;
}

std::optional<orvex::CommandResult> Runner::capture(const Command &command) {
    return execute(command, false);
}

int Runner::setDeviceStatus(unsigned value) {
    char hex[8];
    // Only the low byte is sent, always as two digits: 6 becomes 0x06, and so does 0x106.
    std::snprintf(hex, sizeof hex, "0x%02X", value & 0xFFu);
    return runCommand({{"i2cset", "-y", "1", "0x62", "0x23", hex}, {}});
}

} // namespace recovery
