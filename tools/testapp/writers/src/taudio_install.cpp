// The writers as the property model's hardware-apply table.
#include "taudio_save.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tnet.hpp"

#include <atomic>
#include <iterator>

namespace {

// Null until taudio_installWriters runs; until then a scheduled save does nothing.
std::atomic<void (*)()> g_scheduleSave{nullptr};

// Ties each command code to the function that applies it. The writers shown here share one
// contract: 0 means the value was applied and stored, any other code is an error.
constexpr tprop_applyEntry_t kEntries[] = {
    {eCmd_code_VOLUME, taudio_applyVolume},
    {eCmd_code_MUTE, taudio_applyMute},
    {eCmd_code_DELAY, taudio_applyDelay},
    {eCmd_code_ANTI_PHASE, taudio_applyAntiPhase},
    {eCmd_code_TRIGGER_LEVEL, taudio_applyTriggerLevel},
    {eCmd_code_PRIORITY, taudio_applyPriority},
    {eCmd_code_TALK_OVER, taudio_applyTalkOver},
    {eCmd_code_GENERATOR, taudio_setGenerator},
    {eCmd_code_SOURCEMAP, taudio_applySourceMap},
    {eCmd_code_TRIGGER_VOLTAGE, tio_applyTriggerVoltage},
    {eCmd_code_GPO_TRIGGER, tio_applyGpoTrigger},
    {eCmd_code_GPO_TYPE, tio_applyGpoType},
    {eCmd_code_GAIN, taudio_applyGain},
    {eCmd_code_AGC_NG, taudio_applyAgcNg},
    {eCmd_code_COMPRESSOR, taudio_applyCompressor},
    {eCmd_code_FILTER, taudio_applyFilter},
    {eCmd_code_ANTI_FEEDBACK, taudio_applyAntiFeedback},
    {eCmd_code_ANTI_FEEDBACK_PROPERTIES, taudio_applyAntiFeedbackProperties},
    {eCmd_code_ENABLE, taudio_applyEnable},
    {eCmd_code_PHANTOM, taudio_applyPhantom},
    {eCmd_code_NAME, taudio_applyName},
    {eCmd_code_IP, tnet_applyIp},
};

// Needs static lifetime, since the property model is handed its address. The count comes from the
// table, so a new row needs no second change.
tprop_hardware_t g_hardware{kEntries, std::size(kEntries), taudio_scheduleSave};

} // namespace

void taudio_scheduleSave() {
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // installs a different one.
    if (void (*save)() = g_scheduleSave.load())
        save();
}

void taudio_installWriters(void (*scheduleSave)()) {
    // Set before the table is handed over, so a writer called through it already finds the save
    // function.
    g_scheduleSave.store(scheduleSave);
    tprop_installHardware(&g_hardware);
}
