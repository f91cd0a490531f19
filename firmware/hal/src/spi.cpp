/*
 * Drives one spidev device through an spi object that holds the descriptor, the bus settings and a
 * name for log messages. Creating an object fills in defaults with fd at -1. Opening it writes
 * mode, word size and maximum speed to the device, and stores the descriptor only once all three
 * are accepted. The transfer functions refuse a negative fd, build their messages from the
 * object's current settings and hand them to the kernel in one ioctl. Failures are logged and come
 * back as -1, or as false from spi_setMode.
 */
#include "hal/spi.hpp"

#include "DeviceFile.hpp"
#include "devio/DeviceIo.hpp"
#include "hal/Check.hpp"
#include "log/Log.hpp"

#include <linux/spi/spidev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Written to the device at open, while the speed below travels with each transfer and is what
// spi_setSpeed changes.
constexpr uint32_t kMaxSpeed = 30000000;
constexpr uint32_t kDefaultTransferSpeed = 1000000;

void setDefaults(spi *obj) {
    obj->fd = -1;
    obj->maxSpeed = kMaxSpeed;
    obj->transferSpeed = kDefaultTransferSpeed;
    obj->mode = 0;
    obj->bitsPerWord = 8;
    obj->delay = 0;
}

// Fills one segment of a spidev message. Fields not set here, cs_change among them, stay 0 through
// the value initialisation. A null rx means the received bytes are dropped. The buffers are only
// pointed to, so they must stay valid until the ioctl returns.
spi_ioc_transfer transferOf(const spi *obj, const void *tx, void *rx, uint32_t len) {
    spi_ioc_transfer t{};
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = len;
    t.speed_hz = obj->transferSpeed;
    t.delay_usecs = obj->delay;
    t.bits_per_word = obj->bitsPerWord;
    return t;
}

} // namespace

spi *spi_create(spi *obj) {
    return hal::createObject(obj, "spi", setDefaults);
}

void spi_destroy(spi *obj) {
    hal::destroyObject(obj, spi_close);
}

int spi_open(spi *obj, const char *path) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return -1;
    obj->path = path;
    const int fd = hal::openDeviceFile("spi", path);
    if (fd < 0)
        return -1;
    // Mode and delay go back to 0 here, so a mode chosen before opening is lost and spi_setMode
    // has to follow the open. transferSpeed is not touched and keeps an earlier spi_setSpeed.
    obj->mode = 0;
    obj->delay = 0;
    obj->maxSpeed = kMaxSpeed;
    obj->bitsPerWord = 8;
    // A device that does not take its settings would run every transfer with
    // whatever it had before: report it instead of going on.
    const char *failed = nullptr;
    if (hal::devIoctl(fd, SPI_IOC_WR_MODE, &obj->mode) < 0)
        failed = "mode";
    else if (hal::devIoctl(fd, SPI_IOC_WR_BITS_PER_WORD, &obj->bitsPerWord) < 0)
        failed = "bits per word";
    else if (hal::devIoctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &obj->maxSpeed) < 0)
        failed = "max speed";
    if (failed) {
        // Logged before the descriptor is closed, because closing could overwrite the errno of the
        // failed ioctl.
        log_error(" Spi %s set %s error errno %s", path, failed, std::strerror(errno));
        hal::devClose(fd);
        return -1;
    }
    // Stored last: a failed set-up leaves the object's fd as it was, and the transfer functions
    // judge by fd whether the device is open.
    obj->fd = fd;
    obj->open = 1;
    log_info("spi fd %d", fd);
    return 0;
}

int spi_close(spi *obj) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return -1;
    return hal::closeObject(obj);
}

bool spi_setMode(spi *obj, uint8_t mode) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return false;
    // Stored before the fd check, so a closed object remembers the mode although the call returns
    // false.
    obj->mode = mode;
    if (obj->fd < 0) {
        log_error(" Spi %s not open", obj->name);
        return false;
    }
    return hal::devIoctl(obj->fd, SPI_IOC_WR_MODE, &obj->mode) >= 0;
}

