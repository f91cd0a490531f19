/*
 * Simulates the two DSPs at the level of their SPI frames. transfer() joins a message into one
 * frame and sorts it into read, mode switch, register write or memory write; the writes change the
 * same registers and memory pages that read() and the text commands of control() look at. The
 * module at the end attaches both chips to the board, the reset line and the control server. One
 * mutex per chip guards its state, since bus, reset and control calls all reach it.
 */
#include "simadau/Adau.hpp"

#include "sim/ControlServer.hpp"

#include <cstdio>

namespace simadau {
namespace {

using simchips::arg;

std::string hex4(uint32_t v) {
    // Eight hex digits and the terminator: room for any 32-bit value, though four digits is the
    // usual width.
    char b[9];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

} // namespace

Adau1466::Adau1466() {
    reset();
}

// Also gives the memory pages their size, so the constructor must call it before any access.
// Message counts, the log and pending faults survive a reset.
void Adau1466::reset() {
    std::lock_guard lock(m_mutex);
    m_spiMode = false;
    m_modeWrites = 0;
    m_registers.clear();
    m_registerWrites.clear();
    for (auto &page : m_memory)
        page.assign(kWords, 0);
}

uint32_t Adau1466::checksum(int page, uint16_t address, uint32_t words) {
    std::lock_guard lock(m_mutex);
    uint32_t h = 2166136261u;
    // Stops at the end of the page: four words from 0xEFFF hash just one. The loop index is added
    // to the address as a 32-bit value, so the sum does not wrap at 16 bits.
    for (uint32_t i = 0; i < words && address + i < kWords; ++i) {
        const uint32_t w = m_memory[page & 1][address + i];
        for (int s = 24; s >= 0; s -= 8) {
            h ^= (w >> s) & 0xFF;
            h *= 16777619u;
        }
    }
    return h;
}

bool Adau1466::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    ++m_messages;
    // Taken before the frame is looked at, so an injected failure changes no register, memory or
    // mode count. It counts as a message but not as refused.
    if (simchips::Faults::take(m_faults.fail)) {
        m_log.add("failed (injected)");
        return false;
    }
    // A frame may be spread over several transfers, for example the header in one and the data in
    // the next.
    std::vector<uint8_t> frame;
    for (const auto &t : message.transfers)
        frame.insert(frame.end(), t.tx.begin(), t.tx.end());
    // Reads come before the mode check: outside SPI mode they succeed with 0xFF bytes instead of
    // being refused.
    if (frame.size() >= 3 && frame[0] == 0x01)
        return read(message, uint16_t(frame[1] << 8 | frame[2]));
    if (frame.size() == 1 && frame[0] == 0x00) {
        // Three dummy writes switch the control port to SPI.
        if (++m_modeWrites >= 3)
            m_spiMode = true;
        return true;
    }
    auto refuse = [&](const std::string &why) {
        ++m_refused;
        m_log.add("refused: " + why);
        return false;
    };
    if (!m_spiMode)
        return refuse("control port not in SPI mode");
    if (frame.size() < 3 || frame[0] != 0x00)
        return refuse("not a write frame");
    const uint16_t address = uint16_t(frame[1] << 8 | frame[2]);
    const size_t length = frame.size() - 3;
    const uint8_t *data = frame.data() + 3;
    if (address >= 0xF000) {
        if (length == 0 || length % 2 != 0)
            return refuse("register data not in 16-bit words");
        // The address moves on by one per 16-bit word: data 27 52 00 01 at f204 sets f204 to 2752
        // and f205 to 0001.
        for (size_t i = 0; i < length / 2; ++i) {
            const uint16_t r = uint16_t(address + i);
            const uint16_t v = uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
            m_registers[r] = v;
            m_registerWrites.push_back(hex4(r) + "=" + hex4(v));
        }
        m_log.add("reg " + hex4(address) + " " + simchips::hex(data, length));
        return true;
    }
    if (length == 0 || length % 4 != 0)
        return refuse("memory data not in 32-bit words");
    // Checked before anything is stored, so a write that is too long leaves memory untouched. At
    // 0xEFFF four bytes fit and eight are refused.
    if (address + length / 4 > kWords)
        return refuse("memory past the end");
    // count() first, because operator[] would create the register. An unset page register means
    // page 0, and only its lowest bit selects.
    const int page = m_registers.count(kPageRegister) ? (m_registers[kPageRegister] & 1) : 0;
    for (size_t i = 0; i < length / 4; ++i)
        m_memory[page][address + i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
                                      uint32_t(data[4 * i + 2]) << 8 | data[4 * i + 3];
    m_log.add("mem " + std::to_string(page) + ":" + hex4(address) + " " + std::to_string(length));
    return true;
}

// A read frame [0x01, address high, address low] and the bytes clocked in
// behind it: registers as 16-bit, memory as 32-bit words, high byte first.
// Until the control port is in SPI mode nobody drives the data line: 0xFF.
bool Adau1466::read(sim::SpiMessage &message, uint16_t address) {
    // Runs under the lock that transfer() holds; std::mutex is not recursive, so it must not be
    // locked again here.
    const int page = m_registers.count(kPageRegister) ? (m_registers[kPageRegister] & 1) : 0;
    const bool registers = address >= 0xF000;
    // n counts data bytes behind the header. For memory, n = 5 is the second byte of the word at
    // address + 1: shift 8 * (3 - 1) = 16. Unset registers and words past the end read as 0.
    auto byteAt = [&](size_t n) -> uint8_t {
        if (!m_spiMode)
            return 0xFF;
        if (registers) {
            auto it = m_registers.find(uint16_t(address + n / 2));
            const uint16_t v = it == m_registers.end() ? 0 : it->second;
            return uint8_t(n % 2 == 0 ? v >> 8 : v);
        }
        const size_t word = address + n / 4;
        const uint32_t v = word < kWords ? m_memory[page][word] : 0;
        return uint8_t(v >> (8 * (3 - n % 4)));
    };
    // offset runs over the receive buffers of all transfers, and its first three bytes belong to
    // the header and stay as they are. With buffers of 3 and 4 bytes, read ends at 4.
    size_t offset = 0, read = 0;
    for (auto &t : message.transfers) {
        for (size_t i = 0; i < t.rx.size(); ++i, ++offset)
            if (offset >= 3)
                t.rx[i] = byteAt(read++);
    }
    m_log.add(std::string(m_spiMode ? "read " : "read (not in SPI mode) ") + hex4(address) + " " +
              std::to_string(read));
    return true;
}

std::string Adau1466::control(const std::vector<std::string> &a, size_t first) {
    const std::string what = first < a.size() ? a[first] : "";
    // Handled before the lock below, because checksum() takes the same mutex itself and would
    // deadlock.
    if (what == "checksum") {
        auto page = arg(a, first + 1, 0, 1), address = arg(a, first + 2, 0, kWords - 1),
             words = arg(a, first + 3, 1, kWords);
        if (!page || !address || !words)
            return "error usage: adau <n> checksum <page> <address> <words>";
        return "ok " + std::to_string(checksum(int(*page), uint16_t(*address), uint32_t(*words)));
    }
    std::lock_guard lock(m_mutex);
    if (what == "reg") {
        auto r = arg(a, first + 1, 0xF000, 0xFFFF);
        if (!r)
            return "error usage: adau <n> reg <0xF000-0xFFFF> [value]";
        // Sets the value, then falls through to answer with what is now stored. This path needs no
        // SPI mode and adds nothing to the log or to the list behind "writes".
        if (a.size() > first + 2) {
            auto v = arg(a, first + 2, 0, 0xFFFF);
            if (!v)
                return "error bad value";
            m_registers[uint16_t(*r)] = uint16_t(*v);
        }
        auto it = m_registers.find(uint16_t(*r));
        return "ok " + std::to_string(it == m_registers.end() ? 0 : it->second);
    }
    if (what == "mem") {
        auto page = arg(a, first + 1, 0, 1), address = arg(a, first + 2, 0, kWords - 1);
        if (!page || !address)
            return "error usage: adau <n> mem <page> <address> [value]";
        if (a.size() > first + 3) {
            auto v = arg(a, first + 3, 0, 0xFFFFFFFF);
            if (!v)
                return "error bad value";
            m_memory[*page][*address] = uint32_t(*v);
        }
        return "ok " + std::to_string(m_memory[*page][*address]);
    }
    if (what == "writes") {
        // The separator changes after the first entry, giving "ok f204=2752; f205=0001".
        std::string out = "ok";
        const char *sep = " ";
        for (const auto &w : m_registerWrites) {
            out += sep + w;
            sep = "; ";
        }
        return out;
    }
    if (what == "stats")
        return "ok messages " + std::to_string(m_messages) + " refused " + std::to_string(m_refused) + " spi " +
               (m_spiMode ? "1" : "0");
    if (what == "log")
        return m_log.dump();
    if (what == "fault")
        return m_faults.control(a, first + 1);
    return "error usage: adau <n> reg|mem|checksum|writes|stats|log|fault ...";
}

namespace {

// Clears both chips on the reset line going low.
class ResetListener final : public sim::GpioListener {
public:
    explicit ResetListener(std::array<std::shared_ptr<Adau1466>, 2> chips) : m_chips(std::move(chips)) {}
    void lineChanged(int chip, int line, int value) override {
        // Other lines and the return to high are ignored.
        if (chip == 3 && line == 11 && value == 0)
            for (auto &c : m_chips)
                c->reset();
    }

private:
    std::array<std::shared_ptr<Adau1466>, 2> m_chips;
};

class AdauModule final : public sim::Module {
public:
    std::string name() const override { return "adau"; }
    bool start(sim::Context &context) override {
        // The order fixes the chip number used by the "adau" command: 0 is the first device, 1 the
        // second.
        const char *devices[2] = {"/dev/spidev1.81", "/dev/spidev1.75"};
        for (int n = 0; n < 2; ++n) {
            m_chips[n] = std::make_shared<Adau1466>();
            context.board.addSpiChip(devices[n], -1, m_chips[n]);
        }
        context.board.addGpioListener(std::make_shared<ResetListener>(m_chips));
        // The command captures its own copy of the shared pointers, so it keeps the chips alive
        // without depending on this module object.
        auto chips = m_chips;
        context.control.registerCommand("adau", [chips](const std::vector<std::string> &a) -> std::string {
            auto n = arg(a, 0, 0, 1);
            if (!n)
                return "error usage: adau <0|1> reg|mem|checksum|writes|stats|log|fault ...";
            return chips[*n]->control(a, 1);
        });
        return true;
    }
    void stop() override {}

private:
    std::array<std::shared_ptr<Adau1466>, 2> m_chips;
};

} // namespace

std::unique_ptr<sim::Module> makeAdauModule() {
    return std::make_unique<AdauModule>();
}

} // namespace simadau
