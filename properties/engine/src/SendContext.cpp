// Collecting update entries in the send context and sending them.
#include "properties/SendContext.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Assert.hpp>

#include <atomic>
#include <cstring>

namespace prop {
namespace {

// Release on the store and acquire on the load let a thread that sees the pointer also see what
// was written to the link before it was set. The link is not owned here.
std::atomic<HostLink *> g_link{nullptr};

// Sends the pending update message while the application runs; before that
// the entries are dropped. Either way the message is emptied.
void flushUpdate(cmd_sendData_t *pSendData) {
    // The pointer is read once, so the null test and both calls use the same link even if
    // setHostLink replaces it meanwhile.
    HostLink *link = hostLink();
    if (link != nullptr && link->appRunning())
        link->send(pSendData->updData.msg, nullptr);
    pSendData->updData.msg.cmdListLen = 0;
}

} // namespace

void setHostLink(HostLink *link) {
    g_link.store(link, std::memory_order_release);
}

HostLink *hostLink() {
    return g_link.load(std::memory_order_acquire);
}

// Only the outermost call starts a message and needs a source; a nested call just raises the
// level. Each successful call must be paired with properties_sendDataEnd.
uint32_t msgBegin(cmd_sendData_t *pSendData, const Source *source) {
    if (pSendData == nullptr) {
        lib_assertFailed("pSendData != PNULL", __FILE__, __LINE__);
        return 256;
    }
    cmd_updData_t &upd = pSendData->updData;
    if (upd.nesting > 0) {
        ++upd.nesting;
        return 0;
    }
    if (source == nullptr) {
        lib_assertFailed("pAddress != PNULL", __FILE__, __LINE__);
        return 256;
    }
    return cmd_updateBegin(pSendData, source->deviceType, source->index);
}

bool applyAlways(const cmd_sendData_t *sendData) {
    return sendData != nullptr && sendData->updData.cfg.applyAlways != 0;
}

bool isRequestRecord(const cmd_record_t *record, const cmd_sendData_t *sendData) {
    if (sendData == nullptr)
        return false;
    uint8_t head[eCmd_cmdOffset_max];
    cmd_putBe32(head, record->address);
    cmd_putBe16(head + 4, record->code);
    cmd_putBe16(head + 6, record->paramListLen);
    return std::memcmp(head, sendData->updData.requestHead, sizeof head) == 0;
}

} // namespace prop

uint32_t properties_sendDataAppend(cmd_sendData_t *pSendData, cmd_record_t *record) {
    if (pSendData == nullptr) {
        lib_assertFailed("pData != PNULL", __FILE__, __LINE__);
        return 256;
    }
    cmd_updData_t &upd = pSendData->updData;
    if (upd.nesting == 0) {
        lib_assertFailed("pSendData->nesting != 0", __FILE__, __LINE__);
        return 256;
    }
    // With updates off this succeeds before the record is looked at.
    if (!upd.cfg.withUpdate)
        return 0;
    if (record == nullptr) {
        lib_assertFailed("pCmd != PNULL", __FILE__, __LINE__);
        return 256;
    }
    // Both values are capped at the list size so that the subtractions below cannot wrap.
    const uint32_t reserve = upd.cfg.reserve < eCmd_cmdListMax ? upd.cfg.reserve : eCmd_cmdListMax;
    const uint32_t used = upd.msg.cmdListLen < eCmd_cmdListMax ? upd.msg.cmdListLen : eCmd_cmdListMax;
    const uint32_t entry = static_cast<uint32_t>(record->paramListLen) + eCmd_cmdOffset_max;
    uint32_t room = eCmd_cmdListMax - used;
    room = room > reserve ? room - reserve : 0;
    // For a list of 1000 bytes with 900 used and 4 reserved, room is 96: an entry of 100 bytes
    // first sends the pending message and then has 996.
    if (entry > room) {
        prop::flushUpdate(pSendData);
        room = eCmd_cmdListMax - reserve;
    }
    uint32_t bufLen = room;
    // bufLen goes in as the room left and comes back as the bytes written; it is added only on
    // success, so a failed entry does not lengthen the message.
    const uint32_t result = cmd_serialise(record, upd.msg.cmdList + upd.msg.cmdListLen, &bufLen);
    if (result == 0)
        upd.msg.cmdListLen += bufLen;
    return result;
}

void properties_sendDataEnd(cmd_sendData_t *pSendData) {
    if (pSendData == nullptr) {
        lib_assertFailed("pData != PNULL", __FILE__, __LINE__);
        return;
    }
    cmd_updData_t &upd = pSendData->updData;
    if (upd.nesting == 0) {
        lib_assertFailed("pData->nesting > 0", __FILE__, __LINE__);
        return;
    }
    --upd.nesting;
    // Inner levels leave their entries pending; the outermost end sends them, and an empty message
    // is not sent.
    if (upd.nesting == 0 && upd.msg.cmdListLen > 0)
        prop::flushUpdate(pSendData);
}
