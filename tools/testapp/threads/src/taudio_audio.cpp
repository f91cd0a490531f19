// "Audio": empties the cores' log mailboxes and takes the DSP's anti-feedback
// filters over into the settings image, where the model announces them.
#include "testapp/tthreads.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tsharc_window.hpp"
#include "tthreads_loop.hpp"

#include <atomic>
#include <mutex>

namespace {

namespace tf = sharc::testfw;

constexpr uint32_t kPeriodUs = 100000;
constexpr unsigned kReadTimeoutMs = 50;
constexpr uint32_t kAntiFeedbackBlock = 9;
constexpr uint32_t kAntiFeedbackMember = 0x17;
constexpr unsigned kFilters = 12;
constexpr std::size_t kFilterFrequency = 20; // block byte of filter 0's frequency word
constexpr std::size_t kFilterValue = 24;
constexpr std::size_t kFilterStride = 12;

// The inputs with anti-feedback filters, in the order they are visited.
struct InputGroup {
    uint32_t group;
    uint32_t dspBase;
    tprop_input_t *inputs;
    unsigned count;
};

// Model U has no Flex inputs and 12 line inputs.
const InputGroup kGroups[] = {
    {0x44, 93, tprop_settings.store.inputLine, TPROP_INPUT_LINE_COUNT},
#if !TPROP_MODEL_IS_U
    {0x47, 101, tprop_settings.store.inputFlex, TPROP_INPUT_FLEX_COUNT},
#endif
    {0x48, 109, tprop_settings.store.inputDante, TPROP_INPUT_DANTE_COUNT},
    {0x4A, 173, tprop_settings.store.inputOs, TPROP_INPUT_OS_COUNT},
};

struct CoreLogs {
    std::mutex mutex;
    taudio_coreLog_t last[2]{};
};
CoreLogs &coreLogs() {
    static CoreLogs logs;
    return logs;
}

// A message the core left is taken (text cut to the field, whatever the
// core wrote) and its present word cleared for the next one.
void takeCoreLog(const sharc::Window &window, unsigned core) {
    const tf::TestCoreFields &f = tf::kCoreFields[core];
    if (window.load(f.logPresent) == 0)
        return;
    taudio_coreLog_t message{};
    message.timestamp = uint64_t(window.load(f.logTimeHigh)) << 32 | window.load(f.logTimeLow);
    message.severity = window.load(f.logSeverity);
    window.copyOut(f.logText, message.text, sizeof message.text);
    message.text[sizeof message.text - 1] = '\0';
    window.store(f.logPresent, 0);
    CoreLogs &logs = coreLogs();
    std::lock_guard lock(logs.mutex);
    message.count = logs.last[core].count + 1;
    logs.last[core] = message;
}

bool anyFilterOn(const tprop_input_t &input) {
    std::lock_guard image(tprop_settings.mutex);
    for (uint8_t mode : input.antiFeedback)
        if (mode != 0)
            return true;
    return false;
}

// Takes over the filters of one input whose DSP entry differs from the
// stored pair: the number taken over.
unsigned takeOverFilters(const InputGroup &g, unsigned index, const tsharc::Block &block) {
    unsigned taken = 0;
    for (unsigned j = 0; j < kFilters; ++j) {
        const uint32_t frequency = sharc::blockWord(block.data(), kFilterFrequency + kFilterStride * j);
        const uint32_t value = sharc::blockWord(block.data(), kFilterValue + kFilterStride * j);
        std::lock_guard image(tprop_settings.mutex);
        const tcmd_antiFeedbackProperties_t &stored = g.inputs[index].antiFeedbackProperties[j];
        const uint32_t storedValue = static_cast<uint32_t>(int32_t(int16_t(stored.boost)));
        if (frequency == stored.frequency && value == storedValue)
            continue;
        const tcmd_antiFeedbackProperties_t pair{static_cast<uint16_t>(frequency), static_cast<uint16_t>(value)};
        const uint32_t address = g.group << 24 | kAntiFeedbackMember << 16 | j << 8 | index;
        if (tprop_setAntiFeedbackPropertiesAt(address, &pair, &tprop_settings.store, eCmd_accessLevel_internal, 1,
                                              nullptr) == 0)
            ++taken;
    }
    return taken;
}

} // namespace

taudio_coreLog_t taudio_lastCoreLog(unsigned core) {
    CoreLogs &logs = coreLogs();
    std::lock_guard lock(logs.mutex);
    return logs.last[core & 1];
}

unsigned taudio_audioPass() {
    const sharc::Window *window = tsharc_window();
    if (window == nullptr)
        return 0;
    takeCoreLog(*window, 0);
    takeCoreLog(*window, 1);

    unsigned taken = 0;
    for (const InputGroup &g : kGroups) {
        for (unsigned i = 0; i < g.count; ++i) {
            if (!anyFilterOn(g.inputs[i]))
                continue;
            tsharc::Block block{};
            // A failed read skips the input for this pass.
            if (tsharc_read(g.dspBase + i, 0, kAntiFeedbackBlock, block.data(), kReadTimeoutMs) != tsharc::kOk)
                continue;
            taken += takeOverFilters(g, i, block);
        }
    }
    return taken;
}

void *taudio_audioThread(Thread *thread) {
    return tthreads::runBody(thread, thrd_cleanupAudio, [] {
        (void)taudio_audioPass();
        return kPeriodUs;
    });
}
