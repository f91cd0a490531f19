// The NAME writer: the name is stored; a changed name of a Dante channel is
// queued for the module (the link itself checks that the module is ready).
#include "taudio_save.hpp"

#include "testapp/tdante.hpp"

#include <cstring>

uint32_t taudio_applyName(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    tcmd_name_t name;
    std::memcpy(&name, value, sizeof name);
    name.name[sizeof name.name - 1] = '\0';
    const bool changed = std::memcmp(stored, &name.name, sizeof name.name) != 0;
    std::memcpy(stored, &name, sizeof name);
    taudio_scheduleSave();
    const uint8_t group = taudio::groupOf(address);
    if (changed && (group == 0x48 || group == 0x68))
        dante_queueChannelName(address, name.name);
    return 0;
}
