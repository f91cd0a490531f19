// The orderly stop of the hardware test application. It runs on the main
// thread (after a signal or the board MCU's shutdown), never in a signal
// handler: each thread is stopped and joined before what it uses goes away.
#include "testapp/tapp_app.hpp"

#include "tapp_state.hpp"
#include "testapp/tapp_save.hpp"
#include "testapp/tset_file.hpp"
#include "testapp/tsharc_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_exited{false};

void stopThread(tthread_t &record) {
    if (record.running.load() != 0)
        tthread_stop(&record);
}

void save() {
    tapp_clearSaveDeadline();
    (void)tset_save();
}

// The DSP's outputs, then the slot DACs, muted; a second for them to settle.
void muteAll(tapp_state_t &s) {
    tsharc_muteDsp();
    if (s.parts != nullptr && s.parts->muteOutputs != nullptr)
        s.parts->muteOutputs(&tapp_context());
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

tapp_state_t &tapp_state() {
    static tapp_state_t state;
    return state;
}

void tapp_exit() {
    if (g_exited.exchange(true))
        return;
    tapp_state_t &s = tapp_state();
    save();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stopThread(s.update);
    muteAll(s);
    stopThread(s.agc);
    stopThread(s.audio);
    // Every other thread that reads the window or drives the board ends
    // before the window goes.
    if (s.parts != nullptr && s.parts->stopPanel != nullptr)
        s.parts->stopPanel();
    stopThread(s.paging);
    stopThread(s.prio);
    stopThread(s.ioEvents);
    stopThread(s.monitor);
    stopThread(s.network);
    stopThread(s.publisher);
    if (s.parts != nullptr && s.parts->stopDante != nullptr)
        s.parts->stopDante();
    // The IPC thread's requests reach the DSP: it ends before the window goes.
    if (s.ipcStarted) {
        tipc_stop(&s.link);
        s.ipcStarted = false;
    }
    tsharc_detach();
    // A change accepted while the threads stopped is saved too.
    if (tapp_saveDeadline() != 0)
        save();
}

bool tapp_exitRan() {
    return g_exited.load();
}

void tapp_resetExit() {
    g_exited = false;
}
