#pragma once
// The board behind the menu: the production build of the board layers.
#include "App.hpp"
#include "ProdBoard.hpp"

class LayerBoard : public ProdBoard {
public:
    explicit LayerBoard(App_Handler_t &app) : m_app(app) {}
    bool bringUp() override;
    void ioPowerOff() override;
    bool isUp() const { return m_up; }
    // Ends the front panel's dial thread before the process tears down.
    void stopPanel();

private:
    App_Handler_t &m_app;
    bool m_up = false;
    bool m_panel = false;
};

// The audio bring-up of the start-up: SPI multiplexer idle, Dante-module
// presence, the monitor MCU (then its pending interrupts once); true.
bool audio_init(App_Handler_t *app);
