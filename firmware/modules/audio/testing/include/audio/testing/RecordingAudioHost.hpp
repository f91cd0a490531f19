#pragma once
// The audio threads' host for tests: publishing allowed as the test sets it,
// send contexts from the property host the test installed (its messages are
// recorded there), its own store lock, and every load figure handed over.
#include "audio/AudioHost.hpp"
#include "properties/PropertyHost.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace audio::testing {

class RecordingAudioHost final : public AudioHost {
public:
    explicit RecordingAudioHost(PropertyHost &properties) : m_properties(properties) {}

    void lock() override { m_store.lock(); }
    void unlock() override { m_store.unlock(); }
    bool publishAllowed() const override { return allowed.load(); }
    void initSendData(cmd_sendData_t *sendData) override { m_properties.initSendData(sendData); }
    void notifyLoad(const audio_load_t &load) override {
        std::lock_guard guard(m_loadsMutex);
        loads.push_back(load);
    }
    std::vector<audio_load_t> loadsSeen() {
        std::lock_guard guard(m_loadsMutex);
        return loads;
    }

    std::atomic<bool> allowed{true};
    std::vector<audio_load_t> loads;

private:
    PropertyHost &m_properties;
    std::mutex m_store;
    std::mutex m_loadsMutex;
};

} // namespace audio::testing
