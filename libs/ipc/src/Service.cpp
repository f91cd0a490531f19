// Life of the process's service: creation, the two threads, release.
#include "ipc/Service.hpp"

#include <memory>
#include <new>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"

namespace {

std::mutex s_ownerMutex;
std::unique_ptr<ipc::Service> s_service;
// Starts of each of the service's threads before the service gives up.
constexpr int START_ATTEMPTS = 5;
// The service a forked child finds in its copy of the memory: from the end
// of its construction to the start of its destruction.
std::atomic<ipc::Service *> s_forkView{nullptr};
std::once_flag s_atforkOnce;

// In a forked child, before anything else runs. The child has only the
// forking thread: a thread of the parent that was starting or stopping the
// service held the owner's lock, which nobody holds here, so it is made anew
// (a child's service_stop() would wait for it for good). The service's copy
// lets go of its pair.
void afterForkInChild() {
    new (&s_ownerMutex) std::mutex;
    if (ipc::Service *service = s_forkView.load())
        service->forgetPairInChild();
}

// Registered before the owner's lock is first taken, so that a fork while
// another thread holds it always finds the handler.
void watchForks() {
    std::call_once(s_atforkOnce, [] { pthread_atfork(nullptr, nullptr, afterForkInChild); });
}

} // namespace

namespace ipc {

Service::Service(IpcAddress address, std::string pidFilePath, MessageCallback onMessage)
    : m_pidFile(pidFilePath, Path::type_e::file), m_address(address), m_onMessage(std::move(onMessage)) {
    m_wakeFd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    thrd_setName(&m_sender, "IPC sender");
    thrd_setName(&m_listener, "IPC listener");
    watchForks();
    s_forkView = this;
}

// In a forked child, before anything else runs. The child has none of the
// service's threads, and its copies of the pair's descriptors are closed
// already (PairLock, mq::Queue): the service is no longer connected, so its
// sends fail at once. Its mutexes are left alone: a thread of the parent
// may have held one at the fork.
void Service::forgetPairInChild() {
    m_open = false;
    m_handle = 0;
    m_handleToOpen = 0;
    m_running = false;
    m_forkedCopy = true;
}

Service::~Service() {
    Service *self = this;
    s_forkView.compare_exchange_strong(self, nullptr);
    // A forked child's copy (service_stop(), exit() or a return from main
    // in the child): the threads to stop are the parent's, and joining
    // them here is waiting on records of threads this process never had;
    // the mutexes may have been held by them at the fork, and nobody here
    // lets them go; the pair was let go of at the fork. What is left (the
    // wake-up descriptor, memory) goes with the members, without a lock.
    if (m_forkedCopy)
        return;
    // The bodies end only on their stop request, so stop() always finds
    // them running and joins them.
    Thread::stop(m_listener);
    Thread::stop(m_sender);
    m_running = false;
    {
        std::lock_guard<std::mutex> lock(m_serviceMutex);
        if (m_open)
            closeQueues(true);
        m_queue.close();
        m_pairLock.release();
    }
}

// A thread that a loaded machine runs late is waited for by the wrapper. A
// start fails when a body that began did not report running within its
// window: the wrapper has then cancelled and joined that thread and left the
// record idle, so a new start makes the record's one thread. It is tried a
// few times, since a service whose threads never start stays off the hub
// for good.
bool Service::start() {
    m_running = true;
    auto started = [this](Thread &thread, thread_body_t body) {
        for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
            if (Thread::start(thread, body, this) == 0)
                return true;
        }
        return false;
    };
    return started(m_sender, &Service::sendBody) && started(m_listener, &Service::listenBody);
}

Service *Service::instance() {
    return s_service.get();
}

void Service::sleepUnlessStopped(uint32_t ms, const Thread &thread) {
    for (uint32_t slept = 0; slept < ms && m_running && !thread.stopRequest; slept += 10)
        usleep(10000);
}

} // namespace ipc

int service_start(IpcAddress ownAddress, const std::string &pidFilePath, ipc::MessageCallback onMessage) {
    watchForks();
    std::lock_guard<std::mutex> lock(s_ownerMutex);
    if (!LIB_ASSERT(s_service.get() == nullptr))
        return eErr_flag_failed;
    auto service = std::make_unique<ipc::Service>(ownAddress, orvex::devicePath(pidFilePath), std::move(onMessage));
    s_service = std::move(service);
    if (!s_service->start()) {
        s_service.reset();
        return eErr_flag_failed;
    }
    return eErr_flag_ok;
}

int service_start(uint32_t addressLow, uint32_t addressHigh, const std::string &pidFilePath,
                  ipc::MessageCallback onMessage) {
    return service_start(ipc_address(addressLow, addressHigh), pidFilePath, std::move(onMessage));
}

int service_start(uint32_t addressLow, uint32_t addressHigh, const std::string &pidFilePath,
                  ipc::PayloadCallback onMessage) {
    ipc::MessageCallback whole = [cb = std::move(onMessage)](const ipc_msg_t &msg) {
        cb(msg.type, msg.payload, msg.length);
    };
    return service_start(ipc_address(addressLow, addressHigh), pidFilePath, std::move(whole));
}

void service_stop() {
    std::unique_ptr<ipc::Service> service;
    {
        std::lock_guard<std::mutex> lock(s_ownerMutex);
        if (!LIB_ASSERT(s_service.get() != nullptr))
            return;
        service = std::move(s_service);
    }
    service.reset();
}
