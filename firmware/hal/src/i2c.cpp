/*
 * Wraps an i2c-dev descriptor in an object that is created, opened, given an address and then used
 * for transfers. Both transfers go through the same check of descriptor and address, then build
 * their messages and hand them to one function that does the retries. Closing clears the
 * descriptor and path but keeps the address.
 */
#include "hal/i2c.hpp"

#include "DeviceFile.hpp"
#include "devio/DeviceIo.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kAttempts = 3;
// Fixed length of the write part of i2c_writeRead(), so its tx buffer must hold at least 4 bytes.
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
    // Ends by success or at the third failure. A device that never answers gives two pairs of
    // warnings, then one error, with no pause between attempts.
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
    // A zeroed object would hold descriptor 0, which counts as open here, so -1 has to be set.
    return hal::createObject<i2c>(obj, "i2c", [](i2c *o) { o->fd = -1; });
}

void i2c_destroy(i2c *obj) {
    hal::destroyObject(obj, i2c_close);
}

int i2c_open(i2c *obj, const char *path) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    obj->path = path;
    const int fd = hal::openDeviceFile("i2c", path);
    if (fd < 0)
        return -1;
    obj->fd = fd;
    obj->open = 1;
    log_info("i2c fd %d", fd);
    return 0;
}

int i2c_close(i2c *obj) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (hal::closeObject(obj) != 0)
        return -1;
    // The path belongs to the caller, so it is dropped and not freed.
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
    // The transfers read the address from the object, because each I2C_RDWR message carries its
    // own.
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
    // Flags 0 mean a write, which does not modify tx despite the cast. The message length has 16
    // bits, so len must stay below 65536; 65536 itself would become 0.
    i2c_msg msg{obj->address, 0, static_cast<uint16_t>(len), const_cast<uint8_t *>(tx)};
    return transact(obj, &msg, 1, "write");
}

int i2c_writeRead(i2c *obj, const uint8_t *tx, uint8_t *rx, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "i2c != ((void *)0)"))
        return -1;
    if (!ready(obj))
        return -1;
    // Both messages go out in one call, so a retry repeats the 4-byte write as well as the read.
    // The same 16-bit limit applies to len.
    i2c_msg msgs[2] = {{obj->address, 0, kReadPrologue, const_cast<uint8_t *>(tx)},
                       {obj->address, I2C_M_RD, static_cast<uint16_t>(len), rx}};
    return transact(obj, msgs, 2, "write read");
}
