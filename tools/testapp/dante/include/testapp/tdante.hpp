#pragma once
// The Dante module link of the test application: the link of
// firmware/modules/dante bound to the test property model, and the entry
// points the application calls (start-up step, request bits, channel
// renames from the NAME writer, raw packets).
//
// Lock order: the image mutex (tprop_settings.mutex) may be held when these
// are called; the link never waits for it.
#include "dante/DanteLink.hpp"

#include <cstdint>

/// Dante channels per direction of the test model.
inline constexpr uint16_t TDANTE_CHANNELS = 64;
/// The pause of the "Dante" thread after each pass, in milliseconds.
inline constexpr uint32_t TDANTE_ROUND_MS = 10;

/// The link's view of the test property model: the NAME properties of the
/// Dante inputs (0x48) and outputs (0x68) of the settings image, the image
/// mutex as its settings lock, the ready flag as the application's running
/// flag. The device name (address 0) is not offered, so the module's
/// friendly name never renames the device.
DanteNames &tdante_names();

/// The start-up step: the link on "/dev/spidev1.76" with the test model's
/// names and a 10 ms round. 0; 4 when the module does not become ready;
/// 1024 when it is missing or the link cannot be started.
int dante_start();

/// Asks the module for the requests of bits (DANTE_REQ_*); they are built and
/// sent at once. 0.
int dante_setPendingRequests(uint32_t bits);

/// A changed NAME of a Dante input (group 0x48) or output (group 0x68):
/// queued for the module as a rename of the channel (the address's low 16
/// bits) when the module is ready. Nothing for another group, a module that
/// is not ready, or a name the link is itself writing from the module.
void dante_queueChannelName(uint32_t address, const char *name);

/// Sends one packet of length bytes in a link frame: 0, 6 when length > 1484
/// (nothing is sent), 4 when a transfer fails.
int dante_sendPacket(const uint8_t *packet, uint16_t length);
