#pragma once
// The processor loads of hwtest_f: SHARC core 1, core 2 and the ARM, kept as
// the three LOAD properties 0x012C0000 + k of the settings image and sent
// once a second as one SET_UPD message.
#include "testapp/tapp_context.hpp"

#include <cstdint>

// LOAD addresses: core 1, core 2, ARM.
inline constexpr uint32_t TMON_LOAD_ADDRESS = 0x012C0000u;
inline constexpr unsigned TMON_LOAD_COUNT = 3;

// A core's load figure from the float the core accumulates: x 1000 / 500,
// in tenths of a percent. Garbage (NaN, negative, huge) is bounded: 0 for NaN
// and below 0, UINT32_MAX at most.
uint32_t tmon_coreLoad(float accumulator);

// The ARM load in tenths of a percent since the previous call, from the
// first line of /proc/stat below the root. 0; when the file cannot be read
// the load is 0 and the result 1024.
uint32_t tmon_cpuLoad(uint32_t *out);

// Reads the cores' load floats (and clears them) and the ARM load; a load
// whose tenth differs from the stored LOAD value is set through
// tprop_setLoadAt at level 50 under the image mutex, which announces it; an
// unchanged percentage sends nothing. A refused value (above
// the limit) stays unset and is tried again at the next call.
void tmon_statistics(tapp_context_t *context);

// Sends the three stored LOAD values as one SET_UPD message (flags 0xC000,
// source the own device type and index) through tcmd_queueOut while the
// settings-ready flag is set, to the message context of the installed
// tmon_io_t. 0 when sent, or while not ready (nothing sent); 256 without a
// message context; else tcmd_queueOut's result.
uint32_t tmon_publishLoads();
