#pragma once
// The thin device-I/O layer every driver uses in place of libc.
//
// Paths are absolute device paths ("/dev/i2c-1", "/dev/mem", ...); the layer
// places them below ORVEX_ROOT with orvex::devicePath. On the device the calls
// are plain libc. On a PC, a path that is a Unix socket made by vorn-sim is
// opened as a connection to the simulator and every ioctl, read and write on
// it is forwarded with the kernel's own request numbers and structures, so the
// drivers' ioctl use is exercised unchanged. Descriptors returned by forwarded
// ioctls (GPIO line handles and edge-event lines) are real descriptors: an
// event line can be polled and read like the kernel's.
//
// Memory-mapped devices (/dev/mem) are plain files under the root; devMmap is
// mmap, so the simulator maps the same file at the same offset (the physical
// address) and both sides see one memory.
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace devio {

// open(2) of a device path. Returns a descriptor or -1 with errno set.
int devOpen(const char *path, int flags);

// close(2); also forgets what the layer kept for a forwarded descriptor.
int devClose(int fd);

// ioctl(2). On a simulator connection the request must be one the layer knows
// how to marshal (GPIO, spidev and i2c-dev requests); others fail with ENOTTY.
int devIoctl(int fd, unsigned long request, void *arg);
int devIoctl(int fd, unsigned long request, unsigned long value);

ssize_t devRead(int fd, void *buf, size_t len);
ssize_t devWrite(int fd, const void *buf, size_t len);
int devPoll(struct pollfd *fds, nfds_t count, int timeoutMs);

// mmap(2) of an opened memory device; offset is the physical address.
// nullptr (not MAP_FAILED) on failure, errno set.
void *devMmap(size_t length, int prot, int flags, int fd, off_t offset);
int devMunmap(void *addr, size_t length);

// Maps `length` bytes of physical memory at `physAddr` through /dev/mem
// (opened read-write with O_SYNC, mapped shared). Returns nullptr on failure
// (errno set). The descriptor is closed again; the mapping stays valid.
void *mapPhysical(uint64_t physAddr, size_t length);

// True when fd is a connection to the simulator (for diagnostics and tests).
bool devIsForwarded(int fd);

} // namespace devio

// The device application's drivers (and the services that drive a board line
// themselves) call the layer by its older names in namespace hal.
namespace hal {
using devio::devClose;
using devio::devIoctl;
using devio::devIsForwarded;
using devio::devMmap;
using devio::devMunmap;
using devio::devOpen;
using devio::devPoll;
using devio::devRead;
using devio::devWrite;
using devio::mapPhysical;
} // namespace hal
