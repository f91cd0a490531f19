/*
 * Publishes one process-wide host pointer with release and acquire ordering, and hands it to
 * setHostLink.
 */
#include "properties/Host.hpp"

#include <atomic>

namespace prop {
namespace {
std::atomic<Host *> g_host{nullptr};
}

void setHost(Host *h) {
    g_host.store(h, std::memory_order_release);
    setHostLink(h);
}

Host *host() {
    return g_host.load(std::memory_order_acquire);
}

} // namespace prop
