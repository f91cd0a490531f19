// The link's out-ring and its one IPC thread. A pass moves at most one frame
// from the ring to the send queue and handles at most one received frame;
// an idle thread waits (at most 10 ms) on the receive queue, the ring's
// wake-up and, with a frame held back, room in the send queue. A detached
// link probes the hub's pid file every 100 ms; an attached one checks every
// 100 ms that the hub which handed out its pair still runs, since a hub that
// went away never says so, and that the pair's lock is on the file at its
// path; it repeats its address once a second.
#include "testapp/tipc.hpp"

#include <ipc/ServerPid.hpp>
#include <log/Log.hpp>
#include <utilities/FileLock.hpp>
#include <utilities/ThreadUtils.hpp>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kIdleWaitMs = 10;
constexpr int kProbeMs = 100;
constexpr uint64_t kServerCheckMs = 100;
// A handle request that got no answer (the hub was held up) is sent again.
constexpr uint64_t kHandleAnswerMs = 1000;
// How often the address is repeated on the own pair: an address forged in
// this client's name lasts no longer.
constexpr uint64_t kAnnounceMs = 1000;

void signalWake(tipc_link_t *link) {
    const uint64_t one = 1;
    if (link->wake && write(link->wake.get(), &one, sizeof one) < 0 && errno != EAGAIN) {
        log_warning("tipc: wake-up failed: %s", std::strerror(errno));
    }
}

void drainWake(tipc_link_t *link) {
    uint64_t count;
    while (read(link->wake.get(), &count, sizeof count) > 0) {
    }
}

