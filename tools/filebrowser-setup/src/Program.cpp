#include "Program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utilities/SpawnAttributes.hpp"

extern char **environ;

namespace os {

Program::Program(std::string program, std::vector<std::string> args, const char *threadName)
    : m_program(std::move(program)), m_args(std::move(args)) {
    thrd_setName(&m_thread, threadName);
}

Program::~Program() {
    stop(std::chrono::milliseconds(0));
}

bool Program::start() {
    if (m_running.load())
        return true;
    // An earlier run's thread has ended with its child: join it first.
    if (m_threadStarted) {
        Thread::stop(m_thread);
        m_threadStarted = false;
    }

    std::vector<char *> argv;
    argv.push_back(m_program.data());
    for (std::string &arg : m_args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child starts with no signal blocked and with the stop signals,
    // SIGPIPE and SIGCHLD at their default action, also when this process
    // was started with them ignored (a shell's background job ignores
    // SIGINT): the browser must end on a stop and reap its own children.
    // What else this process inherited ignored (SIGHUP under nohup) the
    // browser keeps.
    orvex::SpawnAttributes attr(0, {SIGINT, SIGTERM, SIGPIPE, SIGCHLD});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = -1;
    std::fflush(stdout);
    const int rc = ::posix_spawn(&pid, m_program.c_str(), &actions, attr.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::printf("filebrowser-setup: %s could not be started: %s\n", m_program.c_str(), std::strerror(rc));
        std::fflush(stdout);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pid.store(pid);
        m_reaped = false;
    }
    m_running.store(true);
    if (Thread::start(m_thread, &Program::waitBody, this) != 0) {
        // Without its thread nobody would reap it: end it here.
        signalChild(SIGKILL);
        waitForChild();
        std::printf("filebrowser-setup: no thread to watch %s; stopped it\n", m_program.c_str());
        std::fflush(stdout);
        return false;
    }
    m_threadStarted = true;
    return true;
}

void *Program::waitBody(Thread *thread) {
    // The stop signals are for the main thread, which looks at its flag.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    thread->running.store(1);
    static_cast<Program *>(thread->arg)->waitForChild();
    return nullptr;
}

void Program::waitForChild() {
    const pid_t pid = m_pid.load();
    // Wait without reaping, so the pid stays the child's until the lock is
    // held: a signal sent under the lock never reaches a stranger.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        m_pid.store(-1);
    }
    m_running.store(false);
    m_endedCv.notify_all();
}

void Program::signalChild(int signal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_reaped)
        ::kill(m_pid.load(), signal);
}

void Program::stop(std::chrono::milliseconds grace) {
    if (!m_threadStarted)
        return;
    m_running.store(false);
    signalChild(SIGTERM);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_endedCv.wait_for(lock, grace, [this] { return m_reaped; });
    }
    signalChild(SIGKILL);
    Thread::stop(m_thread);
    m_threadStarted = false;
}

} // namespace os
