/*
 * Thin helpers around the send data: two read its state and accept a null pointer, answering
 * false; the others forward to the message functions. A level opened with beginLevel has to be
 * closed with endLevel.
 */
#include "SendData.hpp"

#include "properties/SendData.hpp"

#include <cstring>

namespace vornf::set {

bool applyAlways(const cmd_sendData_t *sendData) {
    return sendData != nullptr && sendData->updData.cfg.applyAlways != 0;
}

bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData) {
    if (sendData == nullptr) {
        return false;
    }
    // Address, code and length fill bytes 0 to 7 in wire order, so they compare directly with the
    // stored request head.
    uint8_t head[eCmd_cmdOffset_max];
    cmd_putBe32(head, record->address);
    cmd_putBe16(head + 4, record->code);
    cmd_putBe16(head + 6, record->paramListLen);
    return std::memcmp(head, sendData->updData.requestHead, sizeof head) == 0;
}

void beginLevel(cmd_sendData_t *sendData, prop_settings_t *pSettings) {
    cmd_msgBegin(sendData, pSettings);
}

void endLevel(cmd_sendData_t *sendData) {
    properties_sendDataEnd(sendData);
}

uint32_t appendEntry(cmd_sendData_t *sendData, cmd_record_t *record) {
    return properties_sendDataAppend(sendData, record);
}

} // namespace vornf::set
