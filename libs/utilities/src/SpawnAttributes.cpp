#include "utilities/SpawnAttributes.hpp"

namespace orvex {

SpawnAttributes::SpawnAttributes(short flags, std::initializer_list<int> alsoDefault) {
    posix_spawnattr_init(&m_attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : kSignalsIgnoredOnPurpose)
        sigaddset(&defaults, sig);
    for (const int sig : alsoDefault)
        sigaddset(&defaults, sig);
#ifdef __GLIBC__
    // glibc keeps the real-time signals below SIGRTMIN for its threads, and
    // its spawn sets those that are not named here ignored in the child,
    // which keeps them so across the exec. To the program they are plain
    // real-time signals, to be found at their default action: they go in by
    // hand, as sigaddset refuses them.
    constexpr int kWordBits = 8 * sizeof defaults.__val[0];
    for (int sig = __SIGRTMIN; sig < SIGRTMIN; ++sig)
        defaults.__val[(sig - 1) / kWordBits] |= 1UL << ((sig - 1) % kWordBits);
#endif
    posix_spawnattr_setsigdefault(&m_attributes, &defaults);
    posix_spawnattr_setflags(&m_attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

SpawnAttributes::~SpawnAttributes() {
    posix_spawnattr_destroy(&m_attributes);
}

} // namespace orvex
