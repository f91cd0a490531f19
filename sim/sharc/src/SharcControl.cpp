/*
 * Turns text commands into calls on the simulated cores and their shared window. Each handler
 * receives the words after the command name, checks them through the shared number parser before
 * it changes anything, and returns one reply string that starts with "ok" or "error". Some
 * handlers go through the methods of the cores, which do their own locking, while the word, zone
 * and float handlers load and store window words directly. Registration at the end binds each
 * command name to its handler, so a new command needs both a handler and an entry there.
 */
#include "simsharc/SharcControl.hpp"

#include "sim/ControlServer.hpp"
#include "utilities/ThreadUtils.hpp"

#include <charconv>
#include <cmath>

namespace simsharc {

// The sign and the hex prefix are stripped by hand because from_chars accepts no 0x prefix. The
// sign goes first, so "-0x10" gives -16. Digits that overflow a long long yield nothing, not a
// clamped value.
std::optional<long long> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int radix = 10;
    // Needs at least one character after the prefix: a bare "0x" stays decimal, stops at the x and
    // is rejected below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
    // The end check refuses trailing text such as "12a"; the empty check catches "" and a lone
    // "-".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// Matches the exact lower-case words. Nothing is returned for other text, which keeps a mistyped
// name apart from "none", a valid request to clear the fault.
std::optional<Fault> parseFault(std::string_view text) {
    if (text == "none")
        return Fault::None;
    if (text == "silent")
        return Fault::Silent;
    if (text == "error")
        return Fault::Error;
    if (text == "late")
        return Fault::Late;
    if (text == "badcheck")
        return Fault::WrongCheck;
    return std::nullopt;
}

namespace {

using Args = std::vector<std::string>;

// Parses args[from..from+n) as numbers in [lo, hi].
bool numbers(const Args &args, std::size_t from, std::size_t n, long long lo, long long hi, long long *out) {
    // A missing argument counts as a bad number, so callers can ask for an argument without
    // testing the size first.
    if (args.size() < from + n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = parseNumber(args[from + i]);
        if (!v || *v < lo || *v > hi)
            return false;
        // Values parsed before a failing one are already written, so callers use the output on
        // success alone.
        out[i] = *v;
    }
    return true;
}

// Looks in the kept blocks without going through a mailbox, so the get counter does not move. A
// key that was never stored gives an error here, whereas a mailbox get answers it with zeros
// behind the type word.
std::string blockCommand(SharcCores &cores, const Args &args) {
    long long key[3];
    if (args.size() != 3 || !numbers(args, 0, 3, 0, 0xFFFFFFFFLL, key))
        return "error usage: sharc-block <type> <channel> <stage>";
    const auto block = cores.block(std::uint32_t(key[0]), std::uint32_t(key[1]), std::uint32_t(key[2]));
    if (!block)
        return "error no block";
    std::string answer = "ok";
    // Words are printed signed: a stored 0xFFFFFFFF appears as -1.
    for (std::size_t i = 0; i < sharc::kBlockWords; ++i)
        answer += " " + std::to_string(static_cast<std::int32_t>(sharc::blockWord(block->data(), 4 * i)));
    return answer;
}

// Builds the whole block before storing it, so a bad word leaves the kept block as it was. A
// stored preset replaces the earlier block under that key entirely; words not given become 0.
std::string presetCommand(SharcCores &cores, const Args &args) {
    long long key[3];
    // Word 0 is the type and comes from the key, hence one word fewer than a block holds.
    if (args.size() < 3 || args.size() > 3 + sharc::kBlockWords - 1 || !numbers(args, 0, 3, 0, 0xFFFFFFFFLL, key))
        return "error usage: sharc-preset <type> <channel> <stage> <word1> ...";
    Block block{};
    for (std::size_t i = 3; i < args.size(); ++i) {
        long long word;
        // The range spans signed and unsigned 32-bit notation: -1 and 4294967295 both store
        // 0xFFFFFFFF.
        if (!numbers(args, i, 1, INT32_MIN, UINT32_MAX, &word))
            return "error bad word " + args[i];
        // Argument 3 is word 1 and lands at byte offset 4, argument 4 at byte offset 8.
        sharc::setBlockWord(block.data(), 4 * (i - 2), static_cast<std::uint32_t>(word));
    }
    cores.storeBlock(std::uint32_t(key[0]), std::uint32_t(key[1]), std::uint32_t(key[2]), block);
    return "ok";
}

// The arguments are positional, so a delay can be given only after a count: "late 2 500" holds
// back the next two requests for 500 ms each. A count of -1 keeps the fault until it is cleared,
// and a count of 0 clears it at once.
std::string faultCommand(SharcCores &cores, const Args &args) {
    const auto fault = args.empty() ? std::nullopt : parseFault(args[0]);
    long long count = -1, delay = 150;
    if (!fault || args.size() > 3 || (args.size() >= 2 && !numbers(args, 1, 1, -1, 1000000, &count)) ||
        (args.size() == 3 && !numbers(args, 2, 1, 0, 60000, &delay)))
        return "error usage: sharc-fault <none|silent|error|late|badcheck> [count] [delay-ms]";
    cores.setFault(*fault, static_cast<int>(count), static_cast<unsigned>(delay));
    return "ok";
}

std::string wordCommand(SharcCores &cores, const Args &args) {
    long long offset, value;
    // The upper limit keeps a four-byte access inside the window, and the remainder test keeps it
    // aligned. The offset is tested last because it holds a value only once the parse has
    // succeeded.
    if (args.empty() || args.size() > 2 || !numbers(args, 0, 1, 0, sharc::kWindowSize - 4, &offset) || offset % 4)
        return "error usage: sharc-word <offset> [value]";
    if (args.size() == 2) {
        if (!numbers(args, 1, 1, INT32_MIN, UINT32_MAX, &value))
            return "error bad value " + args[1];
        cores.window().store(static_cast<std::size_t>(offset), static_cast<std::uint32_t>(value));
    }
    // The reply is loaded from the window after a write too, and is printed unsigned: writing -1
    // answers 4294967295.
    return "ok " + std::to_string(cores.window().load(static_cast<std::size_t>(offset)));
}

std::string levelCommand(SharcCores &cores, const Args &args) {
    long long channel, level;
    // Computed before the usage check, so it has to guard against an empty list itself.
    const bool output = !args.empty() && args[0] == "out";
    if (args.size() != 3 || (args[0] != "in" && args[0] != "out") ||
        !numbers(args, 1, 1, 0, sharc::kLevelChannels - 1, &channel) ||
        !numbers(args, 2, 1, INT32_MIN, INT32_MAX, &level))
        return "error usage: sharc-level <in|out> <channel 0-92> <level in 0.01 dB>";
    // The channel range was checked above, which leaves the test firmware's layout as the reason
    // for a refusal.
    if (!cores.setLevel(output, static_cast<unsigned>(channel), static_cast<std::int32_t>(level)))
        return "error no level words in the test firmware's window";
    return "ok";
}

// Where a zone field lies in the running firmware's window: the zone's
// record, the field's offset inside it and how many slots it has (0: none).
struct ZoneField {
    std::size_t offset;
    unsigned slots;
};

// The same field name maps to different places in the two firmwares, so the caller passes the
// layout. An unknown name, or "level" under the test firmware, yields nothing and ends as a usage
// error.
std::optional<ZoneField> zoneField(Layout layout, const std::string &field) {
    if (layout == Layout::Test) {
        // Test firmware: priority states in words 0-3 and 5 (slot 4), trigger
        // inputs in words 7-10, paging active in word 13; no zone level.
        if (field == "paging")
            return ZoneField{sharc::testfw::zone::kPagingActive, 0};
        if (field == "active")
            return ZoneField{sharc::testfw::zone::kPriorityState, 5};
        if (field == "trigger")
            return ZoneField{sharc::testfw::zone::kTrigger, sharc::testfw::zone::kTriggers};
        return std::nullopt;
    }
    if (field == "level")
        return ZoneField{sharc::zone::kLevel, 0};
    if (field == "paging")
        return ZoneField{sharc::zone::kPagingActive, 0};
    if (field == "active")
        return ZoneField{sharc::zone::kSlotActive, sharc::zone::kSlots};
    if (field == "trigger")
        return ZoneField{sharc::zone::kSlotTrigger, sharc::zone::kSlots};
    return std::nullopt;
}

// Gives the start of a zone's record; the field and slot offsets are added to it.
std::size_t zoneRecord(Layout layout, unsigned zone) {
    return layout == Layout::Test ? sharc::testfw::zoneOffset(zone) : sharc::zoneFieldOffset(zone, 0);
}

// sharc-zone <zone> level|paging [value] | active|trigger <slot> [value]
std::string zoneCommand(SharcCores &cores, const Args &args) {
    static const char *usage =
        "error usage: sharc-zone <zone 0-31> level|paging [value] | sharc-zone <zone 0-31> active|trigger <slot> "
        "[value]";
    // Read once, so the field offset and the record start come from the same layout even if a core
    // start changes the firmware meanwhile.
    const Layout layout = cores.layout();
    long long zone, slot = 0, value;
    if (args.size() < 2 || !numbers(args, 0, 1, 0, sharc::kZoneCount - 1, &zone))
        return usage;
    const auto field = zoneField(layout, args[1]);
    if (!field)
        return usage;
    // Index of the optional value argument: 2 for a field without slots, 3 once a slot has been
    // taken.
    std::size_t next = 2, offset = field->offset;
    if (field->slots != 0) {
        // A missing slot fails here as well, so "active" and "trigger" cannot be used without one.
        if (!numbers(args, 2, 1, 0, field->slots - 1, &slot))
            return usage;
        // The test firmware's fifth priority state is word 5, after a gap.
        offset += layout == Layout::Test && slot == 4 ? sharc::testfw::zone::kPriorityState4 - field->offset
                                                      : 4 * std::size_t(slot);
        next = 3;
    }
    if (args.size() > next + 1)
        return usage;
    const std::size_t at = zoneRecord(layout, unsigned(zone)) + offset;
    // An argument at the value index means a write. "3 active 2" has three arguments with the
    // index at 3 and reads; "3 active 2 1" has four and writes 1.
    if (args.size() == next + 1) {
        if (!numbers(args, next, 1, INT32_MIN, UINT32_MAX, &value))
            return "error bad value " + args[next];
        cores.window().store(at, static_cast<std::uint32_t>(value));
    }
    return "ok " + std::to_string(static_cast<std::int32_t>(cores.window().load(at)));
}

// sharc-float <offset> [value]: one word of the window read (or written) as a float.
std::string floatCommand(SharcCores &cores, const Args &args) {
    static const char *usage = "error usage: sharc-float <offset> [value]";
    long long offset;
    if (args.empty() || args.size() > 2 || !numbers(args, 0, 1, 0, sharc::kWindowSize - 4, &offset) || offset % 4)
        return usage;
    if (args.size() == 2) {
        float value = 0;
        const std::string &text = args[1];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Rejects trailing text, out-of-range numbers and the "inf" and "nan" that from_chars
        // accepts, so no such value is written from here.
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            return "error bad value " + text;
        cores.window().storeFloat(static_cast<std::size_t>(offset), value);
    }
    char buf[64];
    // Without a precision to_chars gives the shortest text that reads back as the same float. It
    // adds no terminating zero, so the reply is built from the range up to its end pointer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cores.window().loadFloat(static_cast<std::size_t>(offset)));
    return ec == std::errc() ? "ok " + std::string(buf, end) : "error bad float";
}

std::string layoutCommand(SharcCores &cores, const Args &args) {
    if (!args.empty())
        return "error usage: sharc-layout";
    // The answer can change when a core is started, since that is when the layout is chosen from
    // the window; until then it is the device layout.
    return cores.layout() == Layout::Test ? "ok test" : "ok device";
}

std::string eventCommand(SharcCores &cores, const Args &args) {
    long long head[2];
    if (args.size() < 3 || !numbers(args, 0, 1, 0, 1, head) || !numbers(args, 1, 1, 0, 0xFFFFFFFFLL, head + 1))
        return "error usage: sharc-event <core> <severity> <text...>";
    // The words of the text arrive as separate arguments and are joined again with single spaces.
    // Text too long for the event field is cut when the event is posted.
    std::string text = args[2];
    for (std::size_t i = 3; i < args.size(); ++i)
        text += " " + args[i];
    // The time becomes a cycle count at 500000 cycles per millisecond, so 2000 ms is stored as
    // 1000000000. The call fails while the core's previous event is still marked pending, and that
    // event stays untouched.
    if (!cores.postEvent(unsigned(head[0]), std::uint32_t(head[1]), text, thrd_getMonotonicMs()))
        return "error event pending";
    return "ok";
}

// sharc-hold|sharc-freeze <core> on|off
std::string switchCommand(SharcCores &cores, const Args &args, bool hold) {
    long long core;
    if (args.size() != 2 || !numbers(args, 0, 1, 0, 1, &core) || (args[1] != "on" && args[1] != "off"))
        return hold ? "error usage: sharc-hold <core 0|1> on|off" : "error usage: sharc-freeze <core 0|1> on|off";
    if (hold)
        cores.setHold(unsigned(core), args[1] == "on");
    else
        cores.setFrozen(unsigned(core), args[1] == "on");
    return "ok";
}

std::string dropCommand(SharcCores &cores, const Args &args) {
    long long v[2];
    // Both numbers are parsed with the full 32-bit range that the frame count needs, so the core
    // number gets its own limit afterwards.
    if (args.size() != 2 || !numbers(args, 0, 2, 0, 0xFFFFFFFFLL, v) || v[0] > 1)
        return "error usage: sharc-drop <core 0|1> <frames>";
    cores.addDropped(unsigned(v[0]), std::uint32_t(v[1]));
    return "ok";
}

std::string statsCommand(SharcCores &cores, const Args &) {
    // Works on one copy taken under the lock, so the four counters belong together. A request
    // delayed by a fault counts as faulted and again as a set or get once it is answered that way.
    const Stats s = cores.stats();
    return "ok sets " + std::to_string(s.sets) + " gets " + std::to_string(s.gets) + " refused " +
           std::to_string(s.refused) + " faulted " + std::to_string(s.faulted);
}

// "<type> <channel> <stage> <words from 1>" of each block.
std::string listBlocks(const std::vector<SharcCores::Written> &blocks, std::size_t firstWord, std::size_t count) {
    std::string answer = "ok " + std::to_string(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto &w = blocks[i];
        answer += i == 0 ? " " : "; ";
        answer += std::to_string(w.type) + " " + std::to_string(w.channel) + " " + std::to_string(w.stage);
        // The second bound cuts a range that runs past the end of the block: with 76 words, first
        // word 70 and count 20 prints words 70 to 75.
        for (std::size_t k = firstWord; k < firstWord + count && k < sharc::kBlockWords; ++k)
            answer += " " + std::to_string(static_cast<std::int32_t>(sharc::blockWord(w.block.data(), 4 * k)));
    }
    return answer;
}

// "mark" empties the log and "since" copies it without clearing, so asking twice repeats the
// earlier entries. The log holds sets that came through a mailbox; blocks placed by sharc-preset
// do not appear in it.
std::string logCommand(SharcCores &cores, const Args &args) {
    if (args.size() == 1 && args[0] == "mark") {
        cores.markLog();
        return "ok";
    }
    // By default the words after the type word are listed, as the type is already printed in front
    // of them.
    long long range[2] = {1, sharc::kBlockWords - 1};
    if (!args.empty() && args[0] == "since" && (args.size() == 1 || args.size() == 3) &&
        (args.size() == 1 || numbers(args, 1, 2, 0, sharc::kBlockWords, range)))
        return listBlocks(cores.logSinceMark(), std::size_t(range[0]), std::size_t(range[1]));
    return "error usage: sharc-log mark | sharc-log since [<first word> <words>]";
}

} // namespace

void registerSharcCommands(sim::ControlServer &control, SharcCores &cores) {
    // The handlers keep this pointer, so the cores must outlive any command the control server can
    // still run.
    SharcCores *c = &cores;
    control.registerCommand("sharc-block", [c](const Args &a) { return blockCommand(*c, a); });
    control.registerCommand("sharc-preset", [c](const Args &a) { return presetCommand(*c, a); });
    control.registerCommand("sharc-fault", [c](const Args &a) { return faultCommand(*c, a); });
    control.registerCommand("sharc-word", [c](const Args &a) { return wordCommand(*c, a); });
    control.registerCommand("sharc-level", [c](const Args &a) { return levelCommand(*c, a); });
    control.registerCommand("sharc-zone", [c](const Args &a) { return zoneCommand(*c, a); });
    control.registerCommand("sharc-float", [c](const Args &a) { return floatCommand(*c, a); });
    control.registerCommand("sharc-layout", [c](const Args &a) { return layoutCommand(*c, a); });
    control.registerCommand("sharc-event", [c](const Args &a) { return eventCommand(*c, a); });
    control.registerCommand("sharc-hold", [c](const Args &a) { return switchCommand(*c, a, true); });
    control.registerCommand("sharc-freeze", [c](const Args &a) { return switchCommand(*c, a, false); });
    control.registerCommand("sharc-drop", [c](const Args &a) { return dropCommand(*c, a); });
    control.registerCommand("sharc-stats", [c](const Args &a) { return statsCommand(*c, a); });
    control.registerCommand("sharc-log", [c](const Args &a) { return logCommand(*c, a); });
    // Lists the kept blocks whether they came from a mailbox set or a preset, and ignores its
    // arguments.
    control.registerCommand("sharc-blocks",
                            [c](const Args &) { return listBlocks(c->allBlocks(), 1, sharc::kBlockWords - 1); });
}

} // namespace simsharc
