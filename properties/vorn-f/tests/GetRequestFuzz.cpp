// Feeds arbitrary GET records (address, code, parameter list) to the GET path
// of a default store and checks that every answer stays inside its record.
#include "FakeHost.hpp"

#include "properties/Defaults.hpp"
#include "properties/GetRequest.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Codes the dispatcher knows, so that most inputs reach a handler.
constexpr uint16_t kCodes[] = {1,    3,    4,    5,    7,     8,     10,    1003,  1004,  1005,  1007,  2001,  2002,
                               3000, 3001, 3002, 3004, 3005,  3006,  4001,  5000,  5001,  5002,  6000,  6001,  6002,
                               6005, 6006, 6007, 6008, 6200,  6201,  6202,  6400,  6401,  6600,  6601,  6602,  6603,
                               6800, 6801, 8100, 8200, 10001, 10004, 10005, 10007, 11000, 11007, 18200, 20000, 65535};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FakeHost host;
    static bool filled = (settings_setDefault(), true);
    (void)filled;
    if (size < 6)
        return 0;
    auto record = std::make_unique<cmd_record_t>();
    record->address = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    const uint16_t raw = static_cast<uint16_t>((data[4] << 8) | data[5]);
    record->code = (raw & 0x8000) ? raw : kCodes[raw % std::size(kCodes)];
    const size_t listLen = std::min<size_t>(size - 6, eCmd_paramListMax);
    std::memcpy(record->paramList, data + 6, listLen);
    record->paramListLen = static_cast<uint16_t>(listLen);
    auto sendData = std::make_unique<cmd_sendData_t>();
    const uint32_t result = properties_handleGetRequest(sendData.get(), record.get(), &properties_settingsStore);
    if (result == 0 && record->paramListLen > eCmd_paramListMax)
        std::abort();
    return 0;
}
