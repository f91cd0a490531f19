#pragma once
// A scripted player behind the queue manager's player interface: it records
// what was opened, fails the files it is told to fail and ends the playing
// file when the test says so (or after a given time).
#include "voicefileplayer/PlaybackInterface.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vfptest {

class FakePlayer : public vfp::PlaybackInterface {
public:
    bool open(const std::string &path) override {
        std::lock_guard lock(m_mutex);
        const std::string name = std::filesystem::path(path).filename().string();
        opened.push_back(name);
        m_cv.notify_all();
        if (failing.count(name) != 0)
            return false;
        m_open = true;
        m_ended = false;
        return true;
    }
    void close() override {
        {
            std::lock_guard lock(m_mutex);
            m_open = false;
            m_ended = false;
            m_running = false;
        }
        std::lock_guard lock(m_wake.mutex);
        m_wake.wake = true;
    }
    int status() override {
        std::lock_guard lock(m_mutex);
        return !m_open ? 2 : m_running ? 0 : m_ended ? 3 : 1;
    }
    int stopOutput() override {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return -2;
        m_running = false;
        ++stops;
        return 0;
    }
    bool startOutput() override {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return false;
        m_running = true;
        m_cv.notify_all();
        return true;
    }
    void setPosition(int64_t) override {}

    /// Waits (generously) until the file named name plays as the index-th file opened (from 0).
    bool waitPlaying(size_t index, const std::string &name) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10),
                             [&] { return m_running && opened.size() == index + 1 && opened[index] == name; });
    }
    /// Waits until n files were opened.
    bool waitOpened(size_t n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return opened.size() >= n; });
    }
    /// The playing file reaches its end, as the output reports it.
    bool endFile() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running)
                return false;
            m_running = false;
            m_ended = true;
        }
        {
            std::lock_guard lock(m_wake.mutex);
            m_wake.wake = true;
        }
        m_wake.cv.notify_all();
        return true;
    }
    std::vector<std::string> openedNow() {
        std::lock_guard lock(m_mutex);
        return opened;
    }

    std::set<std::string> failing;
    std::vector<std::string> opened;
    int stops = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_running = false;
    bool m_ended = false;
};

} // namespace vfptest
