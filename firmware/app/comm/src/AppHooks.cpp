// The request processor's hook table of the device application.
#include "app/ipc_comm.hpp"

#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/GetRequest.hpp"
#include "properties/Model.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/AudioDsp.hpp"

// A model that names its own VOLUME and MUTE groups gives a group selector.
#if __has_include("properties/GroupSelector.hpp")
#include "properties/GroupSelector.hpp"
#define APP_MODEL_GROUP_SELECTOR 1
#endif

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <algorithm>
#include <string>

namespace {

// Zones are numbered 0 to 31, and applyVoiceFileStatus visits each one for a single report.
constexpr uint32_t kZones = 32;
// The group stands in the top byte of a property address and the zone in the low bits, so zone 5
// is 0x20000005.
constexpr uint8_t kGroupZone = 0x20;

// The index in the low 16 bits is dropped, so two devices of one type compare equal: 0x4013010003
// gives 0x401301.
uint32_t deviceTypeOf(IpcAddress address) {
    return static_cast<uint32_t>(address >> 16);
}

// The playback state of the voice file player: its current voice file is
// played (or, for 0 or a file a zone does not list, stopped) in every zone.
void applyVoiceFileStatus(const cmd_record_t &record) {
    log_info("commands_voiceFileCurrentEventStatus received\n");
    uint16_t count = 0;
    uint16_t status = 0;
    char name[51] = {};
    char text[51] = {};
    uint32_t number = 0;
    // A missing parameter counts as success and leaves its variable at 0 or empty. Any other read
    // error drops the whole record before a zone has been touched.
    auto absentOk = [](uint32_t r) { return r == 0 || r == eErr_flag_notFound; };
    count = 0;
    if (!absentOk(cmd_listGetU16(record.paramList, record.paramListLen, 1, &status, &count)))
        return;
    count = 0;
    if (!absentOk(cmd_listGetString(record.paramList, record.paramListLen, 2, name, &count, sizeof name)))
        return;
    count = 0;
    if (!absentOk(cmd_listGetString(record.paramList, record.paramListLen, 3, text, &count, sizeof text)))
        return;
    count = 0;
    if (!absentOk(cmd_listGetU32(record.paramList, record.paramListLen, 4, &number, &count)))
        return;
    // Voice files are numbered 1 to 255; anything else is listed nowhere.
    const uint8_t file = number <= 0xFF ? static_cast<uint8_t>(number) : 0;
    // The hooks let the DSP code call back into the property and command code. They are built
    // once, ahead of the loop, and lent by pointer to the call for each zone; the lambdas capture
    // nothing, so they hold no reference to this record.
    sharc::VoiceFileHooks hooks;
    hooks.decodeChannel = [](uint32_t address, uint32_t &b, uint32_t &i, uint32_t &s) {
        return int(prop_getDspChannel(address, &b, &i, &s));
    };
    hooks.notifyGpoEnableOff = [](uint32_t out) { return int(cmd_notifyGpoEnableOff(out)); };
    hooks.notifyGpoEnable = [](uint32_t out, bool on) { return int(cmd_notifyGpoEnable(out, on ? 1 : 0)); };
    for (uint32_t zone = 0; zone < kZones; ++zone) {
        const prop_address_t address = (uint32_t(kGroupZone) << 24) | zone;
        void *stored = nullptr;
        // The settings lookup needs the member type in bits 16 to 23 as well, whereas the address
        // handed to the DSP code leaves those bits 0.
        const prop_address_t settingsAddress =
            (uint32_t(kGroupZone) << 24) | (uint32_t(eCmd_memberType_VOICE_FILE) << 16) | zone;
        // A fresh table for each zone keeps the previous zone's entries out. If the zone has no
        // stored settings the count stays 0, and the zone is still passed on, with an empty list.
        sharc::VoiceFileTable table{};
        if (properties_getStructByCode(eCmd_code_ZONE_VOICE_FILE_SETTINGS, settingsAddress, &properties_settingsStore,
                                       &stored) == 0 &&
            stored != nullptr) {
            const auto *settings = static_cast<const prop_zoneVoiceFileSettings_t *>(stored);
            // The stored count is cut to the size of the table, because the loop below uses it as
            // the bound for writing entries.
            table.count = uint16_t(std::min<unsigned>(settings->voiceFilesCount, sharc::kVoiceFileEntries));
            for (unsigned i = 0; i < table.count; ++i)
                table.entries[i] = {settings->voiceFiles[i], settings->sources[i], settings->triggers[i],
                                    settings->levels[i]};
        }
        (void)audio_setZoneVoiceFile(address, file, &table, &hooks);
    }
}

// Ties the request processor to this application: requests are answered from the one settings
// store, and results leave through the ipccomm functions. The hooks read shared state on each call
// and keep none themselves.
class AppHooks : public cmd::RequestHooks {
public:
    uint32_t ownType() const override { return properties_settingsStore.device.address.deviceType; }
    uint16_t ownIndex() const override { return properties_settingsStore.device.address.index; }
    // Tests just the valid bit, so other bits in the state word do not affect the answer.
    bool settingsValid() const override { return (settings_state.load() & eSettings_valid) != 0; }
    bool appRunning() const override { return App_Hdlr.app_running.load(); }

