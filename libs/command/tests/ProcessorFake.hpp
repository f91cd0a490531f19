/*
 * Answers the request processor from a map and turns whatever it sends into data a test can
 * inspect. A test builds request bytes with MsgBuilder; the processor then reaches handleGet or
 * handleSet for the records it accepts. A successful set changes the map and adds the stored value
 * to the update message in the cmd_sendData_t, which endUpdate releases once the nesting count is
 * back at zero. Replies and updates share one list, so their relative order can be checked, while
 * the counters show whether a request got as far as the store.
 */
#pragma once
// A small property set behind the request processor's hooks: VOLUME values by
// address (limits -9000..0, stored as tag 1, 16-bit), a static property and
// one that does not exist. Every message the processor sends is recorded in
// order, so tests see what leaves and when.
#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>

#include <map>
#include <string>
#include <vector>

class FakeProperties : public cmd::RequestHooks {
public:
    static constexpr uint32_t kOwnType = eCmd_deviceType_VORN_F;
    static constexpr uint16_t kOwnIndex = 1;
    static constexpr prop_address_t kStatic = prop_addressMakeIndexed(0, 0, 7);

    // Messages are held by value, so an entry stays as it was sent even when the processor reuses
    // its buffer. Text entries leave msg zeroed, the others leave text empty.
    struct Sent {
        std::string how; // "send", "queue", "update", "text"
        cmd_msg_t msg;
        std::string text;
    };

    // A property exists when its address is a key here. Reading a missing address with [] in a
    // test would therefore create it.
    std::map<prop_address_t, int16_t> volumes;
    std::vector<Sent> sent;
    std::vector<cmd_record_t> updates; // SET_UPD records handed to onUpdate
    bool running = true;
    bool valid = true;
    // Both counters go up before any check, so refused calls count too.
    int gets = 0;
    int sets = 0;
    bool lastClamp = false;
    uint16_t lastLevel = 0;

    uint32_t ownType() const override { return kOwnType; }
    uint16_t ownIndex() const override { return kOwnIndex; }
    bool settingsValid() const override { return valid; }
    bool appRunning() const override { return running; }

    uint32_t handleGet(cmd_sendData_t *, cmd_record_t *pCmd) override {
        ++gets;
        // Tested before the code, so the static property can be read with any code.
        if (pCmd->address == kStatic) {
            pCmd->paramListLen = 0;
            return cmd_listAddU8(pCmd->paramList, &pCmd->paramListLen, 1, 1);
        }
        auto it = volumes.find(pCmd->address);
        if (pCmd->code != eCmd_code_VOLUME || it == volumes.end())
            return eErr_flag_error;
        pCmd->paramListLen = 0;
        // The cast keeps the bit pattern: -1250 travels as 64286, and the reader casts it back to
        // int16_t.
        return cmd_listAddU16(pCmd->paramList, &pCmd->paramListLen, 1, static_cast<uint16_t>(it->second));
    }

    // Checks run in the order static, existence, list shape, limits, and the map is written only
    // after the last one passes, so a refused set changes nothing.
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t level, cmd_sendData_t *pSendData) override {
        ++sets;
        lastClamp = clamp;
        lastLevel = level;
        if (pCmd->address == kStatic)
            return eErr_flag_access;
        auto it = volumes.find(pCmd->address);
        if (pCmd->code != eCmd_code_VOLUME || it == volumes.end())
            return eErr_flag_error;
        uint16_t raw = 0;
        uint16_t count = 1;
        if (cmd_listGetU16(pCmd->paramList, pCmd->paramListLen, 1, &raw, &count) != eErr_flag_ok || count != 1)
            return eErr_flag_length;
        // The sign must be restored before the limit check: -100 arrives as 65436 and would
        // otherwise look like a value above 0.
        int v = static_cast<int16_t>(raw);
        if (v < -9000 || v > 0) {
            if (!clamp)
                return eErr_flag_invalid;
            v = v < -9000 ? -9000 : 0;
        }
        it->second = static_cast<int16_t>(v);
        // The update reports the stored value, not the requested one: a clamped 100 is announced
        // as 0.
        cmd_record_t upd = *pCmd;
        upd.paramListLen = 0;
        cmd_listAddU16(upd.paramList, &upd.paramListLen, 1, static_cast<uint16_t>(v));
        cmd_msgAppendRecord(&pSendData->updData.msg, &upd, pSendData->updData.cfg.reserve);
        return eErr_flag_ok;
    }

    void endUpdate(cmd_sendData_t *pSendData) override {
        // Each call must pair with an earlier increment of nesting. Inner levels just count down;
        // the outermost one sends, and not when there are no records.
        if (--pSendData->updData.nesting == 0 && pSendData->updData.msg.cmdListLen > 0) {
            sent.push_back({"update", pSendData->updData.msg, {}});
            // Empties the record list but keeps the header, so a later update does not repeat
            // these records.
            pSendData->updData.msg.cmdListLen = 0;
        }
    }

    void onUpdate(const cmd_msg_t &, const cmd_record_t &record, const cmd_sendData_t &) override {
        updates.push_back(record);
    }

    uint32_t send(const cmd_msg_t &msg, const cmd_sendData_t &) override {
        sent.push_back({"send", msg, {}});
        return 0;
    }
    uint32_t queueReply(const cmd_msg_t &msg, const cmd_sendData_t &) override {
        sent.push_back({"queue", msg, {}});
        return 0;
    }
    uint32_t sendText(const char *line, size_t len, const cmd_sendData_t &) override {
        sent.push_back({"text", {}, std::string(line, len)});
        return 0;
    }
};

// Builds a binary message: header, then records.
class MsgBuilder {
public:
    // The source is fixed to CLIENT index 3, which is where the tests expect replies to be
    // addressed.
    MsgBuilder(uint8_t kind, uint32_t dstType, uint16_t dstIndex, uint16_t level, uint16_t number = 5) {
        m_msg.dstType = dstType;
        m_msg.dstIndex = dstIndex;
        m_msg.srcType = eCmd_deviceType_CLIENT;
        m_msg.srcIndex = 3;
        m_msg.accessLevel = level;
        m_msg.flags = cmd_msgFlags(kind, number);
        m_msg.cmdListLen = 0;
    }
    MsgBuilder &get(prop_address_t address, uint16_t code = eCmd_code_VOLUME) {
        cmd_record_t r{};
        r.address = address;
        r.code = code;
        cmd_msgAppendRecord(&m_msg, &r, 0);
        return *this;
    }
    MsgBuilder &set(prop_address_t address, int16_t value, uint16_t code = eCmd_code_VOLUME) {
        cmd_record_t r{};
        r.address = address;
        r.code = code;
        cmd_listAddU16(r.paramList, &r.paramListLen, 1, static_cast<uint16_t>(value));
        cmd_msgAppendRecord(&m_msg, &r, 0);
        return *this;
    }
    // len goes in as the room available and comes back as the size used, to which the buffer is
    // then cut.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(eCmd_msgMax);
        uint32_t len = static_cast<uint32_t>(out.size());
        cmd_msgSerialise(&m_msg, out.data(), &len);
        out.resize(len);
        return out;
    }

private:
    cmd_msg_t m_msg{};
};

// zone counts from 0, while text commands count from 1: ZONE>1 in a text is zoneVolume(0).
inline prop_address_t zoneVolume(uint8_t zone) {
    return prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_VOLUME, 0, zone);
}
