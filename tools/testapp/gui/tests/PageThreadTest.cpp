// The page threads' stop: a stop asked before the thread first ran (a loaded
// machine starts it late) still ends it, so the dial's page change and the
// program's exit, which join it, go on.
#include "testgui/tgui.hpp"
#include "utilities/testing/EarlyWaits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kShown = 90; // a state of its own: no page of the panel is built here
constexpr auto kLimit = 20s;

int noWork(TguiThread *) {
    return 0;
}

// The thread's body as the scheduler would run it late: only once the stop
// was asked does it reach the page frame.
void *lateBody(void *arg) {
    auto *t = static_cast<TguiThread *>(arg);
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (t->stop.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return tgui_pageFrame(t, kShown, true, noWork);
}

TEST(PageThread, AStopAskedBeforeTheThreadRanEndsIt) {
    TguiThread thread;
    TguiPage page;
    page.thread = &thread;
    tgui_setPollMs(2);
    const int before = tgui_state().state.exchange(kShown);
    tgui_startPageThread(&page, lateBody);
    ASSERT_TRUE(thread.exists);

    auto stop = std::async(std::launch::async, [&] { tgui_stopPageThread(&page); });
    const bool joined = stop.wait_for(kLimit) == std::future_status::ready;
    // The page changes anyway, which ends a thread that lost its stop.
    tgui_state().state.store(before);
    stop.get();
    EXPECT_TRUE(joined) << "tgui_stopPageThread still waited for the page thread after " << kLimit.count()
                        << " s: the thread lost the stop asked before it ran";
    EXPECT_EQ(thread.passes.load(), 0u) << "a stopped thread did work";
    EXPECT_FALSE(thread.exists);
}

// A wait of N ms in slices of the poll time lasts N ms: its deadline is kept
// at the clock's own resolution, so the last slice is not cut short by a
// start reading truncated to whole milliseconds.
TEST(PageThread, AThreadWaitLastsItsFullTime) {
    TguiThread thread;
    tgui_setPollMs(1);
    constexpr auto kWait = 10ms;
    int completed = 0;
    pthread_mutex_lock(&thread.mutex);
    const orvex::testing::EarlyWaits seen = orvex::testing::countEarlyWaits(
        100, kWait, [&] { completed += tgui_threadWait(&thread, uint32_t(kWait.count())); });
    pthread_mutex_unlock(&thread.mutex);
    EXPECT_EQ(completed, 100) << "no wait was stopped";
    EXPECT_EQ(seen.early, 0) << "shortest wait " << seen.shortestMs() << " ms";
}

} // namespace
