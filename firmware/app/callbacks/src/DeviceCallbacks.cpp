// Callbacks of the device-wide properties and the I/O ports: MAC, address,
// names with the Dante channel names, GPIO direction and outputs, stage and
// feature enables, phantom power and the echo-cancellation links.
#include "Common.hpp"

#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/io_board.hpp"
#include "audioports/aumain.hpp"
#include "converters/converters.hpp"
#include "dante/DanteLink.hpp"
#include "properties/Accessors.hpp"
#include "properties/Model.hpp"
#include "properties/set/SetPath.hpp"

#include <ipc/Service.hpp>

#include <strings.h>

namespace {

// Values of the top address byte, compared with groupOf.
constexpr uint8_t kGroupInLine = 0x44, kGroupInFlex = 0x47, kGroupInDante = 0x48, kGroupOutFlex = 0x67,
                  kGroupOutDante = 0x68, kGroupAec = 0xAE;
constexpr uint8_t kMemberSettings = 2, kMemberGpoTrigger = 0x97;
// The model's output channels: model F's 24 GPIO channels (group 0x06), model
// U's 12 GPOs (group 0x09).
constexpr uint8_t kGroupGpo = PROP_MODEL_GPO_GROUP;
constexpr unsigned kGpoChannels = properties_modelChannels(PROP_MODEL_GPO_GROUP);

// 1 unless the address names one of the model's output channels.
uint32_t checkGpio(prop_address_t a) {
    // Only the group and the low byte count, so the type, trigger and enable addresses of a
    // channel all pass. With 24 channels index 23 is accepted and 24 is not.
    return appcb::groupOf(a) == kGroupGpo && (a & 0xFFu) < kGpoChannels ? 0 : 1;
}

prop_address_t gpoEnableOf(prop_address_t a) {
    // Keeps only the low byte of its argument, so a full address and a bare channel number both
    // work: with group 0x06, channel 5 gives 0x06970005.
    return appcb::makeAddress(kGroupGpo, kMemberGpoTrigger, 0, uint8_t(a));
}

// The channels to drive; without them (before the audio start-up found the
// board) nothing reaches the hardware and the change fails.
daibrd::IoBoard *ioBoard() {
    daibrd::IoBoard *board = app_ioBoard();
    if (board == nullptr)
        log_error("No I/O board");
    return board;
}

// Sends a channel's output configuration: its output type and the inverted
// flag of its output trigger.
int sendOutputConfig(prop_address_t a, const prop_gpoType_t *type, const prop_gpoTrigger2_t *trigger) {
    // The type is required, the trigger is not: without one the output is sent as not inverted.
    if (type == nullptr) {
        lib_assertFailed("pType != NULL", __FILE__, __LINE__);
        return 1024;
    }
    daibrd::IoBoard *board = ioBoard();
    if (board == nullptr)
        return 1024;
    const daibrd::OutputConfig config{type->type, type->time1, type->time2, trigger != nullptr && trigger->option != 0};
    // The layout translates the property's index into the board's own channel number, which need
    // not be the same.
    return board->setOutputConfig(board->layout().outputChannel(uint8_t(a)), config);
}

} // namespace

uint32_t prop_setMac(prop_mac_t *pVal, prop_mac_t *pNewVal) {
    if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))
        return bad;
    // No hardware is involved, so the value is copied in both modes; prop_hwApply decides only
    // whether a save is armed.
    appcb::copyValue(pVal, pNewVal);
    if (prop_hwApply)
        prop_markChanged();
    return 0;
}

uint32_t prop_setDeviceAddress(prop_cmdAddress_t *pVal, prop_cmdAddress_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    // Stored first because the IPC address is built from pVal. Device type 2 with index 5 gives
    // 0x20005.
    appcb::copyValue(pVal, pNewVal);
    if (ipc::Service::instance() == nullptr)
        lib_assertFailed("s_service.get() != nullptr", __FILE__, __LINE__);
    else
        (void)ipc::Service::setAddress((uint64_t(pVal->deviceType) << 16) + pVal->index);
    prop_markChanged();
    return 0;
}

