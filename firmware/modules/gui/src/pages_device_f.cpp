// The Device and Settings sections of the model-F panel register their
// pages here (GUI_registerPage for each of their screens).
#include "gui/pages.hpp"

void GUI_registerDevicePagesF() {}
