/*
 * Brings the board up step by step and records how far it got. GPIO access comes first, then
 * audio_init fills the shared record, then the front panel starts. The two flags let ioPowerOff
 * and stopPanel do nothing when their part was not reached.
 */
#include "LayerBoard.hpp"

#include "bsp/bsp_gpio.hpp"
#include "front/front.hpp"
#include "prodcommon/Clock.hpp"
#include "prodlayers/board.hpp"
#include "prodlayers/daibrd.hpp"
#include "prodlayers/front.hpp"
#include "prodlayers/monitor_mcu.hpp"

namespace {

constexpr int eSTLED_BOOTED = 1;
constexpr uint8_t kMonitorBus = 1, kMonitorAddress = 0x62, kDeviceStateTesting = 5;

} // namespace

bool audio_init(App_Handler_t *app) {
    BSPGPIO_MuxSelector(7);
    app->eAppStatus = eSTLED_BOOTED;
    app->IsBrookLyn_Present = static_cast<uint32_t>(BSPGPIO_IsBrookLyn_Present());
    // A failed initialisation only skips the interrupt pass; the start-up still goes on.
    if (VORNMONMCU_init(&app->audio.mon_mcu, kMonitorBus, kMonitorAddress) == 0)
        VORNMONMCU_Progress(&app->audio.mon_mcu);
    return true;
}

bool LayerBoard::bringUp() {
    gpio_directInit();
    BSPgpio_init();
    m_up = true;
    if (!audio_init(&m_app))
        return false;
    prod_sleepMs(1000);
    VORNMONMCU_set_device_state(&m_app.audio.mon_mcu, kDeviceStateTesting);
    prod_sleepMs(500);
    prod::front_init();
    m_panel = true;
    prod::gui_init();
    return true;
}

void LayerBoard::stopPanel() {
    if (m_panel)
        front_stopDial();
    m_panel = false;
}

void LayerBoard::ioPowerOff() {
    if (m_up)
        DAIBRD_power_disable();
}
