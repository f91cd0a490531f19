#pragma once
// Shared parts of the recovery tool's stand-in programs: the call log, the
// root they are confined to, and the start of a real system program.
#include <optional>
#include <string>
#include <vector>

namespace standin {

constexpr int kRefused = 126;

// ORVEX_ROOT without trailing slashes; empty when unset (every stand-in
// then refuses).
std::string root();
// Whether path (absolute) lies inside the root once "." and ".." and the
// symbolic links of its existing part are resolved.
bool insideRoot(const std::string &path);
// Appends "<name>\t<arg>\t<arg>..." to the call log, tabs, line ends and
// backslashes escaped, so a line reads back as exactly its arguments.
void logCall(const std::string &name, const std::vector<std::string> &args);
// The path an argument names: itself when absolute, after "if=" / "of=".
std::optional<std::string> pathOf(const std::string &arg);
// Refuses (false, one line on standard error) when any path argument lies
// outside the root.
bool pathsInsideRoot(const std::string &name, const std::vector<std::string> &args);
// Runs the real program (searched in the system folders, never the command
// folder) and returns its exit status.
int runReal(const std::string &program, const std::vector<std::string> &args);
// The folder of the knobs (the command folder, beside the stand-ins).
std::string knobFolder();
// The integer in <knob folder>/<name>, when there is one.
std::optional<int> knob(const std::string &name);
std::string slurp(const std::string &path);

int guard(const std::string &name, std::vector<std::string> args);
int partprobe(const std::vector<std::string> &args);
int flashcp(const std::vector<std::string> &args);
int fwPrintenv(const std::vector<std::string> &args);
int fwSetenv(const std::vector<std::string> &args);
int i2cget(const std::vector<std::string> &args);
int i2cset(const std::vector<std::string> &args);
int mount(const std::vector<std::string> &args);
int umount(const std::vector<std::string> &args);

} // namespace standin
