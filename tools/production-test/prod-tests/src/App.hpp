#pragma once
// The process record of Vorn_prod_tests: what the start-up learned and what
// the board tests share (the audio handle with the I/O-board link, the
// converters and the monitor MCU).
#include <cstdint>

#include "prodlayers/adau.hpp"
#include "prodlayers/audio.hpp"

enum bool_e : uint8_t { eFalse = 0, eTrue = 1 };

struct App_Handler_t {
    const char *AppName = nullptr;
    uint32_t nApplicationStatus = 0;
    bool_e unlock_set_serialNbr = eFalse;
    uint32_t IsBrookLyn_Present = 0;
    int eAppStatus = 0;
    prod::AUMAIN_Handler_t audio{};
    struct_adaudsp_t adaudsp{};
};

// The program's one record (cleared at start).
App_Handler_t &App_Hdlr();
