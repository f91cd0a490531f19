// The restore of a settings file: the file read whole into one buffer and
// replayed through the request processor's list walk, record by record as an
// internal SET with clamping.
#include "properties/SettingsFile.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <command/cmd_processor.hpp>
#include <log/Log.hpp>
#include <utilities/ErrorFlags.hpp>
#include <utilities/FdIo.hpp>
#include <utilities/UniqueFd.hpp>

#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The request hooks of a replay: every record goes to the store's SET path;
// nothing is answered or sent.
class ReplayHooks final : public cmd::RequestHooks {
public:
    explicit ReplayHooks(prop_settings_t *store) : m_store(store) {}

    uint32_t ownType() const override { return 0; }
    uint16_t ownIndex() const override { return 0; }
    bool appRunning() const override { return false; }
    uint32_t handleGet(cmd_sendData_t *, cmd_record_t *) override { return eErr_flag_error; }
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) override {
        return properties_handleSetRequest(pCmd, m_store, clamp ? 1 : 0, accessLevel, pSendData);
    }
    uint32_t beginUpdate(cmd_sendData_t *pSendData) override { return cmd_msgBegin(pSendData, m_store); }
    void endUpdate(cmd_sendData_t *pSendData) override { properties_sendDataEnd(pSendData); }
    uint32_t send(const cmd_msg_t &, const cmd_sendData_t &) override { return 0; }
    uint32_t sendText(const char *, size_t, const cmd_sendData_t &) override { return 0; }

private:
    prop_settings_t *m_store;
};

} // namespace

uint32_t properties_replaySettings(const uint8_t *data, std::size_t length, prop_settings_t *pSettings,
                                   cmd_sendData_t *sendData) {
    ReplayHooks hooks(pSettings);
    return cmd_parseSetList(hooks, data, length, sendData, eCmd_accessLevel_internal);
}

uint32_t properties_restoreSettings(const char *path, prop_settings_t *pSettings, cmd_sendData_t *sendData,
                                    const std::function<void()> &opened) {
    // Non-blocking and regular files only: a FIFO or device put in place of
    // the file must not stall or feed the restore.
    const orvex::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_error("can not open %s", path);
        return eErr_flag_unavailable;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size > properties_maxSettingsFile) {
        log_error("%s too large (%zu bytes)", path, size);
        log_error("allocating backup memory failed");
        return eErr_flag_full;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size + 10]());
    if (!buffer) {
        log_error("allocating backup memory failed");
        return eErr_flag_full;
    }
    if (opened)
        opened();
    if (size == 0 || !orvex::readFull(fd.get(), buffer.get(), size)) {
        log_error("read file %s failed", path);
        return eErr_flag_unavailable;
    }
    log_info("read file %s ", path);
    log_notice("prop_restore");
    const uint32_t result = properties_replaySettings(buffer.get(), size, pSettings, sendData);
    if (result != 0)
        log_error("Restoring properties failed %d", static_cast<int>(result));
    return result;
}
