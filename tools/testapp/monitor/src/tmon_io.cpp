// The installed links of "Usrmain", and the board's converter check.
#include "testapp/tmon_io.hpp"

#include "testapp/taudio_converters.hpp"
#include "testapp/tio_board.hpp"

#include <atomic>

namespace {
const tmon_io_t g_defaults{};
std::atomic<const tmon_io_t *> g_io{nullptr};
} // namespace

uint32_t tmon_checkBoardConverters(void *) {
    return static_cast<uint32_t>(taudio_checkConverters(&tio_audio()));
}

void tmon_setIo(const tmon_io_t *io) {
    g_io.store(io);
}

const tmon_io_t &tmon_io() {
    const tmon_io_t *io = g_io.load();
    return io != nullptr ? *io : g_defaults;
}
