/*
 * Holds the PropertyHost pointer in an atomic with release and acquire order, and passes it on to
 * prop::setHost too.
 */
#include "properties/PropertyHost.hpp"

#include <atomic>

namespace {
std::atomic<PropertyHost *> g_host{nullptr};
}

void properties_setHost(PropertyHost *host) {
    g_host.store(host, std::memory_order_release);
    prop::setHost(host);
}

PropertyHost *properties_host() {
    return g_host.load(std::memory_order_acquire);
}
