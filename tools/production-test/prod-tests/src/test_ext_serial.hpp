#pragma once
// The external serial ports test: RS232 and RS485 looped to each other by
// the production fixture, both directions, then the fail-safe relay that
// cuts the ports while the main-board MCU sits in its boot loader.
bool TEST_ext_serial_execute();

// One loop test of six rounds; true when at least three got the message exactly.
bool TEST_ext_rs485_to_rs232();
bool TEST_ext_rs232_to_rs485();
