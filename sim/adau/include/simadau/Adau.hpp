#pragma once
// The two simulated ADAU1466 DSPs on /dev/spidev1.81 and /dev/spidev1.75.
//
// Each chip takes write frames [0x00, address high, address low, data...]
// once its control port was switched to SPI (three one-byte writes): 16-bit
// registers from 0xF000 on, 32-bit memory words below, on the memory page of
// register 0xF899. It keeps a time-stamped log, counts messages, and answers
// a checksum per memory region. A low level on GPIO chip 3 line 11 (the reset
// pulse) clears both chips.
#include "sim/Board.hpp"
#include "sim/Module.hpp"
#include "simchips/ChipCommon.hpp"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simadau {

class Adau1466 final : public sim::SpiChip {
public:
    static constexpr uint16_t kPageRegister = 0xF899;
    static constexpr size_t kWords = 0xF000;

    Adau1466();
    bool transfer(sim::SpiMessage &message) override;
    std::string control(const std::vector<std::string> &args, size_t first);
    void reset();
    // FNV-1a over the words (high byte first) of a memory region.
    uint32_t checksum(int page, uint16_t address, uint32_t words);

private:
    bool read(sim::SpiMessage &message, uint16_t address);

    std::mutex m_mutex;
    bool m_spiMode = false;
    int m_modeWrites = 0;
    std::map<uint16_t, uint16_t> m_registers;
    std::array<std::vector<uint32_t>, 2> m_memory; // memory pages 0 and 1
    std::vector<std::string> m_registerWrites;     // "f204=2752"
    uint64_t m_messages = 0;
    uint64_t m_refused = 0;
    simchips::ChipLog m_log{1024};
    simchips::Faults m_faults;
};

std::unique_ptr<sim::Module> makeAdauModule();

} // namespace simadau
