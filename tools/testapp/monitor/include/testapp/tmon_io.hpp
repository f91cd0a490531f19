#pragma once
// What "Usrmain" reaches beyond the device context, installed by the
// start-up before the thread starts. The record is kept by the caller.
#include <cstdint>

class VORNMCU_AppHooks;
struct tcmd_context_t;

struct tmon_io_t {
    // Where LOAD updates are sent; none: loads are stored but not sent.
    tcmd_context_t *out = nullptr;
    // The application's side of the MCU interrupt service (running flag,
    // shutdown); none: the interrupt line is not served.
    VORNMCU_AppHooks *mcuHooks = nullptr;
    // The once-a-second converter check (taudio_checkConverters over the
    // audio handle); none: no check.
    uint32_t (*checkConverters)(void *arg) = nullptr;
    void *checkArg = nullptr;
};

// Installs io (nullptr: none).
void tmon_setIo(const tmon_io_t *io);
// The installed record, or none.
const tmon_io_t *tmon_io();
