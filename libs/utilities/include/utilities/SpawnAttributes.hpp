#pragma once
// The attributes of posix_spawn for a program started as a shell, Python's
// subprocess or an init system starts one: with no signal blocked and every
// signal at its default action, whatever the starting process blocks,
// ignores or handles. A blocked mask and ignored signals would otherwise
// outlive the exec: a tool that blocks SIGINT and SIGTERM for its own wait
// would start programs that TERM cannot end, and a process that ignores
// SIGPIPE programs that write on into a closed pipe.
#include <spawn.h>

namespace orvex {

class SpawnAttributes {
public:
    // flags: further POSIX_SPAWN_* flags, whose values the caller sets
    // through get() (the group of POSIX_SPAWN_SETPGROUP).
    explicit SpawnAttributes(short flags = 0);
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;

    posix_spawnattr_t *get() noexcept { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace orvex
