#include "utilities/CommandRunner.hpp"
#include "utilities/UniqueFd.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/Utils.hpp"

extern char **environ;

namespace orvex {

namespace {

constexpr int kNotStarted = 127;

std::string baseName(const std::string &program) {
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Reads both pipes until each reaches its end.
void drain(int outFd, int errFd, std::string &output, std::string &errors) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&output, &errors};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

std::atomic<CommandRunnerInterface *> g_runner{nullptr};

} // namespace

std::string commandText(const std::vector<std::string> &argv) {
    std::string text;
    for (const std::string &arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

CommandResult CommandRunner::run(const std::vector<std::string> &argv) {
    CommandResult result;
    if (argv.empty() || argv[0].empty()) {
        log_error("command runner: empty command");
        return result;
    }
    std::string program = argv[0];
    const char *standIns = std::getenv("ORVEX_COMMAND_DIR");
    if (standIns && *standIns) {
        program = std::string(standIns) + "/" + baseName(argv[0]);
        if (::access(program.c_str(), X_OK) != 0) {
            log_error("command runner: no stand-in %s", program.c_str());
            return result;
        }
    }

    // Each pipe end has one owner; the write ends close once the child has them.
    auto makePipe = [](orvex::UniqueFd &readEnd, orvex::UniqueFd &writeEnd) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnd.reset(ends[0]);
        writeEnd.reset(ends[1]);
        return true;
    };
    orvex::UniqueFd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
        utils_errnoToFlag();
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) {
        log_error("command runner: cannot start %s: %s", program.c_str(), std::strerror(rc));
        return result;
    }

    drain(outRead.get(), errRead.get(), result.output, result.errors);
    outRead.reset();
    errRead.reset();

    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) {
        // Reaped elsewhere (a SIGCHLD handler of the process): the outcome is
        // unknown and must not read as success.
        log_error("command runner: lost the exit status of %s", program.c_str());
        result.status = kNotStarted;
    } else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    else
        result.status = kNotStarted;
    return result;
}

CommandResult CommandRunnerStub::run(const std::vector<std::string> &argv) {
    std::function<CommandResult(const std::vector<std::string> &)> handler;
    CommandResult result;
    result.status = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(argv);
        handler = m_handler;
        if (!handler && !argv.empty()) {
            for (const auto &[program, scripted] : m_results)
                if (program == argv[0])
                    result = scripted;
        }
    }
    return handler ? handler(argv) : result;
}

void CommandRunnerStub::setResult(const std::string &program, CommandResult result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &[name, scripted] : m_results) {
        if (name == program) {
            scripted = std::move(result);
            return;
        }
    }
    m_results.emplace_back(program, std::move(result));
}

void CommandRunnerStub::setHandler(std::function<CommandResult(const std::vector<std::string> &)> handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<std::vector<std::string>> CommandRunnerStub::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void CommandRunnerStub::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

CommandRunnerInterface &commandRunner() {
    static CommandRunner real;
    CommandRunnerInterface *replacement = g_runner.load();
    return replacement ? *replacement : real;
}

void setCommandRunner(CommandRunnerInterface *runner) {
    g_runner.store(runner);
}

} // namespace orvex
