#pragma once
// The I/O board's GPIO channel defaults per board type, as data: which
// channels are digital outputs (with their 5-byte output configuration,
// command 35) and which are analog inputs (15-byte configuration, command 37).
// Channel numbers are 1-24 (the wire carries number - 1).
#include <cstdint>

constexpr uint8_t AUMAIN_GPIO_DEFAULTS = 12;

struct AUMAIN_GPIO_out_cfg_t {
    uint8_t channel;
    uint8_t config[5];
};
struct AUMAIN_GPIO_in_cfg_t {
    uint8_t channel;
    uint8_t config[15];
};

// Model F: channels 1-12 outputs, 13-24 analog inputs; model U the other way round.
extern const AUMAIN_GPIO_out_cfg_t AUMAIN_GPIO_out_cfg_default_F[AUMAIN_GPIO_DEFAULTS];
extern const AUMAIN_GPIO_out_cfg_t AUMAIN_GPIO_out_cfg_default_U[AUMAIN_GPIO_DEFAULTS];
extern const AUMAIN_GPIO_in_cfg_t AUMAIN_GPIO_in_cfg_default_F[AUMAIN_GPIO_DEFAULTS];
extern const AUMAIN_GPIO_in_cfg_t AUMAIN_GPIO_in_cfg_default_U[AUMAIN_GPIO_DEFAULTS];
