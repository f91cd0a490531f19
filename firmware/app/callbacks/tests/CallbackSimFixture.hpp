#pragma once
// The callbacks' tests against the real vorn-sim: SET requests served as the
// request processor serves them, and a fixture with the simulated board of
// the model the test program is built for.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/settings_state.hpp"
#include "boardtest/SimBoard.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/Model.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Clock.hpp"
#include "simtest/SimProcess.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace callbacktest {

using Words = std::vector<long long>;

constexpr uint8_t ZONE = 0x20, IN_LINE = 0x44, IN_DANTE = 0x48, GENERATOR = 0x4D, OUT_LINE = 0x64, AEC = 0xAE,
                  GPIO = 0x06, GPI = 0x08, GPO = 0x09, MONO_LINE = 0xC4;

prop_address_t addr(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t index) {
    return uint32_t(group) << 24 | uint32_t(member) << 16 | uint32_t(memberIndex) << 8 | index;
}

// The model's own address of a code in a group, channel and member index
// (member byte too when member >= 0).
prop_address_t find(uint16_t code, uint8_t group, uint8_t channel, uint8_t memberIndex = 0, int member = -1) {
    prop_address_t found = 0;
    bool done = false;
    prop::forEachProperty(properties_model(), [&](uint16_t c, prop_address_t a, const auto &, const auto &) {
        if (done || c != code || uint8_t(a >> 24) != group || uint8_t(a) != channel || uint8_t(a >> 8) != memberIndex ||
            (member >= 0 && uint8_t(a >> 16) != member))
            return;
        found = a;
        done = true;
    });
    EXPECT_TRUE(done) << "no address of code " << code << " in group " << int(group);
    return found;
}

template <typename T> T &stored(uint16_t code, prop_address_t a) {
    void *p = nullptr;
    EXPECT_EQ(properties_getStructByCode(code, a, &properties_settingsStore, &p), 0u);
    return *static_cast<T *>(p);
}

// One SET record served as the request processor serves it.
template <typename T> uint32_t setValue(uint16_t code, prop_address_t a, const T &value, uint32_t level = 49) {
    cmd_record_t record{};
    cmd_recordInit(&record, a, cmd_code_e(code));
    const prop::ValueType *vt = prop::findValueType(properties_model(), code);
    EXPECT_NE(vt, nullptr);
    EXPECT_EQ(properties_writeValue(&record, *vt, &value), 0u);
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    sd.updData.cfg.reserve = 4;
    cmd_msgBegin(&sd, &properties_settingsStore);
    cmd_putBe32(sd.updData.requestHead, record.address);
    cmd_putBe16(sd.updData.requestHead + 4, record.code);
    cmd_putBe16(sd.updData.requestHead + 6, record.paramListLen);
    const uint32_t result = properties_handleSetRequest(&record, &properties_settingsStore, 0, level, &sd);
    properties_sendDataEnd(&sd);
    return result;
}

Words parseWords(const std::string &answer) {
    Words out;
    std::istringstream in(answer);
    for (long long w; in >> w;)
        out.push_back(w);
    return out;
}

// The fixture on a board with the model's I/O board (1 model F, 2 model U;
// model U's board also gets the main board and Dante channels of a Vorn U).
template <uint8_t IoBoardType> class CallbackSimBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A refresh is thousands of mailbox exchanges: their waits run on
        // the simulator's cores' passes, not on the wall clock alone.
        boardtest::SimBoardOptions options{.pacedBySim = true};
        if (IoBoardType == 2)
            options = boardtest::simBoardU(options);
        board = std::make_unique<boardtest::SimBoard>(options);
        sim = &board->sim();
        ASSERT_TRUE(board->ready()) << board->error();
    }
    static void TearDownTestSuite() {
        board.reset();
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(sim->control("sharc-fault none"), "ok");
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        settings_state = eSettings_valid;
        prop_hwApply = true;
        settings_file.saveDeadline = 0;
        ASSERT_EQ(sim->control("io fault none"), "ok");
        ASSERT_EQ(sim->control("io set type " + std::to_string(IoBoardType)), "ok");
        ASSERT_EQ(sim->control("io log clear"), "ok");
        handler.hwBrdVersion.boardType = IoBoardType;
        App_Hdlr.ioBoardType = IoBoardType;
        daibrd::IoBoard &io = app_makeIoBoard(handler);
        // A board with fixed directions gets them as at the start-up.
        if (io.layout().fixedDirection) {
            ASSERT_EQ(io.initPins(), 0);
            ASSERT_EQ(sim->control("io log clear"), "ok");
        }
    }
    void TearDown() override {
        prop_callbacks = prop_callbacks_t{};
        settings_state = 0;
        app_resetContext();
    }
    Words block(int type, int channel, int stage) {
        return parseWords(sim->value("sharc-block " + std::to_string(type) + " " + std::to_string(channel) + " " +
                                     std::to_string(stage)));
    }
    void preset(int type, int channel, int stage, const std::string &words) {
        ASSERT_EQ(sim->control("sharc-preset " + std::to_string(type) + " " + std::to_string(channel) + " " +
                               std::to_string(stage) + " " + words),
                  "ok");
    }
    std::string stats() { return sim->value("sharc-stats"); }

    // The I/O-board frames in order: "cmd <code> <second> <w|r> <hex>" with arrival times in µs.
    struct Frame {
        uint64_t us;
        std::string text;
    };
    std::vector<Frame> ioFrames() {
        std::vector<Frame> out;
        const std::string all = sim->value("io log");
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find("; ", at);
            const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t space = entry.find(' ');
            out.push_back({std::stoull(entry.substr(0, space)), entry.substr(space + 1)});
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return out;
    }

    static inline std::unique_ptr<boardtest::SimBoard> board;
    static inline simtest::SimProcess *sim = nullptr;
    DAIBRD_Handler_t handler{};
};

} // namespace callbacktest
