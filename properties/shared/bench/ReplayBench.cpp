// The restore at start-up: a settings file with every link enabled and the
// values off their defaults, replayed through the SET path with recording
// callbacks; and the reset of every property. One source, built against each
// model library.

#include "Recorders.hpp"
#include "SetRequest.hpp"

#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/GetDispatch.hpp"
#include "properties/SettingsFile.hpp"
#include "properties/SettingsRecords.hpp"
#include "properties/set/LinkTable.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <command/cmd_helpers.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pushes every scalar field of a property to the top or the bottom of its
// wire width; SET_FRC brings it to the nearest end of its limit.
void pushFields(cmd_record_t *record, bool high) {
    uint16_t pos = 0;
    while (pos + eCmd_paramHead_len <= record->paramListLen) {
        uint8_t *p = record->paramList + pos;
        const uint16_t len = cmd_getBe16(p + 2);
        uint8_t *data = p + eCmd_paramHead_len;
        if (len == 1 || len == 2 || len == 4) {
            const bool text = len > 1 && data[len - 1] == 0 && data[0] >= 0x20;
            if (!text) {
                data[0] = high ? 0x7F : 0x80;
                for (uint16_t i = 1; i < len; ++i)
                    data[i] = high ? 0xFF : 0x00;
            }
        }
        pos = uint16_t(pos + eCmd_paramHead_len + len);
    }
}

struct Image {
    std::vector<uint8_t> bytes;
    size_t records = 0;
};

// The list of one stored property, or an empty record when it has none.
cmd_record_t listOf(uint16_t code, prop_address_t address, prop_settings_t *store) {
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    if (prop::getStored(properties_model(), code, &record, store) != 0)
        record.paramListLen = 0;
    return record;
}

bool sameList(const cmd_record_t &a, const cmd_record_t &b) {
    return a.paramListLen == b.paramListLen && std::memcmp(a.paramList, b.paramList, a.paramListLen) == 0;
}

// A settings image of a store whose values stand off their defaults (every
// scalar field at an end of its limit: the top one, or the bottom one where
// the top is the default) and whose links are all enabled. Texts, arrays and
// the range-limit entries keep their defaults.
Image offDefaultImage() {
    auto defaults = std::make_unique<prop_settings_t>();
    properties_fillDefaults(defaults.get());
    auto store = std::make_unique<prop_settings_t>();
    std::memcpy(store.get(), defaults.get(), sizeof *store);
    for (bool high : {true, false}) {
        prop::forEachProperty(properties_model(),
                              [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                                  if (code == eCmd_code_LINK || code == eCmd_code_LIMITS_RANGE_SIGNED)
                                      return;
                                  cmd_record_t record = listOf(code, address, store.get());
                                  if (!high && !sameList(record, listOf(code, address, defaults.get())))
                                      return;
                                  pushFields(&record, high);
                                  serveSetRequest(&record, store.get(), 1, eCmd_accessLevel_internal);
                              });
    }
    for (const prop_linkRow_t &row : prop_linkTable) {
        if ((row.owner & 1u) != 0)
            continue;
        cmd_record_t record{};
        record.address = row.owner;
        record.code = eCmd_code_LINK;
        uint8_t list[] = {0, 1, 0, 1, 1};
        std::memcpy(record.paramList, list, sizeof list);
        record.paramListLen = sizeof list;
        serveSetRequest(&record, store.get(), 0, eCmd_accessLevel_internal);
    }
    Image image;
    image.bytes = properties_settingsImage(store.get());
    const uint8_t *cursor = image.bytes.data();
    uint32_t remaining = uint32_t(image.bytes.size());
    cmd_record_t record{};
    while (cmd_readRecord(&cursor, &remaining, &record) == 0)
        ++image.records;
    return image;
}

void BM_ReplaySettings(benchmark::State &state) {
    static const Image image = offDefaultImage();
    auto fresh = std::make_unique<prop_settings_t>();
    properties_fillDefaults(fresh.get());
    auto store = std::make_unique<prop_settings_t>();
    installRecorders();
    uint32_t result = 0;
    size_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(store.get(), fresh.get(), sizeof *store);
        Recorder::calls.clear();
        state.ResumeTiming();
        cmd_sendData_t sd = requestSendData(1); // the start-up context: every value applied
        result = properties_replaySettings(image.bytes.data(), image.bytes.size(), store.get(), &sd);
        calls = Recorder::calls.size();
    }
    prop_callbacks = prop_callbacks_t{};
    if (result != 0)
        state.SkipWithError("replay failed");
    // The device answers nothing until the restore is done: the goal is 50 ms.
    state.counters["goal_ms"] = 50;
    state.counters["records"] = double(image.records);
    state.counters["callbacks"] = double(calls);
    state.counters["per_record"] = benchmark::Counter(
        double(image.records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SetAllDefault(benchmark::State &state) {
    auto store = std::make_unique<prop_settings_t>();
    properties_fillDefaults(store.get());
    installRecorders();
    uint32_t failed = 0;
    for (auto _ : state) {
        cmd_sendData_t sd = requestSendData(1);
        failed |= properties_setAllDefault(store.get(), eCmd_accessLevel_internal, &sd);
        Recorder::calls.clear();
    }
    prop_callbacks = prop_callbacks_t{};
    if (failed != 0)
        state.SkipWithError("a default was refused");
}

BENCHMARK(BM_ReplaySettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAllDefault)->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
