// The front panel as a module of vorn-sim: display, LED driver and expander
// on their own device nodes of SPI bus 3, with control verbs to see the
// display as a PNG, read the chips and turn the dial.
#include "simfront/FrontChips.hpp"

#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"
#include "sim/Module.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace simfront {
namespace {

// Takes the whole text or nothing: "12a" fails because end stops at the a, and out keeps its old
// value. The base follows the prefix, so "0x1F" gives 31 and "010" gives 8.
bool parseNumber(const std::string &text, long min, long max, long &out) {
    if (text.empty() || text.size() > 12)
        return false;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Hands its three chips to the board and answers four control verbs from the same objects. A
// writer thread may run beside these; it shares stopping_ with stop() under writerMutex_. The
// handlers capture this, so the module must outlive their use.
class FrontModule final : public sim::Module {
public:
    std::string name() const override { return "front"; }

    bool start(sim::Context &context) override {
        lcd_ = std::make_shared<LcdController>(context.board);
        leds_ = std::make_shared<LedDriver>();
        io_ = std::make_shared<FrontExpander>(context.board);
        // Done before the chip joins the bus, so that the first transfer meets reset registers and
        // a high interrupt line.
        io_->powerOn();
        context.board.addSpiChip("/dev/spidev3.0", -1, lcd_);
        context.board.addSpiChip("/dev/spidev3.1", -1, leds_);
        context.board.addSpiChip("/dev/spidev3.2", -1, io_);
        context.control.registerCommand("lcd", [this](const auto &args) { return lcdCommand(args); });
        context.control.registerCommand("leds", [this](const auto &args) { return ledsCommand(args); });
        context.control.registerCommand("panel-io", [this](const auto &args) { return ioCommand(args); });
        context.control.registerCommand("dial", [this](const auto &args) { return dialCommand(args); });
        // Under a run root the display is kept as a PNG there, rewritten when
        // the frame changed, at most once a second.
        if (!context.root.empty() && context.root != "/") {
            pngPath_ = context.root + "/panel.png";
            // Started last, since the thread uses lcd_ and pngPath_, which are set by now and not
            // changed afterwards.
            writer_ = std::thread([this] { writePngs(); });
        }
        return true;
    }

    // Can run twice, as it does when the destructor follows an explicit stop(): joinable() is
    // false once the thread is joined, and also when there was no run root and no thread was
    // started.
    void stop() override {
        {
            std::lock_guard lock(writerMutex_);
            // Set under the mutex so that the writer cannot test the flag, miss the notification
            // and then sleep a full second.
            stopping_ = true;
        }
        writerWake_.notify_all();
        if (writer_.joinable())
            writer_.join();
    }

    // A std::thread destroyed while still joinable ends the program, so the join must happen even
    // if stop() was never called.
    ~FrontModule() override { stop(); }

private:
    std::string lcdCommand(const std::vector<std::string> &args) {
        const std::string usage = "error usage: lcd png <file> | stats [reset] | commands | pixel <x> <y>";
        if (args.empty())
            return usage;
        if (args[0] == "png" && args.size() == 2)
            return lcd_->writePng(args[1]) ? "ok " + args[1] : "error cannot write " + args[1];
        if (args[0] == "stats" && args.size() == 1) {
            const auto s = lcd_->stats();
            return "ok windows " + std::to_string(s.windows) + " pixel-bytes " + std::to_string(s.pixelBytes) +
                   " commands " + std::to_string(s.commands) + " on " + (lcd_->displayOn() ? "1" : "0") + " outside " +
                   std::to_string(s.outside);
        }
        if (args[0] == "stats" && args.size() == 2 && args[1] == "reset") {
            lcd_->resetStats();
            return "ok";
        }
        if (args[0] == "commands" && args.size() == 1) {
            std::string out = "ok";
            for (const auto &c : lcd_->commands()) {
                // Data bytes follow their command after a colon: 0x11 without data and then 0x36
                // with 0x00 and 0x48 read "ok 11 36:00,48".
                out += " " + hex2(c.cmd);
                for (size_t i = 0; i < c.data.size(); ++i)
                    out += (i ? "," : ":") + hex2(c.data[i]);
            }
            return out;
        }
        long x = 0, y = 0;
        // The limits are the last valid coordinates, 399 and 239; x = 400 falls through to the
        // usage text.
        if (args[0] == "pixel" && args.size() == 3 && parseNumber(args[1], 0, LcdController::kWidth - 1, x) &&
            parseNumber(args[2], 0, LcdController::kHeight - 1, y)) {
            char text[16];
            std::snprintf(text, sizeof text, "ok 0x%04X", lcd_->pixel(int(x), int(y)));
            return text;
        }
        return usage;
    }

    std::string ledsCommand(const std::vector<std::string> &args) {
        if (args.empty())
            return "ok " + leds_->listing();
        long reg = 0;
        if (args.size() == 2 && args[0] == "reg" && parseNumber(args[1], 0, 127, reg)) {
            const int value = leds_->reg(int(reg));
            return value < 0 ? "ok unset" : "ok " + std::to_string(value);
        }
        return "error usage: leds [reg <n>]";
    }

    std::string ioCommand(const std::vector<std::string> &args) {
        long reg = 0;
        if (args.size() == 2 && args[0] == "reg" && parseNumber(args[1], 0, 0x15, reg))
            return "ok " + std::to_string(io_->reg(int(reg)));
        if (args.size() == 1 && args[0] == "trace") {
            std::string out = "ok";
            for (const auto &line : io_->trace())
                out += " [" + line + "]";
            return out;
        }
        if (args.size() == 2 && args[0] == "trace" && args[1] == "clear") {
            io_->clearTrace();
            return "ok";
        }
        return "error usage: panel-io reg <n> | trace [clear]";
    }

    std::string dialCommand(const std::vector<std::string> &args) {
        const std::string usage = "error usage: dial left|right|press|release [count] | line";
        if (args.size() == 1 && args[0] == "line")
            return io_->linePending() ? "ok low" : "ok high";
        if (args.empty() || args.size() > 2)
            return usage;
        FrontExpander::Action action;
        if (args[0] == "left")
            action = FrontExpander::Action::Left;
        else if (args[0] == "right")
            action = FrontExpander::Action::Right;
        else if (args[0] == "press")
            action = FrontExpander::Action::Press;
        else if (args[0] == "release")
            action = FrontExpander::Action::Release;
        else
            return usage;
        long count = 1;
        if (args.size() == 2 && !parseNumber(args[1], 1, 1000, count))
            return usage;
        // "dial left 3" queues three actions; they reach the reader one by one, each raised when a
        // register read has cleared the one before.
        io_->inject(action, int(count));
        return "ok";
    }

    // Holds writerMutex_ except while waiting, so a stop() during a write blocks until that PNG is
    // finished.
    void writePngs() {
        // The display's generation also starts at 0, so no file appears before the first memory
        // write.
        uint64_t written = 0;
        std::unique_lock lock(writerMutex_);
        // wait_for gives false after a second without a stop, which runs the body, and true once
        // stopping_ is set, which ends the loop without a last write.
        while (!writerWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
            const uint64_t now = lcd_->generation();
            if (now == written)
                continue;
            // Written aside and renamed: a viewer never sees half a file.
            const std::string temp = pngPath_ + ".tmp";
            // written moves on only after both steps succeed, so a failure is tried again a second
            // later. now was read before the write, so pixels that change meanwhile cause another
            // pass.
            if (lcd_->writePng(temp) && std::rename(temp.c_str(), pngPath_.c_str()) == 0)
                written = now;
        }
    }

    std::string pngPath_;
    std::thread writer_;
    std::mutex writerMutex_;
    std::condition_variable writerWake_;
    bool stopping_ = false;
    std::shared_ptr<LcdController> lcd_;
    std::shared_ptr<LedDriver> leds_;
    std::shared_ptr<FrontExpander> io_;
};

} // namespace
} // namespace simfront

std::unique_ptr<sim::Module> sim::makeFrontModule() {
    return std::make_unique<simfront::FrontModule>();
}
