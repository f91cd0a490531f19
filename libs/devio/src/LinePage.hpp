#pragma once
// The reading side of the simulator's line page (devio/SimWire.hpp): the
// value of a granted line is a load of its word, no round trip.
//
// A page is trusted only as far as its header goes: the right magic and
// version, the generation the grant named (and not 0: the simulator stopped),
// and words that fit in the bytes mapped. Anything else, and the caller stays
// on the socket.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace devio {

class LinePage {
public:
    // A view of `size` bytes at `base`, not owned (a page already in memory).
    LinePage(const void *base, size_t size, uint64_t generation);
    ~LinePage();
    LinePage(const LinePage &) = delete;
    LinePage &operator=(const LinePage &) = delete;

    // The page file at path, mapped read-only, when it is a sound page of
    // this generation; nullptr otherwise. Grants of one generation share one
    // mapping.
    static std::shared_ptr<const LinePage> attach(const std::string &path, uint64_t generation);

    bool valid() const { return m_words != nullptr; }
    // The word of a line; false when the line is outside the page or the
    // simulator no longer serves it.
    bool load(uint32_t chip, uint32_t line, uint64_t &word) const;

private:
    const uint8_t *m_base = nullptr;
    size_t m_mapped = 0; // bytes to unmap, 0 when the memory is not ours
    uint64_t m_generation = 0;
    uint32_t m_chips = 0;
    uint32_t m_lines = 0;
    const uint64_t *m_words = nullptr;
};

} // namespace devio
