#pragma once
// Detached signatures of update descriptions: raw Ed25519 over the exact
// bytes of the description, checked with the device's update key (PEM).
#include <string>
#include <string_view>

namespace monitor {

// Whether signature (64 raw bytes) is a valid Ed25519 signature of data by
// the public key in the PEM file keyPath. False, after one error line, when
// the key cannot be read or is not an Ed25519 key.
bool signature_verify(const std::string &keyPath, std::string_view data, std::string_view signature);

} // namespace monitor
