/*
 * Opens device nodes read-write through the devio layer; a null path is logged as empty text and
 * yields -1.
 */
#include "DeviceFile.hpp"

#include "devio/DeviceIo.hpp"

#include <fcntl.h>

namespace hal {

int openDeviceFile(const char *kind, const char *path) {
    log_info("Open %s %s", kind, path ? path : "");
    const int fd = path ? devOpen(path, O_RDWR) : -1;
    if (fd < 0)
        log_error(" Can not open %s %s", kind, path ? path : "");
    return fd;
}

void closeDeviceFile(int fd) {
    devClose(fd);
}

} // namespace hal
