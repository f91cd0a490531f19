#pragma once
// The front panel's chips on SPI bus 3 as vorn-sim simulates them: the
// display controller (/dev/spidev3.0), the LED driver (/dev/spidev3.1) and
// the IO expander with the dial (/dev/spidev3.2).
#include "sim/Board.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace simfront {

// ---- display controller ----
// Each message is a command when the RS line (GPIO chip 3, line 9) is low and
// data of the last command when it is high. 0x2A and 0x2B set the column and
// row window (big-endian start and end), 0x2C starts a memory write at the
// window's corner, 0x29 switches the display on; other commands are recorded
// in order with their data.
//
// Pixel words: a transfer of 16 bits per word carries each pixel as one SPI
// word, and spidev takes the words from the transfer buffer in the
// processor's own byte order (little-endian here and on the device), so the
// buffer holds the low byte of each RGB565 pixel first. Pixel data sent with
// 8 bits per word go out as the wire sees them: high byte first.
class LcdController final : public sim::SpiChip {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 240;
    static constexpr int kRsChip = 3;
    static constexpr int kRsLine = 9;

    struct Command {
        uint8_t cmd;
        std::vector<uint8_t> data;
    };
    struct Stats {
        uint64_t windows = 0;    // memory writes started (0x2C)
        uint64_t pixelBytes = 0; // bytes of pixel data written
        uint64_t commands = 0;   // command bytes received
        uint64_t outside = 0;    // pixels written outside the panel (dropped)
    };

    explicit LcdController(sim::Board &board) : m_board(board) {}
    bool transfer(sim::SpiMessage &message) override;

    uint16_t pixel(int x, int y) const;
    std::vector<uint16_t> frame() const;
    std::vector<Command> commands() const;
    Stats stats() const;
    void resetStats();
    bool displayOn() const;
    // Counts memory writes; changes whenever pixels may have changed.
    uint64_t generation() const;
    // Writes the frame as an 8-bit RGB PNG; false when the file cannot be written.
    bool writePng(const std::string &path) const;

private:
    void command(uint8_t cmd);
    void data(const uint8_t *bytes, size_t n, bool words16);
    void pixelOut(uint16_t value);

    sim::Board &m_board;
    mutable std::mutex m_mutex;
    std::vector<uint16_t> m_frame = std::vector<uint16_t>(kWidth * kHeight, 0);
    std::vector<Command> m_commands; // the other commands, the first kMaxCommands
    Stats m_stats;
    uint64_t m_generation = 0;
    bool m_on = false;
    int m_cmd = -1;
    std::vector<uint8_t> m_args;
    int m_x0 = 0, m_x1 = kWidth - 1, m_y0 = 0, m_y1 = kHeight - 1;
    int m_x = 0, m_y = 0;
    bool m_highByte = true; // 8-bit pixel data: waiting for a high byte
    uint8_t m_pending = 0;
    static constexpr size_t kMaxCommands = 4096;
};

// ---- LED driver ----
// Two-byte transfers [register << 1 | read, value]: a write stores the value;
// a read answers the register in the second byte.
class LedDriver final : public sim::SpiChip {
public:
    bool transfer(sim::SpiMessage &message) override;
    // The value of a register, -1 for one never written.
    int reg(int index) const;
    std::string listing() const;

private:
    mutable std::mutex m_mutex;
    std::array<int, 128> m_regs = filled();
    static std::array<int, 128> filled() {
        std::array<int, 128> a{};
        a.fill(-1);
        return a;
    }
};

// ---- IO expander with the dial ----
// MCP23S17 at hardware address 2, bank 0, sequential addressing. GPA3 is
// encoder channel A, GPA4 channel B, GPA5 the push button (low = pressed).
// A dial action captures the port in INTCAPA, flags its pin in INTFA and
// pulls the interrupt line (GPIO chip 1, line 8) low; reading INTCAPA or
// GPIOA clears the interrupt and releases the line. Actions that arrive while
// an interrupt is pending wait their turn.
class FrontExpander final : public sim::SpiChip {
public:
    static constexpr uint8_t kAddress = 2;
    static constexpr int kIrqChip = 1;
    static constexpr int kIrqLine = 8;
    enum class Action { Left, Right, Press, Release };

    explicit FrontExpander(sim::Board &board) : m_board(board) {}
    void powerOn();
    bool transfer(sim::SpiMessage &message) override;

    void inject(Action action, int count);
    uint8_t reg(int index) const;
    // Every transfer as "opcode:register:bytes..." in hexadecimal.
    std::vector<std::string> trace() const;
    void clearTrace();
    bool linePending() const;

private:
    uint8_t portA() const;
    uint8_t read(uint8_t reg);
    void write(uint8_t reg, uint8_t value);
    // Raises the next queued action when none is pending; drive: pull the
    // line now (the caller holds the board's lock). True when one was raised.
    bool raiseNext(bool drive);

    sim::Board &m_board;
    mutable std::recursive_mutex m_mutex;
    std::array<uint8_t, 0x16> m_regs{};
    bool m_buttonDown = false;
    bool m_pending = false;
    std::deque<Action> m_queue;
    std::vector<std::string> m_trace;
    static constexpr size_t kMaxTrace = 4096;
};

} // namespace simfront