// Waits for a received frame, a ring writer or room for the held frame.
void waitIdle(tipc_link_t *link, int timeoutMs) {
    pollfd fds[3] = {{link->wake.get(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (timeoutMs <= kIdleWaitMs) {
        fds[1].fd = link->client.queue.rxFd();
        if (link->pending) {
            fds[2].fd = link->client.queue.txFd();
        }
    }
    if (poll(fds, 3, timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
        drainWake(link);
    }
}

// The hub's pid file is held (shared) by the running hub: an exclusive
// try-lock that fails with EWOULDBLOCK says a hub is there. A lock that
// succeeds (a stale file) is dropped again when the FileLock goes.
void probe(tipc_link_t *link) {
    FileLock lock(link->client.pidFile.str(), FileLock::read, LOCK_EX | LOCK_NB);
    const bool held = lock.isOpen() && lock.operation() == LOCK_UN && lock.error() == EWOULDBLOCK;
    lock.release();
    if (!held) {
        return;
    }
    // A hub of another run over the same root holds the same pid file, but
    // this namespace's queues are not its own.
    tipc_client_t &client = link->client;
    const pid_t hub = ipc::readServerPid(client.pidFile);
    if (hub != 0 && !ipc::inOwnIpcNamespace(hub)) {
        if (client.foreignHubSaid != hub) {
            log_notice("IPC: the hub (pid %d) runs in another IPC namespace, waiting for one of this one", int(hub));
        }
        client.foreignHubSaid = hub;
        return;
    }
    client.foreignHubSaid = 0;
    (void)tipc_attach(&client);
}

// Attached: whether the pair is still the one a running hub handed out. A
// lost hub's pair is left for good (lock let go, new handle asked for).
void checkServer(tipc_link_t *link) {
    tipc_client_t &client = link->client;
    const uint64_t now = thrd_getMonotonicMs();
    if (now - client.lastServerCheckMs < kServerCheckMs) {
        return;
    }
    if (client.handle == 0 && now - client.lastServerCheckMs >= kHandleAnswerMs) {
        tipc_close(&client); // asked again by the next probe
        return;
    }
    if (client.handle == 0) {
        return;
    }
    client.lastServerCheckMs = now;
    // A lock file replaced under the pair whose new lock another took first:
    // the pair may be that one's now.
    if (!client.lock.keepCurrent()) {
        log_notice("IPC queue %u: its lock file was removed or replaced, asking for a new handle", client.handle);
        tipc_leave(&client);
        return;
    }
    if (now - client.announcedMs >= kAnnounceMs) {
        client.announcedMs = now;
        (void)tipc_sendAddress(&client, client.address);
    }
    // Only a positive sign counts: the pid file names another process, or
    // the hub's process has ended. A file that cannot be read says nothing.
    const pid_t named = ipc::readNamedPid(client.pidFile);
    if ((named == 0 || named == client.serverPid) && ipc::processAlive(client.serverPid)) {
        return;
    }
    // The pair may belong to another client of a new hub: no 0x8002 on it.
    log_notice("IPC server lost (pid %d), reconnecting", int(client.serverPid));
    tipc_leave(&client);
}

bool sendHeld(tipc_link_t *link) {
    if (!link->pending && link->queued.load() > 0) {
        std::lock_guard<std::mutex> lock(link->ringMutex);
        link->pending = link->ring.pop(link->pendingFrame);
    }
    if (!link->pending || !link->client.queue.isOpen() || link->client.queue.send(link->pendingFrame) != eErr_flag_ok) {
        return false;
    }
    link->pending = false;
    link->queued--;
    link->sent++;
    return true;
}

bool pass(tipc_link_t *link) {
    tipc_client_t &client = link->client;
    if (!client.queue.isOpen()) {
        probe(link);
        return false;
    }
    checkServer(link);
    if (!client.queue.isOpen()) {
        return false;
    }
    bool moved = sendHeld(link);
    if (tipc_receive(&client, link->onReceive, link->receiveArg) == eErr_flag_ok) {
        link->received++;
        moved = true;
    }
    return moved;
}

void *body(Thread *thread) {
    auto *link = static_cast<tipc_link_t *>(thread->arg);
    link->ipcThread = pthread_self();
    thread->running = 1;
    for (;;) {
        const bool busy = link->busy.load();
        if (!busy && (!link->run.load() || thread->stopRequest.load())) {
            break;
        }
        if (!busy) {
            waitIdle(link, link->client.queue.isOpen() ? kIdleWaitMs : kProbeMs);
        }
        link->busy = pass(link);
        link->attached = link->client.queue.isOpen() ? int32_t(link->client.handle) : -1;
    }
    link->ipcThread = pthread_t{};
    return nullptr;
}

} // namespace

uint32_t tipc_ringSend(tipc_client_t * /*client*/, const ipc_msg_t *frame, void *arg) {
    auto *link = static_cast<tipc_link_t *>(arg);
    if (link->owner != 0 && link->owner != getpid()) {
        return eErr_flag_unavailable;
    }
    if (frame->length > IPC_PAYLOAD_MAX) {
        return eErr_flag_full;
    }
    {
        std::lock_guard<std::mutex> lock(link->ringMutex);
        // One byte of the ring always stays free.
        if (link->ring.free() <= ipc_msgSize(*frame) || !link->ring.push(*frame)) {
            return eErr_flag_full;
        }
    }
    link->queued++;
    signalWake(link);
    return eErr_flag_ok;
}

bool tipc_onIpcThread(const tipc_link_t *link) {
    return pthread_equal(link->ipcThread.load(), pthread_self()) != 0;
}

bool tipc_flushRing(tipc_link_t *link) {
    bool moved = false;
    while (sendHeld(link)) {
        moved = true;
    }
    return moved;
}

uint32_t tipc_start(tipc_link_t *link, IpcAddress address, const char *programName, const Path &pidFile,
                    tipc_receiveFn onReceive, void *receiveArg) {
    link->wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!link->wake) {
        log_error("tipc: no wake-up: %s", std::strerror(errno));
        return eErr_flag_error;
    }
    tipc_client_t &client = link->client;
    client.handle = 0;
    client.address = address;
    const char *base = std::strrchr(programName, '/');
    base = base != nullptr && std::strlen(programName) <= 64 ? base + 1 : programName;
    const size_t n = std::min(std::strcspn(base, "_"), sizeof client.name - 1);
    std::memcpy(client.name, base, n);
    client.name[n] = '\0';
    client.send = tipc_ringSend;
    client.sendArg = link;
    client.pidFile = pidFile;
    link->onReceive = onReceive;
    link->receiveArg = receiveArg;
    link->owner = getpid();
    link->run = true;
    link->busy = true;
    std::strncpy(link->thread.name, "tipc", sizeof link->thread.name - 1);
    if (Thread::start(link->thread, body, link) != 0) {
        link->run = false;
        return eErr_flag_error;
    }
    return eErr_flag_ok;
}

void tipc_stop(tipc_link_t *link) {
    link->run = false;
    signalWake(link);
    Thread::stop(link->thread);
    tipc_close(&link->client);
    link->client.lock.release();
}
