// Random SET records and settings files into the property layer: no crash,
// no read or write outside a record, whatever the bytes.
#include "voicefileplayer/Properties.hpp"
#include "voicefileplayer/Requests.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool once = [] {
        vfp::setDefaults(vfp::state().store);
        vfp::setBrowseDirs({});
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    // First byte: the form. Even: one record (address, code, list); odd: a settings file.
    if ((data[0] & 1) == 0 && size >= 7) {
        auto rec = std::make_unique<cmd_record_t>();
        rec->address = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | data[3];
        rec->code = uint16_t(data[4] << 8 | data[5]);
        const size_t len = std::min<size_t>(size - 6, eCmd_paramListMax);
        std::memcpy(rec->paramList, data + 6, len);
        rec->paramListLen = uint16_t(len);
        cmd_sendData_t sd;
        vfp::beginOwnChange(sd, false);
        properties_handleSetRequest(rec.get(), (data[0] & 2) != 0, uint16_t(data[0] >> 2), &sd);
        properties_handleGetRequest(rec.get());
        vfp::requests().endUpdate(&sd);
    } else {
        vfp_restoreSettings(data + 1, size - 1);
    }
    return 0;
}
