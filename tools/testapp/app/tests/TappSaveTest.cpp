// The deferred save on a stepped clock: when a change is saved, that the
// 32-bit wrap neither holds a save back nor lets it run early, that a failed
// save is tried again, and that writers holding the image mutex never
// deadlock with the main loop's save.
#include "testapp/tapp_save.hpp"

#include "testapp/tprop_store.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tset_file.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::atomic<uint64_t> g_now{0};
uint64_t steppedNow() {
    return g_now.load();
}

class TappSave : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tapp_save_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "mnt/settings");
        ::setenv("ORVEX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(tset_loadDefaults(), 0u);
        thrd_setMonotonicSource(steppedNow);
        tapp_clearSaveDeadline();
    }
    void TearDown() override {
        thrd_setMonotonicSource(nullptr);
        ::unsetenv("ORVEX_ROOT");
        fs::remove_all(root_);
    }
    fs::path saved() const { return root_ / "mnt/settings/saved.bin"; }
    // One main-loop pass at now: whether a save ran and whether the file was written.
    bool passAt(uint64_t now) {
        g_now = now;
        fs::remove(saved());
        const bool due = tapp_saveIfDue(static_cast<uint32_t>(now));
        EXPECT_EQ(due, fs::exists(saved())) << "a due save writes the file, no other pass does";
        return due;
    }

    fs::path root_;
};

TEST_F(TappSave, AChangeIsSavedByTheFirstPassAfterThreeSeconds) {
    // Starts near the 32-bit wrap: the deadline lies past it.
    for (const uint64_t t : {uint64_t{100000}, uint64_t{0xFFFFFF00}, uint64_t{0x1FFFFFF00}}) {
        SCOPED_TRACE(t);
        g_now = t;
        tset_scheduleSave();
        EXPECT_NE(tapp_saveDeadline(), 0u);
        EXPECT_FALSE(passAt(t + 1)) << "not before the deadline, even when now is above the wrapped deadline";
        EXPECT_FALSE(passAt(t + 2999));
        EXPECT_FALSE(passAt(t + 3000)) << "only strictly past the deadline";
        EXPECT_TRUE(passAt(t + 3001));
        EXPECT_EQ(tapp_saveDeadline(), 0u);
        EXPECT_FALSE(passAt(t + 3101)) << "saved once";
    }
}

TEST_F(TappSave, ADeadlineThatLandsOnZeroIsStoredAsOne) {
    const uint64_t t = 0x100000000 - TAPP_SAVE_DELAY_MS;
    g_now = t;
    tset_scheduleSave();
    EXPECT_EQ(tapp_saveDeadline(), 1u) << "0 would mean nothing to save";
    EXPECT_FALSE(passAt(t + 3001));
    EXPECT_TRUE(passAt(t + 3002));
}

TEST_F(TappSave, AFurtherChangePushesTheDeadlineOut) {
    g_now = 5000;
    tset_scheduleSave();
    g_now = 7000;
    tset_scheduleSave();
    EXPECT_FALSE(passAt(8001));
    EXPECT_FALSE(passAt(10000));
    EXPECT_TRUE(passAt(10001));
}

TEST_F(TappSave, AFailedSaveIsScheduledAgain) {
    g_now = 1000;
    tset_scheduleSave();
    fs::remove_all(root_ / "mnt/settings"); // the save never creates the folder
    g_now = 4001;
    EXPECT_TRUE(tapp_saveIfDue(4001));
    EXPECT_EQ(tapp_saveDeadline(), 4001u + TAPP_SAVE_DELAY_MS) << "the change is not forgotten";
    fs::create_directories(root_ / "mnt/settings");
    EXPECT_TRUE(passAt(7002));
}

TEST_F(TappSave, WritersHoldingTheImageMutexNeverDeadlockWithTheSave) {
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread writer([&] {
        while (!stop) {
            std::lock_guard image(tprop_settings.mutex); // as a writer applying a change
            tset_scheduleSave();
            ++changes;
        }
    });
    int saves = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (saves < 50 && std::chrono::steady_clock::now() < until) {
        g_now += 3001;
        saves += tapp_saveIfDue(static_cast<uint32_t>(g_now.load())) ? 1 : 0;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(saves, 50) << "the main loop's saves went on beside " << changes << " changes";
}

} // namespace
