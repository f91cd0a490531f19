#pragma once
// The board MCU's interrupts as the test application serves them: the
// device's interrupt processing (events, start-up reason, power button,
// device status, voltages) with the test application's hooks. The power
// button acts only while the context's running flag is 1; the MCU's
// shutdown state (device status 6) sets the shutdown request, which the
// main loop carries out (the exit once, then "shutdown -h +0").
#include "mcu/McuAppHooks.hpp"
#include "mcu/vorn_mcu.hpp"

/// The hooks the test application gives the MCU's interrupt processing.
VORNMCU_AppHooks &tapp_mcuHooks();

/// Serves one pending interrupt of the board MCU (its line, chip 1 line 4,
/// reads low) through the device's routine with the hooks above.
void VORNMONMCU_Progress(VORNMCU_Handler_t *mcu);

/// Whether the MCU asked for the shutdown.
bool tapp_shutdownRequested();
/// Forgets the request (tests).
void tapp_clearShutdownRequest();
