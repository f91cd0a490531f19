// A small IPC client process for end-to-end tests and benchmarks.
//
//   ipc_client_tool <own address, hex> [--echo]
//
// Reads commands from standard input, one per line:
//   send <destination, hex> <text>   sends a data message
//   lock <handle>                    tries a second lock of a pair in this
//                                    process, then lets go of it
//   fork                             forks a child that does not exec: it
//                                    tries one send, then stays until this
//                                    process has ended and its input closes
//   quit                             stops the client and exits
// Writes events to standard output, one per line:
//   open <handle> / closed           the pair came or went
//   recv <source, hex> <text>        a data message arrived
//   sent <result>                    the result of a send
//   lock taken / lock refused <errno>
//   child <pid>, child-sent <result> the forked child and its send
// With --echo every data message is answered to its sender with the same
// payload, which is what the round-trip measurements need.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "ipc/PairLock.hpp"
#include "ipc/Service.hpp"

namespace {

std::mutex s_out;

void emit(const std::string &line) {
    std::lock_guard<std::mutex> lock(s_out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The forked child: one send, then it waits for its parent to end and for
// the input they shared to close.
// The child's first work once its fork returned (its fork handlers have
// run): a send, whose result goes to the parent over report, which says it.
[[noreturn]] void forkedChild(pid_t parent, int report) {
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    const uint32_t sent = ipc::Service::send(msg);
    (void)!write(report, &sent, sizeof sent);
    close(report);
    while (getppid() == parent)
        usleep(10000);
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <address-hex> [--echo]\n", argv[0]);
        return 2;
    }
    const IpcAddress own = std::strtoull(argv[1], nullptr, 16);
    const bool echo = argc > 2 && std::strcmp(argv[2], "--echo") == 0;
    const int started = service_start(own, "/var/run/ipc.pid", [echo](const ipc_msg_t &msg) {
        if (echo) {
            ipc::Service::send(msg.payload, msg.length, &msg, msg.type);
            return;
        }
        char head[48];
        std::snprintf(head, sizeof head, "recv %llx ", (unsigned long long)msg.source);
        emit(head + std::string(reinterpret_cast<const char *>(msg.payload), msg.length));
    });
    if (started != 0)
        return 1;

    bool open = false;
    std::string pending;
    for (;;) {
        ipc::Service *service = ipc::Service::instance();
        if (service->isOpen() && service->handle() != 0 && !open) {
            open = true;
            emit("open " + std::to_string(service->handle()));
        } else if (open && !service->isOpen()) {
            open = false;
            emit("closed");
        }
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 10) != 1)
            continue;
        char buffer[2048];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        size_t end;
        bool quit = false;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") {
                quit = true;
                break;
            }
            if (line.rfind("lock ", 0) == 0) {
                ipc::PairLock second;
                const bool taken = second.take(uint32_t(std::strtoul(line.c_str() + 5, nullptr, 10)));
                emit(taken ? "lock taken" : "lock refused " + std::to_string(second.error()));
            } else if (line == "fork") {
                // Said in order, once the child is through its fork: "child
                // <pid>", then "child-sent <result>".
                const pid_t parent = getpid();
                int report[2];
                if (pipe2(report, O_CLOEXEC) != 0) {
                    emit("child -1");
                    continue;
                }
                const pid_t child = fork();
                if (child == 0) {
                    close(report[0]);
                    forkedChild(parent, report[1]);
                }
                close(report[1]);
                uint32_t sent = 0;
                const bool heard = child > 0 && read(report[0], &sent, sizeof sent) == ssize_t(sizeof sent);
                close(report[0]);
                emit("child " + std::to_string(child));
                if (heard)
                    emit("child-sent " + std::to_string(sent));
            }
            if (line.rfind("send ", 0) == 0) {
                char *rest = nullptr;
                const IpcAddress destination = std::strtoull(line.c_str() + 5, &rest, 16);
                std::string text = rest && *rest == ' ' ? rest + 1 : "";
                ipc_msg_t msg{};
                msg.type = eIpcMsg_data;
                msg.source = own;
                msg.destination = destination;
                msg.length = uint32_t(std::min<size_t>(text.size(), IPC_PAYLOAD_MAX));
                std::memcpy(msg.payload, text.data(), msg.length);
                emit("sent " + std::to_string(ipc::Service::send(msg)));
            }
        }
        if (quit)
            break;
    }
    service_stop();
    return 0;
}
