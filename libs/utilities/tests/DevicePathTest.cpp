/*
 * Sets the ORVEX_ROOT environment variable to a different value for each table row and checks what
 * orvex::devicePath makes of the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "utilities/DevicePath.hpp"

TEST(DevicePathTest, PrefixesAbsolutePathsWithTheRoot) {
    const struct {
        const char *root; // nullptr: unset
        const char *path;
        const char *expected;
    } cases[] = {
        {nullptr, "/var/run/ipc.pid", "/var/run/ipc.pid"},
        {"", "/dev/spidev0.0", "/dev/spidev0.0"},
        {"/", "/dev/spidev0.0", "/dev/spidev0.0"},
        {"/tmp/r", "/mnt/settings/a", "/tmp/r/mnt/settings/a"},
        {"/tmp/r//", "/etc/hosts", "/tmp/r/etc/hosts"},
        {"/tmp/r", "relative/file", "relative/file"},
        {"/tmp/r", "", ""},
        {"/tmp/r", "/tmp/r/var/run/ipc.pid", "/tmp/r/var/run/ipc.pid"}, // resolved twice
        {"/tmp/r", "/tmp/r", "/tmp/r"},
        {"/tmp/r", "/tmp/r2/x", "/tmp/r/tmp/r2/x"},
    };
    // devicePath has to follow the variable at each call, since the root changes between rows of
    // one process.
    for (const auto &c : cases) {
        if (c.root)
            setenv("ORVEX_ROOT", c.root, 1);
        else
            unsetenv("ORVEX_ROOT");
        // A path already under the root stays as it is, but only whole components count: with root
        // /tmp/r, /tmp/r2/x merely shares leading characters and still becomes /tmp/r/tmp/r2/x.
        EXPECT_EQ(orvex::devicePath(c.path), c.expected) << (c.root ? c.root : "(unset)") << " " << c.path;
    }
    // The environment belongs to the whole process, so a root left set would leak into later
    // tests.
    unsetenv("ORVEX_ROOT");
}
