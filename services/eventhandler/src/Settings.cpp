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
#include <vector>

namespace evt {
namespace {

uintmax_t fs_fileSize(const std::string &path) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(path, ec);
    return ec ? 1 : n;
}

} // namespace

// The values of the settings file in their order, copied from the store.
// Taking it is all the save does under the store's mutex; the records are
// written from the copy afterwards. The buffers keep their size from one save
// to the next, so a copy touches no fresh memory while the mutex is held.
void EventHandler::Snapshot::clear() {
    services.clear();
    entries.clear();
    bytes.clear();
    errors = 0;
    needEntries = needBytes = 0;
}

// Room for what the sizing walk counted, touched now, outside the mutex.
void EventHandler::Snapshot::prepare() {
    if (bytes.capacity() < needBytes) {
        bytes.resize(needBytes);
    }
    if (entries.capacity() < needEntries) {
        entries.resize(needEntries);
    }
    bytes.clear();
    entries.clear();
}

// The stored value of code at address, if it exists.
const void *EventHandler::Snapshot::take(Store &store, uint16_t code, uint32_t address) {
    uint32_t size = 0;
    const void *value = store.find(code, address, &size);
    if (value == nullptr) {
        return nullptr;
    }
    if (sizing) {
        ++needEntries;
        needBytes += size;
        return value;
    }
    entries.push_back({code, address, uint32_t(bytes.size())});
    const auto *p = static_cast<const uint8_t *>(value);
    bytes.insert(bytes.end(), p, p + size);
    return value;
}

// The element's object when it is of the expected code; code 0 is skipped
// quietly, another code counts as error.
const void *EventHandler::Snapshot::expect(Store &store, const Ref &ref, uint16_t code) {
    if (ref.code == 0) {
        return nullptr;
    }
    if (ref.code != code) {
        ++errors;
        return nullptr;
    }
    return take(store, code, ref.address);
}

void EventHandler::takeSnapshot(Snapshot &snap) {
    snap.clear();
    auto r = std::make_unique<cmd_record_t>();
    for (uint16_t code : {uint16_t(eCmd_code_VERSION), uint16_t(eCmd_code_ADDRESS), uint16_t(eCmd_code_NAME)}) {
        r->address = 0;
        r->code = code;
        serviceRecord(code, r.get());
        uint8_t wire[eCmd_cmdOffset_max + eCmd_paramListMax];
        uint32_t len = sizeof wire;
        if (cmd_serialise(r.get(), wire, &len) == 0) {
            snap.services.append(reinterpret_cast<const char *>(wire), len);
        }
    }
    Store &store = m_store;
    const auto *root = static_cast<const EventHandlerValue *>(snap.take(store, eCmd_code_EVENT_HANDLER, kRootAddress));
    if (root == nullptr) {
        return;
    }
    for (uint16_t i = 0; i < root->externalDevicesCount && i < kExternalDevices; ++i) {
        snap.expect(store, root->externalDevices[i], eCmd_code_BUNDLED_EXTERNAL_DEVICE);
    }
    for (uint16_t i = 0; i < root->eventDefinitionsCount && i < kEvents; ++i) {
        const auto *ev = static_cast<const EventDefinition *>(
            snap.expect(store, root->eventDefinitions[i], eCmd_code_EVENT_DEFINITION));
        if (ev == nullptr) {
            continue;
        }
        for (uint16_t a = 0; a < ev->actionsCount && a < kActionsPerEvent; ++a) {
            const auto *ac = static_cast<const Action *>(snap.expect(store, ev->actions[a], eCmd_code_ACTION));
            if (ac == nullptr) {
                continue;
            }
            for (uint16_t c = 0; c < ac->commandsCount && c < kCommandsPerAction; ++c) {
                const auto *cmd =
                    static_cast<const CommandOrvex *>(snap.expect(store, ac->commands[c], eCmd_code_COMMAND_ORVEX));
                if (cmd != nullptr && cmd->limits.code != 0) {
                    snap.take(store, cmd->limits.code, cmd->limits.address);
                }
            }
        }
        for (uint16_t j = 0; j < ev->addRulesetCount && j < kAddRulesetsPerEvent; ++j) {
            snap.expect(store, ev->addRuleset[j], eCmd_code_ADD_RULESET);
        }
        for (uint16_t j = 0; j < ev->subRulesetCount && j < kSubTimestampsPerEvent; ++j) {
            snap.expect(store, ev->subRuleset[j], eCmd_code_SUB_TIMESTAMP);
        }
        for (uint16_t j = 0; j < ev->contactTriggersCount && j < kContactsPerEvent; ++j) {
            snap.expect(store, ev->contactTriggers[j], eCmd_code_TRIGGER_CONTACT);
        }
    }
}

std::string EventHandler::writeSnapshot(const Snapshot &snap) {
    std::string image = snap.services;
    image.reserve(snap.services.size() + snap.bytes.size() + snap.entries.size() * eCmd_cmdOffset_max);
    uint32_t errors = snap.errors;
    for (const Snapshot::Entry &e : snap.entries) {
        const uint32_t r = valueRecords(e.code, e.address, snap.bytes.data() + e.offset, [&](const cmd_record_t &rec) {
            uint8_t wire[eCmd_cmdOffset_max + eCmd_paramListMax];
            uint32_t len = sizeof wire;
            if (cmd_serialise(&rec, wire, &len) != 0) {
                ++errors;
                return;
            }
            image.append(reinterpret_cast<const char *>(wire), len);
        });
        if (r != 0) {
            ++errors;
        }
    }
    if (errors != 0) {
        log_error("settings: %u list elements skipped", errors);
    }
    return image;
}

std::string EventHandler::settingsImage() {
    std::lock_guard saving(m_saveMutex);
    uint64_t lockedUs = 0;
    // First the sizes, then the copy into room made in between: the mutex
    // is held for two walks over the store and no memory allocation.
    for (const bool sizing : {true, false}) {
        if (!sizing) {
            m_snapshot.prepare();
        }
        std::lock_guard lock(m_store.mutex());
        const auto t0 = std::chrono::steady_clock::now();
        m_snapshot.sizing = sizing;
        takeSnapshot(m_snapshot);
        lockedUs += uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    m_lastSaveLockedUs = lockedUs;
    return writeSnapshot(m_snapshot);
}

uint32_t EventHandler::save() {
    log_debug("<<start save settings>>");
    const std::string image = settingsImage();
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
        // A copy: the records are applied to the value they were made from.
        auto records = std::make_unique<std::vector<cmd_record_t>>();
        uint32_t r = m_store.records(eCmd_code_EVENT_HANDLER, kRootAddress,
                                     [&records](const cmd_record_t &one) { records->push_back(one); });
        for (const cmd_record_t &one : *records) {
            r |= m_store.set(one, eCmd_accessLevel_internal, true, nullptr);
        }
        if (r != 0) {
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
