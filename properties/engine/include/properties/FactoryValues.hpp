// Factory values that the device's models and the hardware test application
// share, as plain numbers: each program builds its own value records from
// them, so a value is written here once.
#pragma once

#include <array>
#include <cstdint>

namespace prop::factory {

/// One filter band's default (enable off, gain 0): type, the two frequencies
/// and the two qualities.
struct FilterBand {
    uint8_t type;
    uint16_t frequency1;
    uint16_t frequency2;
    int16_t q1;
    int16_t q2;
};

/// The pass bank (member FILTER): a high pass and a low pass.
inline constexpr FilterBand kPassBands[] = {{3, 500, 0, 70, 0}, {2, 15000, 0, 70, 0}};

/// The wave-tune bank (member WAVE_TUNE) of inputs, the generator and zones.
inline constexpr FilterBand kWaveTuneBands[] = {
    {6, 63, 163, 70, 70},    {1, 125, 225, 70, 70},   {1, 450, 550, 70, 70},     {1, 1500, 1600, 70, 70},
    {1, 4500, 4600, 70, 70}, {1, 7000, 7100, 70, 70}, {7, 10000, 10100, 70, 70},
};

/// The wave-preset bank (member WAVE_PRESET) of outputs: peaking bands at
/// these frequencies, the second frequency 100 above, qualities 70.
inline constexpr std::array<FilterBand, 12> kWavePresetBands = [] {
    constexpr uint16_t kFrequencies[] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
    std::array<FilterBand, 12> bands{};
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i] = FilterBand{1, kFrequencies[i], static_cast<uint16_t>(kFrequencies[i] + 100), 70, 70};
    return bands;
}();

/// The address of line input 1 (group INPUT_LINE, channel 0), the default
/// source of talk-over and priority.
inline constexpr uint32_t kLineInput1 = 0x44000000u;

/// TALK_OVER: off, source line input 1, hold 3000, fade 1500, threshold 0, depth -90 dB.
struct TalkOver {
    uint8_t enabled;
    uint32_t source;
    int32_t holdTime;
    int16_t fadeTime;
    int16_t threshold;
    int16_t depth;
};
inline constexpr TalkOver kTalkOver = {0, kLineInput1, 3000, 1500, 0, -9000};

/// PRIORITY: off, triggered by the first input of the model's trigger group,
/// source line input 1, hold 3000, fade 1500, level -10 dB, no output.
struct Priority {
    uint8_t enabled;
    uint32_t source;
    int32_t holdTime;
    int16_t fadeTime;
    int16_t level;
    uint32_t output;
};
inline constexpr Priority kPriority = {0, kLineInput1, 3000, 1500, -1000, 0};

/// TRIGGER_LEVEL of every input.
inline constexpr int16_t kTriggerLevel = -5400;

/// TRIGGER_VOLTAGE of every GPI: mode, then the five levels.
struct TriggerVoltage {
    uint8_t mode;
    int16_t levels[5];
};
inline constexpr TriggerVoltage kTriggerVoltage = {0, {20000, 5000, 1000, 20, 5}};

/// GPO_TYPE of every GPO: type and the two times.
struct GpoType {
    uint8_t type;
    uint32_t time1;
    uint32_t time2;
};
inline constexpr GpoType kGpoType = {0, 50000, 50000};

} // namespace prop::factory
