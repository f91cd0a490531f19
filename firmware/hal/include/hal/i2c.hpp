#pragma once
// I2C device object over i2c-dev (/dev/i2c-<bus>).
//
// The transfers retry a failed ioctl: three attempts in all, each failure a
// pair of warnings, the last an error. No lock: an object is used under the
// lock of its bus.
#include <cstdint>

struct i2c {
    uint8_t owned;    // 1 when i2c_create allocated the object
    const char *path; // device path, kept by the caller
    int fd;           // -1 = closed
    char name[33];    // at most 32 characters, printed in messages
    uint8_t open;     // 1 after a successful i2c_open
    uint8_t address;  // 7-bit slave address; 0 = not set
    uint32_t speed;   // Hz; recorded only, i2c-dev has no speed setting
};

// With nullptr allocates a zeroed object (owned flag set), otherwise zeroes
// obj; then descriptor -1. nullptr when memory is short.
i2c *i2c_create(i2c *obj);
void i2c_destroy(i2c *obj);

// Opens the device read-write: 0, or -1 (" Can not open i2c %s").
int i2c_open(i2c *obj, const char *path);

// Closes the descriptor (the open flag and the path are cleared): 0, or -1
// (" device %s not open") when it was not open.
int i2c_close(i2c *obj);

// Stores and selects the slave address (I2C_SLAVE): 0 or -1. Address 0 and
// addresses from 0x80 on are refused.
int i2c_setAddress(i2c *obj, uint8_t address);

// One write message of len bytes from tx to the stored address: 0 or -1.
int i2c_write(i2c *obj, const uint8_t *tx, uint32_t len);

// One combined transaction: 4 bytes from tx, then a read of len bytes into
// rx with a repeated start: 0 or -1.
int i2c_writeRead(i2c *obj, const uint8_t *tx, uint8_t *rx, uint32_t len);
