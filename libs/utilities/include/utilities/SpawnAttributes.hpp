#pragma once
// The attributes of posix_spawn for a program started as a shell or Python's
// subprocess starts one: with no signal blocked, and with the signals this
// tree's programs ignore for themselves at their default action, whatever
// the starting process blocks or ignores. A blocked mask would otherwise
// outlive the exec (a tool that blocks SIGINT and SIGTERM for its own wait
// would start programs that TERM cannot end), and so would SIGPIPE ignored
// for a service's sockets (its programs would write on into a closed pipe).
//
// A signal the starting process handles is at its default action after the
// exec anyway. One that it was itself started with ignored stays ignored, as
// a shell keeps it: whoever ran it under nohup meant SIGHUP for the whole
// chain.
#include <csignal>
#include <initializer_list>
#include <spawn.h>

namespace orvex {

// The signals this tree's programs ignore on purpose, for themselves only:
// SIGPIPE, so that a write to a socket or pipe whose reader has gone fails
// with EPIPE instead of ending the process. A program they start finds each
// at its default action.
inline constexpr int kSignalsIgnoredOnPurpose[] = {SIGPIPE};

class SpawnAttributes {
public:
    // flags: further POSIX_SPAWN_* flags, whose values the caller sets
    // through get() (the group of POSIX_SPAWN_SETPGROUP). alsoDefault:
    // further signals the program starts with at their default action, also
    // when the starting process was started with them ignored.
    explicit SpawnAttributes(short flags = 0, std::initializer_list<int> alsoDefault = {});
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;

    posix_spawnattr_t *get() noexcept { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace orvex
