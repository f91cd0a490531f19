#pragma once
// Time and NTP: chrony's configuration and the local time zone from the
// TIMESERVER property, the TIME value (local time, server reachable, clock
// synchronised) and the thread "Time", which probes the server and reports.
#include "properties/PropertyValues.hpp"

#include <cstdint>
#include <ctime>
#include <string>

struct Thread;

// Writes "/etc/chrony.conf" for the server text (a new file, or the edit of
// an existing one through "/var/volatile/chronyTmp.conf"), then restarts
// chronyd (pidof, kill(2) on each pid, "chronyd"). 0, or 1024 after
// "open %s failed".
uint32_t time_writeChronyConf(const char *server);

// Points "/etc/localtime" at the zone's zoneinfo file: 0, or 1024 after "set
// timezone %s failed" (unknown or malformed zone) or a failed link.
uint32_t time_setTimezone(const char *zone);

// Stores both flags with the current local time as TIME and announces it;
// the caller holds the settings mutex. The result of the TIME worker.
uint32_t time_setStatus(uint8_t reachable, uint8_t synchronised);

// The TIME value with its first field set to now (the host's time()); 0.
uint32_t time_get(prop_time_t *out);

// Stores seconds (local time) as the TIME record's time (the front panel's
// main screen, once a minute).
void time_storeLocalTime(uint32_t seconds);

// Seconds since 1970 plus the UTC offset of the local time zone: of now, and
// of the time utc (seconds since 1970, UTC). Unsigned 32 bits hold them up to
// February 2106.
uint32_t time_localNow();
uint32_t time_localSeconds(std::time_t utc);

// One NTP client request to the stored server; 0 when a reply arrived,
// 1024 otherwise (empty server, unknown host, no answer within the time-out).
uint32_t time_probeServer();

// Raises the time-server-changed flag (TIMESERVER callback): the thread
// probes and reports at its next pass.
void time_markServerChanged();
// Takes the flag (the thread's pass); true when it was set.
bool time_takeServerChanged();

// Start-up step 27: starts "Time"; 0, or -1 after "Can not start %s
// thread" (not fatal). The exit handler stops it.
int time_startThread();
void time_stopThread();

// Body of "Time" (start-up step 27).
void *time_thread(Thread *thread);

// Test seams: the probe's port (123) and answer time-out (5000 ms), and the
// clock state query (ntp_gettimex; returns the state or -1).
void time_setProbeTarget(uint16_t port, uint32_t timeoutMs);
using time_clockStateSource_t = int (*)();
void time_setClockStateSource(time_clockStateSource_t source);
