/*
 * Moves a cursor through the main menu or the keep dialog and starts the installer step behind the
 * chosen row. next, previous and activate look at m_dialogOpen first, because the same three
 * inputs steer whichever of the two is open. Steps go through runItem, which holds the installer's
 * busy flag for their whole duration.
 */
#include "recovery/Menu.hpp"

namespace recovery {

namespace {

constexpr const char *kItemTexts[Menu::kItems] = {
    "Flash SD-card from USB",
    "Check and repair SD-card partitions",
    "Flash microcontrollers from USB",
    "Flash U-Boot & recovery from USB",
    "Reboot",
};

constexpr const char *kMarkTexts[3] = {"Settings", "Logging", "Data"};
constexpr int kMarkX[3] = {60, 155, 245};
constexpr int kDialogY = 205;
constexpr int kDialogFont = 1;

} // namespace

// m_cursor counts from 1, the texts and screen rows from 0: cursor 2 highlights kItemTexts[1] on
// row 1.
void Menu::drawMenu() {
    m_screen.setTitle("Vorn Recovery");
    for (int item = 1; item <= kItems; ++item)
        m_screen.setBodyRow(kItemTexts[item - 1], item - 1, item == m_cursor ? colour::orange : colour::lightGrey);
}

// Positions 0 to 2 are the keep marks, 3 is OK and 4 is Cancel; the cursor limits and activate
// depend on this numbering. The band is blanked first because a mark's text changes length when it
// is toggled.
void Menu::drawDialog() {
    m_screen.draw([this](Canvas &canvas) {
        auto tint = [this](int element) { return element == m_dialogCursor ? colour::orange : colour::lightGrey; };
        canvas.fill(0, kDialogY, 400, 25, colour::black);
        canvas.drawText("Keep:", 10, kDialogY, colour::lightGrey, colour::black, kDialogFont);
        for (int mark = 0; mark < 3; ++mark)
            canvas.drawText(std::string(kMarkTexts[mark]) + (m_installer.keep(mark) ? " [x]" : " [  ]"), kMarkX[mark],
                            kDialogY, tint(mark), colour::black, kDialogFont);
        canvas.drawText("OK", 312, kDialogY, tint(3), colour::black, kDialogFont);
        canvas.drawText("Cancel", 342, kDialogY, tint(4), colour::black, kDialogFont);
    });
}

bool Menu::redrawDialog() {
    if (!m_dialogOpen)
        return false;
    drawDialog();
    return true;
}

void Menu::next() {
    if (m_dialogOpen) {
        if (m_dialogCursor < 4)
            ++m_dialogCursor;
        drawDialog();
        return;
    }
    if (m_cursor >= kItems)
        return;
    ++m_cursor;
    m_screen.clearStatus();
    drawMenu();
}

void Menu::previous() {
    if (m_dialogOpen) {
        if (m_dialogCursor > 0)
            --m_dialogCursor;
        drawDialog();
        return;
    }
    if (m_cursor <= 1)
        return;
    --m_cursor;
    m_screen.clearStatus();
    drawMenu();
}

void Menu::activate() {
    if (m_dialogOpen) {
        if (m_dialogCursor <= 2) {
            m_installer.setKeep(m_dialogCursor, !m_installer.keep(m_dialogCursor));
            drawDialog();
            return;
        }
        // Only OK and Cancel get here. The dialog is closed before the step runs, so redrawDialog
        // no longer paints it over the step's status.
        m_dialogOpen = false;
        m_screen.clearStatus();
        if (m_dialogCursor == 4)
            return;
        runItem(1);
        return;
    }
    if (m_cursor == 1 && Installer::partitions().size() >= 4) {
        m_dialogOpen = true;
        m_dialogCursor = 0;
        // Marks go back to "keep" at each opening, so choices from a cancelled dialog do not carry
        // over.
        for (int mark = 0; mark < 3; ++mark)
            m_installer.setKeep(mark, true);
        m_screen.clearStatus();
        drawDialog();
        return;
    }
    runItem(m_cursor);
}

void Menu::runItem(int item) {
    m_installer.setBusy(true);
    switch (item) {
    case 1:
        // The source is released whenever mounting worked, even if a later check failed.
        // Filesystems are installed only after installPartitions returned 0.
        if (m_installer.mountUsb() == 0) {
            if (m_installer.checkFlashSet() && m_installer.installPartitions() == 0)
                m_installer.installFilesystem();
            m_installer.releaseSource();
        }
        break;
    case 2:
        m_installer.checkFilesystems();
        break;
    case 3:
        m_installer.installMcus();
        break;
    case 4:
        if (m_installer.mountUsb() == 0) {
            m_installer.installRecoveryOs();
            m_installer.releaseSource();
        }
        break;
    case 5:
        m_installer.reboot();
        break;
    default:
        break;
    }
    m_installer.setBusy(false);
}

} // namespace recovery
