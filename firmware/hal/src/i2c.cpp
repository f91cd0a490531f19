#include "hal/i2c.hpp"

#include "devio/DeviceIo.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kReadPrologue = 4;

// The checks both transfers make, in order; false after the message.
bool ready(const i2c *obj) {
    if (obj->fd < 0) {
        log_error(" i2c %s not open", obj->name);
        return false;
    }
    if (obj->address == 0) {
        log_error(" i2c %s address = 0", obj->name);
        return false;
    }
    if (obj->address >= 0x80) {
        log_error(" i2c %s address out of range", obj->name);
        return false;
    }
    return true;
}

// Runs one I2C_RDWR transaction with the retries of this driver.
int transact(i2c *obj, i2c_msg *msgs, uint32_t count, const char *what) {
    i2c_rdwr_ioctl_data data{msgs, count};
    for (int attempt = 1;; ++attempt) {
        if (hal::devIoctl(obj->fd, I2C_RDWR, &data) >= 0)
            return 0;
        const char *text = std::strerror(errno);
        if (attempt == kAttempts) {
            log_error("i2c %s %s failed %s", obj->name, what, text);
            return -1;
        }
        log_warning("i2c %s %s error %s", obj->name, what, text);
        log_warning("Try again");
    }
}

} // namespace

i2c *i2c_create(i2c *obj) {
    if (!obj) {
        obj = static_cast<i2c *>(std::calloc(1, sizeof(i2c)));
        if (!obj) {
            log_error(" allocating i2c");
            return nullptr;
        }
        obj->owned = 1;
    } else {
        *obj = i2c{};
    }
    obj->fd = -1;
    return obj;
}

void i2c_destroy(i2c *obj) {
    if (!obj)
        return;
    if (obj->fd >= 0)
        i2c_close(obj);
    if (obj->owned)
        std::free(obj);
}

int i2c_open(i2c *obj, const char *path) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    obj->path = path;
    log_info("Open i2c %s", path ? path : "");
    int fd = path ? hal::devOpen(path, O_RDWR) : -1;
    if (fd < 0) {
        log_error(" Can not open i2c %s", path ? path : "");
        return -1;
    }
    obj->fd = fd;
    obj->open = 1;
    log_info("i2c fd %d", fd);
    return 0;
}

int i2c_close(i2c *obj) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" device %s not open", obj->name);
        return -1;
    }
    hal::devClose(obj->fd);
    obj->fd = -1;
    obj->open = 0;
    obj->path = nullptr;
    return 0;
}

int i2c_setAddress(i2c *obj, uint8_t address) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" i2c %s not open", obj->name);
        return -1;
    }
    if (address == 0) {
        log_error(" i2c %s address = 0", obj->name);
        return -1;
    }
    if (address >= 0x80) {
        log_error(" i2c %s address out of range", obj->name);
        return -1;
    }
    obj->address = address;
    if (hal::devIoctl(obj->fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
        log_error(" i2c %s set address error %s", obj->name, std::strerror(errno));
        return -1;
    }
    return 0;
}

int i2c_write(i2c *obj, const uint8_t *tx, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (!ready(obj))
        return -1;
    i2c_msg msg{obj->address, 0, static_cast<uint16_t>(len), const_cast<uint8_t *>(tx)};
    return transact(obj, &msg, 1, "write");
}

int i2c_writeRead(i2c *obj, const uint8_t *tx, uint8_t *rx, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (!ready(obj))
        return -1;
    i2c_msg msgs[2] = {{obj->address, 0, kReadPrologue, const_cast<uint8_t *>(tx)},
                       {obj->address, I2C_M_RD, static_cast<uint16_t>(len), rx}};
    return transact(obj, msgs, 2, "write read");
}
