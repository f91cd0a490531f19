/*
 * Keeps the loop as sets of terminal pairs and works out each input voltage afresh from them.
 * Faults move or add pairs: breaking a wire takes it out of the intact set, so it no longer
 * conducts and shows up only in the description. A fresh fit discards all earlier breaks and
 * shorts.
 */
#include "LoopFixture.hpp"

#include <array>
#include <numeric>

namespace simio {

void LoopFixture::fit(bool loop) {
    m_fitted = loop;
    m_wires.clear();
    m_broken.clear();
    m_shorts.clear();
    if (loop)
        for (int n = 1; n <= 12; ++n)
            m_wires.insert({n, n + 12});
}

bool LoopFixture::breakWire(int a, int b) {
    auto found = m_wires.find(wire(a, b));
    if (found == m_wires.end())
        return false;
    m_broken.insert(*found);
    m_wires.erase(found);
    return true;
}

bool LoopFixture::addShort(int a, int b) {
    if (a < 1 || a > kTerminals || b < 1 || b > kTerminals || a == b)
        return false;
    // Ordering the pair and storing it in a set makes 5-2 and 2-5 the same short, so adding it
    // again changes nothing but still returns true.
    m_shorts.insert(wire(a, b));
    return true;
}

std::optional<uint16_t> LoopFixture::inputMv(int channel, uint32_t outputsOn) const {
    if (!m_fitted || channel < 0 || channel >= kTerminals)
        return std::nullopt;
    // Terminals joined by wires and shorts form nets (union-find).
    std::array<int, kTerminals + 1> parent{};
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&parent](int t) {
        while (parent[t] != t)
            t = parent[t] = parent[parent[t]];
        return t;
    };
    // Joining is transitive: with the loop intact, a short 1-2 puts terminals 1, 2, 13 and 14 in
    // one net, so output 1 also pulls terminal 14 low.
    for (const auto *set : {&m_wires, &m_shorts})
        for (const auto &[a, b] : *set)
            parent[root(a)] = root(b);
    const int net = root(channel + 1);
    // Bit t - 1 of the mask belongs to terminal t. The input's own bit is skipped, so a channel
    // never pulls itself low. With mask 0x1, channel 12 (terminal 13) reads low through wire 1-13,
    // while channel 0 stays high.
    for (int t = 1; t <= kTerminals; ++t)
        if (t != channel + 1 && (outputsOn >> (t - 1) & 1) && root(t) == net)
            return kLowMv;
    return kHighMv;
}

std::string LoopFixture::describe() const {
    std::string out = m_fitted ? "loop" : "none";
    for (const auto &[a, b] : m_broken)
        out += " broken " + std::to_string(a) + "-" + std::to_string(b);
    for (const auto &[a, b] : m_shorts)
        out += " short " + std::to_string(a) + "-" + std::to_string(b);
    return out;
}

} // namespace simio
