#include "properties/SettingsRecords.hpp"
#include "properties/GetDispatch.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_result.hpp>

#include <cstring>

namespace prop {

std::size_t settingsRecord(const ModelDescription &model, uint16_t code, prop_address_t address, void *store,
                           uint8_t *out, std::size_t size) {
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    if (getStored(model, code, &record, store) != 0)
        return 0;
    const std::size_t length = 8u + record.paramListLen;
    if (length > size)
        return 0;
    cmd_putBe32(out, record.address);
    cmd_putBe16(out + 4, record.code);
    cmd_putBe16(out + 6, record.paramListLen);
    std::memcpy(out + 8, record.paramList, record.paramListLen);
    return length;
}

uint32_t writeSettings(const ModelDescription &model, void *store, RecordSink sink, void *context) {
    uint32_t result = 0;
    uint8_t buffer[8 + eCmd_paramListMax];
    forEachProperty(model, [&](uint16_t code, prop_address_t address, const Home &, const Group &) {
        const std::size_t length = settingsRecord(model, code, address, store, buffer, sizeof buffer);
        if (length != 0)
            result |= sink(buffer, length, code, context);
    });
    return result;
}

uint32_t replaySettings(const uint8_t *data, std::size_t length, uint32_t (*apply)(cmd_record_t *record, void *context),
                        void *context) {
    uint32_t result = 0;
    const uint8_t *cursor = data;
    uint32_t remaining = static_cast<uint32_t>(length);
    cmd_record_t record{};
    while (remaining > 0) {
        const uint32_t r = cmd_readRecord(&cursor, &remaining, &record);
        if (r != 0) {
            // A tail shorter than a head, or a list running past the end.
            result |= eErr_flag_length;
            break;
        }
        result |= apply(&record, context);
    }
    return result;
}

} // namespace prop
