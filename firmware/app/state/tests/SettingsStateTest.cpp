// The save deadline and the send contexts of the device's own changes.
#include "app/app_context.hpp"
#include "app/settings_state.hpp"
#include "properties/SendData.hpp"
#include "properties/set/Callbacks.hpp"
#include "utilities/ThreadUtils.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Time in ms that the stepped clock returns. It is not reset between tests, so a test that checks
// a deadline sets it first.
uint64_t g_now = 0;
uint64_t steppedClock() {
    return g_now;
}

// The context, the served route, the clock and the callback table are all process-wide, so each
// test starts from a cleared state and puts them back afterwards. app_running is false at the
// start; a test that needs the running state sets it itself.
class SettingsStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_resetContext();
        prop_setServedRoute(nullptr);
        thrd_setMonotonicSource(steppedClock);
        ASSERT_EQ(settings_stateInit(), 0);
    }
    void TearDown() override {
        thrd_setMonotonicSource(nullptr);
        // Removes the mark that settings_stateInit installed, so it does not stay in the table for
        // later tests.
        prop_callbacks = prop_callbacks_t{};
        prop_setServedRoute(nullptr);
        app_resetContext();
    }
};

TEST_F(SettingsStateTest, InitClearsTheDeadlineAndInstallsTheMark) {
    EXPECT_EQ(settings_saveDeadline(), 0u);
    ASSERT_NE(prop_callbacks.prop_markChanged, nullptr);
    g_now = 10'000;
    // Called through the table instead of by name, which shows that the installed entry really
    // arms the deadline.
    EXPECT_EQ(prop_callbacks.prop_markChanged(), 0u);
    EXPECT_EQ(settings_saveDeadline(), 13'000u);
}

TEST_F(SettingsStateTest, DeadlineIsNowPlusThreeSecondsInThirtyTwoBitsAndNeverZero) {
    struct Case {
        uint64_t now;
        uint32_t deadline;
    } cases[] = {
        {0, 3000},
        {5'000'000'000ull, 705'035'704u}, // 5'000'003'000 cut to 32 bits
        {0x1'0000'0000ull - 3000, 1},     // the cut gives 0: stored as 1
        {0x2'0000'0000ull - 3000, 1},
        {0x1'0000'0000ull - 2999, 1},
    };
    // In the second row 5'000'003'000 - 4'294'967'296 leaves 705'035'704. The last row reaches 1
    // by the cut alone, since its sum is 2^32 + 1; the two rows before it cut to 0 and need the
    // replacement.
    for (const Case &c : cases) {
        g_now = c.now;
        prop_markChanged();
        EXPECT_EQ(settings_saveDeadline(), c.deadline) << c.now;
    }
}

// A send context filled with 0xA5 bytes. make_unique would hand out zeros, and the zero checks
// would then pass even if the function under test cleared nothing.
struct SendDataBox {
    std::unique_ptr<cmd_sendData_t> data = std::make_unique<cmd_sendData_t>();
    SendDataBox() { std::memset(static_cast<void *>(data.get()), 0xA5, sizeof *data); }
};

void expectDefaultRoute(const cmd_sendData_t &d) {
    EXPECT_EQ(d.updData.cfg.applyAlways, 1u);
    EXPECT_FALSE(d.updData.cfg.withUpdate);
    EXPECT_EQ(d.updData.cfg.reserve, 0u);
    EXPECT_EQ(d.updData.cfg.pRequest, nullptr);
}

// Samples the nesting count, the list lengths and the first request byte; with the 0xA5 fill, each
// of them is zero only after a clear.
void expectZeroMessage(const cmd_sendData_t &d) {
    EXPECT_EQ(d.updData.nesting, 0u);
    EXPECT_EQ(d.updData.msg.cmdListLen, 0u);
    EXPECT_EQ(d.nak.cmdListLen, 0u);
    EXPECT_EQ(d.rsp.cmdListLen, 0u);
    EXPECT_EQ(d.updData.requestHead[0], 0u);
}

TEST_F(SettingsStateTest, InitSendDataTakesTheServedRouteOnlyWhileRunning) {
    // Any distinct non-null address will do, because the pointer is only copied and compared, not
    // read through.
    const ipc_msg_t *request = reinterpret_cast<const ipc_msg_t *>(&g_now);
    cmd_sendCfg_t served{};
    // applyAlways 0 and a non-null pRequest tell this route from the announcement route, which has
    // the same withUpdate and reserve.
    served.applyAlways = 0;
    served.withUpdate = true;
    served.reserve = 4;
    served.pRequest = request;
    prop_setServedRoute(&served);

    // The served route is already set here, so getting the default route shows that app_running
    // decides first.
    SendDataBox before;
    EXPECT_EQ(prop_initSendData(before.data.get()), before.data.get());
    expectDefaultRoute(*before.data); // start-up not complete: default route
    expectZeroMessage(*before.data);

    App_Hdlr.app_running = true;
    SendDataBox during;
    prop_initSendData(during.data.get());
    EXPECT_EQ(during.data->updData.cfg.applyAlways, 0u);
    EXPECT_TRUE(during.data->updData.cfg.withUpdate);
    EXPECT_EQ(during.data->updData.cfg.reserve, 4u);
    EXPECT_EQ(during.data->updData.cfg.pRequest, request);
    expectZeroMessage(*during.data);

    prop_setServedRoute(nullptr); // request served: the device's own changes are announced
    SendDataBox after;
    prop_initSendData(after.data.get());
    // Back to 1 with a null request: the announcement route is used and nothing of the served one
    // remains.
    EXPECT_EQ(after.data->updData.cfg.applyAlways, 1u);
    EXPECT_TRUE(after.data->updData.cfg.withUpdate);
    EXPECT_EQ(after.data->updData.cfg.reserve, 4u);
    EXPECT_EQ(after.data->updData.cfg.pRequest, nullptr);
}

TEST_F(SettingsStateTest, CopySendDataCopiesTheGivenRouteOrTheDefault) {
    cmd_sendCfg_t route{};
    // Neither the default nor the announcement route uses 7, so the value can only come from the
    // route passed in.
    route.applyAlways = 7;
    route.withUpdate = true;
    route.reserve = 4;
    SendDataBox given;
    prop_copySendData(&route, given.data.get());
    EXPECT_EQ(given.data->updData.cfg.applyAlways, 7u);
    EXPECT_TRUE(given.data->updData.cfg.withUpdate);
    expectZeroMessage(*given.data);

    SendDataBox none;
    prop_copySendData(nullptr, none.data.get());
    expectDefaultRoute(*none.data);
    expectZeroMessage(*none.data);
}

TEST_F(SettingsStateTest, StopRequestsSetTheirFlags) {
    app_requestStop(false);
    EXPECT_TRUE(App_Hdlr.stop);
    EXPECT_FALSE(App_Hdlr.shutdownRequest);
    // The second request adds shutdownRequest to a stop that is already set; the reset then has to
    // clear both.
    app_requestStop(true);
    EXPECT_TRUE(App_Hdlr.shutdownRequest);
    app_resetContext();
    EXPECT_FALSE(App_Hdlr.stop);
    EXPECT_FALSE(App_Hdlr.shutdownRequest);
}

} // namespace
