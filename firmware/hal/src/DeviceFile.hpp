#pragma once
// What the SPI and I2C device objects share: their creation and release, and
// the opening and closing of their device file. Each driver keeps its own
// pointer checks (their texts name the driver) and its own settings.
#include "log/Log.hpp"

#include <cstdlib>

namespace hal {

/// With nullptr allocates a zeroed object (owned flag set), otherwise zeroes
/// obj; then the driver's defaults. nullptr after " allocating <kind>" when
/// memory is short.
template <typename T> T *createObject(T *obj, const char *kind, void (*setDefaults)(T *obj)) {
    if (!obj) {
        obj = static_cast<T *>(std::calloc(1, sizeof(T)));
        if (!obj) {
            log_error(" allocating %s", kind);
            return nullptr;
        }
        obj->owned = 1;
    } else {
        *obj = T{};
    }
    setDefaults(obj);
    return obj;
}

/// Closes an open object and frees one createObject allocated.
template <typename T> void destroyObject(T *obj, int (*close)(T *obj)) {
    if (!obj)
        return;
    if (obj->fd >= 0)
        close(obj);
    if (obj->owned)
        std::free(obj);
}

/// Logs "Open <kind> <path>" and opens the device read-write: the
/// descriptor, or -1 after " Can not open <kind> <path>".
int openDeviceFile(const char *kind, const char *path);

/// Closes a device descriptor.
void closeDeviceFile(int fd);

/// Closes the object's descriptor and marks it closed: 0, or -1 after
/// " device <name> not open" when it was not open.
template <typename T> int closeObject(T *obj) {
    if (obj->fd < 0) {
        log_error(" device %s not open", obj->name);
        return -1;
    }
    closeDeviceFile(obj->fd);
    obj->fd = -1;
    obj->open = 0;
    return 0;
}

} // namespace hal
