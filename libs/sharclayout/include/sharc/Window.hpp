#pragma once
// Access to the shared window. The other side (the DSP cores) reads and writes
// the same memory concurrently, so every word that takes part in a handshake
// is accessed as an atomic in place: each access goes to memory, and the
// release/acquire pairs order the data copies around the handshake.
#include "sharc/McdataLayout.hpp"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sharc {

class Window {
public:
    Window() = default;
    Window(std::uint8_t *base, std::size_t size) : base_(base), size_(size) {
        assert(base != nullptr && size >= kWindowSize);
    }

    bool valid() const { return base_ != nullptr; }
    std::uint8_t *data() const { return base_; }
    std::size_t size() const { return size_; }

    std::uint32_t load(std::size_t offset, std::memory_order order = std::memory_order_acquire) const {
        return std::atomic_ref<std::uint32_t>(word(offset)).load(order);
    }
    void store(std::size_t offset, std::uint32_t value, std::memory_order order = std::memory_order_release) const {
        std::atomic_ref<std::uint32_t>(word(offset)).store(value, order);
    }
    std::uint8_t loadByte(std::size_t offset) const {
        return std::atomic_ref<std::uint8_t>(base_[checked(offset, 1)]).load(std::memory_order_acquire);
    }
    void storeByte(std::size_t offset, std::uint8_t value) const {
        std::atomic_ref<std::uint8_t>(base_[checked(offset, 1)]).store(value, std::memory_order_release);
    }
    std::int32_t loadSigned(std::size_t offset) const { return static_cast<std::int32_t>(load(offset)); }
    float loadFloat(std::size_t offset) const { return std::bit_cast<float>(load(offset)); }
    void storeFloat(std::size_t offset, float value) const { store(offset, std::bit_cast<std::uint32_t>(value)); }

    // Bulk copies of data that a handshake word publishes; the caller orders
    // them with that word's release store or acquire load.
    void copyIn(std::size_t offset, const void *src, std::size_t n) const {
        std::memcpy(base_ + checked(offset, n), src, n);
    }
    void copyOut(std::size_t offset, void *dst, std::size_t n) const {
        std::memcpy(dst, base_ + checked(offset, n), n);
    }
    void fill(std::size_t offset, std::uint8_t value, std::size_t n) const {
        std::memset(base_ + checked(offset, n), value, n);
    }

private:
    std::size_t checked(std::size_t offset, std::size_t n) const {
        assert(base_ != nullptr && offset + n <= size_);
        (void)n;
        return offset;
    }
    std::uint32_t &word(std::size_t offset) const {
        assert(offset % 4 == 0);
        return *reinterpret_cast<std::uint32_t *>(base_ + checked(offset, 4));
    }

    std::uint8_t *base_ = nullptr;
    std::size_t size_ = 0;
};

// Little-endian word access inside a 304-byte parameter block held in local memory.
inline std::uint32_t blockWord(const std::uint8_t *block, std::size_t byteOffset) {
    std::uint32_t v;
    std::memcpy(&v, block + byteOffset, 4);
    return v;
}
inline void setBlockWord(std::uint8_t *block, std::size_t byteOffset, std::uint32_t value) {
    std::memcpy(block + byteOffset, &value, 4);
}

} // namespace sharc
