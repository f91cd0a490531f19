// The install request (UPDATE_REQUEST_DIRECT) and the status record
// (UPDATE_STATUS) of the update exchange with the monitor.
#include "app/update.hpp"

#include "app/settings_state.hpp"
#include "log/Assert.hpp"
#include "log/Log.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendContext.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/ErrorFlags.hpp"
#include "utilities/Monitor.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_limit.hpp>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr const char *kManualKey = "manual/update";

// The request text: at most 63 characters, so that it is answered whole with
// its terminating NUL in the 64-byte field.
constexpr size_t kTextMax = PROP_UPDATE_REQUEST_LEN - 1;
constexpr cmd_limitString_t kRequestLimit = cmd_limitStringLength(1, kTextMax);

std::mutex g_mutex; // guards the two values below
char g_requestText[PROP_UPDATE_REQUEST_LEN] = {};
prop_updateStatus_t g_status{};

// The length of tag 1 of the request as sent (without a terminating NUL),
// or 0 when the request carries no text: the text handed in is already cut
// to the field's size, so a longer one shows only here.
size_t sentLength(const cmd_record_t *request) {
    const uint8_t *data = nullptr;
    uint16_t length = 0;
    uint8_t op = 0;
    if (request == nullptr || cmd_listFind(request->paramList, request->paramListLen, 1, &data, &length, &op) != 0 ||
        op != eCmd_arrayOp_set)
        return 0;
    const void *nul = std::memchr(data, 0, length);
    return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : length;
}

} // namespace

uint32_t update_requestInstall(const char *text, cmd_record_t *request, uint32_t level, cmd_sendData_t *pSendData,
                               uint32_t clamp) {
    if (!LIB_ASSERT(text != nullptr) || !LIB_ASSERT(request != nullptr))
        return eErr_flag_invalid;
    if (!properties_accessAllowed(level, properties_getAccessLevel(eCmd_code_UPDATE_REQUEST_DIRECT, request->address)))
        return eErr_flag_access;

    char value[PROP_UPDATE_REQUEST_LEN + 1] = {};
    std::strncpy(value, text, PROP_UPDATE_REQUEST_LEN);
    if (clamp != 0) {
        cmd_limitMatchString(value, &kRequestLimit);
    } else {
        if (sentLength(request) > kTextMax) {
            log_error("string too long, maximum length: %u", static_cast<unsigned>(kTextMax));
            return eErr_flag_invalid;
        }
        if (const uint32_t r = cmd_limitCheckString(value, &kRequestLimit); r != 0)
            return r;
    }
    // The monitor fetches the text below its update server's address: only a
    // plain relative path may go there.
    if (!monitor_validManualRequest(value)) {
        log_error("update request refused: not a relative path of printable characters");
        return eErr_flag_invalid;
    }

    log_info("requesting install of update at: %s", value);
    const uint32_t written = monitor_getDir().writeKey(kManualKey, value);
    if (written != eErr_flag_ok)
        return written; // reported by the write: 128, 4096, 16, 1 for the open, 1024 for a short write

    update_setStatus(4);
    {
        std::lock_guard lock(g_mutex);
        std::memset(g_requestText, 0, sizeof g_requestText);
        std::memcpy(g_requestText, value, std::strlen(value));
    }
    request->code = eCmd_code_UPDATE_REQUEST_DIRECT;
    request->paramListLen = 0;
    cmd_listAddString(request->paramList, &request->paramListLen, value, PROP_UPDATE_REQUEST_LEN);
    properties_sendDataAppend(pSendData, request);
    return eErr_flag_ok;
}

uint32_t update_setStatus(uint8_t state) {
    prop_updateStatus_t value{};
    update_getStatus(&value);
    value.state = state;

    cmd_sendData_t sendData;
    prop_initSendData(&sendData);
    cmd_msgBegin(&sendData, &properties_settingsStore);
    cmd_record_t record{};
    record.code = eCmd_code_UPDATE_STATUS;
    record.address = 0;
    // The device's own change at the internal level: the status setter checks
    // the value, hands it to update_storeStatus through the host and appends
    // the announcement.
    const uint32_t result = properties_setUpdateStatus(&value, &record, eCmd_accessLevel_internal, &sendData, 0);
    properties_sendDataEnd(&sendData);
    return result;
}

uint32_t update_getStatus(prop_updateStatus_t *out) {
    if (!LIB_ASSERT(out != nullptr))
        return eErr_flag_invalid;
    std::lock_guard lock(g_mutex);
    *out = g_status;
    return eErr_flag_ok;
}

void update_storeStatus(const prop_updateStatus_t &value) {
    std::lock_guard lock(g_mutex);
    g_status = value;
}

uint32_t update_requestPath(char *out, size_t size) {
    if (!LIB_ASSERT(out != nullptr) || size == 0)
        return eErr_flag_invalid;
    std::lock_guard lock(g_mutex);
    const size_t length = strnlen(g_requestText, sizeof g_requestText);
    if (length >= size)
        return eErr_flag_invalid;
    std::memcpy(out, g_requestText, length + 1);
    return eErr_flag_ok;
}

void update_clearRequest() {
    std::lock_guard lock(g_mutex);
    std::memset(g_requestText, 0, sizeof g_requestText);
    g_status = prop_updateStatus_t{};
}
