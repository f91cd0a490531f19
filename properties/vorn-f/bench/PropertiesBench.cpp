// Speed of the Vorn F GET path and of the default fill.
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/GetRequest.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <command/cmd_helpers.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times one GET against the global store. The record is request and answer in one, so its head and
// list length are set anew in each round, and that cost is part of the figure. Results are ORed
// together, so a single refusal shows after the loop without a branch inside it.
void BM_GetVolume(benchmark::State &state) {
    settings_setDefault();
    auto sendData = std::make_unique<cmd_sendData_t>();
    auto record = std::make_unique<cmd_record_t>();
    uint32_t failed = 0;
    for (auto _ : state) {
        cmd_recordInit(record.get(), 0x200C0010, eCmd_code_VOLUME);
        record->paramListLen = 0;
        failed |= properties_handleGetRequest(sendData.get(), record.get(), &properties_settingsStore);
        benchmark::DoNotOptimize(record->paramList[4]);
    }
    if (failed != 0)
        state.SkipWithError("the GET was refused");
}
BENCHMARK(BM_GetVolume);

// A GET_REQ message of 50 records of mixed types, answered into GET_RSP
// messages of at most 1384 bytes less the 4-byte reserve of binary requests.
void BM_GetRequestMessage50(benchmark::State &state) {
    settings_setDefault();
    const struct {
        uint32_t address;
        uint16_t code;
    } kinds[] = {{0x200C0000, eCmd_code_VOLUME}, {0x44140100, eCmd_code_FILTER}, {0x20200000, eCmd_code_MIXER},
                 {0x20000000, eCmd_code_NAME},   {0x440A0000, eCmd_code_AGC_NG}, {0x20010200, eCmd_code_PRIORITY},
                 {0x640A0000, eCmd_code_LINK},   {0x200C0000, eCmd_code_MUTE},   {0x64240000, eCmd_code_SOURCEMAP},
                 {0x00000000, eCmd_code_VERSION}};
    auto request = std::make_unique<cmd_msg_t>();
    request->cmdListLen = 0;
    // Record i takes kind i % 10 and adds i % 8 to the address: i = 13 asks for NAME at
    // 0x20000005. Each kind comes up five times.
    for (uint32_t i = 0; i < 50; ++i) {
        cmd_record_t record{};
        cmd_recordInit(&record, kinds[i % 10].address + i % 8, static_cast<cmd_code_e>(kinds[i % 10].code));
        record.paramListLen = 0;
        cmd_msgAppendRecord(request.get(), &record, 0);
    }
    auto sendData = std::make_unique<cmd_sendData_t>();
    auto answer = std::make_unique<cmd_msg_t>();
    auto record = std::make_unique<cmd_record_t>();
    int64_t messages = 0;
    for (auto _ : state) {
        // Reading moves the cursor and shrinks the remainder, so both start over in each round
        // while the request itself stays untouched.
        const uint8_t *cursor = request->cmdList;
        uint32_t remaining = request->cmdListLen;
        answer->cmdListLen = 0;
        while (cmd_readRecord(&cursor, &remaining, record.get()) == 0) {
            if (properties_handleGetRequest(sendData.get(), record.get(), &properties_settingsStore) != 0)
                continue;
            // A nonzero result means that the record did not fit. It is appended again to the
            // emptied list, or its answer would be lost.
            if (cmd_msgAppendRecord(answer.get(), record.get(), 4) != 0) {
                ++messages; // full: this message leaves, the next one starts
                answer->cmdListLen = 0;
                cmd_msgAppendRecord(answer.get(), record.get(), 4);
            }
        }
        // Counts the last, partly filled message, which no overflow has counted.
        ++messages;
        benchmark::DoNotOptimize(answer->cmdListLen);
    }
    // kAvgIterations divides the total by the number of rounds, which gives messages per request.
    state.counters["messages/op"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetRequestMessage50);

// Fills a store of its own, not the global one. ClobberMemory makes the compiler treat the writes
// as observed, so it can't drop a fill that the next one overwrites.
void BM_DefaultFill(benchmark::State &state) {
    auto store = std::make_unique<prop_settings_t>();
    for (auto _ : state) {
        properties_fillDefaults(store.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DefaultFill);

} // namespace

ORVEX_BENCHMARK_MAIN();
