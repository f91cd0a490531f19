#pragma once
// The settings mutex of the test application: an ordinary lock (not recursive,
// not robust) in one 32-bit word, so that the settings block keeps the 4-byte
// alignment its layout constant is built for. A waiter sleeps in the kernel
// (atomic wait); std::lock_guard and std::unique_lock take it as any mutex.

#include <atomic>
#include <cstdint>

class tprop_mutex_t {
public:
    tprop_mutex_t() = default;
    tprop_mutex_t(const tprop_mutex_t &) = delete;
    tprop_mutex_t &operator=(const tprop_mutex_t &) = delete;

    bool try_lock() {
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire);
    }

    void lock() {
        uint32_t expected = kFree;
        if (state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire))
            return;
        // Contended: mark that a waiter sleeps, sleep until the word changes.
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree)
            state_.wait(kContended, std::memory_order_relaxed);
    }

    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kContended)
            state_.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kContended = 2;
    std::atomic<uint32_t> state_{kFree};
};
static_assert(sizeof(tprop_mutex_t) == 4 && alignof(tprop_mutex_t) == 4);
