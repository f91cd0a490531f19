#pragma once
// What "Usrmain" reaches beyond the device context, installed by the
// start-up before the thread starts. The record is kept by the caller.
#include <cstdint>

class VORNMCU_AppHooks;
struct tcmd_context_t;

// The converter check of the board: taudio_checkConverters over the I/O
// board's audio handle (tio_audio()); arg is not used.
uint32_t tmon_checkBoardConverters(void *arg);

struct tmon_io_t {
    // Where LOAD updates are sent; none: loads are stored but not sent.
    tcmd_context_t *out = nullptr;
    // The application's side of the MCU interrupt service (running flag,
    // shutdown); none: the interrupt line is not served.
    VORNMCU_AppHooks *mcuHooks = nullptr;
    // The once-a-second converter check; none: no check.
    uint32_t (*checkConverters)(void *arg) = tmon_checkBoardConverters;
    void *checkArg = nullptr;
};

// Installs io (nullptr: the defaults of tmon_io_t).
void tmon_setIo(const tmon_io_t *io);
// The installed record, or the defaults.
const tmon_io_t &tmon_io();
