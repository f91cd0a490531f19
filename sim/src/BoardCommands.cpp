// Control verbs of the board: what a line, the SPI bus or the I2C bus holds,
// and the faults a test can inject.
#include "BoardImpl.hpp"
#include "Text.hpp"

#include <sstream>

namespace sim {

namespace {

std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

void BoardImpl::registerCommands(ControlServer &control) {
    control.registerCommand("help", [&control](const std::vector<std::string> &) {
        std::string out = "ok";
        for (const auto &verb : control.verbs())
            out += " " + verb;
        return out;
    });

    control.registerCommand("gpio", [this](const std::vector<std::string> &a) -> std::string {
        // gpio get <chip> <line> | gpio set <chip> <line> <0|1>
        if (a.size() < 3)
            return usage("gpio get|set <chip> <line> [value]");
        auto chip = text::number(a[1], 0, kGpioChips - 1);
        auto line = text::number(a[2], 0, kGpioLines - 1);
        if (!chip || !line)
            return "error no such line";
        if (a[0] == "get" && a.size() == 3) {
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
        if (a.size() == 2 && a[0] == "fail-setup") {
            auto n = text::number(a[1], 0, 1000000);
            if (!n)
                return "error bad count";
            m_spiSetupFailures = int(*n);
            return "ok";
        }
        return usage("spi mux|stats|last|fail-setup <count>");
    });

    control.registerCommand("i2c", [this](const std::vector<std::string> &a) -> std::string {
        std::lock_guard lock(m_mutex);
        if (a.size() == 3 && a[0] == "fail") {
            // i2c fail <address> <count>: the next transactions to the address fail
            auto address = text::number(a[1], 0, 0x7F);
            auto n = text::number(a[2], 0, 1000000);
            if (!address || !n)
                return "error bad address or count";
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
            for (const auto &m : r.messages)
                out << " | " << (m.read ? "r" : "w") << " 0x" << std::hex << m.address << std::dec << " "
                    << text::hex(m.data);
            return out.str();
        }
        return usage("i2c fail <address> <count>|fail-select <count>|stats|last");
    });

    control.registerCommand("remoteproc", [this](const std::vector<std::string> &a) -> std::string {
        auto core = a.size() == 1 ? text::number(a[0], 0, 1) : std::nullopt;
        if (!core)
            return usage("remoteproc <0|1>");
        std::string firmware = remoteprocFirmware(int(*core));
        return std::string("ok ") + (remoteprocRunning(int(*core)) ? "running" : "offline") + " " +
               (firmware.empty() ? "-" : firmware);
    });
}

} // namespace sim
