#pragma once
// The device's load figures and their LOAD (1003) announcements.
#include <cstdint>

// Load figures in tenths of a percent.
struct app_load_t {
    uint32_t core1; // SHARC core 1
    uint32_t core2; // SHARC core 2
    uint32_t arm;   // ARM CPU
};

// While the application runs: three LOAD SETs at addresses 0, 1 and 2 (core
// 1, core 2, ARM, each figure / 10) with access level 50, each under the
// settings mutex in its own send context, announced to all. Returns the or
// of the setters' results (128 where the level does not suffice); 0 and
// nothing sent before the application runs.
uint32_t prop_notifyLoad(const app_load_t *load);
