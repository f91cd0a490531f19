/*
 * Brings up the expander, the LEDs and the LCD over three SPI devices, then turns edges of the
 * dial's GPIO line into calls of the dial actions. frontInit comes before rotaryInit, because the
 * dial thread reads the expander that frontInit configures. The thread sleeps in Gpio::waitEvent
 * and hands each falling edge to processDialEvent, which reads what the expander latched. It ends
 * through the stop descriptor, so that must be readable before joinRotary can return.
 */
#include "recovery/FrontPanel.hpp"

#include "recovery/Console.hpp"

#include <chrono>
#include <poll.h>
#include <thread>

namespace recovery {

namespace {

constexpr int kDialChip = 1, kDialLine = 8;
constexpr int kRsChip = 3, kRsLine = 9;
// The actions run in this thread: the installation steps hash images and
// build file names, more than the 16 KiB the dial alone would need.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kDialStack = 4 * 1024 * 1024;
#else
constexpr size_t kDialStack = 256 * 1024;
#endif

// Expander registers.
enum : uint8_t {
    IODIRA = 0x00,
    IODIRB = 0x01,
    GPINTENA = 0x04,
    GPINTENB = 0x05,
    DEFVALA = 0x06,
    INTCONA = 0x08,
    IOCON = 0x0A,
    IOCON2 = 0x0B,
    GPPUA = 0x0C,
    INTFA = 0x0E,
    INTCAPA = 0x10,
    GPIOA = 0x12,
    GPIOB = 0x13,
};

} // namespace

FrontPanel::FrontPanel() = default;

FrontPanel::~FrontPanel() {
    joinRotary();
}

// Integer scaling of each colour by the brightness: blue 255 at brightness 127 writes 255 * 127 /
// 255 = 127 to register 18.
void FrontPanel::powerLedApply() {
    m_leds.write(16, uint8_t(m_red * m_brightness / 255));
    m_leds.write(17, uint8_t(m_green * m_brightness / 255));
    m_leds.write(18, uint8_t(m_blue * m_brightness / 255));
}

void FrontPanel::frontInit() {
    rec_print("Front Init\n");
    if (m_expanderSpi.open("/dev/spidev3.2") == 0)
        m_expanderSpi.setSpeed(1000000);
    // Written in this order. GPINTENA 0x28 enables bits 3 and 5, the two that processDialEvent
    // tests in INTFA.
    const std::pair<uint8_t, uint8_t> expanderSetUp[] = {
        {IOCON, 0x40},    {IOCON2, 0x40},  {IODIRA, 0xFF},  {IODIRB, 0x00},   {GPPUA, 0xFF},    {GPIOB, 0x00},
        {GPINTENA, 0x28}, {INTCONA, 0x00}, {DEFVALA, 0x00}, {GPINTENA, 0x28}, {GPINTENB, 0x00},
    };
    for (const auto &[reg, value] : expanderSetUp)
        m_expander.write(reg, value);
    // The values are dropped; the reads are there to clear an interrupt already latched.
    m_expander.read(INTCAPA);
    m_expander.read(GPIOA);

    if (m_ledSpi.open("/dev/spidev3.1") == 0)
        m_ledSpi.setSpeed(1000000);
    m_expander.setBits(GPIOB, 0x08);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::pair<uint8_t, uint8_t> ledSetUp[] = {
        {0, 0},    {1, 8},    {8, 170},  {40, 150}, {41, 150}, {42, 150},
        {16, 255}, {17, 255}, {18, 255}, {43, 100}, {19, 127},
    };
    for (const auto &[reg, value] : ledSetUp)
        m_leds.write(reg, value);
    m_expander.setBits(GPIOB, 0x04);

    if (m_lcdSpi.open("/dev/spidev3.0") == 0)
        m_lcdSpi.setSpeed(35000000);
    m_lcd.init();

    m_brightness = 127;
    powerLedApply();
    m_red = 0;
    m_green = 0;
    m_blue = 255;
    powerLedApply();
    rec_print("Front init Done\n");
}

void FrontPanel::processDialEvent() {
    // Held through the actions as well, so the first call from rotaryInit and an event in the dial
    // thread cannot run actions at the same time.
    std::lock_guard serial(m_eventMutex);
    uint8_t flags[3] = {0, 0, 0}; // INTFA, INTFB, INTCAPA
    bool read;
    {
        // Released before any action runs: the Screen routines lock this same mutex, and a second
        // lock by this thread would deadlock.
        std::lock_guard lock(*m_displayMutex);
        m_gpio.set(kRsChip, kRsLine, 1);
        read = m_expander.readBlock(INTFA, flags, 3);
        m_gpio.set(kRsChip, kRsLine, 0);
    }
    if (!read)
        return;
    const uint8_t intfa = flags[0], intcapa = flags[2];
    // Bit 3 flagged and captured low is a turn, and bit 4 at that moment gives its direction:
    // INTFA 0x08 with INTCAPA 0x30 calls next, with INTCAPA 0x20 previous.
    if ((intfa & 0x08) && !(intcapa & 0x08)) {
        if (intcapa & 0x10) {
            if (m_actions.next)
                m_actions.next();
        } else if (m_actions.previous) {
            m_actions.previous();
        }
    }
    if ((intfa & 0x20) && !(intcapa & 0x20) && m_actions.activate)
        m_actions.activate();
}

void *FrontPanel::rotaryThread(void *self) {
    auto *panel = static_cast<FrontPanel *>(self);
    rec_print("Start thread %s\n", "Rotary");
    for (;;) {
        const int event = panel->m_gpio.waitEvent(kDialChip, kDialLine, -1, nullptr, panel->m_stopFd);
        if (event == 0 || event < 0) {
            // Stopped, or the line is gone: nothing more will come.
            pollfd stop{panel->m_stopFd, POLLIN, 0};
            // After an error the poll waits up to 1000 ms for the stop, so a failing line is tried
            // again once a second instead of spinning. After a 0 it only looks whether the stop is
            // set.
            if (panel->m_stopFd < 0 || ::poll(&stop, 1, event < 0 ? 1000 : 0) > 0)
                break;
            continue;
        }
        if (event == 2)
            panel->processDialEvent();
    }
    return nullptr;
}

int FrontPanel::rotaryInit(std::mutex &displayMutex, DialActions actions, int stopFd) {
    // Set before the thread is created, since the thread reads them at once.
    m_displayMutex = &displayMutex;
    m_actions = std::move(actions);
    m_stopFd = stopFd;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kDialStack);
    const int rc = pthread_create(&m_thread, &attr, rotaryThread, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        rec_print("Error: Can not create thread %s\n", "Rotary");
        return -1;
    }
    pthread_setname_np(m_thread, "Rotary");
    m_threadStarted = true;
    // Reading the interrupt registers also clears one that was pending.
    processDialEvent();
    return 0;
}

void FrontPanel::joinRotary() {
    if (m_threadStarted) {
        pthread_join(m_thread, nullptr);
        // Cleared so that a second call, such as the destructor's, does not join again.
        m_threadStarted = false;
    }
}

} // namespace recovery
