#pragma once
// The property store's lock (the settings mutex): guards the store, the
// settings file and the settings state word. Held by the IPC binding for
// each message, by the settings writer, by the start-up around restore,
// defaults and refresh, and by every thread while it changes properties.
// Not recursive.
//
// Lock order: this lock before the SHARC parameter mutex before the
// save-settings mutex.
#include <pthread.h>

extern pthread_mutex_t settings_mutex;

// RAII holder of the settings mutex.
class SettingsLock {
public:
    SettingsLock() { pthread_mutex_lock(&settings_mutex); }
    ~SettingsLock() { pthread_mutex_unlock(&settings_mutex); }
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;
};
