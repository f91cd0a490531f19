// The Dante module in vorn-sim: registers the chip on its device node, sets
// the presence line and offers the "dante" control verb.
#include "simdante/DanteModule.hpp"

#include "simdante/DanteChip.hpp"

#include "sim/Board.hpp"
#include "sim/ControlServer.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace simdante {
namespace {

constexpr int kPresenceChip = 3;
constexpr int kPresenceLine = 0;

const char *kHelp = "error usage: dante show | dante name friendly|rx <n>|tx <n> | dante names rx|tx"
                    " | dante set friendly <name> | dante set rx|tx <n> <name> | dante set counts <rx> <tx>"
                    " | dante set link <1|2> <state> | dante set ip <1|2> <ip> <mask> <gateway>"
                    " | dante set dns <ip> [<ip>] | dante set domain <name> [<name>]"
                    " | dante notify friendly <name> | dante notify rx|tx <number> <name> | dante notify boot"
                    " | dante fault none|status|sequence|drop|garble|channel|oversize|garbage|silence [count|forever]"
                    " | dante stats";

// Accepts s only when the whole of it is a number from min to max, and leaves out untouched
// otherwise. Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010"
// gives 8.
bool number(const std::string &s, long min, long max, long &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused. A value too big for long comes back as the type's limit, which the ranges used here
    // turn down.
    if (*end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Gives the address in host byte order, with the first of the four numbers in the top byte. out is
// written only on success.
bool address(const std::string &s, uint32_t &out) {
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

// The words from `from` on, joined by single blanks (names may hold blanks).
std::string rest(const std::vector<std::string> &a, size_t from) {
    std::string out;
    for (size_t i = from; i < a.size(); ++i) {
        if (i > from)
            out += ' ';
        out += a[i];
    }
    return out;
}

std::string hex(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// Turns the words of one command into calls on the chip and an answer that starts with "ok" or
// "error". It holds nothing but a reference to the chip, so the chip has to outlive it.
class Control {
public:
    explicit Control(DanteChip &chip) : m_chip(chip) {}

    std::string run(const std::vector<std::string> &a) {
        if (a.empty())
            return kHelp;
        const std::string &verb = a[0];
        if (verb == "show")
            return show();
        if (verb == "name" && a.size() >= 2)
            return name(a);
        if (verb == "names" && a.size() == 2 && (a[1] == "rx" || a[1] == "tx"))
            return names(a[1] == "rx");
        if (verb == "set" && a.size() >= 2)
            return set(a);
        if (verb == "notify" && a.size() >= 2)
            return notify(a);
        if (verb == "fault" && a.size() >= 2)
            return fault(a);
        if (verb == "stats")
            return stats();
        return kHelp;
    }

private:
    std::string show() {
        const Records r = m_chip.records();
        const Stats s = m_chip.stats();
        std::ostringstream out;
        out << "ok fitted 1 friendly \"" << r.friendlyName << "\" device \"" << r.deviceName << "\" rx " << r.rxCount
            << " tx " << r.txCount << " requests " << s.requests << " queued " << m_chip.queuedWords();
        return out.str();
    }

    std::string name(const std::vector<std::string> &a) {
        const Records r = m_chip.records();
        if (a[1] == "friendly" && a.size() == 2)
            return "ok " + r.friendlyName;
        long n = 0;
        // Numbers are 1-based in the command and 0-based in the arrays: "rx 1" reads rxNames[0].
        // The limit is 64 and not the current count, so names beyond rxCount or txCount can be
        // read too.
        if ((a[1] == "rx" || a[1] == "tx") && a.size() == 3 && number(a[2], 1, 64, n))
            return "ok " + (a[1] == "rx" ? r.rxNames : r.txNames)[n - 1];
        return kHelp;
    }

    std::string names(bool rx) {
        const Records r = m_chip.records();
        std::string out = "ok ";
        const uint16_t count = rx ? r.rxCount : r.txCount;
        // Joins the first count names with '|' between them: two names A and B give "ok A|B", and
        // a count of zero leaves just "ok ".
        for (uint16_t i = 0; i < count; ++i) {
            if (i)
                out += '|';
            out += (rx ? r.rxNames : r.txNames)[i];
        }
        return out;
    }

    // Edits a local set of records and hands it back through setRecords() at the end. The error
    // paths return before that call, so a command with a bad later argument, such as a wrong
    // gateway after a good ip, changes nothing.
    std::string set(const std::vector<std::string> &a) {
        Records r = m_chip.records();
        long n = 0, m = 0;
        const std::string &what = a[1];
        if (what == "friendly" && a.size() >= 3) {
            // The name takes all the remaining words and is then cut to kFriendlyLen bytes, so an
            // over-long name is shortened and not refused.
            r.friendlyName = rest(a, 2).substr(0, kFriendlyLen);
        } else if ((what == "rx" || what == "tx") && a.size() >= 4 && number(a[2], 1, 64, n)) {
            (what == "rx" ? r.rxNames : r.txNames)[n - 1] = rest(a, 3).substr(0, kTextLen);
        } else if (what == "counts" && a.size() == 4 && number(a[2], 0, 64, n) && number(a[3], 0, 64, m)) {
            r.rxCount = static_cast<uint16_t>(n);
            r.txCount = static_cast<uint16_t>(m);
        } else if (what == "link" && a.size() == 4 && number(a[2], 1, 2, n) && number(a[3], 0, 0xFFFF, m)) {
            r.interfaces[n - 1].linkState = static_cast<uint16_t>(m);
        } else if (what == "ip" && a.size() == 6 && number(a[2], 1, 2, n)) {
            Interface &itf = r.interfaces[n - 1];
            if (!address(a[3], itf.ip) || !address(a[4], itf.netmask) || !address(a[5], itf.gateway))
                return kHelp;
        } else if (what == "dns" && (a.size() == 3 || a.size() == 4)) {
            // Cleared first, so that giving one address also removes an earlier second one. The
            // index i - 2 maps words 2 and 3 to entries 0 and 1.
            r.dns = {0, 0};
            for (size_t i = 2; i < a.size(); ++i)
                if (!address(a[i], r.dns[i - 2]))
                    return kHelp;
        } else if (what == "domain" && (a.size() == 3 || a.size() == 4)) {
            r.domains = {a[2].substr(0, kDomainLen), a.size() == 4 ? a[3].substr(0, kDomainLen) : std::string()};
        } else {
            return kHelp;
        }
        m_chip.setRecords(r);
        return "ok";
    }

    // Goes to the chip without passing through setRecords(). Names are handed on at full length
    // and the channel number may be anything from 0 to 65535, unlike set, which cuts names and
    // takes 1 to 64.
    std::string notify(const std::vector<std::string> &a) {
        long n = 0;
        if (a[1] == "boot" && a.size() == 2) {
            m_chip.announce();
        } else if (a[1] == "friendly" && a.size() >= 3) {
            m_chip.notifyFriendlyName(rest(a, 2));
        } else if ((a[1] == "rx" || a[1] == "tx") && a.size() >= 4 && number(a[2], 0, 0xFFFF, n)) {
            m_chip.notifyChannel(a[1] == "rx", static_cast<uint16_t>(n), rest(a, 3));
        } else {
            return kHelp;
        }
        return "ok";
    }

    // Works out the count first, then looks up the kind. Without a count a fault gets 1, except
    // silence, which gets -1 like "forever"; "fault drop 3" passes 3, and a kind not in the table
    // ends in the help text.
    std::string fault(const std::vector<std::string> &a) {
        static const std::pair<const char *, Fault> kinds[] = {
            {"none", Fault::None},       {"status", Fault::Status},     {"sequence", Fault::Sequence},
            {"drop", Fault::Drop},       {"garble", Fault::Garble},     {"garbage", Fault::Garbage},
            {"channel", Fault::Channel}, {"oversize", Fault::Oversize}, {"silence", Fault::Silence},
        };
        long count = 1;
        if (a.size() == 3 && a[2] == "forever")
            count = -1;
        else if (a.size() == 3 && !number(a[2], 0, 1000000, count))
            return kHelp;
        else if (a.size() > 3)
            return kHelp;
        if (a[1] == "silence" && a.size() == 2)
            count = -1;
        for (const auto &[text, kind] : kinds) {
            if (a[1] == text) {
                m_chip.setFault(kind, kind == Fault::None ? 0 : static_cast<int>(count));
                return "ok";
            }
        }
        return kHelp;
    }

    std::string stats() {
        const Stats s = m_chip.stats();
        std::ostringstream out;
        out << "ok requests " << s.requests << " names " << s.nameSets << " frames " << s.framesSent << " bad "
            << s.badTransfers << " last " << hex(s.lastOpcode);
        return out.str();
    }

    DanteChip &m_chip;
};

class DanteModule final : public sim::Module {
public:
    explicit DanteModule(const Config &config) : m_config(config) {}

    std::string name() const override { return "dante"; }

    // The presence line is driven in both cases, low for a fitted module. Without one the verb is
    // still registered, so that "dante show" can answer "ok fitted 0", but no chip joins the bus.
    bool start(sim::Context &context) override {
        context.board.gpioDrive(kPresenceChip, kPresenceLine, m_config.fitted ? 0 : 1);
        if (!m_config.fitted) {
            context.control.registerCommand("dante", [](const std::vector<std::string> &a) -> std::string {
                return a.size() == 1 && a[0] == "show" ? "ok fitted 0" : "error no Dante module fitted";
            });
            return true;
        }
        m_chip = std::make_shared<DanteChip>(context.board, m_config.channels);
        context.board.addSpiChip(kDevice, -1, m_chip);
        m_control = std::make_unique<Control>(*m_chip);
        // The handler keeps a bare pointer, so m_control has to stay alive for as long as the
        // command can be run.
        Control *control = m_control.get();
        context.control.registerCommand("dante",
                                        [control](const std::vector<std::string> &a) { return control->run(a); });
        if (m_config.announce)
            m_chip->announce();
        return true;
    }

    void stop() override {}

private:
    Config m_config;
    std::shared_ptr<DanteChip> m_chip;
    // Declared after m_chip so that it is destroyed first, since Control refers to the chip.
    std::unique_ptr<Control> m_control;
};

} // namespace

std::unique_ptr<sim::Module> makeModule(const Config &config) {
    return std::make_unique<DanteModule>(config);
}

} // namespace simdante
