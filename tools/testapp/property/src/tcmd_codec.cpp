/*
 * Reduces a 32-bit result to a 16-bit status through cmd_resultStatus.
 */
#include "testapp/tcmd_codec.hpp"

#include <command/cmd_processor.hpp>

uint16_t tcmd_nakStatus(uint32_t result) {
    return cmd_resultStatus(result);
}
