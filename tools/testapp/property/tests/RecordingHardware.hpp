#pragma once
// The recording hardware-apply table (a writer for every stored code and
// LINK, each recorded by CallRecorder) and a fixture of a default image with
// the SET_UPDs it announces.
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"

#include <properties/testing/CallRecorder.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace tproptest {

using prop::testing::CallRecorder;

template <uint16_t Code> uint32_t recordingApply(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return CallRecorder::call(Code, address, stored, value, prop::findValueType(tprop_model, Code)->size);
}
#define TPROP_X(Name, code, T) tprop_applyEntry_t{eCmd_code_##code, recordingApply<eCmd_code_##code>},
inline const tprop_applyEntry_t kEveryWriter[] = {TPROP_SET_AT_TABLE(TPROP_X) TPROP_X(, SCREEN, )
                                                      TPROP_X(, ZONE_VOICE_FILE_SETTINGS, ) TPROP_X(, LINK, )};
#undef TPROP_X
inline void countSave() {
    ++CallRecorder::saves;
}
inline const tprop_hardware_t kHardware{kEveryWriter, std::size(kEveryWriter), countSave};

/// A default image, the recording table installed, the SET_UPDs (address, code) kept.
struct RecordingModel : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    std::vector<std::pair<uint32_t, uint16_t>> updates;
    std::vector<uint16_t> updateFlags; // the flags word of each of updates

    static uint32_t sink(void *arg, const tcmd_record_t *r, uint16_t flags) {
        static_cast<RecordingModel *>(arg)->updates.push_back({r->address, r->code});
        static_cast<RecordingModel *>(arg)->updateFlags.push_back(flags);
        return 0;
    }
    void SetUp() override {
        CallRecorder::reset();
        updates.clear();
        updateFlags.clear();
        ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
        tprop_installHardware(&kHardware);
        tprop_setUpdateSink(sink, this);
    }
    void TearDown() override {
        tprop_installHardware(nullptr);
        tprop_setUpdateSink(nullptr, nullptr);
    }
};

} // namespace tproptest