// Address 0 names the device itself, and the two Dante groups name its channels; these names may
// also go to the Dante module. Any other name, and every name before the application runs, goes
// straight to the copy at the end.
uint32_t prop_setDeviceName(prop_address_t a, prop_name_t *pVal, prop_name_t *pNewVal) {
    if (const uint32_t bad = appcb::checkPointers(pVal, pNewVal))
        return bad;
    if (prop_hwApply && App_Hdlr.app_running.load()) {
        const uint8_t group = appcb::groupOf(a);
        const bool dante = a != 0 && (group == kGroupInDante || group == kGroupOutDante);
        if (a == 0 || dante) {
            if (dante) {
                const unsigned channels = properties_modelChannels(group);
                for (unsigned i = 0; i < channels; ++i) {
                    // The channel's own stored name is no clash, otherwise setting the same name
                    // again would be refused.
                    if (i == (a & 0xFFu))
                        continue;
                    prop_name_t *other = nullptr;
                    const prop_address_t o = (a & 0xFFFFFF00u) | i;
                    // Case is ignored here, so "Mic" clashes with "mic" on another channel of the
                    // same group. The changed test below does respect case, so renaming a channel
                    // from "Mic" to "mic" still counts as a change.
                    if (properties_getStructName(o, &properties_settingsStore, &other) == 0 &&
                        strncasecmp(other->name, pNewVal->name, PROP_NAME_LEN) == 0) {
                        log_info("name exists %.*s", int(PROP_NAME_LEN), pNewVal->name);
                        return 1024;
                    }
                }
            }
            const bool changed = std::strncmp(pNewVal->name, pVal->name, PROP_NAME_LEN) != 0;
            // Each condition must hold for a push; if one fails, the name is still stored and the
            // callback succeeds without the module. An empty name is stored but not pushed.
            if (pNewVal->name[0] != 0 && changed && dante_namePushAllowed.load() && dante_isReady() &&
                dante_startupDone()) {
                char text[PROP_NAME_LEN] = {};
                // One byte less than the zeroed buffer is copied, so the text ends in a NUL even
                // when the name fills its whole field.
                std::memcpy(text, pNewVal->name, PROP_NAME_LEN - 1);
                uint32_t bit;
                if (a == 0) {
                    dante_setFriendlyName(text);
                    bit = 0x40000;
                } else {
                    dante_setChannelName(uint16_t(a & 0xFFu), text);
                    bit = group == kGroupInDante ? 0x8000 : 0x10000;
                }
                // The name set above goes out in three steps that must keep this order: build the
                // request chosen by the bit, execute it, then fetch the module's result. A
                // non-zero value from any of them returns before the copy, so the store keeps the
                // old name.
                if (const int r = dante_buildRequests(bit))
                    return uint32_t(r);
                if (const int r = dante_execCommand())
                    return uint32_t(r);
                if (const uint32_t r = dante_commandResult())
                    return r;
            }
        }
    }
    appcb::copyValue(pVal, pNewVal);
    if (prop_hwApply)
        prop_markChanged();
    return 0;
}

