#pragma once
// The two SHARC cores of the test firmware: their records, their start
// through remoteproc (the device's sharc_startCore: the sysfs attributes
// written with open and write, the image that sorts last picked beside the
// program; no shell) and the wait until both report ready in the window.
#include "sharc/SharcCore.hpp"

#include <cstdint>

/// Creates the two core records "sharcDsp0" and "sharcDsp1" (remoteproc 0 and
/// 1) whose images are looked up in programDir. Creating them again replaces
/// the records.
void tsharc_createCores(const char *programDir);
/// The record of core index 0 or 1, or none before tsharc_createCores.
sharc::SharcCore *tsharc_core(unsigned index);

/// Stops a running core, then loads the newest image of its pattern and
/// starts it. 0, or -1 (no record, no image, an attribute refused).
int tsharc_startCore(unsigned index);
/// Reads the core's remoteproc state into its running flag: 0, or -1.
int tsharc_readState(sharc::SharcCore *core);
/// Stops the core when it runs: 0, or -1.
int tsharc_stopCore(sharc::SharcCore *core);

/// Polls (every pollMs) until both cores report ready in the window, at most
/// timeoutMs of the monotonic clock: true when they did. False at once
/// without a window.
bool tsharc_waitCoresReady(uint32_t timeoutMs, uint32_t pollMs);