    uint32_t handleGet(cmd_sendData_t *pSendData, cmd_record_t *pCmd) override {
        return properties_handleGetRequest(pSendData, pCmd, &properties_settingsStore);
    }
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) override {
        return properties_handleSetRequest(pCmd, &properties_settingsStore, clamp ? 1 : 0, accessLevel, pSendData);
    }
    // Opens the update message in the caller's send data; endUpdate closes it and must be given
    // that same object.
    uint32_t beginUpdate(cmd_sendData_t *pSendData) override {
        return cmd_msgBegin(pSendData, &properties_settingsStore);
    }
    void endUpdate(cmd_sendData_t *pSendData) override { properties_sendDataEnd(pSendData); }

    void onUpdate(const cmd_msg_t &header, const cmd_record_t &record, const cmd_sendData_t &sendData) override {
        if (record.code != eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS)
            return;
        // Only the voice file player reports its playback state: both the
        // IPC sender and the message's source must carry its device type
        // (any index: the player's own ADDRESS may change it).
        const ipc_msg_t *request = sendData.updData.cfg.pRequest;
        // The null test comes first because an update need not stem from a received message; such
        // an update is refused here like one from the wrong sender.
        if (request == nullptr || deviceTypeOf(request->source) != kIpcComm_voiceFilePlayerType ||
            header.srcType != kIpcComm_voiceFilePlayerType) {
            log_warning("%s (0x%08X) ignored: not sent by the voice file player", "VOICE_FILE_CURRENT_EVENT_STATUS",
                        record.address);
            return;
        }
        applyVoiceFileStatus(record);
    }

    // The groups of the text commands: "ALL_GPIO" names the model's outputs
    // (GPO_ENABLE, member 0x97); VOLUME and MUTE take the model's group names
    // where it has its own; the rest are the processor's.
    size_t groupAddresses(uint16_t code, std::string_view keyword, prop_address_t *out, size_t cap) const override {
        // Any other keyword for GPO_ENABLE yields no addresses and does not fall through to the
        // processor's own groups.
        if (code == eCmd_code_GPO_ENABLE) {
            if (keyword != "ALL_GPIO")
                return 0;
            // The result is cut to the caller's capacity: with 8 outputs and a cap of 4, channels
            // 0 to 3 are written and 4 is returned.
            const size_t n = std::min<size_t>(properties_modelChannels(PROP_MODEL_GPO_GROUP), cap);
            for (size_t i = 0; i < n; ++i)
                out[i] = prop_addressMake(PROP_MODEL_GPO_GROUP, eCmd_memberType_GPO_TRIGGER, 0, uint8_t(i));
            return n;
        }
#ifdef APP_MODEL_GROUP_SELECTOR
        if (code == eCmd_code_VOLUME || code == eCmd_code_MUTE) {
            prop_addressList_t list{};
            // The keyword is a view without a guaranteed terminator, so it is copied into a string
            // before its C pointer is taken. A name the selector refuses gives 0 addresses, with
            // no second try in the base class.
            if (properties_groupSelector(std::string(keyword).c_str(), &list) != 0)
                return 0;
            const size_t n = std::min<size_t>(list.count, cap);
            std::copy_n(list.addresses, n, out);
            return n;
        }
#endif
        return cmd::RequestHooks::groupAddresses(code, keyword, out, cap);
    }

    // The request kept in the send data picks the receiver: its sender, or every other client when
    // it is null.
    uint32_t send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) override {
        return ipccomm_send(&msg, sendData.updData.cfg.pRequest);
    }
    // Only collects the answer; it leaves when the header or requester changes, the size limit is
    // reached, or the message has been handled.
    uint32_t queueReply(const cmd_msg_t &msg, const cmd_sendData_t &sendData) override {
        return ipccomm_queueReply(sendData.updData.cfg.pRequest, &msg);
    }
    // The running flag is tested here because ipccomm_sendText does not look at it.
    uint32_t sendText(const char *line, size_t len, const cmd_sendData_t &sendData) override {
        if (!App_Hdlr.app_running.load())
            return eErr_flag_unavailable;
        return ipccomm_sendText(line, len, sendData.updData.cfg.pRequest);
    }
};

} // namespace

// The object is built on the first call and shared by all later ones, so the reference stays valid
// for the life of the process.
cmd::RequestHooks &ipccomm_hooks() {
    static AppHooks hooks;
    return hooks;
}
