// The callbacks of the model-U build against a simulated Vorn U board: the
// twelve GPOs are the I/O board's channels 12 to 23, the twelve GPIs its
// channels 0 to 11, and Dante names are compared over 32 channels.
#include "CallbackSimFixture.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace callbacktest;

constexpr uint16_t kGpoType = 3004, kGpoEnable = 3006, kName = 7;
constexpr uint8_t kMemberGpoTrigger = 0x97;

class CallbackSimU : public CallbackSimBase<2> {
protected:
    size_t outputCommands() {
        size_t n = 0;
        for (const Frame &f : ioFrames())
            n += f.text.rfind("cmd 51 ", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(CallbackSimU, GpoIndexDrivesBoardChannelTwelveOn) {
    for (uint8_t gpo : {0, 5, 11}) {
        SCOPED_TRACE(int(gpo));
        const prop_address_t enable = find(kGpoEnable, GPO, gpo);
        EXPECT_EQ(enable, addr(GPO, kMemberGpoTrigger, 0, gpo));
        ASSERT_EQ(setValue<uint8_t>(kGpoEnable, enable, 1), 0u);
        EXPECT_EQ(sim->value("io get output"), std::to_string(1u << (12 + gpo)));
        EXPECT_EQ(stored<uint8_t>(kGpoEnable, enable), 1);
        ASSERT_EQ(setValue<uint8_t>(kGpoEnable, enable, 0), 0u);
        EXPECT_EQ(sim->value("io get output"), "0");
    }
}

// Addresses outside the model's twelve GPOs: the callback answers 1 before
// any board command and stores nothing.
TEST_F(CallbackSimU, AddressesOutsideTheGposAnswerOne) {
    for (prop_address_t a : {addr(GPO, kMemberGpoTrigger, 0, 12), addr(GPIO, kMemberGpoTrigger, 0, 0),
                             addr(GPI, kMemberGpoTrigger, 0, 0)}) {
        uint8_t value = 0, next = 1;
        EXPECT_EQ(prop_setGpoValue(a, &value, &next), 1u) << std::hex << a;
        EXPECT_EQ(value, 0);
    }
    EXPECT_TRUE(ioFrames().empty()) << sim->value("io log");
}

// A pulse output (type 1): switched on and off again, the board times the
// pulse; the store keeps off.
TEST_F(CallbackSimU, PulseOutputIsTwoCommandsAndStoresOff) {
    const prop_address_t enable = find(kGpoEnable, GPO, 3);
    ASSERT_EQ(setValue(kGpoType, find(kGpoType, GPO, 3), prop_gpoType_t{1, 1000, 1000}), 0u);
    ASSERT_EQ(sim->control("io log clear"), "ok");
    ASSERT_EQ(setValue<uint8_t>(kGpoEnable, enable, 1), 0u);
    EXPECT_EQ(outputCommands(), 2u) << sim->value("io log");
    EXPECT_EQ(stored<uint8_t>(kGpoEnable, enable), 0);
}

TEST_F(CallbackSimU, RefusedOutputKeepsTheStore) {
    const prop_address_t enable = find(kGpoEnable, GPO, 1);
    ASSERT_EQ(sim->control("io fault fail 1"), "ok");
    EXPECT_EQ(setValue<uint8_t>(kGpoEnable, enable, 1), 1024u);
    EXPECT_EQ(stored<uint8_t>(kGpoEnable, enable), 0);
    ASSERT_EQ(sim->control("io fault none"), "ok");
    EXPECT_EQ(setValue<uint8_t>(kGpoEnable, enable, 1), 0u);
    EXPECT_EQ(stored<uint8_t>(kGpoEnable, enable), 1);
}

// A new output type switches the output off first, and its configuration
// goes to the GPO's board channel.
TEST_F(CallbackSimU, TypeChangeSwitchesTheOutputOff) {
    const prop_address_t enable = find(kGpoEnable, GPO, 4);
    ASSERT_EQ(setValue<uint8_t>(kGpoEnable, enable, 1), 0u);
    ASSERT_EQ(sim->value("io get output"), std::to_string(1u << 16));
    ASSERT_EQ(setValue(kGpoType, find(kGpoType, GPO, 4), prop_gpoType_t{2, 1000, 2000}), 0u);
    EXPECT_EQ(stored<uint8_t>(kGpoEnable, enable), 0);
    EXPECT_EQ(sim->value("io get output"), "0");
    EXPECT_NE(sim->value("io get outconfig 16"), sim->value("io get outconfig 4"));
}

// Dante channel names stay unique in any letter case over the model's 32
// channels; the refusal names the new name.
TEST_F(CallbackSimU, DanteNamesClashInAnyLetterCase) {
    simtest::LogCapture log;
    App_Hdlr.app_running = true;
    const prop_address_t first = find(kName, IN_DANTE, 0), last = find(kName, IN_DANTE, 31);
    prop_name_t name = stored<prop_name_t>(kName, first);
    std::snprintf(name.name, sizeof name.name, "Stage Mic");
    ASSERT_EQ(setValue(kName, first, name), 0u);
    const prop_name_t before = stored<prop_name_t>(kName, last);
    prop_name_t clash = before;
    std::snprintf(clash.name, sizeof clash.name, "stage MIC");
    EXPECT_EQ(setValue(kName, last, clash), 1024u);
    EXPECT_STREQ(stored<prop_name_t>(kName, last).name, before.name);
    EXPECT_TRUE(log.contains("name exists stage MIC"));
    // Line-input names are not compared.
    prop_name_t line = stored<prop_name_t>(kName, find(kName, IN_LINE, 11));
    std::snprintf(line.name, sizeof line.name, "Stage Mic");
    EXPECT_EQ(setValue(kName, find(kName, IN_LINE, 11), line), 0u);
}

// A gain link naming the twelfth line input re-applies that input's AGC
// (DSP channel 104): the model's twelve line inputs are all linkable.
TEST_F(CallbackSimU, GainLinkReappliesTheTwelfthLineInputsAgc) {
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    prop_link_t &stored = properties_settingsStore.inputLine[10].gainLink;
    prop_link_t link = stored;
    link.enabled = 1;
    link.addresses[0] = addr(IN_LINE, 0, 0, 11);
    link.count = 1;
    ASSERT_EQ(prop_setLinkedChannels(addr(IN_LINE, 10, 0, 10), &stored, &link), 0u);
    const std::string written = sim->control("sharc-log since");
    EXPECT_NE(written.find("16 104 0"), std::string::npos) << written;

    // Unlinked again: the own channel (DSP channel 103) is re-applied.
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    prop_link_t off = stored;
    off.enabled = 0;
    ASSERT_EQ(prop_setLinkedChannels(addr(IN_LINE, 10, 0, 10), &stored, &off), 0u);
    const std::string own = sim->control("sharc-log since");
    EXPECT_NE(own.find("16 103 0"), std::string::npos) << own;
}

// A priority entry triggered by a GPI (0x08000000 + g) takes the contact
// form (word 2 = 0, no audio pair); a line input trigger the audio form; a
// trigger of model F's GPIO group is an audio address on model U.
TEST_F(CallbackSimU, GpiTriggeredPriorityTakesTheContactForm) {
    struct Row {
        prop_address_t trigger;
        long long form, pair;
    } rows[] = {
        {addr(GPI, 0, 0, 3), 0, 0},
        {addr(IN_LINE, 0, 0, 11), 1, 104},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.trigger));
        prop_priority_t p{1, r.trigger, addr(IN_LINE, 0, 0, 2), 1000, 200, -600, 0};
        ASSERT_EQ(setValue(6602, find(6602, ZONE, 0, 2), p), 0u);
        const Words w = block(21, 1, 1); // zone 0, entry 2: type 23 - 2
        ASSERT_GE(w.size(), 8u);
        EXPECT_EQ(w[2], r.form);
        EXPECT_EQ(w[7], r.pair);
    }
}

// A GPI's trigger voltage configuration goes to its own board channel.
TEST_F(CallbackSimU, TriggerVoltageGoesToTheGpisChannel) {
    const std::string untouched = sim->value("io get anaconfig 15");
    const std::string before = sim->value("io get anaconfig 3");
    const prop_address_t a = find(3002, GPI, 3);
    prop_triggerVoltage_t &held = stored<prop_triggerVoltage_t>(3002, a);
    prop_triggerVoltage_t v = held;
    v.mode = v.mode != 0 ? 0 : 1;
    ASSERT_EQ(prop_setGpioAnalogConfig(a, &held, &v), 0u);
    EXPECT_NE(sim->value("io get anaconfig 3"), before);
    EXPECT_EQ(sim->value("io get anaconfig 15"), untouched);
    EXPECT_EQ(held.mode, v.mode);
}

// The apply-all pass at start drives every callback but switches no output:
// the GPOs follow later (prop_refreshGpoOutputs), once the settings count.
TEST_F(CallbackSimU, RefreshSwitchesNoOutputThenTheGposFollow) {
    properties_settingsStore.gpo[6].gpoEnable = 1;
    settings_state = eSettings_refreshing;
    EXPECT_EQ(settings_refresh(), 0u);
    EXPECT_EQ(outputCommands(), 0u) << sim->value("io log");
    EXPECT_EQ(sim->value("io get output"), "0");
    settings_state = eSettings_valid;
    EXPECT_EQ(prop_refreshGpoOutputs(), 0u);
    EXPECT_EQ(sim->value("io get output"), std::to_string(1u << 18));
}

} // namespace
