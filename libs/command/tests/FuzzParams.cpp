// Fuzz target: one parameter list read by every reader, parser and array
// operation. The first byte picks the tag and operation of the array calls.

#include <command/cmd_helpers.hpp>

#include <algorithm>
#include <cstring>

// Feeds the bytes after the first one to the list readers, the fixed-layout parsers and the array
// operations, looking for crashes rather than for particular results. The readers' return codes
// are dropped because malformed lists are expected. The last loop is the exception: it keeps its
// own rule about the array count and traps when that is broken. A first byte of 0x53 gives tag 3,
// a scalar count of 1 and an operation array that starts with 5 elements.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t selector = data[0];
    const uint8_t *list = data + 1;
    // The length is capped before the cast, so a large input cannot wrap the 16-bit value.
    const uint16_t len = static_cast<uint16_t>(std::min<size_t>(size - 1, eCmd_paramListMax));
    const uint8_t tag = static_cast<uint8_t>(selector & 0x0F);

    uint8_t u8 = 0;
    uint16_t u16 = 0, count = selector & 1;
    uint32_t u32 = 0;
    uint8_t mac[6];
    char str[33];
    (void)cmd_listGetU8(list, len, tag, &u8, &count);
    (void)cmd_listGetU16(list, len, tag, &u16, &count);
    (void)cmd_listGetU32(list, len, tag, &u32, &count);
    (void)cmd_listGetMac(list, len, mac, &count);
    (void)cmd_listGetStringTag1(list, len, str, &count, sizeof(str));
    (void)cmd_listGetStringTag2(list, len, str, &count, 8);
    (void)cmd_listGetStringTag3(list, len, str, &count, 1);

    uint32_t a32[100];
    int32_t i32[64];
    uint32_t a16x32[16];
    uint16_t a16[16];
    uint8_t a8[100];
    uint32_t b32[100], c32[100];
    uint16_t b16[100];
    uint16_t n1 = selector % 5, n2 = 0, n3 = 100, n4 = 7;
    (void)cmd_listGetU32Array(list, len, tag, a32, &n1);
    (void)cmd_listGetI32Array(list, len, tag, i32, &n2, 64);
    (void)cmd_listGetU32Array16(list, len, a16x32, &n3);
    // Back to the true size of the 16-element array; the call before it started from a count of
    // 100.
    n3 = 16;
    (void)cmd_listGetU16Array16(list, len, a16, &n3);
    n1 = n2 = n3 = n4 = 0;
    (void)cmd_listGetU8Array(list, len, a8, &n1, b32, &n2, b16, &n3, c32, &n4);

    uint8_t f1 = 0, f2 = 0;
    uint16_t g3 = 0, g4 = 0, g5 = 0, g6 = 0, g7 = 0;
    uint32_t h5 = 0, h6 = 0, h2 = 0, h3 = 0, h4 = 0, h7 = 0;
    (void)cmd_parseU8x2U16x5(list, len, &f1, &f2, &g3, &g4, &g5, &g6, &g7);
    (void)cmd_parseU8U16x3U32x2U16(list, len, &f1, &g3, &g4, &g5, &h5, &h6, &g7);
    (void)cmd_parseU8U32x3U16x2U32(list, len, &f1, &h2, &h3, &h4, &g5, &g6, &h7);
    cmd_agcNgFields_t agc{};
    (void)cmd_parseAgcNg(list, len, &agc);
    (void)cmd_findIndexedU8(list, len, selector, &u8);

    // Array operations straight from the data: op, index and element from the list bytes.
    uint16_t arr[8] = {};
    uint16_t arrCount = static_cast<uint16_t>(selector >> 4);
    // Each step takes four bytes: operation, index and a big-endian value. The bytes 00 02 01 23
    // ask for 0x0123 at index 2.
    for (uint16_t i = 0; i + 3 < len; i += 4) {
        uint16_t value = cmd_getBe16(list + i + 2);
        (void)cmd_arrayApply(arr, &arrCount, 2, 8, list[i], list[i + 1], &value);
        // The start count can be up to 15, above the capacity of 8, so a high count alone proves
        // nothing. It is an error only when it also exceeds the start.
        if (arrCount > 8 && arrCount > (selector >> 4)) {
            __builtin_trap(); // an operation grew the array past its capacity
        }
    }
    return 0;
}
