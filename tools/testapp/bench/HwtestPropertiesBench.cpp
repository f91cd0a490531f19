// Speed of the test application's property model beside the device's
// (properties_vorn_f_bench, the Vorn F SET bench): a GET_REQ of 50 records
// answered into joined replies, a strict SET of one VOLUME with a recording
// hardware-apply table, and the default fill.
#include <testapp/tprop_get.hpp>
#include <testapp/tprop_model.hpp>
#include <testapp/tprop_set.hpp>
#include <testapp/tset_defaults.hpp>

#include <command/cmd_helpers.hpp>

#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Call {
    uint16_t code;
    prop_address_t address;
};
std::vector<Call> g_calls;

// The apply signature carries no code, so each table row needs its own instantiation to record
// which property was applied. The recorder also copies the value into the store, with the size the
// model gives for the code, which therefore has to be in the model.
template <uint16_t Code> uint32_t recordCall(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    g_calls.push_back({Code, address});
    std::memmove(stored, value, prop::findValueType(tprop_model, Code)->size);
    return 0;
}
const tprop_applyEntry_t kRecorders[] = {{eCmd_code_VOLUME, recordCall<eCmd_code_VOLUME>},
                                         {eCmd_code_MUTE, recordCall<eCmd_code_MUTE>},
                                         {eCmd_code_GAIN, recordCall<eCmd_code_GAIN>}};
const tprop_hardware_t kHardware{kRecorders, std::size(kRecorders), nullptr};

// The sink's arg is the counter handed over with it, here an int64_t.
uint32_t countUpdate(void *arg, const tcmd_record_t *, uint16_t) {
    ++*static_cast<int64_t *>(arg);
    return 0;
}

void BM_HwtestGetRequestMessage50(benchmark::State &state) {
    auto store = std::make_unique<tprop_store_t>();
    tprop_fillDefaults(store.get());
    const struct {
        uint32_t address;
        uint16_t code;
    } kinds[] = {{0x200C0000, eCmd_code_VOLUME}, {0x44140100, eCmd_code_FILTER}, {0x20200000, eCmd_code_MIXER},
                 {0x20000000, eCmd_code_NAME},   {0x440A0000, eCmd_code_AGC_NG}, {0x20010200, eCmd_code_PRIORITY},
                 {0x640A0000, eCmd_code_LINK},   {0x200C0000, eCmd_code_MUTE},   {0x64240000, eCmd_code_SOURCEMAP},
                 {0x00000000, eCmd_code_VERSION}};
    auto request = std::make_unique<tcmd_msg_t>();
    request->cmdListLen = 0;
    // Record i takes kind i % 10 and adds i % 8 to its address: record 13 asks for NAME at
    // 0x20000005. Each kind comes five times, and records 40 to 49 repeat the addresses of 0 to 9.
    for (uint32_t i = 0; i < 50; ++i) {
        tcmd_record_t record{};
        cmd_recordInit(&record, kinds[i % 10].address + i % 8, static_cast<cmd_code_e>(kinds[i % 10].code));
        record.paramListLen = 0;
        cmd_msgAppendRecord(request.get(), &record, 0);
    }
    auto answer = std::make_unique<tcmd_msg_t>();
    auto record = std::make_unique<tcmd_record_t>();
    int64_t messages = 0;
    for (auto _ : state) {
        // Reading advances cursor and remaining, so each pass starts again from the untouched
        // request.
        const uint8_t *cursor = request->cmdList;
        uint32_t remaining = request->cmdListLen;
        answer->cmdListLen = 0;
        while (cmd_readRecord(&cursor, &remaining, record.get()) == 0) {
            // The answer is built in the record just read; a record that is refused is left out of
            // the reply.
            if (tprop_answerGet(record.get(), store.get()) != 0)
                continue;
            if (cmd_msgAppendRecord(answer.get(), record.get(), 4) != 0) {
                ++messages; // full: this message leaves, the next one starts
                answer->cmdListLen = 0;
                // The record that did not fit is appended again to the emptied message, or its
                // answer would be lost.
                cmd_msgAppendRecord(answer.get(), record.get(), 4);
            }
        }
        // Counts the last, partly filled message: two overflows in a pass make three messages.
        ++messages;
        benchmark::DoNotOptimize(answer->cmdListLen);
    }
    state.counters["messages/op"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HwtestGetRequestMessage50);

void BM_HwtestSetVolume(benchmark::State &state) {
    auto store = std::make_unique<tprop_store_t>();
    tprop_fillDefaults(store.get());
    int64_t updates = 0;
    // Table and sink are installed process-wide, and the sink points at a local counter, so both
    // are taken out again before the function returns.
    tprop_installHardware(&kHardware);
    tprop_setUpdateSink(countUpdate, &updates);
    const tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};
    auto record = std::make_unique<tcmd_record_t>();
    int16_t v = -1000;
    for (auto _ : state) {
        // The volume alternates, starting with -2000, so no SET repeats the value stored by the
        // one before.
        v = v == -1000 ? -2000 : -1000;
        record->address = prop_addressMake(0x20, 12, 0, 0);
        record->code = eCmd_code_VOLUME;
        // The value goes in high byte first: -2000 is 0xF830 and ends the list as 0xF8, 0x30. The
        // record is refilled on each pass, so nothing a dispatch leaves in these fields carries
        // over.
        const uint8_t list[] = {0, 1, 0, 2, uint8_t(uint16_t(v) >> 8), uint8_t(v)};
        std::memcpy(record->paramList, list, sizeof list);
        record->paramListLen = sizeof list;
        benchmark::DoNotOptimize(tprop_dispatchRequest(record.get(), &own, store.get(), 0x8000, 40, 1, nullptr));
        // Keeps the list from growing with the iterations; clear() retains the capacity, so later
        // recordings need no new allocation.
        g_calls.clear();
    }
    tprop_setUpdateSink(nullptr, nullptr);
    tprop_installHardware(nullptr);
    // Exactly one update per SET is expected; a refused or unannounced one would otherwise pass as
    // a fast result.
    if (updates != int64_t(state.iterations()))
        state.SkipWithError("not every SET was announced");
}
BENCHMARK(BM_HwtestSetVolume);

void BM_HwtestDefaultFill(benchmark::State &state) {
    auto store = std::make_unique<tprop_store_t>();
    for (auto _ : state) {
        tprop_fillDefaults(store.get());
        // Makes the compiler treat memory as read here, so the fill's writes are not dropped as
        // overwritten by the next pass.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HwtestDefaultFill);

} // namespace

ORVEX_BENCHMARK_MAIN();
