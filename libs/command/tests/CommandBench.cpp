// Speed of the command library's hot paths.

#include <command/command.hpp>

#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Times parsing a text line, writing an answer line, walking a full run of records and checking a
// value against 177 options. Inputs are built before the timed loops, and results go to
// DoNotOptimize so that the compiler cannot drop the work. Two of the benchmarks verify their own
// input or result and report an error instead of a meaningless time.
const std::string kSetLine = "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.5|U|\r\n";

void BM_ParseTextSetLine(benchmark::State &state) {
    static cmdstr_msg_t msg;
    for (auto _ : state) {
        cmdstr_parseGenerated(&msg, kSetLine.data(), kSetLine.size());
        benchmark::DoNotOptimize(msg.cmd.paramListLen);
    }
    // Checked once after the loop: the same line is parsed in each pass, so the last result speaks
    // for the others.
    if (msg.type != eCmdStr_type_single) {
        state.SkipWithError("line did not parse");
    }
}
BENCHMARK(BM_ParseTextSetLine);

void BM_WriteAnswerLine(benchmark::State &state) {
    cmd_record_t rec{};
    rec.address = 0x200C0000;
    rec.code = eCmd_code_VOLUME;
    // The cast keeps the bit pattern, so -1250 is stored as 0xFB1E.
    cmd_listAddU16(rec.paramList, &rec.paramListLen, 1, static_cast<uint16_t>(-1250));
    cmd_msg_t header{};
    header.dstType = eCmd_deviceType_CLIENT;
    header.srcType = eCmd_deviceType_VORN_F;
    header.srcIndex = 1;
    header.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 0);
    char line[1400];
    for (auto _ : state) {
        char address[32];
        // The writer is made anew in each pass because it appends at its position, which must
        // start at 0 again.
        cmdstr_writer_t w{address, sizeof(address), 0};
        cmdstr_addressText(&w, rec.address);
        const std::string value = cmd_valueToText(&rec);
        benchmark::DoNotOptimize(cmdstr_writeLine(line, sizeof(line), &header, address, rec.code, value));
    }
}
BENCHMARK(BM_WriteAnswerLine);

void BM_WalkFullRecordRun(benchmark::State &state) {
    // 98 GAIN records of 14 bytes and one of 12 fill the 1384-byte list exactly.
    std::vector<uint8_t> run;
    cmd_record_t rec{};
    for (uint32_t i = 0; i < 98; ++i) {
        rec.address = 0x440A0000 + (i % 8);
        rec.code = eCmd_code_GAIN;
        rec.paramListLen = 0;
        cmd_listAddU16(rec.paramList, &rec.paramListLen, 1, static_cast<uint16_t>(i));
        uint8_t out[16];
        // The length is the room on entry and the bytes written on return, so it is set again for
        // each record.
        uint32_t len = sizeof(out);
        cmd_serialise(&rec, out, &len);
        run.insert(run.end(), out, out + len);
    }
    rec.paramListLen = 0;
    // A parameter without data still has its 4-byte head, which with the 8-byte record header
    // gives the closing 12 bytes: 98 * 14 + 12 = 1384.
    cmd_listAddBytes(rec.paramList, &rec.paramListLen, nullptr, 0);
    uint8_t out[16];
    uint32_t len = sizeof(out);
    cmd_serialise(&rec, out, &len);
    run.insert(run.end(), out, out + len);
    if (run.size() != eCmd_cmdListMax) {
        state.SkipWithError("run is not 1384 bytes");
        return;
    }
    for (auto _ : state) {
        // Reading a record moves the cursor and lowers the remaining count, so both restart in
        // each pass.
        const uint8_t *cursor = run.data();
        uint32_t remaining = static_cast<uint32_t>(run.size());
        uint32_t sum = 0;
        while (cmd_readRecord(&cursor, &remaining, &rec) == 0) {
            // Starts at 0 for each record, so a read that stores nothing adds nothing to the sum.
            uint16_t value = 0;
            cmd_getU16Tag1(rec.paramList, rec.paramListLen, &value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(run.size()));
}
BENCHMARK(BM_WalkFullRecordRun);

std::vector<uint32_t> options177() {
    std::vector<uint32_t> options(177);
    for (uint32_t i = 0; i < options.size(); ++i) {
        options[i] = i * 3;
    }
    return options;
}

void BM_LimitCheckSelection177(benchmark::State &state) {
    // Static, because the benchmark function may be called several times while the library settles
    // the iteration count.
    static const std::vector<uint32_t> options = options177();
    const cmd_limitNumber_t limit = cmd_limitSelectionUnsigned(options.data(), 177);
    const uint32_t value = options.back(); // the last option: the whole list is compared
    for (auto _ : state) {
        benchmark::DoNotOptimize(cmd_limitCheckUnsigned(value, &limit));
    }
}
BENCHMARK(BM_LimitCheckSelection177);

// The options are multiples of 3 from 0 to 528, so 1 is not among them and the check takes its
// refusal path each time.
void BM_LimitRefusalSelection177(benchmark::State &state) {
    static const std::vector<uint32_t> options = options177();
    const cmd_limitNumber_t limit = cmd_limitSelectionUnsigned(options.data(), 177);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cmd_limitCheckUnsigned(1, &limit)); // refused: builds the option list
    }
}
BENCHMARK(BM_LimitRefusalSelection177);

} // namespace

ORVEX_BENCHMARK_MAIN();
