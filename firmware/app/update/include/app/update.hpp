#pragma once
// Update triggers of the device application. The application installs no
// update itself: it talks to the monitor through the monitor's exchange
// folder. A client's install request (UPDATE_REQUEST_DIRECT) becomes the entry
// "manual/update"; the monitor's announcement "auto/update" is watched by the
// thread "Update", which offers it on the front panel; the user's confirmation
// removes "auto/update", which the monitor takes as the order to install.
// UPDATE_STATUS tells clients where this exchange stands.
#include "properties/PropertyValues.hpp"
#include "utilities/Thread.hpp"

#include <command/cmd_sendData.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

// ---- install request and status (IPC listener, under the settings mutex) ----

// SET worker of UPDATE_REQUEST_DIRECT. The sender's level must reach the
// property's (else 128); the text must be 1 to 63 printable characters
// forming a relative path without ".." parts or a scheme, as the monitor
// requires of a manual request (else 16; with clamp a longer text is cut
// first). The text goes unchanged into "manual/update"; then UPDATE_STATUS
// becomes 4, the text is kept and the answer appended to pSendData.
// A failed write gives 128 (EPERM, EACCES), 4096 (EAGAIN), 16 (EINVAL),
// 1024 (short write) or 1, and changes nothing.
uint32_t update_requestInstall(const char *text, cmd_record_t *request, uint32_t level, cmd_sendData_t *pSendData,
                               uint32_t clamp);

// Sets the state of UPDATE_STATUS, keeping its four values, and announces it.
// The caller holds the settings mutex. Returns the result of the SET.
uint32_t update_setStatus(uint8_t state);

// The kept values behind the property host (GET and accepted SET).
uint32_t update_getStatus(prop_updateStatus_t *out);
void update_storeStatus(const prop_updateStatus_t &value);
// The last requested path, NUL-terminated within size bytes. 0, or 16 for no room.
uint32_t update_requestPath(char *out, size_t size);

// ---- the notice the front panel shows ----

struct update_notice_t {
    char version[100]; // the offered version text, "" when none
    uint8_t available; // 1 while an offered version differs from the installed one
};

// Copies the notice under its mutex; returns whether an update is available.
bool update_getNotice(update_notice_t *out);
// The same as the update page asks for it: the offered version text,
// NUL-terminated within size bytes (cut to fit), and whether it is available.
bool update_noticeText(char *version, size_t size);

// Filled by the front panel: when the main screen (state 4) is shown, switches
// to the update screen (state 35), runs one screen pass and returns true;
// otherwise returns false. The thread calls it holding no lock of its own.
using update_showScreen_t = bool (*)();
void update_setShowScreenHook(update_showScreen_t hook);

// Deletes "auto/update" so that the monitor installs the announced update.
// The update screen runs it in a detached thread 1000 ms after the hold.
// Returns 0.
uint32_t update_startAutoInstall();

// ---- the thread "Update" ----

// Start-up: clears the request text, the status, the notice and the known
// installed version.
void update_init();

// Body of "Update": the first look 60 s after its start, then one each
// second, all on the project clock (thrd_getMonotonicMs). The argument is the
// update state (update_state()).
void *update_thread(Thread *thread);

// The state handed to the thread.
void *update_state();

// Starts "Update" (0, or -1 when it cannot start) and stops it.
int update_startThread();
void update_stopThread();

// One look at the exchange folder (what the thread does each second):
// reads the offered and, while unknown, the installed version and updates
// the notice; returns true when a new offer is to be shown.
bool update_check();
