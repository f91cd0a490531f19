// A stand-in for the application's NAME properties: names in a map behind a
// real mutex that plays the settings mutex, and a record of every name the
// link wrote with the push guard it saw.
#pragma once

#include "dante/DanteLink.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

class FakeNames final : public DanteNames {
public:
    struct Set {
        uint32_t address;
        std::string name;
        int guard; // dante_namePushAllowed while the name was written
    };

    explicit FakeNames(uint16_t count = 64) : m_count(count) {}
    ~FakeNames() override { pthread_mutex_destroy(&m_settings); }

    std::atomic<bool> running{false}; // the application's running flag

    bool appRunning() const override { return running; }
    uint16_t channels() const override { return m_count; }
    void lockSettings() override { pthread_mutex_lock(&m_settings); }
    bool tryLockSettings() override { return pthread_mutex_trylock(&m_settings) == 0; }
    void unlockSettings() override { pthread_mutex_unlock(&m_settings); }

    bool getName(uint32_t address, char out[33]) override {
        if (!known(address))
            return false;
        std::snprintf(out, 33, "%s", m_names[address].c_str());
        return true;
    }
    uint32_t setName(uint32_t address, const char *name) override {
        if (!known(address))
            return 1;
        m_names[address] = name;
        m_sets.push_back({address, name, dante_namePushAllowed.load()});
        return 0;
    }

    // Test side (takes the settings mutex itself).
    void put(uint32_t address, const std::string &name) {
        lockSettings();
        m_names[address] = name;
        unlockSettings();
    }
    std::string name(uint32_t address) {
        lockSettings();
        std::string n = m_names[address];
        unlockSettings();
        return n;
    }
    std::vector<Set> sets() {
        lockSettings();
        auto s = m_sets;
        unlockSettings();
        return s;
    }

private:
    bool known(uint32_t address) const {
        if (address == 0)
            return true;
        for (uint32_t base : {DANTE_RX_NAME_BASE, DANTE_TX_NAME_BASE})
            if (address >= base && address < base + m_count)
                return true;
        return false;
    }

    uint16_t m_count;
    pthread_mutex_t m_settings = PTHREAD_MUTEX_INITIALIZER;
    std::map<uint32_t, std::string> m_names;
    std::vector<Set> m_sets;
};

// Polls until the condition holds or about five seconds have passed.
inline bool waitFor(const std::function<bool()> &condition, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

inline std::unique_ptr<dante_snapshot_t> snapshot() {
    auto s = std::make_unique<dante_snapshot_t>();
    dante_snapshot(s.get());
    return s;
}
