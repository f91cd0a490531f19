// hwtest_u's "Audio" pass against the simulated cores running the test
// firmware in this process: it visits the 12 line inputs (DSP channels
// 93..104; model F has its Flex inputs from 101) besides the Dante and OS
// inputs, and announces each filter it takes over at its model-U address.
#include "testapp/tthreads.hpp"

#include "../../writers/tests/SimDsp.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

void noSave() {}

class TthreadsAudioModelU : public ::testing::Test {
protected:
    void SetUp() override {
        taudio_installWriters(noSave);
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_settings.ready.store(1);
        tprop_setUpdateSink(sink, this);
    }
    void TearDown() override {
        tprop_setUpdateSink(nullptr, nullptr);
        tprop_installHardware(nullptr);
    }
    static uint32_t sink(void *arg, const tcmd_record_t *record, uint16_t) {
        auto *self = static_cast<TthreadsAudioModelU *>(arg);
        std::lock_guard lock(self->mutex_);
        self->updates_.push_back(record->address);
        return 0;
    }
    std::vector<uint32_t> takeUpdates() {
        std::lock_guard lock(mutex_);
        return std::exchange(updates_, {});
    }
    writertest::SimDsp dsp_;
    std::mutex mutex_;
    std::vector<uint32_t> updates_;
};

// The DSP's anti-feedback block of an input: its stored filters, but filter
// j at (frequency, value).
simsharc::Block antiFeedbackBlock(const tprop_input_t &input, unsigned j, uint32_t frequency, int32_t value) {
    simsharc::Block block{};
    sharc::setBlockWord(block.data(), 0, 9);
    for (unsigned f = 0; f < 12; ++f) {
        const tcmd_antiFeedbackProperties_t &stored = input.antiFeedbackProperties[f];
        sharc::setBlockWord(block.data(), 20 + 12 * f, f == j ? frequency : stored.frequency);
        sharc::setBlockWord(block.data(), 24 + 12 * f,
                            static_cast<uint32_t>(f == j ? value : int32_t(int16_t(stored.boost))));
    }
    return block;
}

TEST_F(TthreadsAudioModelU, AudioTakesOverTheFiltersOfLineInputsEightToEleven) {
    struct Case {
        unsigned input;
        uint32_t channel;
    };
    for (const Case c : {Case{8, 101}, Case{11, 104}}) {
        SCOPED_TRACE(c.input);
        tprop_input_t &line = tprop_settings.store.inputLine[c.input];
        line.antiFeedback[5] = 1;
        dsp_.cores().storeBlock(9, c.channel, 0, antiFeedbackBlock(line, 5, 1300, -200));
        takeUpdates();
        EXPECT_EQ(taudio_audioPass(), 1u);
        EXPECT_EQ(line.antiFeedbackProperties[5].frequency, 1300);
        EXPECT_EQ(int16_t(line.antiFeedbackProperties[5].boost), -200);
        EXPECT_EQ(takeUpdates(), std::vector<uint32_t>{0x44170500u | c.input});
        line.antiFeedback[5] = 0;
    }
}

} // namespace
