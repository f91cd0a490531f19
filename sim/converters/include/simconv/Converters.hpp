#pragma once
// The simulated converters, volume chips and input expanders on the board SPI
// bus: eight PCM512x DACs (multiplexer 8-15; pages 0, 1, 44, 253), four
// TLV320ADCx140 ADCs (1-4), the NJW1195A volume chips (5), two MCP23S08 with
// hardware addressing (6) and the model-U MCP23S17 at address 4 (7).
//
// Each answers at register level, logs what it received with arrival times,
// shows and takes its registers through the control socket and takes
// injected faults; malformed frames are logged and fail the transfer.
#include "sim/Board.hpp"
#include "sim/Module.hpp"
#include "simchips/ChipCommon.hpp"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace simconv {

// A chip with paged 8-bit registers behind a one-byte prologue (register x 2,
// bit 0 = read); writing register 0 selects the page.
class PagedChip : public sim::SpiChip {
public:
    PagedChip(std::string name, std::set<uint8_t> pages);
    bool transfer(sim::SpiMessage &message) override;
    std::string control(const std::vector<std::string> &args, size_t first);
    uint8_t reg(uint8_t page, uint8_t r);
    std::vector<std::string> writes();

protected:
    // Chip-specific reactions; called with the lock held.
    virtual void afterWrite(uint8_t page, uint8_t r) = 0;
    virtual void reset() = 0;
    std::map<uint8_t, std::array<uint8_t, 256>> m_pages;
    uint8_t m_page = 0;

private:
    std::recursive_mutex m_mutex;
    std::string m_name;
    std::vector<std::string> m_writes; // "p:r=v" of every register written
    simchips::ChipLog m_log;
    simchips::Faults m_faults;
    std::optional<uint8_t> m_answer; // every register read answers this byte
};

class Pcm512x final : public PagedChip {
public:
    Pcm512x();

protected:
    void afterWrite(uint8_t page, uint8_t r) override;
    void reset() override;
};

class Tlv320adc final : public PagedChip {
public:
    Tlv320adc();

protected:
    void afterWrite(uint8_t page, uint8_t r) override;
    void reset() override;
};

// The four NJW1195A volume chips on one select: frames [value, register | chip].
class Njw1195a final : public sim::SpiChip {
public:
    bool transfer(sim::SpiMessage &message) override;
    std::string control(const std::vector<std::string> &args);

private:
    std::mutex m_mutex;
    std::array<std::array<uint8_t, 7>, 4> m_regs{}; // register >> 4
    std::vector<std::string> m_writes;
    simchips::ChipLog m_log;
    simchips::Faults m_faults;
};

// MCP23Sxx expanders sharing one select, told apart by their hardware address
// once IOCON.HAEN is set (before that every chip answers).
class McpBank final : public sim::SpiChip {
public:
    struct Expander {
        uint8_t address;
        bool x17; // MCP23S17 (22 registers), else MCP23S08 (11)
        std::array<uint8_t, 22> regs{};
        uint16_t stuckMask = 0; // pins held at a level whatever the latch says
        uint16_t stuckLevel = 0;
        bool haen() const { return regs[x17 ? 10 : 5] & 0x08; }
        // A register as a read answers it: the port registers give the pins
        // (outputs from the latch, inputs as set, stuck pins at their level).
        uint8_t read(size_t r) const;
    };
    explicit McpBank(std::vector<Expander> expanders);
    bool transfer(sim::SpiMessage &message) override;
    std::string control(const std::vector<std::string> &args);

private:
    std::mutex m_mutex;
    std::vector<Expander> m_expanders;
    std::vector<std::string> m_writes;
    simchips::ChipLog m_log;
    simchips::Faults m_faults;
};

std::unique_ptr<sim::Module> makeConvertersModule();

} // namespace simconv
