// The settings file: a plain run of command records in wire form. The save
// serialises the records into memory under the store's mutex and writes the
// image outside it, replacing the old file crash-safe; the restore applies
// the records one by one as internal SET requests.

#include "eventhandler/Service.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>
#include <utilities/Path.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace evt {
namespace {

uintmax_t fs_fileSize(const std::string &path) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(path, ec);
    return ec ? 1 : n;
}

class Image {
public:
    explicit Image(Store &store) : m_store(store) {}

    void add(const cmd_record_t &r) {
        uint8_t wire[eCmd_cmdOffset_max + eCmd_paramListMax];
        uint32_t len = sizeof wire;
        if (cmd_serialise(&r, wire, &len) != 0) {
            ++errors;
            return;
        }
        bytes.append(reinterpret_cast<const char *>(wire), len);
    }
    // The stored value of code at address, if it exists.
    bool addStored(uint16_t code, uint32_t address) {
        m_record->address = address;
        m_record->code = code;
        m_record->paramListLen = 0;
        if (m_store.get(m_record.get()) != 0) {
            return false;
        }
        add(*m_record);
        return true;
    }
    // The element's object when it is of the expected code; code 0 is
    // skipped quietly, another code counts as error.
    bool expect(const Ref &ref, uint16_t code) {
        if (ref.code == 0) {
            return false;
        }
        if (ref.code != code) {
            ++errors;
            return false;
        }
        return addStored(code, ref.address);
    }

    std::string bytes;
    uint32_t errors = 0;

private:
    Store &m_store;
    std::unique_ptr<cmd_record_t> m_record = std::make_unique<cmd_record_t>();
};

} // namespace

std::string EventHandler::settingsImage() {
    Image image(m_store);
    auto r = std::make_unique<cmd_record_t>();
    for (uint16_t code : {uint16_t(eCmd_code_VERSION), uint16_t(eCmd_code_ADDRESS), uint16_t(eCmd_code_NAME)}) {
        r->address = 0;
        r->code = code;
        serviceRecord(code, r.get());
        image.add(*r);
    }
    image.addStored(eCmd_code_EVENT_HANDLER, kRootAddress);
    const EventHandlerValue &root = m_store.rootValue;
    for (uint16_t i = 0; i < root.externalDevicesCount && i < kExternalDevices; ++i) {
        image.expect(root.externalDevices[i], eCmd_code_BUNDLED_EXTERNAL_DEVICE);
    }
    for (uint16_t i = 0; i < root.eventDefinitionsCount && i < kEvents; ++i) {
        if (!image.expect(root.eventDefinitions[i], eCmd_code_EVENT_DEFINITION)) {
            continue;
        }
        const EventDefinition *ev = m_store.eventDefinition(root.eventDefinitions[i].address);
        for (uint16_t a = 0; a < ev->actionsCount && a < kActionsPerEvent; ++a) {
            if (!image.expect(ev->actions[a], eCmd_code_ACTION)) {
                continue;
            }
            const Action *ac = m_store.action(ev->actions[a].address);
            for (uint16_t c = 0; c < ac->commandsCount && c < kCommandsPerAction; ++c) {
                if (!image.expect(ac->commands[c], eCmd_code_COMMAND_ORVEX)) {
                    continue;
                }
                const CommandOrvex *cmd = m_store.command(ac->commands[c].address);
                if (cmd->limits.code != 0) {
                    image.addStored(cmd->limits.code, cmd->limits.address);
                }
            }
        }
        for (uint16_t j = 0; j < ev->addRulesetCount && j < kAddRulesetsPerEvent; ++j) {
            image.expect(ev->addRuleset[j], eCmd_code_ADD_RULESET);
        }
        for (uint16_t j = 0; j < ev->subRulesetCount && j < kSubTimestampsPerEvent; ++j) {
            image.expect(ev->subRuleset[j], eCmd_code_SUB_TIMESTAMP);
        }
        for (uint16_t j = 0; j < ev->contactTriggersCount && j < kContactsPerEvent; ++j) {
            image.expect(ev->contactTriggers[j], eCmd_code_TRIGGER_CONTACT);
        }
    }
    if (image.errors != 0) {
        log_error("settings: %u list elements skipped", image.errors);
    }
    return std::move(image.bytes);
}

