/*
 * Answers SPI transfers from a register array and turns queued dial actions into interrupts, one
 * at a time. inject() adds actions from the control side, and raiseNext() captures the next one;
 * the register read in transfer() that ends an interrupt also raises the one after it. Both sides
 * share the registers, the queue and the pending flag under m_mutex. powerOn() has to run first,
 * because it makes the ports inputs, and after it actions raise nothing until a write to GPINTENA
 * enables their pins.
 */
#include "simfront/FrontChips.hpp"

#include <cstdio>

namespace simfront {
namespace {

constexpr uint8_t kIodirA = 0x00, kIodirB = 0x01, kGpintenA = 0x04, kIntfA = 0x0E, kIntcapA = 0x10, kGpioA = 0x12,
                  kGpioB = 0x13, kOlatA = 0x14, kOlatB = 0x15;
constexpr uint8_t kEncoderA = 0x08, kEncoderB = 0x10, kButton = 0x20;

} // namespace

void FrontExpander::powerOn() {
    {
        std::lock_guard lock(m_mutex);
        m_regs.fill(0);
        m_regs[kIodirA] = 0xFF;
        m_regs[kIodirB] = 0xFF;
    }
    m_board.gpioDrive(kIrqChip, kIrqLine, 1); // open drain, pulled up
}

// Pins of port A: outputs show their latch, inputs their level (pulled up
// at rest: encoder contacts open, button released).
uint8_t FrontExpander::portA() const {
    uint8_t level = 0xFF;
    if (m_buttonDown)
        level &= static_cast<uint8_t>(~kButton);
    const uint8_t dir = m_regs[kIodirA];
    // A direction bit of 1 means input. With IODIRA 0xF0 and latch 0x05 the result is 0xF0 | 0x05
    // = 0xF5.
    return static_cast<uint8_t>((level & dir) | (m_regs[kOlatA] & ~dir));
}

uint8_t FrontExpander::read(uint8_t reg) {
    switch (reg) {
    case kGpioA:
    case kIntcapA: {
        // Taken before raiseNext(), which overwrites INTCAPA with the next action.
        const uint8_t value = reg == kGpioA ? portA() : m_regs[kIntcapA];
        if (m_pending) {
            m_pending = false;
            m_regs[kIntfA] = 0;
            // Goes high before the next action pulls it low, so that a queued action makes a
            // falling edge of its own.
            m_board.gpioDrive(kIrqChip, kIrqLine, 1);
            raiseNext(true);
        }
        return value;
    }
    case kGpioB: {
        const uint8_t dir = m_regs[kIodirB];
        return static_cast<uint8_t>(m_regs[kOlatB] & ~dir);
    }
    default:
        return m_regs[reg];
    }
}

void FrontExpander::write(uint8_t reg, uint8_t value) {
    switch (reg) {
    case kIntfA:
    case kIntfA + 1:
    case kIntcapA:
    case kIntcapA + 1:
        return; // read-only
    case kGpioA:
    case kGpioB:
        m_regs[reg + 2] = value; // the output latch
        return;
    default:
        m_regs[reg] = value;
        return;
    }
}

bool FrontExpander::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    for (auto &t : message.transfers) {
        if (t.tx.size() < 2)
            continue;
        const uint8_t op = t.tx[0];
        std::string line;
        char hex[4];
        for (size_t i = 0; i < t.tx.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", t.tx[i]);
            line += (i ? ":" : "") + std::string(hex);
        }
        // Address 2 gives opcode 0x44 for writes and 0x45 for reads. Leaving here also keeps
        // transfers for other addresses out of the trace.
        if ((op & 0xF0) != 0x40 || ((op >> 1) & 0x07) != kAddress) {
            continue; // another address: nobody answers
        }
        uint8_t reg = t.tx[1];
        for (size_t i = 2; i < t.tx.size(); ++i) {
            // Past the last register, 0x15, a long transfer carries on at 0.
            if (reg >= m_regs.size())
                reg = 0;
            if (op & 1)
                t.rx[i] = read(reg);
            else
                write(reg, t.tx[i]);
            ++reg;
        }
        if (op & 1) {
            line += " ->";
            for (size_t i = 2; i < t.rx.size(); ++i) {
                std::snprintf(hex, sizeof hex, "%02X", t.rx[i]);
                line += (i > 2 ? ":" : " ") + std::string(hex);
            }
        }
        if (m_trace.size() < kMaxTrace)
            m_trace.push_back(line);
    }
    return true;
}

void FrontExpander::inject(Action action, int count) {
    // The board takes its own lock before a chip's: drive the line only
    // after leaving the expander's, then make sure it shows the state.
    bool raised;
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i)
            m_queue.push_back(action);
        raised = raiseNext(false);
    }
    if (!raised)
        return;
    m_board.gpioDrive(kIrqChip, kIrqLine, 0);
    bool pending;
    {
        std::lock_guard lock(m_mutex);
        pending = m_pending;
    }
    // A read may have ended the interrupt between the unlock and the low drive above; its high
    // level would then be overwritten, so it is set again here.
    if (!pending)
        m_board.gpioDrive(kIrqChip, kIrqLine, 1);
}

// Captures the next queued action when no interrupt is pending.
bool FrontExpander::raiseNext(bool drive) {
    while (!m_pending && !m_queue.empty()) {
        const Action action = m_queue.front();
        m_queue.pop_front();
        uint8_t pin = kEncoderA;
        // Includes a held button: with all pins as inputs, Left captures 0xE7 at rest but 0xC7
        // with the button down. Turning leaves no lasting level in GPIOA.
        uint8_t captured = portA();
        switch (action) {
        case Action::Left:
            captured &= static_cast<uint8_t>(~(kEncoderA | kEncoderB));
            break;
        case Action::Right:
            captured = static_cast<uint8_t>((captured & ~kEncoderA) | kEncoderB);
            break;
        case Action::Press:
            m_buttonDown = true;
            pin = kButton;
            captured = static_cast<uint8_t>(portA());
            break;
        case Action::Release:
            m_buttonDown = false;
            pin = kButton;
            captured = static_cast<uint8_t>(portA());
            break;
        }
        // The action is dropped and the loop tries the next one, but a press or release has
        // already changed m_buttonDown, which later port reads use.
        if (!(m_regs[kGpintenA] & pin))
            continue; // no interrupt for this pin: the change passes unseen
        m_regs[kIntfA] = pin;
        m_regs[kIntcapA] = captured;
        m_pending = true;
        if (drive)
            m_board.gpioDrive(kIrqChip, kIrqLine, 0);
        return true;
    }
    return false;
}

// Reads the stored value without the side effects of a bus read, so a pending interrupt stays
// pending. An index outside the array gives 0.
uint8_t FrontExpander::reg(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_regs.size()))
        return 0;
    return m_regs[index];
}

std::vector<std::string> FrontExpander::trace() const {
    std::lock_guard lock(m_mutex);
    return m_trace;
}

void FrontExpander::clearTrace() {
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

bool FrontExpander::linePending() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

} // namespace simfront
