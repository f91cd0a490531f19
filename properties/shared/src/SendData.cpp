// The first level of a send context takes its source from the store's ADDRESS.
#include "properties/SendData.hpp"

#include <log/Assert.hpp>

uint32_t cmd_msgBegin(cmd_sendData_t *pSendData, prop_settings_t *pSettings) {
    if (pSettings == nullptr)
        return prop::msgBegin(pSendData, nullptr);
    const prop::Source source{pSettings->device.address.deviceType, pSettings->device.address.index};
    return prop::msgBegin(pSendData, &source);
}
