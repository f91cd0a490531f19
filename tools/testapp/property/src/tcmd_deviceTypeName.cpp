/*
 * Expands one device type table into both a code-to-name lookup and an exported code array,
 * keeping them in step.
 */
#include "testapp/tcmd_deviceTypeName.hpp"

namespace {

struct Row {
    uint32_t code;
    const char *name;
};

constexpr Row kRows[] = {
#define TCMD_X(name, code) {code, #name},
    TCMD_DEVICE_TYPE_TABLE(TCMD_X)
#undef TCMD_X
};

} // namespace

// Too small a tcmd_deviceTypeCount fails to compile; too large leaves trailing zero codes.
const uint32_t tcmd_deviceTypeCodes[tcmd_deviceTypeCount] = {
#define TCMD_X(name, code) code,
    TCMD_DEVICE_TYPE_TABLE(TCMD_X)
#undef TCMD_X
};

const char *tcmd_deviceTypeName(uint32_t code) {
    for (const Row &row : kRows) {
        if (row.code == code) {
            return row.name;
        }
    }
    // Unlisted codes get this text, never null.
    return "unknown enum";
}
