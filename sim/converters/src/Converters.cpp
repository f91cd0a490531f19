/*
 * Simulates the chips at register level on two paths that meet in the same objects. A bus transfer
 * goes through a chip's transfer(), which takes an injected failure first, then checks the shape
 * of the frame, then reads or writes the stored registers and logs the result. A control command
 * goes through control(), which reads or changes those registers directly and lists or clears the
 * records of past traffic. Every chip object guards its state with its own mutex, taken at the
 * start of both paths. ConvertersModule::start() builds the chips, puts them on the bus and
 * registers the commands, so it has to run before either path exists.
 */
#include "simconv/Converters.hpp"

#include "sim/ControlServer.hpp"

#include <cstdio>

namespace simconv {
namespace {

using simchips::arg;
using simchips::hex;

// Three bytes hold the two digits and the terminating zero: 0x5 gives "05", 0xFF gives "ff".
std::string hex2(uint8_t v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", v);
    return b;
}

// Builds a control answer on one line: two items give "ok a; b", and an empty list gives a plain
// "ok" with no trailing space.
std::string joined(const std::vector<std::string> &items) {
    std::string out = "ok";
    const char *sep = " ";
    for (const auto &i : items) {
        out += sep + i;
        sep = "; ";
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- paged chips

PagedChip::PagedChip(std::string name, std::set<uint8_t> pages) : m_name(std::move(name)) {
    // The keys of m_pages are the pages the chip has: transfer() and control() refuse a page that
    // is not a key. A page is therefore added here and nowhere else.
    for (uint8_t p : pages)
        m_pages[p].fill(0);
}

uint8_t PagedChip::reg(uint8_t page, uint8_t r) {
    std::lock_guard lock(m_mutex);
    // Uses find() because operator[] would insert a missing page, and the chip would from then on
    // accept it as a valid one. An unknown page reads as 0.
    auto it = m_pages.find(page);
    return it == m_pages.end() ? 0 : it->second[r];
}

// Hands out a copy made under the lock, so the caller can walk it while further transfers add to
// the original.
std::vector<std::string> PagedChip::writes() {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

// One transfer is a page selection, a register write or a register read, decided by the prologue
// byte. A false return fails the transfer on the bus; each refusal comes before any register, the
// page or m_writes is changed.
bool PagedChip::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    // Taken before the frame is looked at, so a malformed frame uses up an injected failure as
    // well.
    if (simchips::Faults::take(m_faults.fail)) {
        m_log.add("failed (injected)");
        return false;
    }
    if (message.transfers.size() != 2 || message.transfers[0].tx.size() != 1) {
        m_log.add("refused: not a one-byte prologue and data");
        return false;
    }
    // Bit 0 is the direction and the upper seven bits the first register: 0x2B is a read starting
    // at register 21, 0x2A a write starting there.
    const uint8_t prologue = message.transfers[0].tx[0];
    const uint8_t r = prologue >> 1;
    auto &data = message.transfers[1];
    // Register numbers run on from r without wrapping to the next page. From r = 127 at most 129
    // bytes fit, ending at register 255.
    if (r + data.tx.size() > 256) {
        m_log.add("refused: past the last register");
        return false;
    }
    if ((prologue & 1) == 0) {
        // A single byte to register 0 changes the page for the transfers that follow, and the page
        // stays until another selection or a chip reset. It is not stored as a register value and
        // does not reach afterWrite().
        if (r == 0 && data.tx.size() == 1) {
            if (!m_pages.count(data.tx[0])) {
                m_log.add("refused: page " + std::to_string(data.tx[0]));
                return false;
            }
            m_page = data.tx[0];
            m_log.add("page " + std::to_string(m_page));
            m_writes.push_back("page " + std::to_string(m_page));
            return true;
        }
        auto &regs = m_pages[m_page];
        // Bytes land in consecutive registers, with one entry in m_writes for each. Bytes 0x10
        // 0x20 from register 61 on page 0 give "0:61=10" and "0:62=20": register numbers in
        // decimal, values in hex.
        for (size_t i = 0; i < data.tx.size(); ++i) {
            regs[r + i] = data.tx[i];
            m_writes.push_back(std::to_string(m_page) + ":" + std::to_string(r + i) + "=" + hex2(data.tx[i]));
        }
        m_log.add("w " + std::to_string(m_page) + ":" + std::to_string(r) + " " + hex(data.tx));
        // The reactions run only after the whole burst is stored, so each sees the final register
        // values. It also means that a reset triggered by one register wipes the values of the
        // entire burst, while m_writes and the log still show them.
        for (size_t i = 0; i < data.tx.size(); ++i)
            afterWrite(m_page, uint8_t(r + i));
        return true;
    }
    auto &regs = m_pages[m_page];
    // A fixed answer byte hides the registers without changing them, so clearing it brings the old
    // values back.
    for (size_t i = 0; i < data.rx.size(); ++i)
        data.rx[i] = m_answer ? *m_answer : regs[r + i];
    // Taken on the read path only, so writes leave a pending garbage fault in place. Inverting the
    // bits of 0x5A alters every byte: 0x00 becomes 0x5A and 0x5A becomes 0x00. The stored
    // registers keep their values, and the log line below shows the altered bytes.
    if (simchips::Faults::take(m_faults.garbage))
        for (auto &b : data.rx)
            b = static_cast<uint8_t>(b ^ 0x5A);
    m_log.add("r " + std::to_string(m_page) + ":" + std::to_string(r) + " " + hex(data.rx));
    return true;
}

// The index first is where the chip's own words start, since the caller leaves the chip number in
// front of them. For "dac 3 reg 0 91" the arguments are 3, reg, 0, 91 and first is 1.
std::string PagedChip::control(const std::vector<std::string> &a, size_t first) {
    std::lock_guard lock(m_mutex);
    const std::string what = first < a.size() ? a[first] : "";
    if (what == "reg") {
        auto page = arg(a, first + 1, 0, 255), r = arg(a, first + 2, 0, 255);
        if (!page || !r || !m_pages.count(uint8_t(*page)))
            return "error usage: " + m_name + " <n> reg <page> <register> [value]";
        if (a.size() > first + 3) {
            auto v = arg(a, first + 3, 0, 255);
            if (!v)
                return "error bad value";
            // Stores the value without calling afterWrite() and without an entry in m_writes.
            // Setting the reset bit this way resets nothing, and a status register keeps what was
            // put there until the chip's own reactions overwrite it.
            m_pages[uint8_t(*page)][*r] = uint8_t(*v);
        }
        // Answers in decimal and from the stored register, even while a fixed answer byte is in
        // force on the bus.
        return "ok " + std::to_string(m_pages[uint8_t(*page)][*r]);
    }
    if (what == "page")
        return "ok " + std::to_string(m_page);
    if (what == "writes") {
        if (a.size() > first + 1 && a[first + 1] == "clear") {
            m_writes.clear();
            return "ok";
        }
        return joined(m_writes);
    }
    if (what == "log") {
        if (a.size() > first + 1 && a[first + 1] == "clear") {
            m_log.clear();
            return "ok";
        }
        return m_log.dump();
    }
    if (what == "fault")
        return m_faults.control(a, first + 1);
    if (what == "answer" && a.size() == first + 2) {
        // A chip that answers every read with one byte (or "none": its registers).
        if (a[first + 1] == "none") {
            m_answer.reset();
            return "ok";
        }
        // A value that is not a byte falls through to the usage error below and leaves the current
        // answer setting alone.
        if (auto v = arg(a, first + 1, 0, 255)) {
            m_answer = uint8_t(*v);
            return "ok";
        }
    }
    return "error usage: " + m_name + " <n> reg|page|writes [clear]|log [clear]|fault ...|answer <byte>|none";
}

// The base constructor only creates zeroed pages; the status values come from reset(), which has
// to be called here because a base constructor cannot reach the override of a derived class.
Pcm512x::Pcm512x() : PagedChip("dac", {0, 1, 44, 253}) {
    reset();
}

// Brings back the power-on registers on every page. The selected page, the fixed answer byte, the
// faults and the records of traffic are not touched; afterWrite() puts the page back itself.
void Pcm512x::reset() {
    for (auto &[page, regs] : m_pages)
        regs.fill(0);
    // Status of a running DAC: power state run, rates detected, clock fine.
    auto &p0 = m_pages[0];
    p0[91] = 0x36;
    p0[92] = 0x01;
    p0[94] = 0x20;
    p0[118] = 0x05;
}

// Bit 0 of register 1 on page 0 resets the chip. The bit clears itself, because reset() zeroes the
// register that holds it, so a later read of register 1 gives 0.
void Pcm512x::afterWrite(uint8_t page, uint8_t r) {
    if (page == 0 && r == 1 && (m_pages[0][1] & 0x01)) {
        reset(); // reset of the registers
        m_page = 0;
    }
}

Tlv320adc::Tlv320adc() : PagedChip("adc", {0, 1, 2, 3}) {
    reset();
}

// Clears the pages, then sets the two status registers that do not start at zero.
void Tlv320adc::reset() {
    for (auto &[page, regs] : m_pages)
        regs.fill(0);
    auto &p0 = m_pages[0];
    p0[21] = 0x48;  // bus clock fine
    p0[119] = 0x80; // sleeping until powered up
}

// Keeps the status in register 119 in step with the power register 117, so that a driver polling
// the status after a power-up sees it change. The reset is tested first, and it puts the status
// back to sleeping.
void Tlv320adc::afterWrite(uint8_t page, uint8_t r) {
    auto &p0 = m_pages[0];
    if (page == 0 && r == 1 && (p0[1] & 0x01)) {
        reset();
        m_page = 0;
    } else if (page == 0 && r == 117) {
        // Both bits of 0x60 must be set for the powered-up status: 0x60 or 0xE0 in register 117
        // gives 0xE0, while 0x40 alone gives 0x80.
        p0[119] = (p0[117] & 0x60) == 0x60 ? 0xE0 : 0x80;
    }
}

// ---------------------------------------------------------------- NJW1195A

bool Njw1195a::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    if (simchips::Faults::take(m_faults.fail)) {
        m_log.add("failed (injected)");
        return false;
    }
    // The two bytes must come in the first transfer. A second transfer is accepted only when it
    // sends nothing, and the order of the tests keeps transfers[0] and transfers[1] from being
    // read when they do not exist.
    if (message.transfers.empty() || message.transfers[0].tx.size() != 2 ||
        (message.transfers.size() == 2 && !message.transfers[1].tx.empty()) || message.transfers.size() > 2) {
        m_log.add("refused: not a two-byte frame");
        return false;
    }
    const uint8_t value = message.transfers[0].tx[0], address = message.transfers[0].tx[1];
    // The second byte holds the register in its upper half and the chip in its lower half. Address
    // 0x32 is register 0x30 of chip 2, stored in m_regs[2][3].
    const uint8_t reg = address & 0xF0, chip = address & 0x0F;
    // The registers run from 0x00 to 0x60 in steps of 0x10, seven for each of the four chips. This
    // test keeps both indexes below inside m_regs.
    if (reg > 0x60 || chip > 3) {
        m_log.add("refused: register " + hex2(address));
        return false;
    }
    m_regs[chip][reg >> 4] = value;
    m_log.add("chip " + std::to_string(chip) + " " + hex2(reg) + "=" + hex2(value));
    m_writes.push_back(std::to_string(chip) + ":" + hex2(reg) + "=" + hex2(value));
    return true;
}

// Here the words start at index 0, as there is one volume object for all four chips and the chip
// number is an argument of "reg" itself.
std::string Njw1195a::control(const std::vector<std::string> &a) {
    std::lock_guard lock(m_mutex);
    const std::string what = a.empty() ? "" : a[0];
    if (what == "reg") {
        auto chip = arg(a, 1, 0, 3), reg = arg(a, 2, 0, 0x60);
        // The register is given as it stands in the frame, so its lower half must be zero: 0x30 is
        // accepted and 0x31 is refused.
        if (!chip || !reg || (*reg & 0x0F))
            return "error usage: vol reg <chip> <register 0x00-0x60> [value]";
        if (a.size() > 3) {
            auto v = arg(a, 3, 0, 255);
            if (!v)
                return "error bad value";
            // Changes the stored value only; m_writes keeps listing what came over the bus.
            m_regs[*chip][*reg >> 4] = uint8_t(*v);
        }
        return "ok " + std::to_string(m_regs[*chip][*reg >> 4]);
    }
    if (what == "writes") {
        if (a.size() > 1 && a[1] == "clear") {
            m_writes.clear();
            return "ok";
        }
        return joined(m_writes);
    }
    if (what == "log") {
        if (a.size() > 1 && a[1] == "clear") {
            m_log.clear();
            return "ok";
        }
        return m_log.dump();
    }
    if (what == "fault")
        return m_faults.control(a, 1);
    return "error usage: vol reg|writes [clear]|log [clear]|fault ...";
}

// ---------------------------------------------------------------- MCP23Sxx

uint8_t McpBank::Expander::read(size_t r) const {
    // Port registers: GPIO 0x09 (MCP23S08), GPIOA/B 0x12/0x13 (MCP23S17, bank 0);
    // the latch is 0x0A or 0x14/0x15, the direction 0x00 or 0x00/0x01.
    int port = -1;
    if (!x17 && r == 0x09)
        port = 0;
    else if (x17 && (r == 0x12 || r == 0x13))
        port = int(r - 0x12);
    // Registers other than the ports read back as stored. The latch is among them, so a stuck pin
    // shows up in the port register but not in the latch.
    if (port < 0)
        return regs[r];
    const uint8_t latch = regs[x17 ? 0x14 + port : 0x0A];
    const uint8_t inputs = regs[x17 ? port : 0x00];
    // A direction bit of 1 makes the pin an input. With latch 0xF0, direction 0x0F and a stored
    // port value of 0x05, the outputs give 0xF0, the inputs 0x05 and the port reads 0xF5.
    uint8_t pins = uint8_t((latch & ~inputs) | (regs[r] & inputs));
    // The stuck settings are 16 bits wide for both kinds of chip, port A in the low byte and port
    // B in the high byte. Bit 7 stuck at 0 turns the 0xF5 above into 0x75.
    const uint8_t stuck = uint8_t(stuckMask >> (8 * port)), level = uint8_t(stuckLevel >> (8 * port));
    return uint8_t((pins & ~stuck) | (level & stuck));
}

// Registers other than the direction start at zero. IOCON.HAEN is therefore clear, and the
// expanders do not look at the address until a write sets it.
McpBank::McpBank(std::vector<Expander> expanders) : m_expanders(std::move(expanders)) {
    for (auto &e : m_expanders) {
        e.regs[0] = 0xFF; // IODIR: all inputs at power-on
        if (e.x17)
            e.regs[1] = 0xFF;
    }
}

bool McpBank::transfer(sim::SpiMessage &message) {
    std::lock_guard lock(m_mutex);
    if (simchips::Faults::take(m_faults.fail)) {
        m_log.add("failed (injected)");
        return false;
    }
    // [opcode, register, data...] in the prologue (and, for a write, the data
    // transfer); a read clocks the registers in during the data transfer.
    if (message.transfers.size() != 2 || message.transfers[0].tx.size() < 2 ||
        (message.transfers[0].tx[0] & 0xF0) != 0x40) {
        m_log.add("refused: not an expander frame");
        return false;
    }
    // Works on a copy with the data appended, so a write is handled alike whether its data came in
    // the prologue, in the second transfer or split between them.
    std::vector<uint8_t> frame = message.transfers[0].tx;
    const bool read = frame[0] & 1;
    if (!read)
        frame.insert(frame.end(), message.transfers[1].tx.begin(), message.transfers[1].tx.end());
    // The address sits in bits 1 to 3 of the opcode: 0x42 is a write to address 1, 0x43 a read
    // from it.
    const uint8_t address = (frame[0] >> 1) & 0x07, first = frame[1];
    bool answered = false;
    for (auto &e : m_expanders) {
        // HAEN is looked at for each expander on its own and before this frame is stored. The
        // write that first sets it therefore still reaches every expander on the select, whatever
        // address it carries.
        if (e.haen() && e.address != address)
            continue;
        const size_t count = e.x17 ? 22 : 11;
        if (read) {
            // Several expanders may answer while HAEN is clear, but there is one receive buffer.
            // The first in the list fills it and the others are passed over; writes go to all that
            // answer.
            if (answered)
                continue;
            auto &rx = message.transfers[1].rx;
            // A read past the last register gives zeros, where a write past it is refused.
            for (size_t i = 0; i < rx.size(); ++i)
                rx[i] = first + i < count ? e.read(first + i) : 0;
            if (simchips::Faults::take(m_faults.garbage))
                for (auto &b : rx)
                    b = static_cast<uint8_t>(b ^ 0x5A);
            m_log.add("exp " + std::to_string(e.address) + " r " + std::to_string(first) + " " + hex(rx));
        } else {
            // The frame holds opcode and register before the data, hence the 2. For an MCP23S08, a
            // start at register 9 leaves room for two bytes: 9 + 2 is 11, and a third byte is
            // refused.
            if (first + frame.size() - 2 > count) {
                m_log.add("refused: past the registers of expander " + std::to_string(e.address));
                return false;
            }
            for (size_t i = 2; i < frame.size(); ++i) {
                e.regs[first + i - 2] = frame[i];
                m_writes.push_back(std::to_string(e.address) + ":" + std::to_string(first + i - 2) + "=" +
                                   hex2(frame[i]));
            }
            m_log.add("exp " + std::to_string(e.address) + " w " + std::to_string(first) + " " +
                      hex(std::vector<uint8_t>(frame.begin() + 2, frame.end())));
        }
        answered = true;
    }
    // An address nobody has is not a bus error: the transfer succeeds, the receive buffer stays as
    // it came in and only the log tells.
    if (!answered)
        m_log.add("no expander at address " + std::to_string(address));
    return true;
}

std::string McpBank::control(const std::vector<std::string> &a) {
    std::lock_guard lock(m_mutex);
    const std::string what = a.empty() ? "" : a[0];
    if (what == "reg") {
        // The range 0 to 21 covers the larger chip; the check below narrows it to 0 to 10 for an
        // MCP23S08, once the expander is known.
        auto address = arg(a, 1, 0, 7), r = arg(a, 2, 0, 21);
        Expander *e = nullptr;
        for (auto &x : m_expanders)
            if (address && x.address == *address)
                e = &x;
        if (!e || !r || *r >= (e->x17 ? 22 : 11))
            return "error usage: reg <address> <register> [value]";
        if (a.size() > 3) {
            auto v = arg(a, 3, 0, 255);
            if (!v)
                return "error bad value";
            // Writing a port register here sets the level that read() gives for its input pins.
            // Output pins keep following the latch.
            e->regs[*r] = uint8_t(*v);
        }
        // Gives the stored register and not the result of read(), so for a port this is the level
        // set for the inputs, without latch or stuck pins.
        return "ok " + std::to_string(e->regs[*r]);
    }
    if (what == "writes") {
        if (a.size() > 1 && a[1] == "clear") {
            m_writes.clear();
            return "ok";
        }
        return joined(m_writes);
    }
    if (what == "log") {
        if (a.size() > 1 && a[1] == "clear") {
            m_log.clear();
            return "ok";
        }
        return m_log.dump();
    }
    if (what == "fault")
        return m_faults.control(a, 1);
    if (what == "stuck") {
        // stuck <address> <pin> <0|1> | stuck <address> none
        auto address = arg(a, 1, 0, 7);
        Expander *e = nullptr;
        for (auto &x : m_expanders)
            if (address && x.address == *address)
                e = &x;
        // Has to come before the pin is parsed, since "none" stands where a pin number is
        // expected. It frees all pins of the expander at once.
        if (e && a.size() == 3 && a[2] == "none") {
            e->stuckMask = e->stuckLevel = 0;
            return "ok";
        }
        // Pins 8 to 15 exist only on the MCP23S17 and belong to port B. The test of e keeps an
        // unknown address from being followed before the check below reports it.
        auto pin = arg(a, 2, 0, e && e->x17 ? 15 : 7), level = arg(a, 3, 0, 1);
        if (!e || !pin || !level || a.size() != 4)
            return "error usage: stuck <address> <pin> <0|1> | stuck <address> none";
        // Adds to the pins already stuck. Pin 10 at level 1 sets 0x0400 in mask and level, which
        // read() of register 0x13 sees as bit 2.
        e->stuckMask = uint16_t(e->stuckMask | 1u << *pin);
        e->stuckLevel = uint16_t(*level ? e->stuckLevel | 1u << *pin : e->stuckLevel & ~(1u << *pin));
        return "ok";
    }
    return "error usage: reg|writes [clear]|log [clear]|fault ...|stuck ...";
}

// ---------------------------------------------------------------- module

namespace {

// Owns the chips together with the board. The control commands point into this object, so it must
// live for as long as they can be called.
class ConvertersModule final : public sim::Module {
public:
    std::string name() const override { return "converters"; }
    // Places every chip on its multiplexer position and then registers the commands. The numbers
    // in "dac" and "adc" commands count from 0: "dac 3" is the chip at position 11, "adc 3" the
    // one at position 4.
    bool start(sim::Context &context) override {
        const std::string bus = "/dev/spidev0.66";
        for (int n = 0; n < 8; ++n) {
            m_dacs[n] = std::make_shared<Pcm512x>();
            context.board.addSpiChip(bus, 8 + n, m_dacs[n]);
        }
        for (int n = 0; n < 4; ++n) {
            m_adcs[n] = std::make_shared<Tlv320adc>();
            context.board.addSpiChip(bus, 1 + n, m_adcs[n]);
        }
        m_volume = std::make_shared<Njw1195a>();
        context.board.addSpiChip(bus, 5, m_volume);
        // Two expanders share position 6 at addresses 0 and 1, so a driver has to set HAEN before
        // it can write them separately.
        m_attenuators = std::make_shared<McpBank>(std::vector<McpBank::Expander>{{0, false, {}}, {1, false, {}}});
        context.board.addSpiChip(bus, 6, m_attenuators);
        m_micPhantom = std::make_shared<McpBank>(std::vector<McpBank::Expander>{{4, true, {}}});
        context.board.addSpiChip(bus, 7, m_micPhantom);

        // Makes one command for a whole array of chips. The returned function refers to the member
        // array passed in, not to a copy, so it stays usable after start() returns.
        auto chipVerb = [](auto &chips, const char *verb) {
            return [&chips, verb](const std::vector<std::string> &a) -> std::string {
                // The highest number follows the array size: 7 for the DACs, 3 for the ADCs.
                auto n = arg(a, 0, 0, int64_t(chips.size()) - 1);
                if (!n)
                    return std::string("error usage: ") + verb + " <n> reg|page|writes|log|fault ...";
                return chips[*n]->control(a, 1);
            };
        };
        context.control.registerCommand("dac", chipVerb(m_dacs, "dac"));
        context.control.registerCommand("adc", chipVerb(m_adcs, "adc"));
        Njw1195a *volume = m_volume.get();
        context.control.registerCommand("vol",
                                        [volume](const std::vector<std::string> &a) { return volume->control(a); });
        McpBank *att = m_attenuators.get(), *mic = m_micPhantom.get();
        context.control.registerCommand("exp", [att, mic](const std::vector<std::string> &a) -> std::string {
            // exp <select 6|7> ...
            auto select = arg(a, 0, 6, 7);
            if (!select)
                return "error usage: exp <6|7> reg|writes|log|fault ...";
            // Drops the position from the front, because McpBank::control() expects its verb at
            // index 0. "exp 6 reg 1 9" arrives there as "reg 1 9".
            return (*select == 6 ? att : mic)->control(std::vector<std::string>(a.begin() + 1, a.end()));
        });
        return true;
    }
    // Leaves the chips on the bus and the commands registered.
    void stop() override {}

private:
    std::array<std::shared_ptr<Pcm512x>, 8> m_dacs;
    std::array<std::shared_ptr<Tlv320adc>, 4> m_adcs;
    std::shared_ptr<Njw1195a> m_volume;
    std::shared_ptr<McpBank> m_attenuators, m_micPhantom;
};

} // namespace

std::unique_ptr<sim::Module> makeConvertersModule() {
    return std::make_unique<ConvertersModule>();
}

} // namespace simconv
