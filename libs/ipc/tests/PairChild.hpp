#pragma once
// Another process on a pair's lock file, for tests of the clients: it takes
// the lock, or puts a new file at the path, and stays until it is killed.
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ipc/PairLock.hpp"

namespace ipctest {

enum class pair_child_e {
    take,          // takes the lock of the file at the path
    make,          // makes the file anew as the hub does, takes nothing
    makeAndTake,   // both
    replace,       // puts a new file at the path in one step, takes nothing
    replaceLocked, // the same, locked before it is there
};

// The child's pid, or -1 when it could not do what (it has ended then).
// The child allocates nothing (the paths are made before the fork): a child
// forked beside an allocating thread of a sanitized test can find the
// allocator locked for good. It takes the lock as a client does (whole file,
// no waiting) and makes a file as the hub does (mode 0600).
inline pid_t childOnPair(uint32_t h, pair_child_e what) {
    const std::string path = ipc::pairLockPath(h);
    const std::string made = path + ".new";
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        bool done = false;
        if (what == pair_child_e::replace || what == pair_child_e::replaceLocked) {
            const int file = open(made.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            done = file >= 0 && (what == pair_child_e::replace || fcntl(file, F_SETLK, &whole) == 0) &&
                   rename(made.c_str(), path.c_str()) == 0;
        } else {
            const bool make = what == pair_child_e::make || what == pair_child_e::makeAndTake;
            const bool take = what == pair_child_e::take || what == pair_child_e::makeAndTake;
            const int file = open(path.c_str(), O_RDWR | O_CLOEXEC | (make ? O_CREAT : 0), 0600);
            done = file >= 0 && (!take || fcntl(file, F_SETLK, &whole) == 0);
        }
        const char said = done ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        if (!done)
            _exit(1);
        for (;;)
            pause();
    }
    char said = 'n';
    const bool told = read(ready[0], &said, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (told && said == 'y')
        return pid;
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace ipctest
