/*
 * Sleeps out a full interval, re-entering nanosleep with the remainder a signal left.
 */
#include "tthreads_loop.hpp"

#include <ctime>

namespace tthreads {

void sleepUs(uint32_t us) {
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0) {
    }
}

} // namespace tthreads
