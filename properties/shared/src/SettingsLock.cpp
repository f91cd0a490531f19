/*
 * Defines the process-wide settings mutex, statically initialised so no init call is needed.
 */
#include "properties/SettingsLock.hpp"

pthread_mutex_t settings_mutex = PTHREAD_MUTEX_INITIALIZER;