uint32_t prop_setGpioDirection(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData) {
    APPCB_PROLOGUE(pVal, pNewVal);
    if (const uint32_t r = checkGpio(a))
        return r;
    const uint8_t channel = uint8_t(a);
    const bool output = *pNewVal != 0;
    // An output about to become an input is first switched off and its trigger set back to 5000,
    // 5000, 0, while the channel still has its old direction. Both changes go through the command
    // builders, so they act on their own properties in the store. If either fails, the direction
    // stays as it was.
    if (!output && *pVal != 0) {
        uint8_t off = 0;
        if (const uint32_t r = cmd_buildGpoEnable(gpoEnableOf(a), &off, &properties_settingsStore,
                                                  eCmd_accessLevel_internal, pSendData))
            return r;
        prop_gpoTrigger2_t reset{5000, 5000, 0};
        if (const uint32_t r = cmd_buildGpoTrigger2(gpoEnableOf(a), &reset, &properties_settingsStore,
                                                    eCmd_accessLevel_internal, pSendData))
            return r;
    }
    daibrd::IoBoard *board = ioBoard();
    if (board == nullptr)
        return 1024;
    if (const int r = board->setDirection(channel, output))
        return uint32_t(r);
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setGpioType(prop_address_t a, prop_gpoType_t *pVal, prop_gpoType_t *pNewVal, cmd_sendData_t *pSendData) {
    APPCB_PROLOGUE(pVal, pNewVal);
    if (const uint32_t r = checkGpio(a))
        return r;
    // A change of type switches the output off first, so it does not stay on under the new type.
    // settings_refresh passes the stored value as both values, so the types are equal there and
    // nothing is switched off; a running snapshot skips the step too.
    if (appcb::settingsValid() && !snapshot_applying.load() && pNewVal->type != pVal->type) {
        uint8_t off = 0;
        if (cmd_buildGpoEnable(gpoEnableOf(a), &off, &properties_settingsStore, eCmd_accessLevel_internal, pSendData) !=
            0)
            return 1024;
    }
    // The board takes type and trigger in one configuration, so the half that is not being set
    // comes from the store.
    prop_gpoTrigger2_t *config = nullptr;
    if (properties_getStructGpoTrigger2(a, &properties_settingsStore, &config) != 0)
        return 1024;
    // A board error is reported as 1024 here, while prop_setGpioOutputConfig passes the board's
    // own code on.
    if (sendOutputConfig(a, pNewVal, config) != 0)
        return 1024;
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setGpioOutputConfig(prop_address_t a, prop_gpoTrigger2_t *pVal, prop_gpoTrigger2_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    if (const uint32_t r = checkGpio(a))
        return r;
    // The counterpart of prop_setGpioType: here the trigger is new and the type comes from the
    // store. The inverted flag is taken from pNewVal, because the store still holds the old one.
    prop_gpoType_t *type = nullptr;
    if (properties_getStructGpoType(a, &properties_settingsStore, &type) != 0)
        return 1024;
    if (const int r = sendOutputConfig(a, type, pNewVal))
        return uint32_t(r);
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setGpioAnalogConfig(prop_address_t a, prop_triggerVoltage_t *pVal, prop_triggerVoltage_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const uint8_t group = appcb::groupOf(a);
    // checkGpio does not fit here, since it accepts only the output group and this property also
    // belongs to inputs.
    if (group != eCmd_channelType_GPIO && group != eCmd_channelType_GPI)
        return 16;
    daibrd::IoBoard *board = ioBoard();
    if (board == nullptr)
        return 1024;
    // The stored fields are passed as 16-bit unsigned values, the two voltages first.
    const daibrd::AnalogConfig config{pNewVal->mode,
                                      {uint16_t(pNewVal->voltage1), uint16_t(pNewVal->voltage2),
                                       uint16_t(pNewVal->param4), uint16_t(pNewVal->param5),
                                       uint16_t(pNewVal->param6)}};
    if (board->setAnalogConfig(uint8_t(a), config) != 0)
        return 1024;
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setGpoValue(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    // A working copy, because a pulse stores another value than the one requested.
    uint8_t value = *pNewVal;
    // While the settings are not valid or a snapshot is being applied, the value is only stored
    // and marked; prop_refreshGpoOutputs can bring it to the board afterwards.
    if (appcb::settingsValid() && !snapshot_applying.load()) {
        if (const uint32_t r = checkGpio(a))
            return r;
        daibrd::IoBoard *board = ioBoard();
        if (board == nullptr)
            return 1024;
        const uint8_t channel = board->layout().outputChannel(uint8_t(a));
        if (const int r = board->setOutput(channel, value))
            return uint32_t(r);
        prop_gpoType_t *type = nullptr;
        // The type is looked up only for value 1. If the lookup fails, the output counts as a
        // steady one and 1 is stored.
        if (value == 1 && properties_getStructGpoType(a, &properties_settingsStore, &type) == 0 && type->type == 1) {
            (void)board->setOutput(channel, 0); // a pulse: the board times it, the store keeps off
            value = 0;
        }
    }
    // Stores the working copy, not pNewVal: for a pulse output a request of 1 leaves 0 in the
    // store.
    return appcb::storeAndMark(pVal, &value);
}

uint32_t prop_refreshGpoOutputs() {
    uint32_t result = 0;
    for (unsigned i = 0; i < kGpoChannels; ++i) {
        const prop_address_t a = gpoEnableOf(i);
        uint8_t *v = nullptr;
        // A channel without this property is passed over and does not count as an error.
        if (properties_getStructGpoEnable(a, &properties_settingsStore, &v) != 0)
            continue;
        // The callback gets a copy as the new value, so that its store pointer and its input are
        // not the same byte.
        uint8_t value = *v;
        // The results are ORed, so one failing channel does not keep the later ones from being
        // set; the sum shows that something failed, not which channel.
        result |= prop_setGpoValue(a, v, &value);
    }
    return result;
}

// The member byte of the address selects which part of the DSP the flag switches. Members with an
// action return on its error before the store step; the long list of members further down has
// none, and their flag is only stored.
uint32_t prop_setEnable(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const uint8_t group = appcb::groupOf(a), member = appcb::memberOf(a);
    const uint8_t value = *pNewVal;
    uint32_t base = 0, index = 0, stage = 0;
    // Fills base, index and stage for the cases that need a DSP channel; a group without channels
    // ends those cases with the mapping's error.
    auto mapped = [&]() { return prop_getDspChannel(a, &base, &index, &stage); };
    switch (member) {
    case kMemberSettings: {
        // These groups have no switch of their own in the DSP, so their flag is stored without
        // asking for a channel.
        if (group == 0xC4 || group == 0xC7 || group == 0xC8 || group == 0xCA || group == 0xCD || group == 0xA0)
            break;
        if (const uint32_t r = mapped())
            return r;
        const uint8_t channel = uint8_t(a);
        uint8_t zero = 0;
        // The result is dropped on purpose: a failed phantom switch does not stop the enable
        // itself.
        auto phantomOff = [&]() {
            (void)cmd_buildPhantom(appcb::makeAddress(group, 0, 0, channel), &zero, &properties_settingsStore,
                                   eCmd_accessLevel_internal, pSendData);
        };
        // Swaps only the group byte and keeps member and index: 0x47020003 becomes 0x67020003, the
        // other direction of the same flex port.
        auto enableOff = [&](uint8_t otherGroup) {
            (void)cmd_setEnable((a & 0x00FFFFFFu) | (uint32_t(otherGroup) << 24), &zero, &properties_settingsStore,
                                eCmd_accessLevel_internal, pSendData, 0);
        };
        if (group == kGroupInLine && !value) {
            phantomOff();
        } else if (group == kGroupInFlex) {
            // A flex port is input or output, not both: switching one side on switches the other
            // off first and then sets the direction. Switching off never calls enableOff, so the
            // two sides cannot keep triggering each other.
            if (value) {
                enableOff(kGroupOutFlex);
                if (const uint32_t r = audio_setFlexDirection(base, index, 0))
                    return r;
            } else {
                phantomOff();
            }
        } else if (group == kGroupOutFlex) {
            if (value)
                enableOff(kGroupInFlex);
            // Switching the output off also sets direction 0, the one the input side uses.
            if (const uint32_t r = audio_setFlexDirection(base, index, value ? 1 : 0))
                return r;
        }
        if (const int r = audio_setSettingsEnable(int(base), int(index), int(stage), value))
            return uint32_t(r);
        break;
    }
    case 20:
        if (const uint32_t r = mapped())
            return r;
        // For a zone (stage 1) no filter call is made and the flag is only stored.
        if (stage != 1)
            if (const int r = audio_setLpHpFilterEnable(int(base), int(index), int(stage), value))
                return uint32_t(r);
        break;
    case 21:
        if (const uint32_t r = mapped())
            return r;
        if (const int r = audio_setWaveTuneEnable(int(base), int(index), int(stage), value))
            return uint32_t(r);
        break;
    case 22:
        if (const uint32_t r = mapped())
            return r;
        if (const int r = audio_setWavePresetEnable(int(base), int(index), int(stage), value))
            return uint32_t(r);
        break;
    case 37:
        if (const uint32_t r = mapped())
            return r;
        if (const int r = audio_setZoneTest(int(base), int(index), value))
            return uint32_t(r);
        break;
    case 10:
    case 11:
    case 12:
    case 23:
    case 24:
    case 25:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 150:
    case 151:
    case 152:
        break;
    default:
        // An unknown member is refused with 2 and nothing is stored.
        return 2;
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setAecInput(prop_address_t a, prop_aec_t *pVal, prop_aec_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    uint32_t base, index, stage;
    // An address that does not map to the echo-cancellation stage is stored without a DSP call,
    // and the callback still succeeds.
    if (prop_getDspChannel(a, &base, &index, &stage) == 0 && stage == 3) {
        // Source 0 means no source and gives channel 0, the same value prop_dspChannelOf returns
        // for an address without a channel.
        const uint32_t c1 = pNewVal->source1 == 0 ? 0 : prop_dspChannelOf(pNewVal->source1);
        const uint32_t c2 = pNewVal->source2 == 0 ? 0 : prop_dspChannelOf(pNewVal->source2);
        if (const int r = audio_setAecInput(int(base), int(index), int(c2), int(c1)))
            return uint32_t(r);
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setAdauDspEnable(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    if (appcb::groupOf(a) == kGroupAec) {
        // The parameter is the inverse of the property: 0 sends 1, any other value sends 0. Other
        // groups than this one only store the flag.
        if (const int r = adaudsp_setParam(uint8_t(a), *pNewVal == 0 ? 1u : 0u))
            return uint32_t(r);
    }
    return appcb::storeAndMark(pVal, pNewVal);
}

uint32_t prop_setPhantom(prop_address_t a, uint8_t *pVal, uint8_t *pNewVal) {
    APPCB_PROLOGUE(pVal, pNewVal);
    const uint8_t group = appcb::groupOf(a);
    const uint8_t plain = group & 0x7Fu; // the mono forms fail the base test below
    // The low 16 bits hold member index and index together, so this demands member index 0 and an
    // index of at most 15.
    if ((plain != kGroupInLine && plain != kGroupInFlex) || (a & 0xFFFFu) > 15)
        return 2;
    // Switching on needs an enabled input and is refused with 128 otherwise. Switching off skips
    // the test, which prop_setEnable relies on when it turns phantom power off. If the enable flag
    // cannot be read, the request goes on.
    if (*pNewVal == 1) {
        uint8_t *enabled = nullptr;
        if (properties_getStructEnable(appcb::makeAddress(group, kMemberSettings, 0, uint8_t(a)),
                                       &properties_settingsStore, &enabled) == 0 &&
            *enabled == 0)
            return 128;
    }
    uint32_t base, index, stage;
    if (const uint32_t r = prop_getDspChannel(a, &base, &index, &stage))
        return r;
    if (stage != 0 || (base != 93 && base != 101))
        return 2;
    // The ports of base 101 follow the eight of base 93: index 3 is port 3 at base 93 and port 11
    // at base 101.
    const uint8_t port = uint8_t(base == 101 ? index + 8 : index);
    if (AUMAIN_SetPhantom(&AUMAIN_Handler, port, *pNewVal) != 0) {
        log_error("%s %s chan %d stage %d err %d", "audio_setPhantom", "ext phantom", int(base), int(stage), 16);
        return 16;
    }
    return appcb::storeAndMark(pVal, pNewVal);
}
