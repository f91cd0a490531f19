/*
 * Numbers connections from one atomic counter, skipping 0 when it wraps.
 */
#include "ClientRef.hpp"

#include <atomic>

namespace comm {

uint32_t newConnectionHandle() {
    static std::atomic<uint32_t> next{1};
    uint32_t h;
    do {
        h = next.fetch_add(1);
    } while (h == 0);
    return h;
}

} // namespace comm
