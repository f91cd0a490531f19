// The restore of the settings: the board check, the file's records replayed
// strictly through the request path, the device's MAC from its interface and
// the running VERSION, the factory values when the file could not be read,
// then every stored value pushed to the hardware once. A damaged settings file
// is renamed aside (start-up saves right after a restore and would otherwise
// write over what is left of it) and its damage is part of the result.
#include "testapp/tset_file.hpp"

#include "testapp/tcmd_deviceTypeName.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"

#include <command/cmd_processor.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/ErrorFlags.hpp>
#include <utilities/FdIo.hpp>
#include <utilities/InterfaceMac.hpp>
#include <utilities/UniqueFd.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>

namespace {

constexpr uint16_t kReplayLevel = 50;
constexpr uint16_t kStrictFlags = 0x8000; // SET_REQ, sequence 0
constexpr uint16_t kForcedFlags = 0x6000; // SET_FRC, sequence 0
constexpr std::size_t kMaxFile = std::size_t(4) << 20;
// What makes a settings file damaged: values outside their limits, a cut
// record, a record longer than a list holds, a file too large to read.
constexpr uint32_t kDamage = eErr_flag_invalid | eErr_flag_notFound | eErr_flag_full | eErr_flag_length;

std::atomic<const tset_env_t *> g_env{nullptr};

uint8_t boardType() {
    const tset_env_t *env = g_env.load();
    return env != nullptr && env->boardType != nullptr ? env->boardType() : TPROP_IO_BOARD_TYPE;
}

void print(const char *line) {
    const tset_env_t *env = g_env.load();
    if (env != nullptr && env->print != nullptr) {
        env->print(line);
        return;
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// The interface's hardware address as the device's MAC (six zero bytes when
// it cannot be read). The caller holds the image mutex.
void takeInterfaceMac() {
    const tset_env_t *env = g_env.load();
    const char *name = env != nullptr && env->macInterface != nullptr ? env->macInterface() : "br0";
    const orvex::MacAddress read =
        env != nullptr && env->readMac != nullptr ? env->readMac(name) : orvex::interfaceMac(name);
    tcmd_mac_t mac{};
    std::memcpy(mac.bytes, read.data(), sizeof mac.bytes);
    (void)tprop_setMacAt(0, &mac, &tprop_settings.store, kReplayLevel, 1, nullptr);
}

// The request hooks of the replay: every record goes to the request path of
// the image; nothing is answered and no update message is collected (the
// model announces each change itself, held back while not ready).
class ReplayHooks final : public cmd::RequestHooks {
public:
    explicit ReplayHooks(tprop_store_t *store) : m_store(store) {}
    uint32_t ownType() const override { return m_store->device.address.deviceType; }
    uint16_t ownIndex() const override { return m_store->device.address.index; }
    bool appRunning() const override { return false; }
    uint32_t handleGet(cmd_sendData_t *, cmd_record_t *) override { return eErr_flag_error; }
    uint32_t handleSet(cmd_record_t *record, bool clamp, uint16_t level, cmd_sendData_t *) override {
        // The own address as the image holds it now: a replayed ADDRESS
        // changes it for the records after it.
        const tprop_ownAddress_t own{ownIndex(), ownType()};
        return tprop_dispatchRequest(record, &own, m_store, clamp ? kForcedFlags : kStrictFlags, level, 0, nullptr);
    }
    uint32_t beginUpdate(cmd_sendData_t *) override { return 0; }
    void endUpdate(cmd_sendData_t *) override {}
    uint32_t send(const cmd_msg_t &, const cmd_sendData_t &) override { return 0; }
    uint32_t sendText(const char *, size_t, const cmd_sendData_t &) override { return 0; }

private:
    tprop_store_t *m_store;
};

// The file read whole; 256 when it is empty or not read whole, 512 when it is
// too large, 0 and the bytes otherwise. False when it cannot be opened.
bool readSettingsFile(const std::string &path, std::unique_ptr<uint8_t[]> &buffer, std::size_t &size,
                      uint32_t &result) {
    const orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<std::size_t>(st.st_size);
    if (size > kMaxFile) {
        result = eErr_flag_full;
        return true;
    }
    buffer.reset(new (std::nothrow) uint8_t[size + 10]());
    if (!buffer)
        return false;
    result = size == 0 || !orvex::readFull(fd.get(), buffer.get(), size) ? uint32_t(eErr_flag_unavailable) : 0u;
    return true;
}

// Every stored value to the hardware once, in the walk's order: the writer of
// its code with the stored value as both place and value; a code without a
// writer only schedules the save. Live values are not pushed.
uint32_t reapply() {
    tprop_store_t *store = &tprop_settings.store;
    const tset_env_t *env = g_env.load();
    cmd_sendData_t sendData = tprop_sendContext(kStrictFlags, 0, nullptr, nullptr);
    uint32_t result = 0;
    prop::forEachProperty(
        tprop_model, [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
            if (code == eCmd_code_LOAD || code == eCmd_code_GPI_VALUE || code == eCmd_code_VU_VALUE)
                return;
            void *stored = nullptr;
            if (tprop_locate(code, address, store, &stored) != 0)
                return;
            if (code == eCmd_code_ADDRESS && env != nullptr && env->sendAddress != nullptr)
                env->sendAddress(uint64_t(store->device.address.deviceType) << 16 | store->device.address.index);
            if (const prop::ApplyFn apply = tprop_installedApply(code))
                result |= apply(address, stored, stored, &sendData);
            else
                tprop_scheduleSave();
        });
    return result;
}

void setAside(const std::string &path) {
    const std::string bad = path + ".bad";
    if (std::rename(path.c_str(), bad.c_str()) != 0)
        std::perror(bad.c_str());
}

} // namespace

void tset_setEnv(const tset_env_t *env) {
    g_env.store(env);
}

uint32_t tset_replay(const uint8_t *data, std::size_t length) {
    ReplayHooks hooks(&tprop_settings.store);
    cmd_sendData_t sendData = tprop_sendContext(kStrictFlags, 0, nullptr, nullptr);
    return cmd_parseSetList(hooks, data, length, &sendData, kReplayLevel, false);
}

uint32_t tset_restore(const char *path) {
    const tset_paths_t paths = tset_paths();
    const std::string file = path != nullptr ? std::string(path) : paths.saved;
    tprop_settings.ready.store(0);

    // The other model's I/O board is named; any other type only refused.
    const uint8_t board = boardType();
    constexpr uint8_t kOtherBoard = TPROP_IO_BOARD_TYPE == 1 ? 2 : 1;
    if (board == kOtherBoard) {
        char line[128];
        std::snprintf(line, sizeof line, "[app]: IO_board %s does not match %s firmware\n",
                      tcmd_deviceTypeName(TPROP_OTHER_DEVICE_TYPE), tcmd_deviceTypeName(TPROP_DEVICE_TYPE));
        print(line);
        return eErr_flag_failed;
    }
    if (board != TPROP_IO_BOARD_TYPE)
        return eErr_flag_failed;

    uint32_t pass = 0;
    bool opened = false;
    bool walked = false;
    {
        std::lock_guard lock(tprop_settings.mutex);
        std::unique_ptr<uint8_t[]> buffer;
        std::size_t size = 0;
        opened = readSettingsFile(file, buffer, size, pass);
        if (opened) {
            if (pass == 0) {
                pass = tset_replay(buffer.get(), size);
                walked = true;
            }
            takeInterfaceMac();
            tprop_settings.store.device.version = tprop_settings.builtInVersion;
        }
    }
    if (!opened || pass == eErr_flag_unavailable || pass == eErr_flag_full) {
        std::lock_guard lock(tprop_settings.mutex);
        if (tset_loadDefaults() != 0)
            return eErr_flag_failed;
    }
    uint32_t result = 0;
    {
        std::lock_guard lock(tprop_settings.mutex);
        result = reapply();
        takeInterfaceMac();
    }
    const uint32_t damage = (walked || pass == eErr_flag_full) ? pass & kDamage : 0;
    if (damage != 0) {
        result |= pass;
        if (file == paths.saved)
            setAside(file);
    }
    tprop_settings.ready.store(1);
    return result;
}

uint32_t tset_loadPreset() {
    const tset_paths_t paths = tset_paths();
    struct stat st {};
    if (::stat(paths.preset.c_str(), &st) == 0)
        return tset_restore(paths.preset.c_str());
    std::lock_guard lock(tprop_settings.mutex);
    const uint32_t loaded = tset_loadDefaults();
    const uint32_t pass = tprop_setAllDefaults(&tprop_settings.store, kReplayLevel, 0, nullptr);
    // The defaults hold no MAC: the device's own comes from its interface.
    takeInterfaceMac();
    return loaded != 0 || pass != 0 ? uint32_t(eErr_flag_failed) : 0u;
}

uint32_t tupd_removeUpdateList() {
    (void)std::remove(orvex::devicePath("/var/volatile/orvex-updates").c_str());
    return 0;
}
