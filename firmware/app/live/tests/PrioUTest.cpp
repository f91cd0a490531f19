// The "Prio" thread of the model-U build against a simulated Vorn U board:
// the DSP's state words drive GPOs (group 0x09), the twelve GPIs (group 0x08)
// feed the trigger words. The passes are stepped by hand.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/live.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "boardtest/SimBoard.hpp"
#include "properties/Defaults.hpp"
#include "properties/set/SetPath.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr prop_address_t gpo(uint8_t index) {
    return uint32_t(eCmd_channelType_GPO) << 24 | index;
}
constexpr prop_address_t gpi(uint8_t index) {
    return uint32_t(eCmd_channelType_GPI) << 24 | index;
}

class PrioU : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board = std::make_unique<boardtest::SimBoard>(boardtest::simBoardU({.adau = false}));
        sim = &board->sim();
        ASSERT_TRUE(board->ready()) << board->error();
    }
    static void TearDownTestSuite() {
        sim = nullptr;
        board.reset();
    }
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        prop_installLiveCallbacks();
        settings_state = eSettings_valid;
        prop_hwApply = true;
        App_Hdlr.app_running = true;
        ASSERT_EQ(sim->control("io fault none"), "ok");
        ASSERT_EQ(sim->control("io set type 2"), "ok");
        ASSERT_EQ(sim->control("io set inputs 0"), "ok");
        handler.hwBrdVersion.boardType = 2;
        App_Hdlr.ioBoardType = eApp_ioBoard_U;
        ASSERT_EQ(app_makeIoBoard(handler).initPins(), 0);
        for (unsigned z = 0; z < 32; ++z)
            for (unsigned s = 0; s < 4; ++s) {
                const std::string zs = std::to_string(z) + " ", ss = std::to_string(s);
                ASSERT_EQ(sim->control("sharc-zone " + zs + "active " + ss + " 0"), "ok 0");
                ASSERT_EQ(sim->control("sharc-zone " + zs + "trigger " + ss + " 0"), "ok 0");
            }
    }
    void TearDown() override {
        prop_callbacks = prop_callbacks_t{};
        settings_state = 0;
        app_resetContext();
    }
    unsigned outputs() { return unsigned(std::stoul(sim->value("io get output"))); }
    // GPO n is the board's channel 12 + n.
    bool gpoOn(uint8_t n) { return (outputs() >> (12 + n) & 1u) != 0; }
    void switchGpo(uint8_t n, uint8_t on) {
        SettingsLock lock;
        ASSERT_EQ(cmd_notifyGpoEnable(gpo(n), on), 0u);
    }
    void inputs(unsigned word) {
        ASSERT_EQ(sim->control("io set inputs " + std::to_string(word)), "ok");
        app_ioBoard()->doInterrupt(0, 0);
    }
    std::string trigger(unsigned zone, unsigned slot) {
        return sim->control("sharc-zone " + std::to_string(zone) + " trigger " + std::to_string(slot));
    }

    static inline std::unique_ptr<boardtest::SimBoard> board;
    static inline simtest::SimProcess *sim = nullptr;
    DAIBRD_Handler_t handler{};
};

// State words to GPOs: only outputs of the GPO group are driven; zone 0's
// entries start remembered as 85, so its GPOs follow the first pass even at
// state 0, the other zones' only for a state that is not 0.
TEST_F(PrioU, StateWordsDriveTheirGpos) {
    properties_settingsStore.zone[0].priority[1].output = gpo(0);
    properties_settingsStore.zone[1].priority[0].output = gpo(1);
    properties_settingsStore.zone[2].priority[3].output = gpo(2);
    properties_settingsStore.zone[3].priority[0].output = 0x20000003; // a zone: never driven
    for (uint8_t n : {0, 1, 2, 3})
        switchGpo(n, 1);
    ASSERT_EQ(sim->control("sharc-zone 2 active 3 1"), "ok 1");
    ASSERT_EQ(sim->control("sharc-zone 3 active 0 1"), "ok 1");
    prio_threadState_t state;
    prio_threadPass(&state);
    EXPECT_FALSE(gpoOn(0)) << "zone 0 at state 0 is driven on the first pass";
    EXPECT_TRUE(gpoOn(1)) << "zone 1 at state 0 is not";
    EXPECT_TRUE(gpoOn(2));
    EXPECT_TRUE(gpoOn(3)) << "no entry names it";
    EXPECT_EQ(prio_zoneSlotActive[3][0].load(), 1) << "tracked though it drives nothing";

    ASSERT_EQ(sim->control("sharc-zone 1 active 0 1"), "ok 1");
    ASSERT_EQ(sim->control("sharc-zone 2 active 3 0"), "ok 0");
    prio_threadPass(&state);
    EXPECT_TRUE(gpoOn(1));
    EXPECT_FALSE(gpoOn(2));
    EXPECT_EQ(properties_settingsStore.gpo[2].gpoEnable, 0);
}

// GPIs to trigger words: 0x08000000 + g; every entry naming the GPI follows
// it, a disabled one gets 0; a GPI already active at start counts as a change.
TEST_F(PrioU, GpisFeedTheTriggerWords) {
    properties_settingsStore.zone[4].priority[1] = {};
    properties_settingsStore.zone[4].priority[1].trigger = gpi(11);
    properties_settingsStore.zone[4].priority[1].enabled = 1;
    properties_settingsStore.zone[20].priority[2].trigger = gpi(11);
    properties_settingsStore.zone[20].priority[2].enabled = 1;
    properties_settingsStore.zone[21].priority[0].trigger = gpi(11);
    properties_settingsStore.zone[21].priority[0].enabled = 0;
    properties_settingsStore.zone[5].priority[0].trigger = gpi(3);
    properties_settingsStore.zone[5].priority[0].enabled = 1;
    inputs(1u << 3); // GPI 3 active before the first pass
    prio_threadState_t state;
    prio_threadPass(&state);
    EXPECT_EQ(trigger(5, 0), "ok 1");
    EXPECT_EQ(trigger(4, 1), "ok 0");

    inputs(1u << 3 | 1u << 11);
    prio_threadPass(&state);
    EXPECT_EQ(trigger(4, 1), "ok 1");
    EXPECT_EQ(trigger(20, 2), "ok 1");
    EXPECT_EQ(trigger(21, 0), "ok 0") << "a disabled entry is not triggered";

    inputs(0);
    prio_threadPass(&state);
    EXPECT_EQ(trigger(4, 1), "ok 0");
    EXPECT_EQ(trigger(20, 2), "ok 0");
    EXPECT_EQ(trigger(5, 0), "ok 0");
}

} // namespace
