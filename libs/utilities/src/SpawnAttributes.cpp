#include "utilities/SpawnAttributes.hpp"

#include <csignal>

namespace orvex {

SpawnAttributes::SpawnAttributes(short flags) {
    posix_spawnattr_init(&m_attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    // Every signal, not only those found ignored or handled now: another
    // thread may change a disposition between a look and the spawn. One at
    // its default action already stays there.
    sigset_t all;
    sigfillset(&all);
#ifdef __GLIBC__
    // glibc's sigfillset leaves out the real-time signals it keeps for its
    // threads, and its spawn then sets them ignored in the child, which keeps
    // them so across the exec. To the program they are plain real-time
    // signals, to be found at their default action: they go in by hand, as
    // sigaddset refuses them.
    constexpr int kWordBits = 8 * sizeof all.__val[0];
    for (int sig = __SIGRTMIN; sig < SIGRTMIN; ++sig)
        all.__val[(sig - 1) / kWordBits] |= 1UL << ((sig - 1) % kWordBits);
#endif
    posix_spawnattr_setsigdefault(&m_attributes, &all);
    posix_spawnattr_setflags(&m_attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

SpawnAttributes::~SpawnAttributes() {
    posix_spawnattr_destroy(&m_attributes);
}

} // namespace orvex
