// Control verbs of the board: what a line, the SPI bus or the I2C bus holds,
// and the faults a test can inject.
#include "BoardImpl.hpp"
#include "Text.hpp"

#include <algorithm>
#include <sstream>

namespace sim {

namespace {

// The leading "error" matters: a caller tells failure from success by the first word of the
// answer.
std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

// The handlers keep this, and help keeps a reference to control, so both objects must outlive any
// call of these verbs. The arguments a handler gets start after the verb itself.
void BoardImpl::registerCommands(ControlServer &control) {
    control.registerCommand("help", [&control](const std::vector<std::string> &) {
        std::string out = "ok";
        // The list is read on each call, so verbs that modules register later show up too.
        for (const auto &verb : control.verbs())
            out += " " + verb;
        return out;
    });

    control.registerCommand("gpio", [this](const std::vector<std::string> &a) -> std::string {
        // gpio get <chip> <line> | gpio set <chip> <line> <0|1>
        if (a.size() < 3)
            return usage("gpio get|set <chip> <line> [value]");
        // text::number gives an empty optional for a value outside the two bounds, so chip and
        // line are tested before they are dereferenced.
        auto chip = text::number(a[1], 0, kGpioChips - 1);
        auto line = text::number(a[2], 0, kGpioLines - 1);
        if (!chip || !line)
            return "error no such line";
        if (a[0] == "get" && a.size() == 3) {
            // The lock covers only this read. The set branch calls gpioDrive without holding
            // m_mutex; keep that in mind before widening the lock.
            std::lock_guard lock(m_mutex);
            const Line &l = lineAt(int(*chip), int(*line));
            return "ok " + std::to_string(l.level()) + (l.output ? " out" : " in");
        }
        if (a[0] == "set" && a.size() == 4) {
            auto value = text::number(a[3], 0, 1);
            if (!value)
                return "error value must be 0 or 1";
            gpioDrive(int(*chip), int(*line), int(*value));
            return "ok";
        }
        return usage("gpio get|set <chip> <line> [value]");
    });

    control.registerCommand("spi", [this](const std::vector<std::string> &a) -> std::string {
        // Held until the handler returns, which keeps the reference into the log valid while the
        // answer is put together.
        std::lock_guard lock(m_mutex);
        if (a.size() == 1 && a[0] == "mux")
            return "ok " + std::to_string(spiMuxValue());
        if (a.size() == 1 && a[0] == "stats")
            return "ok messages " + std::to_string(m_counters.spiMessages) + " violations " +
                   std::to_string(m_counters.spiViolations);
        if (a.size() == 1 && a[0] == "last") {
            if (m_spiLog.empty())
                return "error no message yet";
            const SpiMessage &m = m_spiLog.back();
            std::ostringstream out;
            out << "ok " << m.device << " select " << m.select << " mode " << m.mode;
            for (const auto &t : m.transfers)
                out << " | speed " << t.speedHz << " tx " << text::hex(t.tx) << " rx " << text::hex(t.rx);
            return out.str();
        }
        if ((a.size() == 2 || a.size() == 3) && a[0] == "fail-setup") {
            // spi fail-setup <count> [skip]: after skip setting writes, the next count fail
            auto n = text::number(a[1], 0, 1000000);
            // A missing skip becomes 0, so one test below covers both forms of the command.
            auto skip = a.size() == 3 ? text::number(a[2], 0, 1000000) : std::optional<int64_t>(0);
            if (!n || !skip)
                return "error bad count";
            // Both numbers are checked before either is stored, so a bad request leaves the
            // earlier setting alone. A new request replaces the old counts and does not add to
            // them; "fail-setup 0" sets both to 0.
            m_spiSetupFailures = int(*n);
            m_spiSetupSkip = int(*skip);
            return "ok";
        }
        return usage("spi mux|stats|last|fail-setup <count> [skip]");
    });

    control.registerCommand("i2c", [this](const std::vector<std::string> &a) -> std::string {
        std::lock_guard lock(m_mutex);
        if (a.size() == 3 && a[0] == "fail") {
            // i2c fail <address> <count>: the next transactions to the address fail
            auto address = text::number(a[1], 0, 0x7F);
            auto n = text::number(a[2], 0, 1000000);
            if (!address || !n)
                return "error bad address or count";
            // The key holds bus and address, so each address on the board's bus has its own count.
            // A repeated command overwrites that count.
            m_i2cFailures[{kBoardI2cBus, uint16_t(*address)}] = int(*n);
            return "ok";
        }
        if (a.size() == 2 && a[0] == "fail-select") {
            auto n = text::number(a[1], 0, 1000000);
            if (!n)
                return "error bad count";
            m_i2cSelectFailures = int(*n);
            return "ok";
        }
        if (a.size() == 1 && a[0] == "stats")
            return "ok transfers " + std::to_string(m_counters.i2cTransfers) + " injected " +
                   std::to_string(m_counters.i2cInjectedFailures);
        if (a.size() == 1 && a[0] == "last") {
            if (m_i2cLog.empty())
                return "error no transfer yet";
            const I2cRecord &r = m_i2cLog.back();
            std::ostringstream out;
            out << "ok bus " << r.bus << (r.ok ? " ack" : " nack");
            // std::hex stays in force on a stream, so std::dec is restored after each address to
            // keep later numbers decimal.
            for (const auto &m : r.messages)
                out << " | " << (m.read ? "r" : "w") << " 0x" << std::hex << m.address << std::dec << " "
                    << text::hex(m.data);
            return out.str();
        }
        return usage("i2c fail <address> <count>|fail-select <count>|stats|last");
    });

    control.registerCommand("mem", [this](const std::vector<std::string> &a) -> std::string {
        // mem read <address> <length> | mem write <address> <hex bytes>
        if (a.size() != 3)
            return usage("mem read <address> <length>|write <address> <hex>");
        auto address = text::number(a[1], 0, int64_t(kPhysicalSize) - 1);
        if (!address)
            return "error bad address";
        // The mapping begins at a 4 KiB page boundary, and offset leads from there to the byte
        // asked for. Address 0x1234 gives page 0x1000 and offset 0x234; reading 16 bytes then maps
        // 0x244.
        uint64_t page = uint64_t(*address) & ~uint64_t(0xFFF);
        size_t offset = size_t(uint64_t(*address) - page);
        if (a[0] == "read") {
            auto length = text::number(a[2], 1, 4096);
            // The address alone being in range is not enough: the last byte must also lie inside
            // the physical memory. The sum is taken in 64 bits, so it cannot wrap.
            if (!length || uint64_t(*address) + uint64_t(*length) > kPhysicalSize)
                return "error bad length";
            auto *p = static_cast<uint8_t *>(mapPhysical(page, offset + size_t(*length)));
            if (!p)
                return "error cannot map";
            // The bytes are copied out because the mapping is gone by the time the answer is
            // formatted. The unmap must be given the same size as the map, offset included.
            std::vector<uint8_t> bytes(p + offset, p + offset + *length);
            unmapPhysical(p, offset + size_t(*length));
            return "ok " + text::hex(bytes);
        }
        if (a[0] == "write") {
            auto bytes = text::unhex(a[2]);
            // The order of the tests matters: bytes is empty when the hex text is malformed and
            // must not be dereferenced then. No data at all is refused, as is more than 4096
            // bytes.
            if (!bytes || bytes->empty() || bytes->size() > 4096 || uint64_t(*address) + bytes->size() > kPhysicalSize)
                return "error bad bytes";
            auto *p = static_cast<uint8_t *>(mapPhysical(page, offset + bytes->size()));
            if (!p)
                return "error cannot map";
            std::copy(bytes->begin(), bytes->end(), p + offset);
            unmapPhysical(p, offset + bytes->size());
            return "ok";
        }
        return usage("mem read <address> <length>|write <address> <hex>");
    });

    control.registerCommand("remoteproc", [this](const std::vector<std::string> &a) -> std::string {
        // A wrong number of arguments and a core other than 0 or 1 both end as an empty optional,
        // so one usage answer serves for both.
        auto core = a.size() == 1 ? text::number(a[0], 0, 1) : std::nullopt;
        if (!core)
            return usage("remoteproc <0|1>");
        std::string firmware = remoteprocFirmware(int(*core));
        // A dash stands in for an empty firmware name, so the answer keeps its third field, as in
        // "ok offline -".
        return std::string("ok ") + (remoteprocRunning(int(*core)) ? "running" : "offline") + " " +
               (firmware.empty() ? "-" : firmware);
    });
}

} // namespace sim
