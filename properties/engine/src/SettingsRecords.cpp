/*
 * Turns stored values into records: settingsRecord reads one value through getStored and puts an
 * eight-byte head before its parameters, and writeSettings does this for each property the walk
 * visits and hands the bytes to the sink.
 */
#include "properties/SettingsRecords.hpp"
#include "properties/GetDispatch.hpp"

#include <command/cmd_helpers.hpp>

#include <cstring>

namespace prop {

std::size_t settingsRecord(const ModelDescription &model, uint16_t code, prop_address_t address, void *store,
                           uint8_t *out, std::size_t size) {
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    if (getStored(model, code, &record, store) != 0)
        return 0;
    // The size is tested before the first write, so a record that does not fit leaves out
    // untouched.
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
        // The buffer is reused for the next property, so a sink must copy what it keeps.
        if (length != 0)
            result |= sink(buffer, length, code, context);
    });
    return result;
}

} // namespace prop
