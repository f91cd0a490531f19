#pragma once
// Audio start-up of the device: maps the SHARC shared memory, wakes the board
// MCU, powers and sets up the I/O board with its converters, expanders and
// ports, restarts both SHARC cores with the images beside the program,
// downloads the ADAU1466 DSPs and checks that the SHARC answers.
//
// The start-up's steps, numbered as the step times below count them:
//   1 chip-select multiplexer idle       14 flex relays, default port set-up
//   2 SHARC core records                 15 verdict on steps 9-14
//   3 SHARC mutex                        16 DAC outputs muted
//   4 /dev/mem mapped                    17 "Audio" thread started
//   5 shared memory initialised          18 shutdown handshake of the cores
//   6 status LEDs                        19 firmware check (restart request)
//   7 board MCU                          20 both cores restarted
//   8 board facts into shared memory     21 wait until both run
//   9 I/O board powered                  22 ADAU1466 download (model F)
//  10 I/O-board identity                 23 converters restarted
//  11 port table                         24 status LEDs, audio state 3 then 4
//  12 converters and volume chips        25 ARM-ready word
//  13 input expanders                    26 SHARC interface check
// (9 to 15 run as one call of the audio ports and are timed as step 9.)
//
// AUMAIN_startAudio runs once per process, in the start-up thread. The
// mapping, the core records, the "Audio" thread record and the board MCU
// handle it creates live until the process ends; it hands the handles to its
// caller (AUMAIN_outputs_t) and writes no application state.
#include "audio/AudioHost.hpp"
#include "mcu/McuAppHooks.hpp"
#include "mcu/vorn_mcu.hpp"
#include "sharc/SharcCore.hpp"
#include "utilities/Thread.hpp"

#include <array>
#include <cstdint>
#include <string>

struct AUMAIN_Handler_t;
struct DAIBRD_Handler_t;

// What the start-up is made with: the application's hooks for the board
// MCU's power-on news, and the host of the "Audio" thread it starts. Both
// must outlive the thread.
struct AUMAIN_links_t {
    VORNMCU_AppHooks &mcuHooks;
    AudioHost &host;
    // The I/O-board type the build loads the ADAU1466 pair with (the model's
    // own board; on another board the DSPs are left alone).
    uint8_t adauBoardType = 1;
};

// What the start-up hands back: the handles it created (owned by this module,
// valid for the process) and the I/O-board type it found (1 model F, 2
// model U, else unknown). Filled as far as the start-up got.
struct AUMAIN_outputs_t {
    VORNMCU_Handler_t *pMcu = nullptr;    // the board MCU
    AUMAIN_Handler_t *pAudio = nullptr;   // the audio handler with the DAC handles
    DAIBRD_Handler_t *pIoBoard = nullptr; // the I/O board
    uint8_t ioBoardType = 0;
};

// Results of AUMAIN_startAudio.
enum AUMAIN_Result_e : int {
    eAUMAIN_Ok = 0,
    eAUMAIN_ThreadOrCores = 4, // the "Audio" thread did not start or the cores did not run
    eAUMAIN_NoMemory = 512,    // /dev/mem could not be opened or mapped
    eAUMAIN_Failed = 1024,     // mutex, audio interfaces or a core start failed
};

// Bits of the audio status word.
enum AUMAIN_Status_e : uint32_t {
    eAUMAIN_St_Core0 = 32,     // core index 0 did not start
    eAUMAIN_St_Core1 = 64,     // core index 1 did not start
    eAUMAIN_St_Audio = 0x400,  // the audio interfaces failed (also the whole word when /dev/mem fails)
    eAUMAIN_St_MonMcu = 0x800, // the board MCU did not answer
};

// Audio states (the start-up stage shown by status LED 0).
enum AUMAIN_State_e : uint32_t {
    eSTLED_BOOTED = 2,
    eSTLED_INIT = 3,
    eSTLED_PROCESSING = 4,
};

// The directory of the program's own executable, where the SHARC and ADAU
// images lie. main sets it at process start; tests set a folder of their own
// (the core records follow it).
void AUMAIN_setProgramDir(const std::string &dir);
const std::string &AUMAIN_programDir();

// Brings the audio hardware up: 0, 4, 512 or 1024 (AUMAIN_Result_e), the
// handles in out. A firmware mismatch or a SHARC that does not answer ends in
// the endless restart request and never returns.
int AUMAIN_startAudio(const AUMAIN_links_t &links, AUMAIN_outputs_t &out);

// Steps 18 to 21 of the start-up on their own: the shutdown handshake, the
// firmware check, the restart of both cores and the wait until they run.
// 0, 1024 (a core did not start; status bit 32 or 64) or 4 (not running in
// time). Needs the shared memory mapped by a start-up.
int AUMAIN_restartCores();

// Closes the /dev/mem descriptor through which the start-up mapped the
// shared memory (exit handler; the mapping itself stays). Safe to call twice.
void AUMAIN_closeMemory();

uint32_t AUMAIN_status();
uint32_t AUMAIN_audioState();

// Shows the audio state and the cores' LED state words on the status LEDs.
void AUMAIN_updateLeds();

// The records the start-up creates.
sharc::SharcCore &AUMAIN_core(unsigned index);
VORNMONMCU_Handler_t &AUMAIN_monitorMcu();
Thread &AUMAIN_audioThread();

// One pass of the restart request: flushes the file systems (sync(2)) and
// writes 0x55, 0xAA to register 45 of the board MCU. Non-zero when the write
// went out.
int AUMAIN_restartRequest(VORNMCU_Handler_t *mcu);

// The endless restart request: (warning "restart Vorn" when warn is set)
// front-panel expander set-up, 100 ms, then a restart request every 5 s.
[[noreturn]] void AUMAIN_restartForever(bool warn);

// Duration of each start-up step of the last run, in microseconds (index =
// step number, 0 unused; steps not reached stay 0).
constexpr int AUMAIN_STEPS = 26;
const std::array<uint64_t, AUMAIN_STEPS + 1> &AUMAIN_stepTimes();
