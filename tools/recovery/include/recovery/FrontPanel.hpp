#pragma once
// The front panel as the recovery tool sets it up: GPIO lines, expander, LED
// driver, display, power-button LED, and the dial thread that turns expander
// interrupts into the menu's next, previous and activate actions.
#include "recovery/Gpio.hpp"
#include "recovery/Panel.hpp"
#include "recovery/Spi.hpp"

#include <functional>
#include <mutex>
#include <pthread.h>

namespace recovery {

struct DialActions {
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void()> activate;
};

class FrontPanel {
public:
    FrontPanel();
    ~FrontPanel();
    FrontPanel(const FrontPanel &) = delete;
    FrontPanel &operator=(const FrontPanel &) = delete;

    Gpio &gpio() { return m_gpio; }
    Lcd &lcd() { return m_lcd; }

    // The start-up of the panel's chips (Front Init).
    void frontInit();
    void powerLedApply();

    // Starts the dial thread; displayMutex is the screen's. The thread ends
    // when stopFd becomes readable.
    int rotaryInit(std::mutex &displayMutex, DialActions actions, int stopFd);
    // Reads the expander's interrupt registers and runs the actions they ask for.
    void processDialEvent();
    // Waits for the dial thread to end (after stopFd became readable).
    void joinRotary();

private:
    static void *rotaryThread(void *self);

    Gpio m_gpio;
    SpiDevice m_expanderSpi{"IO front"};
    SpiDevice m_ledSpi{"Leds front"};
    SpiDevice m_lcdSpi{"Lcd front"};
    Expander m_expander{m_expanderSpi, 2};
    LedDriver m_leds{m_ledSpi};
    Lcd m_lcd{m_lcdSpi, m_gpio, m_expander};
    uint8_t m_brightness = 0;
    uint8_t m_red = 0, m_green = 0, m_blue = 0;

    std::mutex m_eventMutex; // one dial event (and its action) at a time
    std::mutex *m_displayMutex = nullptr;
    DialActions m_actions;
    int m_stopFd = -1;
    pthread_t m_thread{};
    bool m_threadStarted = false;
};

} // namespace recovery
