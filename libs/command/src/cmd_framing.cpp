// Framing: the 16-byte message header and the records of a message's list
// (32-bit address, 16-bit code, 16-bit list length, the list), big-endian.

#include <command/cmd_helpers.hpp>

#include "cmd_assert.hpp"

#include <cstring>

// ---- message header ------------------------------------------------------------

void cmd_msgHeaderToWire(const cmd_msg_t *pMsg, uint8_t *pOut) {
    // Type and index form six-byte pairs: the destination at bytes 0 to 5, the source at 6 to 11,
    // then two 16-bit words up to byte 15. pOut must have room for all 16 bytes, since no length
    // is checked here.
    cmd_putBe32(pOut + 0, pMsg->dstType);
    cmd_putBe16(pOut + 4, pMsg->dstIndex);
    cmd_putBe32(pOut + 6, pMsg->srcType);
    cmd_putBe16(pOut + 10, pMsg->srcIndex);
    cmd_putBe16(pOut + 12, pMsg->accessLevel);
    cmd_putBe16(pOut + 14, pMsg->flags);
}

// Mirrors cmd_msgHeaderToWire field by field, so a change of offset in one needs the same change
// in the other. It leaves cmdList and cmdListLen alone; cmd_msgFromWire fills those.
void cmd_msgHeaderFromWire(cmd_msg_t *pMsg, const uint8_t *pIn) {
    pMsg->dstType = cmd_getBe32(pIn + 0);
    pMsg->dstIndex = cmd_getBe16(pIn + 4);
    pMsg->srcType = cmd_getBe32(pIn + 6);
    pMsg->srcIndex = cmd_getBe16(pIn + 10);
    pMsg->accessLevel = cmd_getBe16(pIn + 12);
    pMsg->flags = cmd_getBe16(pIn + 14);
}

// *pBufLen carries the capacity in and the number of bytes written out. On an error it keeps the
// capacity and pOut is not written. A 40-byte list needs 16 + 40 = 56 bytes.
uint32_t cmd_msgSerialise(const cmd_msg_t *pMsg, uint8_t *pOut, uint32_t *pBufLen) {
    if (!CMD_REQUIRE(pMsg->cmdListLen <= eCmd_cmdListMax, "pMsg->cmdListLen <= eCmd_cmdListMax")) {
        return eErr_flag_length;
    }
    const uint32_t need = eCmd_msgOffset_max + pMsg->cmdListLen;
    if (!CMD_REQUIRE(*pBufLen >= need, "*pBufLen >= eCmd_msgOffset_max + pMsg->cmdListLen")) {
        return eErr_flag_full;
    }
    cmd_msgHeaderToWire(pMsg, pOut);
    if (pMsg->cmdListLen != 0) {
        std::memcpy(pOut + eCmd_msgOffset_max, pMsg->cmdList, pMsg->cmdListLen);
    }
    *pBufLen = need;
    return eErr_flag_ok;
}

uint32_t cmd_msgFromWire(cmd_msg_t *pMsg, const uint8_t *pIn, uint32_t len) {
    if (!CMD_REQUIRE(len >= eCmd_msgOffset_max, "bufLen >= eCmd_msgOffset_max")) {
        return eErr_flag_length;
    }
    // The header holds no list length, so whatever follows it is the list. The check above keeps
    // this unsigned subtraction from wrapping.
    const uint32_t listLen = len - eCmd_msgOffset_max;
    if (!CMD_REQUIRE(listLen <= eCmd_cmdListMax, "bufLen <= eCmd_msgOffset_max + eCmd_cmdListMax")) {
        return eErr_flag_length;
    }
    cmd_msgHeaderFromWire(pMsg, pIn);
    if (listLen != 0) {
        std::memcpy(pMsg->cmdList, pIn + eCmd_msgOffset_max, listLen);
    }
    pMsg->cmdListLen = listLen;
    return eErr_flag_ok;
}

// A record that does not fit is an ordinary result here: the room is compared first, so
// eErr_flag_full comes back without the assertion report cmd_serialise would make.
uint32_t cmd_msgAppendRecord(cmd_msg_t *pMsg, const cmd_record_t *pCmd, uint32_t reserve) {
    const uint32_t room =
        eCmd_cmdListMax > reserve + pMsg->cmdListLen ? eCmd_cmdListMax - reserve - pMsg->cmdListLen : 0;
    uint32_t len = room;
    if (room < eCmd_cmdOffset_max + static_cast<uint32_t>(pCmd->paramListLen)) {
        return eErr_flag_full;
    }
    uint32_t res = cmd_serialise(pCmd, pMsg->cmdList + pMsg->cmdListLen, &len);
    if (res == eErr_flag_ok) {
        pMsg->cmdListLen += len;
    }
    return res;
}

// ---- records ---------------------------------------------------------------------

uint32_t cmd_serialise(const cmd_record_t *pCmd, uint8_t *pOut, uint32_t *pBufLen) {
    if (!CMD_REQUIRE(pCmd->paramListLen <= eCmd_paramListMax, "pCmd->paramListLen <= maxListLen")) {
        return eErr_flag_length;
    }
    if (!CMD_REQUIRE(*pBufLen >= (uint32_t)(pCmd->paramListLen + eCmd_cmdOffset_max),
                     "*pBufLen >= (uint32_t) (pCmd->paramListLen + eCmd_cmdOffset_max)")) {
        return eErr_flag_full;
    }
    cmd_putBe32(pOut, pCmd->address);
    cmd_putBe16(pOut + 4, pCmd->code);
    cmd_putBe16(pOut + 6, pCmd->paramListLen);
    if (pCmd->paramListLen != 0) {
        std::memcpy(pOut + eCmd_cmdOffset_max, pCmd->paramList, pCmd->paramListLen);
    }
    *pBufLen = pCmd->paramListLen + eCmd_cmdOffset_max;
    return eErr_flag_ok;
}

uint32_t cmd_readRecord(const uint8_t **ppCursor, uint32_t *pRemaining, cmd_record_t *pOut) {
    const uint32_t remaining = *pRemaining;
    // Too few bytes for a record head counts as the end of the list, so a loop over the records
    // can stop on eErr_flag_notFound.
    if (remaining < eCmd_cmdOffset_max) {
        return eErr_flag_notFound;
    }
    const uint8_t *p = *ppCursor;
    const uint16_t listLen = cmd_getBe16(p + 6);
    // With 20 bytes remaining, a list of 12 fits behind the 8-byte head and one of 13 is an error.
    // Cursor and remaining count move only on success.
    if (listLen > remaining - eCmd_cmdOffset_max || listLen > eCmd_paramListMax) {
        return eErr_flag_length;
    }
    pOut->address = cmd_getBe32(p);
    pOut->code = cmd_getBe16(p + 4);
    pOut->paramListLen = listLen;
    if (listLen != 0) {
        std::memcpy(pOut->paramList, p + eCmd_cmdOffset_max, listLen);
    }
    *ppCursor = p + eCmd_cmdOffset_max + listLen;
    *pRemaining = remaining - eCmd_cmdOffset_max - listLen;
    return eErr_flag_ok;
}
