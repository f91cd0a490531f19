#pragma once
// Child processes for the IPC end-to-end tests: started from an argument
// vector, standard input and output on pipes (or output into a file), under
// the test's own ORVEX_ROOT.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ipctest {

class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { stop(); }

    // Starts argv. With logFile the output goes there, else into a pipe
    // that readLine() reads. beforeExec runs in the child. The standard
    // input is a socket, which writeLine() writes without SIGPIPE: a child
    // that has ended fails the test with a message instead of ending this
    // program without one (and without its report).
    bool start(const std::vector<std::string> &argv, const std::string &logFile = "",
               const std::function<void()> &beforeExec = {}) {
        int in[2], out[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            dup2(in[0], 0);
            if (logFile.empty()) {
                dup2(out[1], 1);
            } else {
                const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                dup2(fd, 1);
                dup2(fd, 2);
            }
            if (beforeExec)
                beforeExec();
            std::vector<char *> args;
            for (const std::string &arg : argv)
                args.push_back(const_cast<char *>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return true;
    }

    pid_t pid() const { return m_pid; }

    // Writes one line to the child's standard input; a child that reads
    // none while its input is full gets 30 s, then the line is dropped and
    // that said on standard error (the answer the test waits for then
    // fails it).
    void writeLine(const std::string &line) {
        const std::string text = line + "\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (size_t done = 0; done < text.size();) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd room{m_in, POLLOUT, 0};
            const int ready = left.count() <= 0 ? 0 : poll(&room, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                fprintf(stderr, "the child %d read none of its input within 30 s; dropped: %s\n", int(m_pid),
                        line.c_str());
            const ssize_t n = ready > 0 ? send(m_in, text.data() + done, text.size() - done, MSG_NOSIGNAL) : -1;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EPIPE)
                fprintf(stderr, "the child %d has ended or closed its input; dropped: %s\n", int(m_pid), line.c_str());
            if (n <= 0) {
                m_failed = true;
                return;
            }
            done += size_t(n);
        }
    }

    // The next output line starting with prefix (earlier lines are skipped);
    // empty when none came within limitMs.
    std::string readLine(const std::string &prefix, int limitMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            size_t end;
            while ((end = m_buffer.find('\n')) != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd wait{m_out, POLLIN, 0};
            if (poll(&wait, 1, int(left.count())) != 1)
                return "";
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            m_buffer.append(chunk, size_t(n));
        }
    }

    void signal(int sig) {
        if (m_pid > 0)
            kill(m_pid, sig);
    }

    // Exit status (or 128 + signal); -1 when it did not end within limitMs.
    int wait(int limitMs = 30000) {
        if (m_pid <= 0)
            return m_status;
        for (int waited = 0; waited <= limitMs; waited += 5) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            usleep(5000);
        }
        return -1;
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait(5000);
        }
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
        m_in = m_out = -1;
    }

private:
    pid_t m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    bool m_failed = false;
    std::string m_buffer;
};

} // namespace ipctest
