/*
 * Talks to an SPI device node through the Linux spidev interface. The device must be opened before
 * a speed is set or data is moved, and a call made earlier logs an error and returns -1. Writes
 * and two-way transfers share one routine that sends a single message with the stored speed.
 */
#include "recovery/Spi.hpp"

#include "recovery/Console.hpp"

#include <fcntl.h>
#include <linux/spi/spidev.h>

namespace recovery {

int SpiDevice::open(const std::string &path) {
    rec_print("Open spi %s\n", path.c_str());
    m_fd.reset(devio::devOpen(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!m_fd.valid()) {
        rec_print("Error: Can not open spi %s\n", path.c_str());
        return -1;
    }
    rec_print("spi fd %d\n", m_fd.get());
    return 0;
}

int SpiDevice::setSpeed(uint32_t hz) {
    if (!m_fd.valid()) {
        rec_print("ERROR: Spi %s not open\n", m_name.c_str());
        return -1;
    }
    // Only stored here; the kernel gets it with each message.
    m_speed = hz;
    return 0;
}

int SpiDevice::message(const uint8_t *tx, uint8_t *rx, size_t length, const char *what) {
    if (!m_fd.valid()) {
        rec_print("ERROR: Spi %s not open\n", m_name.c_str());
        return -1;
    }
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    transfer.len = static_cast<uint32_t>(length);
    transfer.speed_hz = m_speed;
    transfer.bits_per_word = 8;
    transfer.delay_usecs = 0;
    // On the last transfer of a message this asks the controller to keep the chip selected
    // afterwards.
    transfer.cs_change = 1;
    if (devio::devIoctl(m_fd.get(), SPI_IOC_MESSAGE(1), &transfer) < 0) {
        rec_print("ERROR: Spi %s %s error\n", m_name.c_str(), what);
        return -1;
    }
    return 0;
}

int SpiDevice::write(const uint8_t *data, size_t length) {
    // With no receive buffer, the bytes clocked in are discarded.
    return message(data, nullptr, length, "write");
}

int SpiDevice::transfer(uint8_t *buffer, size_t length) {
    // Both directions use the same buffer, so the bytes sent are overwritten by those received.
    return message(buffer, buffer, length, "read");
}

} // namespace recovery
