// The I/O-board link of the production build against the simulated board:
// frames, the board-type rules (refused calls send nothing), outputs written
// only on success, the interrupt processing order and the menu strings.
#include "TestBoard.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Compares the result of each I/O-board command with the frames the simulated board logged for it.
// Every test gets a freshly initialised handle and an empty log, but the board behind it is shared
// by the suite, so interrupts and events left pending have to be drained first where they matter.
// The board type stored in the handle decides which calls are allowed, and tests overwrite it to
// try both models without a restart. Interrupt handling is driven by calling DAIBRD_Progress
// directly.
class IoBoardLinkTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startSuite()); }
    void SetUp() override {
        h = DAIBRD_Handler_t{};
        ASSERT_EQ(DAIBRD_Init(&h, 0), 0);
        sim->control("io fault none");
        // Cleared last, so the frames sent by DAIBRD_Init do not count towards the test.
        sim->control("io log clear");
    }
    // Returns the frames logged since the last call. Tests also call it and ignore the result, to
    // discard earlier traffic.
    std::string trace() { return prodtest::takeTrace(*sim, "io log"); }
    DAIBRD_Handler_t h{};
};

TEST_F(IoBoardLinkTest, BoardTypeRulesAndChannelRanges) {
    const uint8_t config5[5] = {0x20, 0, 0, 0, 0};
    const uint8_t config15[15] = {2};
    // A nonzero start value, so that the clearing by the refused read can be seen at the end.
    uint8_t relay = 0xAA;
    // Words go out low byte first: 0x00FFF000 is sent as 00f0ff00. Type 1 (F) accepts direction
    // bit 0, while type 2 (U) refuses it, and its outputs start at channel 12, so 0x0800 (bit 11)
    // is refused and 0x1000 (bit 12) is sent. Starting at channel 20 with a count of 5 would reach
    // channel 24, past the last one, 23.
    const struct {
        const char *name;
        uint8_t type;
        std::function<int(DAIBRD_Handler_t *)> call;
        int result;
        const char *frames; // "" = nothing on the bus
    } cases[] = {
        {"count 0", 1, [&](auto *p) { return DAIBRD_TransmitChannel(p, 37, 3, 0, config15, 15); }, 1, ""},
        {"20 + 5 channels", 1, [&](auto *p) { return DAIBRD_TransmitChannel(p, 37, 20, 5, config15, 15); }, 1, ""},
        {"channel 23", 1, [&](auto *p) { return DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(p, 23, config15); }, 0,
         "cmd 37 23 w 020000000000000000000000000000"},
        {"analog config past 23", 1, [&](auto *p) { return DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(p, 24, config15); },
         1, ""},
        {"direction U high bits", 2, [](auto *p) { return DAICMD_GPIO_SetPortDirection(p, 0x00FFF000); }, 0,
         "cmd 31 6 w 00f0ff00"},
        {"direction U bit 0", 2, [](auto *p) { return DAICMD_GPIO_SetPortDirection(p, 0x00000001); }, 1, ""},
        {"direction F bit 0", 1, [](auto *p) { return DAICMD_GPIO_SetPortDirection(p, 0x00000001); }, 0,
         "cmd 31 6 w 01000000"},
        {"enable 0x1000000", 1, [](auto *p) { return DAICMD_GPIO_EnableGPIO_Pins(p, 0x01000000); }, 1, ""},
        {"enable 0xFFFFFF", 1, [](auto *p) { return DAICMD_GPIO_EnableGPIO_Pins(p, 0x00FFFFFF); }, 0,
         "cmd 33 6 w ffffff00"},
        {"flex relay set on U", 2, [](auto *p) { return DAICMD_SetFlexRelay(p, 0x0F); }, 1, ""},
        {"flex relay get on U", 2, [&](auto *p) { return DAICMD_GetFlexRelay(p, &relay); }, 1, ""},
        {"output config U channel 11", 2,
         [&](auto *p) { return DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(p, 11, config5); }, 1, ""},
        {"output config U channel 12", 2,
         [&](auto *p) { return DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(p, 12, config5); }, 0,
         "cmd 35 12 w 2000000000"},
        {"output word on type 0", 0, [](auto *p) { return DAICMD_SetGPIO_Digital_Output(p, 0x1000); }, 1, ""},
        {"output word U low bit", 2, [](auto *p) { return DAICMD_SetGPIO_Digital_Output(p, 0x0800); }, 1, ""},
        {"output word U", 2, [](auto *p) { return DAICMD_SetGPIO_Digital_Output(p, 0x1000); }, 0,
         "cmd 51 6 w 00100000"},
        {"voltages 14 channels", 1,
         [](auto *p) {
             uint8_t v[64];
             return DAICMD_GetVoltage_Input(p, 0, 14, v);
         },
         1, ""},
        {"null output", 1, [](auto *p) { return DAICMD_GetGPIO_Digital_Input(p, nullptr); }, 1, ""},
        {"clear comm errors", 1, [](auto *p) { return DAICMD_ClearCommErrors(p); }, 0, "cmd 23 2 w "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call, since the same arguments can be valid for one type and refused for
        // the other.
        h.hwBrdVersion.boardType = c.type;
        EXPECT_EQ(c.call(&h), c.result);
        EXPECT_EQ(trace(), c.frames);
    }
    EXPECT_EQ(relay, 0); // refused on type 2, and cleared
}

TEST_F(IoBoardLinkTest, ReadsWriteTheirOutputsOnlyOnSuccess) {
    DAIBRD_prod_version_t fw{};
    ASSERT_EQ(sim->control("io set fw 1 2 26 0"), "ok");
    ASSERT_EQ(DAICMD_Get_FirmwareVersion(&h, &fw), 0);
    EXPECT_EQ(trace(), "cmd 6 9 r 01021a00");
    EXPECT_EQ(DAICMD_CheckEndian(&h), 0);

    ASSERT_EQ(sim->control("io fault fail 1"), "ok");
    // 77 is a marker: it must still be there after the failed read, as must 0x1234 in the status
    // below.
    uint8_t reason = 77;
    EXPECT_EQ(DAICMD_GetStartUpReason(&h, &reason), 1);
    EXPECT_EQ(reason, 77);
    DAIBRD_INT_status_u status{0x1234};
    ASSERT_EQ(sim->control("io fault fail 1"), "ok");
    EXPECT_EQ(DAICMD_GetInterruptStatus(&h, &status), 1);
    EXPECT_EQ(status.value, 0x1234);
    // Here the transfer itself goes through but the answer is scrambled, so the check has to fail
    // on the content.
    ASSERT_EQ(sim->control("io fault garbage 1"), "ok");
    EXPECT_EQ(DAICMD_CheckEndian(&h), 1);

    h.fwBrdVersion = fw;
    char text[16];
    DAIBRD_Get_FW_IO_VersionString(&h, text);
    // Version parts are printed as two hex digits, so 26 appears as 1A.
    EXPECT_STREQ(text, "V01.02.1A");
}

TEST_F(IoBoardLinkTest, MenuStrings) {
    const struct {
        uint8_t hw, type;
        const char *hwText, *typeText;
    } cases[] = {{0, 0, "Not defined", "Unknown"},
                 {1, 1, "V01.00.00", "F"},
                 {2, 2, "V00.01.00", "U"},
                 {7, 3, "Incorr. Version", "Unknown"}};
    for (const auto &c : cases) {
        // The board type comes first in this structure, the reverse of the table's column order.
        h.hwBrdVersion = {c.type, c.hw};
        char text[16];
        DAIBRD_Get_HW_IO_VersionString(&h, text);
        EXPECT_STREQ(text, c.hwText);
        DAIBRD_Get_HW_IO_TypeString(&h, text);
        EXPECT_STREQ(text, c.typeText);
    }
    h.fwBrdVersion = {1, 2, 3, 0};
    // Exactly enough for the nine characters and the terminating null.
    char fw[10];
    DAIBRD_Get_FW_IO_VersionString(&h, fw);
    EXPECT_STREQ(fw, "V01.02.03");
    DAIBRD_Get_HW_IO_TypeString(&h, nullptr); // nothing for a null buffer
}

TEST_F(IoBoardLinkTest, ProgressRunsStartUpBeforeEventsAndClearsTheEventBit) {
    // Drain what power-on left, then raise start-up and one event.
    sim->control("io set mask 65535");
    // A low line (0) means an interrupt is pending. The loop ends when the line goes high, a call
    // returns a negative result or no status bits remain.
    while (BSPGPIO_get_io_interrupt_state() == 0 && DAIBRD_Progress(&h) >= 0 && sim->value("io get status") != "0")
        ;
    ASSERT_EQ(sim->control("io set startup 1"), "ok");
    ASSERT_EQ(sim->control("io event 1 2 3 4 5 6 7 8"), "ok");
    ASSERT_EQ(sim->control("io set irq 1"), "ok");
    trace();
    ASSERT_EQ(BSPGPIO_get_io_interrupt_state(), 0);
    EXPECT_EQ(DAIBRD_Progress(&h), 0);
    // The order matters: interrupt status, start-up reason, number of events (1, low byte first),
    // then the event's eight bytes.
    EXPECT_EQ(trace(), "cmd 52 7 r 0102; cmd 12 6 r 01; cmd 24 9 r 01000000; cmd 26 13 r 0102030405060708");
    // The status bytes 01 02 stand for 0x0201. The event bit 0x0200 is cleared once the events are
    // read, and 0x0001 stays.
    EXPECT_EQ(h.intStatus.value, 0x0001);
    EXPECT_EQ(h.startUpStatus, eDAIBRD_STARTUP_HW_Reset);

    // With the line high nothing is sent.
    ASSERT_EQ(BSPGPIO_get_io_interrupt_state(), 1);
    EXPECT_EQ(DAIBRD_Progress(&h), 0);
    EXPECT_EQ(trace(), "");
}

TEST_F(IoBoardLinkTest, ScrambledAnswersStayInsideTheirBuffers) {
    // Type F, because the flex relay read is refused on type U and would send nothing.
    h.hwBrdVersion.boardType = eDAIBRD_Board_F;
    // Each output sits between guard bytes that must survive every answer.
    struct Guarded {
        uint8_t before[8];
        uint8_t out[64];
        uint8_t after[8];
    } g{};
    // Fills the guards and the output area alike, so a write outside the 64 bytes changes a guard
    // byte, unless it happens to store A5.
    std::memset(&g, 0xA5, sizeof g);
    ASSERT_EQ(sim->control("io fault garbage 1000"), "ok");
    uint8_t *o = g.out;
    DAICMD_Get_FirmwareVersion(&h, reinterpret_cast<DAIBRD_prod_version_t *>(o));
    DAICMD_Get_HW_BoardVersion(&h, reinterpret_cast<DAIBRD_BoardInfo_t *>(o));
    DAICMD_GetVoltage_Input(&h, 0, 13, o);
    DAICMD_GetVoltage_Input(&h, 11, 13, o); // refused: past channel 23
    DAICMD_GetCommErrors(&h, o);
    DAICMD_GetEvent(&h, o);
    DAICMD_GetGPIO_AnalogResult_Input(&h, 0, 24, o);
    DAICMD_GetGPIO_AnalogVolt_Input(&h, 23, 1, o);
    DAICMD_GetFlexRelay(&h, o);
    // Raises the twelve low status bits together, so that the interrupt processing has work to do.
    ASSERT_EQ(sim->control("io set irq 4095"), "ok");
    trace();
    for (int i = 0; i < 5; ++i)
        DAIBRD_Progress(&h);
    // A scrambled event count reads at most 255 events per interrupt.
    const std::string frames = trace();
    size_t events = 0;
    for (size_t at = frames.find("cmd 26 "); at != std::string::npos; at = frames.find("cmd 26 ", at + 1))
        ++events;
    // Five calls at no more than 255 events each, 1275 in all.
    EXPECT_LE(events, 5u * 255u);
    for (uint8_t b : g.before)
        EXPECT_EQ(b, 0xA5);
    for (uint8_t b : g.after)
        EXPECT_EQ(b, 0xA5);
    // Needed here although SetUp removes faults too: SetUp calls DAIBRD_Init before that, and the
    // init would still get scrambled answers.
    sim->control("io fault none");
}

TEST_F(IoBoardLinkTest, ProgressDrainsTwoHundredFiftyFiveEvents) {
    // Events left over from earlier tests would otherwise be counted with the 255 added here.
    while (BSPGPIO_get_io_interrupt_state() == 0 && sim->value("io get status") != "0")
        DAIBRD_Progress(&h);
    // The last byte carries the loop index, so every queued event is different.
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(sim->control("io event 1 0 0 0 0 0 0 " + std::to_string(i)), "ok");
    trace();
    EXPECT_EQ(DAIBRD_Progress(&h), 0);
    const std::string frames = trace();
    size_t events = 0;
    for (size_t at = frames.find("cmd 26 "); at != std::string::npos; at = frames.find("cmd 26 ", at + 1))
        ++events;
    // A single call has to fetch all 255 events, the full number allowed per interrupt, and leave
    // the board's queue empty.
    EXPECT_EQ(events, 255u);
    EXPECT_EQ(sim->value("io get events"), "0");
}

} // namespace
