#pragma once
// The pincode lock of the front panel.
//
// Actions that change the device (installing an update, restoring the
// default settings, changing the network) are refused while the panel is
// locked; the overlay asks for the PINCODE property's digits instead. A
// correct entry unlocks the panel for 1800 ticks of 100 ms; the "Handle pin"
// thread counts them down, and entering the main screen locks at once.
//
// The digits are never logged: validation logs only whether the entry was
// valid.
//
// Lock order: the dial mutex, a screen thread's mutex, the screen mutex,
// then the pincode mutex or the drawing mutex. The settings mutex (to read
// PINCODE) is taken inside them and never while the pincode mutex is held.
#include "front/graphics.hpp"

#include <atomic>
#include <cstdint>
#include <pthread.h>

class GuiDevice;
struct Thread;

// Ticks of 100 ms an entry stays valid (3 minutes).
constexpr int32_t PINCODE_VALID_TICKS = 1800;
constexpr uint8_t PINCODE_MAX_DIGITS = 4;

// The lock state: unlock flag, remaining ticks and their mutex. The start-up
// creates the mutex and marks it ready; until then the panel counts as locked.
struct pincode_state_t {
    uint8_t valid = 0; // 1 unlocked, 0 locked
    int32_t ticks = 0; // remaining 100 ms ticks of the unlock
    pthread_mutex_t mutex{};
    std::atomic<bool> ready{false};
};
extern pincode_state_t pincode_state;

// Start-up: clears the state, creates its mutex and marks it ready. 0, or -1
// after "init mutex pincode lock failure".
int pincode_init();

// 0 while the panel is unlocked, 1024 while locked (or before pincode_init).
uint32_t pincode_checkValid();

// Unlocks for PINCODE_VALID_TICKS.
void pincode_unlock();
// Locks without a log line.
void pincode_lock();
// What entering the main screen does: "pincode set to invalid" when the
// panel was unlocked; the flag and the ticks become 0.
void pincode_lockOnMainScreen();

// One 100 ms step of "Handle pin": counts the ticks down; when none are left
// and the panel is unlocked, logs "Timeout pincode valid" and locks.
void pincode_tick();

// Body of "Handle pin": pincode_tick every 100 ms until its stop request.
void *pincode_thread(Thread *thread);
// Starts and stops "Handle pin" (start: 0, or -1 after "thrdHandlePin
// creation failure").
int pincode_startThread();
void pincode_stopThread();

// ---- digit entry (no drawing) ----

// Dial events as the dial thread delivers them.
enum : uint32_t { PIN_EVT_LEFT = 1, PIN_EVT_RIGHT = 2, PIN_EVT_RELEASED = 3, PIN_EVT_PRESSED = 4 };

struct pincode_entry_t {
    uint8_t step = 0;     // 0 waiting for the first event, 1 choosing a position, 2 changing a digit
    uint8_t position = 0; // 0 .. count; count is the cancel mark "X"
    uint8_t count = 0;    // digits of the code (0 .. 4)
    uint8_t digits[PINCODE_MAX_DIGITS] = {};
    uint8_t entered[PINCODE_MAX_DIGITS] = {}; // the digit was confirmed at least once
    uint8_t changed[PINCODE_MAX_DIGITS] = {}; // the digit was dialled (the box shows it instead of "*")
};

enum pincode_outcome_e : uint8_t {
    ePin_ignored = 0, // nothing changed, nothing to draw
    ePin_swallowed,   // the release of the press that opened the overlay
    ePin_redraw,      // position or digit changed
    ePin_cancel,      // the cancel mark was confirmed: close without touching the lock
    ePin_complete,    // every digit is confirmed: validate
};

// A fresh entry for a code of count digits (counts above 4 are taken as 4).
pincode_entry_t pincode_newEntry(uint16_t count);
// Applies one dial event.
pincode_outcome_e pincode_entryEvent(pincode_entry_t &entry, uint32_t event);
// Whether the first count entered digits equal the code's digits.
bool pincode_matches(const pincode_entry_t &entry, const uint8_t *digits, uint16_t count);

// ---- the overlay ----

struct pincode_overlay_t;
using pincode_callback_t = void (*)(void *arg);

// Whether the overlay is open (GUI_handleDial hands it every event then).
bool pincode_isOpen();
// Opens the overlay over screen (its style is copied): the digit count comes
// from the device's PINCODE, and the entry is checked against it. onClose
// runs after the overlay was taken down (the screen beneath redraws itself);
// null for none.
void pincode_showEntry(GuiDevice &device, GuiScreen *screen, pincode_callback_t onClose = nullptr,
                       void *closeArg = nullptr);
// The overlay's dial hook.
void pincode_handleDial(uint32_t event);
// The overlay's redraw hook: the digit box at the position (or the cancel mark).
void pincode_drawDigit();
// Runs the exit callback, frees the overlay's objects, clears the open flag,
// runs the close callback.
void pincode_closeScreen();
// Callbacks run when the overlay opens (after its frame is drawn) and when
// it closes (before its objects are freed); cleared by pincode_closeScreen.
void pincode_setOpenCallback(pincode_callback_t callback, void *arg);
void pincode_setExitCallback(pincode_callback_t callback, void *arg);

// The overlay's waits after a validation (1 s valid, 2 s invalid) go
// through this function; tests replace it (nullptr: the real sleep).
void pincode_setWaitFunction(void (*wait)(uint32_t ms));

// For tests: the open overlay's entry and message.
const pincode_entry_t &pincode_currentEntry();
const char *pincode_message();
// The overlay's own object layers (the frame in layer 0, its items above).
GuiScreen *pincode_overlayScreen();
