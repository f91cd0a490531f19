#pragma once
// The board's GPIO lines as the start-up requests and presets them, in order.
//
// The table is data; bsp_initBoardLines walks it. Every entry is carried out
// even when an earlier one failed: the start-up goes on with what it got.
#include <cstddef>
#include <cstdint>
#include <span>

enum bsp_lineOp_e : uint8_t {
    eLine_out,          // request (chip, line) as an output
    eLine_in,           // request (chip, line) as an input
    eLine_outActiveLow, // request (chip, line) as an output with inverted level
    eLine_event,        // request (chip, line) as an edge-event input (value: 1 rising, 2 falling, 3 both)
    eLine_set,          // drive (chip, line) to value
};

struct bsp_boardLine_t {
    uint8_t step; // the start-up step the entry belongs to (1-6)
    bsp_lineOp_e op;
    uint8_t chip;
    uint8_t line;
    uint8_t value; // eLine_set: level; eLine_event: edges
};

// Carries out every entry of a line table in order, also after a failed one:
// true when all of them succeeded. Event entries may name any chip.
bool bsp_runBoardLines(std::span<const bsp_boardLine_t> lines);
// The table, in request order.
std::span<const bsp_boardLine_t> bsp_boardLines();

// Maps the GPIO register window once per process (forgetting every line
// handle the first time), then requests and presets every line of the table
// in order. When anything fails "Cannot initialize the GPIO ports" is printed
// on standard output and 128 is returned (the start-up records it as its
// error flag); else 0.
uint32_t bsp_initBoardLines();
