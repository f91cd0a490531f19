/*
 * Wires the serial simulation into the board when started: it creates both ports, joins them with
 * a loop, publishes them as character devices and registers the "serial" command, which forwards
 * to the loop.
 */
#include "simserial/SerialModule.hpp"

#include "SerialLoop.hpp"
#include "SerialPort.hpp"
#include "sim/ControlServer.hpp"

namespace simserial {
namespace {

class SerialModule final : public sim::Module {
public:
    explicit SerialModule(Config config) : m_config(std::move(config)) {}
    std::string name() const override { return "serial"; }
    bool start(sim::Context &context) override {
        auto rs232 = std::make_shared<SerialPort>("/dev/ttySC1");
        auto rs485 = std::make_shared<SerialPort>("/dev/ttySC2");
        // Built before the devices are added, so both sinks are in place before the board can pass
        // a write to a port.
        m_loop = std::make_unique<SerialLoop>(context.board, m_config.mcuRunning, rs232, rs485);
        if (!context.board.addCharDevice(rs232->device(), rs232) ||
            !context.board.addCharDevice(rs485->device(), rs485))
            return false;
        // The command captures a bare pointer; the module owns the loop and must outlive any use
        // of the command. Stopping does not destroy the loop.
        SerialLoop *loop = m_loop.get();
        context.control.registerCommand("serial",
                                        [loop](const std::vector<std::string> &a) { return loop->control(a); });
        return true;
    }
    void stop() override {}

private:
    Config m_config;
    std::unique_ptr<SerialLoop> m_loop;
};

} // namespace

std::unique_ptr<sim::Module> makeSerialModule(Config config) {
    return std::make_unique<SerialModule>(std::move(config));
}

} // namespace simserial
