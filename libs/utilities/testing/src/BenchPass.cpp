/*
 * Decides once per process whether this is a short pass, and limits benchmark figures accordingly.
 */
#include "utilities/testing/BenchPass.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvex::bench {

bool shortPassAsked(const char *value) {
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

bool shortPass() {
    // Read at the first call; later changes to the environment have no effect.
    static const bool asked = shortPassAsked(std::getenv("ORVEX_BENCH_SHORT"));
    return asked;
}

int64_t iterations(int64_t full) {
    // The smaller value wins, so a full count of 1 stays 1.
    return shortPass() ? std::min(full, kShortIterations) : full;
}

double minTime(double full) {
    return shortPass() ? std::min(full, kShortMinTime) : full;
}

bool passes(bool goalsMet) {
    return goalsMet || shortPass();
}

} // namespace orvex::bench