int spi_assertNullSpi() {
    HAL_CHECK(false, "spi != ((void *)0)");
    return -1;
}

// Makes no ioctl and works on a closed object: transferOf puts the new speed into the next
// transfer.
int spi_setSpeed(spi *obj, uint32_t hz) {
    if (!obj)
        return spi_assertNullSpi();
    obj->transferSpeed = hz;
    return 0;
}

int spi_write(spi *obj, const uint8_t *data, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" Spi %s not open", obj->name);
        return -1;
    }
    spi_ioc_transfer t = transferOf(obj, data, nullptr, len);
    t.cs_change = 1;
    if (hal::devIoctl(obj->fd, SPI_IOC_MESSAGE(1), &t) < 0) {
        log_error(" Spi %s fd %d write error errno %s", obj->name, obj->fd, std::strerror(errno));
        return -1;
    }
    return 0;
}

int spi_ReadWrite(spi *obj, const uint8_t *tx, uint8_t *rx, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" Spi %s not open", obj->name);
        return -1;
    }
    spi_ioc_transfer t = transferOf(obj, tx, rx, len);
    t.cs_change = 1;
    if (hal::devIoctl(obj->fd, SPI_IOC_MESSAGE(1), &t) < 0) {
        log_error(" Spi %s fd %d ReadWrite error errno %s", obj->name, obj->fd, std::strerror(errno));
        return -1;
    }
    return 0;
}

// Sends three register bytes and then the data as two segments of one message. reg must therefore
// point to at least three readable bytes.
int spi_regWrite(spi *obj, const uint8_t *reg, const uint8_t *data, uint32_t len) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" Spi %s not open", obj->name);
        return -1;
    }
    spi_ioc_transfer t[2] = {transferOf(obj, reg, nullptr, 3), transferOf(obj, data, nullptr, len)};
    // Only the last segment sets cs_change. It stays 0 on the first, so the chip remains selected
    // between the register bytes and the data.
    t[1].cs_change = 1;
    if (hal::devIoctl(obj->fd, SPI_IOC_MESSAGE(2), t) < 0) {
        log_error(" Spi %s fd %d reg 0x%08x regWrite error errno %s", obj->name, obj->fd, reg ? reg[0] : 0u,
                  std::strerror(errno));
        return -1;
    }
    return 0;
}

int spi_transceive(spi *obj, const spi_transceiver_t *x) {
    if (!HAL_CHECK(obj != nullptr, "spi != ((void *)0)") || !HAL_CHECK(x != nullptr, "pTransceiver != ((void *)0)"))
        return -1;
    if (obj->fd < 0) {
        log_error(" Spi %s not open", obj->name);
        return -1;
    }
    // SPI clocks both directions together, so one length has to cover both. With txLen 1 and rxLen
    // 4, four bytes go out: the data byte and three zeros.
    uint32_t len = std::max(x->txLen, x->rxLen);
    // The second transfer always sends len bytes: the data, padded with zeros.
    std::vector<uint8_t> tx(len, 0);
    if (x->pTxData && x->txLen)
        std::memcpy(tx.data(), x->pTxData, x->txLen);
    // The kernel writes len bytes here, which can be more than the caller's rxLen, so the answer
    // lands in a buffer of its own first.
    std::vector<uint8_t> rx(len, 0);
    spi_ioc_transfer t[2] = {transferOf(obj, x->pPrologue, nullptr, x->prologueLen),
                             transferOf(obj, tx.data(), rx.data(), len)};
    t[1].cs_change = 1;
    if (hal::devIoctl(obj->fd, SPI_IOC_MESSAGE(2), t) < 0) {
        log_error(" Spi %s fd %d transmit error errno %s", obj->name, obj->fd, std::strerror(errno));
        return -1;
    }
    // Reached only after a successful transfer, so a failure leaves the caller's buffer unchanged.
    // Bytes beyond rxLen are dropped.
    if (x->pRxData && x->rxLen)
        std::memcpy(x->pRxData, rx.data(), x->rxLen);
    return 0;
}