uint32_t EventHandler::save() {
    log_debug("<<start save settings>>");
    std::string image;
    {
        std::lock_guard lock(m_store.mutex());
        const auto t0 = std::chrono::steady_clock::now();
        image = settingsImage();
        m_lastSaveLockedUs = uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    const Path file(savePath(), Path::type_e::file);
    if (file.write(image) != 0) {
        log_error("could not open (w): %s", file.c_str());
        std::lock_guard lock(m_store.mutex());
        m_store.dirty = 1; // the next countdown tries again
        return eErr_flag_failed;
    }
    log_debug("<<end save settings>>");
    std::lock_guard lock(m_store.mutex());
    m_store.saved = 1;
    m_store.changed = 1;
    return 0;
}

uint32_t EventHandler::restore() {
    uint32_t result = 0;
    {
        std::lock_guard lock(m_store.mutex());
        m_store.clear();
        m_store.own = ServiceAddress{};
        m_props = defaultServiceProperties();
    }
    log_debug("used memory size: %d", int(sizeof(Store)));

    bool useLoad = path_exists(loadPath());
    if (useLoad && fs_fileSize(loadPath()) == 0) {
        // An empty .load would replace the saved schedule by nothing.
        log_warning("empty %s ignored", loadPath().c_str());
        std::remove(loadPath().c_str());
        useLoad = false;
    }
    const std::string chosen = useLoad ? loadPath() : savePath();
    if (useLoad) {
        log_warning("A .load file was found and loading\n");
    }
    bool read = false;
    std::string content;
    if (path_exists(chosen)) {
        if (Path(chosen, Path::type_e::file).read(content) != 0) {
            log_error("could not open (r): %s", chosen.c_str());
            result |= eErr_flag_failed;
        } else if (!content.empty()) {
            read = true;
            auto sd = std::make_unique<cmd_sendData_t>();
            const uint32_t r = cmd_parseSetList(*this, reinterpret_cast<const uint8_t *>(content.data()),
                                                content.size(), sd.get(), eCmd_accessLevel_internal);
            if (r != 0) {
                log_error("prop_restore() error\n");
            }
        }
    }

    // Refresh: the stored values applied onto themselves (the address moves
    // the IPC client, the root creates what it lists and the file lacked).
    bool refreshFailed = false;
    {
        auto sd = std::make_unique<cmd_sendData_t>();
        cmd_updateBegin(sd.get(), ownType(), ownIndex());
        auto rec = std::make_unique<cmd_record_t>();
        for (uint16_t code : {uint16_t(eCmd_code_VERSION), uint16_t(eCmd_code_ADDRESS), uint16_t(eCmd_code_NAME)}) {
            rec->address = 0;
            rec->code = code;
            serviceRecord(code, rec.get());
            if (setService(rec.get(), true, eCmd_accessLevel_internal, sd.get()) != 0) {
                log_error(code == eCmd_code_VERSION   ? "Get : version (0x%08X) failed"
                          : code == eCmd_code_ADDRESS ? "Get : address (0x%08X) failed"
                                                      : "Get : name (0x%08X) failed",
                          0u);
                refreshFailed = true;
            }
        }
        std::lock_guard lock(m_store.mutex());
        rec->address = kRootAddress;
        rec->code = eCmd_code_EVENT_HANDLER;
        rec->paramListLen = 0;
        if (m_store.get(rec.get()) != 0 || m_store.set(*rec, eCmd_accessLevel_internal, true, nullptr) != 0) {
            log_error("Get : eventHandler (0x%08X) failed", kRootAddress);
            refreshFailed = true;
        }
        // What the file held is what is stored; only a .load still has to
        // reach the .sav file.
        m_store.dirty = useLoad && read ? 1 : 0;
    }
    if (refreshFailed) {
        log_error("properties refresh error\n");
        log_warning("Eventhandler.sav file is mybe corrupt\n");
        if (!read) {
            save();
        }
        return eErr_flag_failed;
    }
    if (!read && save() != 0) {
        log_error("scheduler_save() error\n");
        result |= eErr_flag_failed;
    }
    if (result == 0) {
        auto sd = std::make_unique<cmd_sendData_t>();
        sd->updData.cfg.withUpdate = true;
        cmd_updateBegin(sd.get(), ownType(), ownIndex());
        auto rec = std::make_unique<cmd_record_t>();
        rec->address = 0;
        rec->code = eCmd_code_ADDRESS;
        serviceRecord(eCmd_code_ADDRESS, rec.get());
        appendUpdate(sd.get(), *rec);
        endUpdate(sd.get());
        if (useLoad && std::remove(loadPath().c_str()) != 0) {
            log_error("Cannot remove %s", loadPath().c_str());
            result |= eErr_flag_failed;
        }
    }
    return result;
}

} // namespace evt
