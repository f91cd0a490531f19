#pragma once
// The hardware test application's front-panel start-up: the device's
// (expander, LED driver, "Rotary" dial thread, display) with the test
// application's expander register table.
namespace tgui {

// Brings the front panel up and installs tgui_handleDial as the dial's
// dispatcher. 0.
int front_init();

} // namespace tgui
