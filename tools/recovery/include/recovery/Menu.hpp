#pragma once
// The dial-driven menu of five actions and the "Keep:" dialog that asks
// which data partitions to keep before the eMMC is flashed. Its actions run
// in the dial thread.
#include "recovery/Installer.hpp"
#include "recovery/Screen.hpp"

namespace recovery {

class Menu {
public:
    static constexpr int kItems = 5;

    Menu(Screen &screen, Installer &installer) : m_screen(screen), m_installer(installer) {}

    void drawMenu();
    // The dial actions.
    void next();
    void previous();
    void activate();

    void drawDialog();
    // Draws the dialog when it is open (the whole-screen redraw); whether it did.
    bool redrawDialog();

    int cursor() const { return m_cursor; }
    bool dialogOpen() const { return m_dialogOpen; }
    int dialogCursor() const { return m_dialogCursor; }

private:
    void runItem(int item);

    Screen &m_screen;
    Installer &m_installer;
    int m_cursor = 1;
    bool m_dialogOpen = false;
    int m_dialogCursor = 0;
};

} // namespace recovery
