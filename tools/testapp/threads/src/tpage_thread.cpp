// "Paging": runs the paging engine's countdowns on the process clock and
// gives the engine its DSP side.
#include "testapp/tthreads.hpp"

#include "testapp/taudio_writers.hpp"
#include "testapp/tprop_paging.hpp"
#include "testapp/tsharc_window.hpp"
#include "tthreads_loop.hpp"

#include <mutex>

namespace {

constexpr uint32_t kPeriodUs = 100000;

// Set while this thread runs the engine's countdowns: an expired paging is
// released even when its source's enable could not be written back, since
// its route is what must be cleared. A release asked for by a request still
// reports that failure.
thread_local bool t_countingDown = false;

uint32_t setSourceEnable(void *, uint32_t source, uint8_t value) {
    const uint32_t result = taudio_setSourceEnable(source, value);
    return t_countingDown ? 0 : result;
}

uint32_t setPaging(void *, uint32_t zone, uint32_t source, uint8_t on, int32_t priority) {
    return audio_setPaging(zone, source, on != 0, static_cast<uint32_t>(priority));
}

} // namespace

void tpage_installDsp(tprop::PagingEngine &engine) {
    engine.setDsp({setSourceEnable, setPaging, nullptr});
}

void tpage_pass(tprop::PagingEngine &engine) {
    if (tsharc_window() == nullptr)
        return;
    std::lock_guard image(tprop_settings.mutex);
    t_countingDown = true;
    engine.advance(thrd_getMonotonicMs(), tprop_settings.store);
    t_countingDown = false;
}

void *tpage_thread(Thread *thread) {
    auto *engine = static_cast<tprop::PagingEngine *>(thread->arg);
    if (engine == nullptr)
        engine = &tprop_paging();
    tpage_installDsp(*engine);
    return tthreads::runBody(thread, thrd_cleanupPaging, [engine] {
        tpage_pass(*engine);
        return kPeriodUs;
    });
}
