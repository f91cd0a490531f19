/*
 * Runs the board tests behind the menu entries and folds their outcomes into one pass or fail per
 * group. mpuGroup, ioGroup and assembledGroup draw on two private sets, one for the main board and
 * one for the I/O board, and differ in the assembled flag and the extra tests. The tests work on
 * the App_Handler_t passed in at construction, so that record must outlive the suite.
 */
#include "LayerSuite.hpp"

#include <cstdio>
#include <string>

#include "config/Config.hpp"
#include "mcu/vorn_mcu_registers.hpp"
#include "prodlayers/monitor_mcu.hpp"
#include "set_serial.hpp"
#include "test_adau.hpp"
#include "test_converters.hpp"
#include "test_ethernet.hpp"
#include "test_ext_serial.hpp"
#include "test_front.hpp"
#include "test_info.hpp"
#include "test_mcp_gpio.hpp"
#include "test_mcu.hpp"
#include "test_mcu_gpio.hpp"
#include "test_mcu_io.hpp"
#include "test_usb.hpp"
#include "utilities/Path.hpp"

namespace {

// The serial-number registers of the main-board MCU.
class BoardSerial : public SerialNumberMcu {
public:
    explicit BoardSerial(VORNMONMCU_Handler_t &mcu) : m_mcu(mcu) {}
    uint64_t readSerial() override { return VORNMONMCU_Get_HW_MCU_Serial(&m_mcu); }
    // A non-zero result of the call counts as a successful write.
    bool writeSerial(uint64_t value) override { return VORNMCU_set_serial_number(&m_mcu.mcu_handler, value) != 0; }

private:
    VORNMONMCU_Handler_t &m_mcu;
};

// The Ethernet targets from orvexconfig.json beside the program.
std::vector<std::string> ethernetTargets() {
    std::string text;
    Path(config_executableFolder() + "/" + kConfigFileName, Path::type_e::file).read(text);
    return eth_targetNames(text);
}

// Every test of a group runs; the group passes when each passed.
bool all(std::initializer_list<bool> results) {
    bool ok = true;
    // The results were computed before the call, so the short-circuit here skips no test.
    for (bool result : results)
        ok = ok && result;
    return ok;
}

} // namespace

LayerSuite::LayerSuite(App_Handler_t &app) : m_app(app) {
    TEST_ps_init(&m_powerSupply, &m_app.audio.mon_mcu.mcu_handler);
}

void LayerSuite::boardInfo() {
    TEST_board_info(&m_app);
}

bool LayerSuite::mainBoardTests(bool assembled) {
    const int boardType = m_app.audio.mon_mcu.mcu_hw_info.boardType;
    const bool ps = TEST_ps_execute(&m_powerSupply, boardType, assembled);
    const bool eth = TEST_eth_execute(ethernetTargets());
    const bool usb = TEST_usb_execute();
    const bool mcu = TEST_mcu_execute(&m_app.audio.mon_mcu.mcu_handler);
    // Board types other than eVORNMCU_Type_F skip this test and count as passed, so it cannot fail
    // their group.
    const bool adau = boardType != eVORNMCU_Type_F || TEST_adau_execute(&m_app);
    return all({ps, eth, usb, mcu, adau});
}

bool LayerSuite::ioBoardTests(bool assembled) {
    const bool mcu = TEST_mcu_io_execute(&m_app, assembled);
    const bool gpio = TEST_mcu_gpio_execute(&m_app);
    const bool expanders = TEST_mcp_gpio_execute(&m_app);
    const bool dac = TEST_DAC_execute(&m_app);
    const bool adc = TEST_ADC_execute(&m_app);
    return all({mcu, gpio, expanders, dac, adc});
}

bool LayerSuite::mpuGroup() {
    // Stored first: writing the calls straight into the && would skip the serial test after a
    // main-board failure.
    const bool main = mainBoardTests(false);
    const bool serial = TEST_ext_serial_execute();
    return main && serial;
}

bool LayerSuite::ioGroup() {
    return ioBoardTests(false);
}

bool LayerSuite::frontGroup() {
    return TEST_front_execute(&m_app.audio.mon_mcu);
}

bool LayerSuite::assembledGroup() {
    // Both sets run with the assembled flag set; the external serial test is left to mpuGroup.
    const bool main = mainBoardTests(true);
    const bool io = ioBoardTests(true);
    return main && io;
}

bool LayerSuite::programSerial() {
    BoardSerial mcu(m_app.audio.mon_mcu);
    return prog_set_serial(mcu, m_app.unlock_set_serialNbr == eTrue, m_app.audio.mon_mcu.serialNbr);
}
