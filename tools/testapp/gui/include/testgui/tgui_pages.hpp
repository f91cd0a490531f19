#pragma once
// The pages' refreshers and what the rest of the program hands the pages.
#include <ctime>

// Each marks the indicators whose class (or label, direction, state)
// changed, all of them with force; 1 when it marked any.
int tgui_updateHomeIndicators(int force);
int tgui_updateInputIndicators(int force);
int tgui_updateInputHighIndicators(int force); // model U: inputs 9-12
int tgui_updateFlexIndicators(int force);
int tgui_updateGpioIcons(int force);

// The home page's clock (null: the system's time).
void tgui_setClock(time_t (*clock)());

// The update record as the Update page shows it: the running release line,
// the offered update line and whether an update is offered. The "Update"
// thread sets it before it calls tgui_showUpdatePage.
void tgui_setUpdateInfo(const char *running, const char *offered, bool isOffered);

// The live network configuration (mode, IP address, mask, gateway, DNS1,
// DNS2; addresses with the first octet in the most significant byte).
struct tgui_netConfig_t {
    int dhcp;
    unsigned addr[5];
};
// The Network page's edit record formatted, rows first .. first + 5 put
// into the six visible rows (all marked for a redraw).
void tgui_fillNetworkRows(int first);
// The edit record's address of row 0-4 (IP address .. DNS2): four octets.
const unsigned char *tgui_networkOctets(int row);

// The reader the Network page uses on entry (null: the IP record of the
// settings image). 0 when read.
void tgui_setNetworkReader(int (*reader)(tgui_netConfig_t *out));
