#include "test_mcp_gpio.hpp"

#include <cstdio>

#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

// Walks one set bit through the latch; the kept value is written back in
// every case. Each call answers non-zero on success.
//
// The kept value is the output latch (what the program last wrote). Each
// pattern is read back from the pins (the port registers), not the latch: the
// latch always reads back as written, so only the pins show a pad line that a
// short or a dead driver holds at one level.
bool walkingBit(MCP23XX_Handler_t *expander, int bits) {
    uint16_t kept = 0;
    bool ok = MCP23XX_ReadOutput(expander, &kept) != 0;
    for (int bit = 0; bit < bits; ++bit) {
        const uint16_t pattern = static_cast<uint16_t>(1u << bit);
        uint16_t back = 0;
        ok &= MCP23XX_WriteOutput(expander, pattern) != 0;
        ok &= prod::MCP23XX_ReadPins(expander, &back) != 0 && back == pattern;
    }
    const bool restored = MCP23XX_WriteOutput(expander, kept) != 0;
    return ok && restored;
}

} // namespace

bool TEST_MCP23xx_ports_m6dB(MCP23XX_Handler_t *expander, bool second) {
    return test_status(second ? "-6dB I/O expander 2" : "-6dB I/O expander 1", walkingBit(expander, 8), 0, 1);
}

bool TEST_mcp_gpio_execute(App_Handler_t *app) {
    std::fputs("      *** MCP23xx GPIO ***\n", stdout);
    prod::AUINPGPIO_handler_t &expanders = app->audio.audioPorts.ioExpanders;
    bool ok = TEST_MCP23xx_ports_m6dB(&expanders.attn6dB_hdlr[0].mcp_hdlr, false);
    ok &= TEST_MCP23xx_ports_m6dB(&expanders.attn6dB_hdlr[1].mcp_hdlr, true);
    if (DAIBRD_Get_HW_IO_Type() == eDAIBRD_Board_U)
        ok &=
            test_status("Mic. - phantom I/O expanders", walkingBit(&expanders.mic_phantom_hdlr[0].mcp_hdlr, 16), 0, 1);
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}
