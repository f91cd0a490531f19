// The pincode lock as the page tables name it: the overlay takes the dial
// while it is open, a locked action opens it over the screen it came from
// (redrawn when the overlay closes), and the main screen locks again.
#include "page_common.hpp"

#include "gui/pincode.hpp"

namespace {

void redrawAfterOverlay(void *screen) {
    guidev::redrawScreen(static_cast<GuiScreenRec *>(screen));
}

const GuiLockHooks kPincodeLock = {
    pincode_isOpen,
    [](uint8_t event) { pincode_handleDial(event); },
    [](GuiDevice &device, GuiScreenRec *from) {
        if (from != nullptr)
            pincode_showEntry(device, &from->gfx, redrawAfterOverlay, from);
    },
    [] { return pincode_checkValid() == 0; },
    pincode_lockOnMainScreen,
};

} // namespace

const GuiLockHooks &GUI_pincodeLockHooks() {
    return kPincodeLock;
}
