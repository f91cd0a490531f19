#pragma once
// The property callbacks of IP and TIMESERVER, which apply a value to the
// operating system (network configuration, chrony, time zone).
#include "properties/PropertyValues.hpp"

struct cmd_sendData_t;

// IP: with settings valid, a changed value is written into the interfaces
// file and networking restarts 3 s later (detached); then the value is
// stored, the meter destinations re-announced and the save armed.
uint32_t prop_setIp(prop_ip_t *pVal, prop_ip_t *pNewVal);

// TIMESERVER: time zone link, chrony configuration and restart, TIME
// announced, the "Time" thread told to probe; then stored and the save
// armed. 1024 (nothing stored) when the zone or chrony's file fails.
uint32_t prop_setTimeserver(prop_timeserver_t *pVal, prop_timeserver_t *pNewVal, cmd_sendData_t *pSendData);

// Fills the IP and TIMESERVER slots of prop_callbacks.
void prop_installSystemCallbacks();
