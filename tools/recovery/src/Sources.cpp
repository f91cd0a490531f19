// The installation sources: the USB stick, mounted read-only, and the data
// partition, mounted writable (used images are removed from it); neither may
// hold programs or device nodes that take effect.
#include "recovery/Installer.hpp"

namespace recovery {

namespace {
constexpr const char *kStickOptions = "ro,nosuid,nodev,noexec";
constexpr const char *kDataOptions = "nosuid,nodev,noexec";
} // namespace

int Installer::mountUsb() {
    m_source = &kUsbSource;
    m_verified.clear();
    m_rootImageSound = false;
    if (m_runner.runQuiet({{"mkdir", "-p", kUsbSource.mountPoint}, {}}) != 0)
        return -1;
    if (m_runner.runQuiet({{"mount", "-o", kStickOptions, "/dev/sda", kUsbSource.mountPoint}, {}}) == 0 ||
        m_runner.runQuiet({{"mount", "-o", kStickOptions, "/dev/sda1", kUsbSource.mountPoint}, {}}) == 0)
        return 0;
    releaseSource();
    return fail("No USB found");
}

int Installer::mountData(bool quiet) {
    m_source = &kDataSource;
    m_verified.clear();
    m_rootImageSound = false;
    if (m_runner.runQuiet({{"mkdir", "-p", kDataSource.mountPoint}, {}}) == 0 &&
        m_runner.runQuiet({{"mount", "-o", kDataOptions, "/dev/mmcblk0p4", kDataSource.mountPoint}, {}}) == 0)
        return 0;
    releaseSource();
    if (!quiet)
        failed("Local Partition not found");
    return -1;
}

void Installer::releaseSource() {
    if (!m_source)
        return;
    // Only an empty folder is removed: a failed unmount leaves it as it is.
    if (m_runner.runQuiet({{"umount", m_source->mountPoint}, {}}) == 0)
        m_runner.runQuiet({{"rm", "-d", m_source->mountPoint}, {}});
    m_source = nullptr;
    m_verified.clear();
    m_rootImageSound = false;
}

} // namespace recovery
