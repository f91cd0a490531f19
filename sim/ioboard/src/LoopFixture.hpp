#pragma once
// The production fixture's GPIO loop: wires between the I/O board's terminals
// (1 to 24; channel = terminal - 1). Fitted, terminal n is wired to n + 12. A
// wire can be broken and two terminals shorted. An input reads low (about
// 1.4 V) while any output it is connected to is on, and is pulled up to about
// 11.5 V otherwise.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace simio {

class LoopFixture {
public:
    static constexpr int kTerminals = 24;
    static constexpr uint16_t kLowMv = 1400;
    static constexpr uint16_t kHighMv = 11500;

    bool fitted() const { return m_fitted; }
    // Fits the loop (all twelve wires, no shorts) or takes it away.
    void fit(bool loop);
    // Breaks the wire between two terminals; false when there is none.
    bool breakWire(int a, int b);
    // Connects two terminals; false for a terminal outside 1-24 or a == b.
    bool addShort(int a, int b);
    // The voltage an input channel reads, given the channels driving high;
    // nullopt when the fixture is not fitted.
    std::optional<uint16_t> inputMv(int channel, uint32_t outputsOn) const;
    // "loop" or "none", then the broken wires and the shorts.
    std::string describe() const;

private:
    using Wire = std::pair<int, int>; // terminals, smaller first
    static Wire wire(int a, int b) { return a < b ? Wire{a, b} : Wire{b, a}; }

    bool m_fitted = false;
    std::set<Wire> m_wires;
    std::set<Wire> m_broken;
    std::set<Wire> m_shorts;
};

} // namespace simio
