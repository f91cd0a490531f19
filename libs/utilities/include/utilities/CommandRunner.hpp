#pragma once
// Runs system programs (ip, mount, reboot, chronyd, ...) from an argument
// vector, without a shell. Code that runs programs receives a
// CommandRunnerInterface, so its tests hand it a CommandRunnerStub and
// never touch the machine.
//
// End-to-end runs set ORVEX_COMMAND_DIR to a folder of stand-in programs:
// the real runner then runs <folder>/<program name> in place of the program
// and refuses (exit status 127) a program that has no stand-in there.
//
// A run lasts as long as the program: it is over when the program ends,
// even when something the program left running still holds its output. What
// the program wrote is the result's; what such a process writes after the
// program's end is read and dropped for as long as it writes, so it neither
// dies of SIGPIPE nor stops on a full pipe, and the caller does not wait for
// it.
//
// What that costs: each such process keeps up to two descriptors of the
// caller's process open (the read ends of the command's output and error
// pipes) until it ends or closes them. They are not capped, as a cap would
// close pipes under processes still writing to them: a caller that leaves
// a thousand `sleep 60 &` behind holds two thousand descriptors for a
// minute, and at its descriptor limit its runs fail to start (startError
// EMFILE) until those processes end.
//
// Each program runs in a process group of its own. A stop request or a time
// limit that finds the program still running kills the whole group, so
// nothing the program started in it (a script's helpers, a daemon it had
// begun) outlives the kill, and the result is marked whenever that kill was
// sent. A program that ends by itself leaves its group alone: what it
// started and left running (an init script's daemon) is what it was run
// for. The caller's terminal signals (Ctrl-C) do not reach the program:
// stopFd is its stop. The program starts with no signal blocked and with
// SIGPIPE, which this tree's programs ignore for their sockets, at its
// default action (SpawnAttributes); a signal the caller was itself started
// with ignored (SIGHUP under nohup) stays ignored, as under a shell.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

struct CommandResult {
    // Exit status; 128 + signal number when the program was killed; 127
    // when it could not be started or its exit status was lost.
    int status = 127;
    std::string output; // standard output
    // Standard error. For a program that could not be started, one line
    // that says so and why, as a shell writes its own message there.
    std::string errors;
    // Why the program could not be started (an errno value: ENOENT, EMFILE,
    // ...); 0 once it was. Tells a start that failed from a program that ran
    // and exited with 127.
    int startError = 0;
    // It ran, but its exit status was lost: something else reaped it before
    // the runner could (SIGCHLD ignored, SA_NOCLDWAIT, a SIGCHLD handler of
    // the caller's that reaps). The status then reads 127 and tells nothing:
    // whether the program did its work is not known, and a caller takes it
    // for neither success nor the program's own 127. startError is 0.
    bool statusLost = false;
    // Its group was killed when its time limit ran out, or when its stop
    // descriptor turned readable. The status is then 128 + 9, or its own
    // when it ended by itself in the moment before the kill.
    bool timedOut = false;
    bool stopped = false;
    // Ended by itself with status 0, seen, and nothing of it killed.
    bool ok() const { return status == 0 && !statusLost && !timedOut && !stopped; }
};

// How a program runs beyond its argument vector. By default its standard
// input is /dev/null and it may run as long as it likes.
struct CommandOptions {
    // Standard input read from this file (a partition script for sfdisk).
    std::optional<std::string> inputFile;
    // Standard input fed from this text, then closed (answers to prompts).
    std::optional<std::string> inputText;
    // Killed (SIGKILL, with its group) when it runs longer; zero: no limit.
    std::chrono::milliseconds timeLimit{0};
    // Killed (SIGKILL, with its group) when it still runs once this
    // descriptor is readable, also when it was before the program started: a
    // program's stop request ends its wait for the command. Negative: none.
    int stopFd = -1;
};

class CommandRunnerInterface {
public:
    virtual ~CommandRunnerInterface() = default;
    // argv[0] is the program, found in PATH when it holds no "/".
    virtual CommandResult run(const std::vector<std::string> &argv, const CommandOptions &options) = 0;
    CommandResult run(const std::vector<std::string> &argv) { return run(argv, CommandOptions{}); }
};

class CommandRunner : public CommandRunnerInterface {
public:
    using CommandRunnerInterface::run;
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &options) override;
};

// Records every call and answers from a script (by default: status 0, no output).
class CommandRunnerStub : public CommandRunnerInterface {
public:
    using CommandRunnerInterface::run;
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &options) override;

    // Result for calls whose program (argv[0]) equals program.
    void setResult(const std::string &program, CommandResult result);
    // Answers every call through handler (overrides setResult).
    void setHandler(std::function<CommandResult(const std::vector<std::string> &)> handler);

    std::vector<std::vector<std::string>> calls() const;
    // The options of each call, in the order of calls().
    std::vector<CommandOptions> callOptions() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_calls;
    std::vector<CommandOptions> m_options;
    std::vector<std::pair<std::string, CommandResult>> m_results;
    std::function<CommandResult(const std::vector<std::string> &)> m_handler;
};

// The process-wide runner for code that cannot take one in its constructor:
// a CommandRunner unless a test replaced it. setCommandRunner(nullptr)
// restores the real runner. The caller keeps the replacement alive.
CommandRunnerInterface &commandRunner();
void setCommandRunner(CommandRunnerInterface *runner);

// The programs (by name or path) that have no runnable stand-in in the
// folder ORVEX_COMMAND_DIR names, by name; none when it is unset. A tool
// that knows every program it calls checks them once at start, so a wrong
// folder is refused there and not by one failing step after another.
std::vector<std::string> missingStandIns(const std::vector<std::string> &programs);

// Joins argv for log lines ("ip link set eth0 up").
std::string commandText(const std::vector<std::string> &argv);

} // namespace orvex
