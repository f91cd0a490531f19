// The installed links of "Usrmain".
#include "testapp/tmon_io.hpp"

#include <atomic>

namespace {
std::atomic<const tmon_io_t *> g_io{nullptr};
} // namespace

void tmon_setIo(const tmon_io_t *io) {
    g_io.store(io);
}

const tmon_io_t *tmon_io() {
    return g_io.load();
}
