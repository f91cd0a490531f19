/*
 * Emulates a register chip on SPI that takes byte pairs, an address byte and a value, and lets
 * other threads inspect the registers under the same mutex.
 */
#include "simfront/FrontChips.hpp"

#include <string>

namespace simfront {

bool LedDriver::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    for (auto &t : message.transfers) {
        for (size_t i = 0; i + 1 < t.tx.size(); i += 2) {
            // The low bit selects a read and the rest is the register: 0x0A 0x3C writes 0x3C to
            // register 5, and 0x0B reads it back in the second byte.
            const int reg = t.tx[i] >> 1;
            if (t.tx[i] & 1)
                t.rx[i + 1] = static_cast<uint8_t>(m_regs[reg] < 0 ? 0 : m_regs[reg]);
            else
                m_regs[reg] = t.tx[i + 1];
        }
    }
    return true;
}

int LedDriver::reg(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_regs.size()))
        return -1;
    return m_regs[index];
}

std::string LedDriver::listing() const {
    std::lock_guard lock(m_mutex);
    std::string out;
    for (size_t i = 0; i < m_regs.size(); ++i)
        if (m_regs[i] >= 0)
            out += (out.empty() ? "" : " ") + std::to_string(i) + "=" + std::to_string(m_regs[i]);
    return out;
}

} // namespace simfront
