// Fuzz target: one list of up to 1400 bytes read by every reader and decoder of
// the test applications' 712-byte build. The first byte picks the tag, the
// counts and the reader's capacity.

#include <testapp/tcmd_codec.hpp>
#include <testapp/tcmd_values.hpp>

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t sel = data[0];
    const uint8_t *list = data + 1;
    // The readers take a list of any length the wire gives (up to a message).
    const uint16_t len = static_cast<uint16_t>(std::min<size_t>(size - 1, 1400));
    const uint8_t tag = static_cast<uint8_t>(sel & 0x0F);
    uint16_t count = (sel >> 4) & 1;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t mac[6];
    char s1[33], s2[7], s3[1];
    (void)tcmd_getU8(list, len, tag, &u8, &count);
    (void)tcmd_getU16(list, len, tag, &u16, &count);
    (void)tcmd_getU32(list, len, tag, &u32, &count);
    (void)tcmd_getMac(list, len, mac, &count);
    (void)tcmd_getString1(list, len, s1, &count, sizeof(s1));
    (void)tcmd_getString2(list, len, s2, &count, sizeof(s2));
    (void)tcmd_getString3(list, len, s3, &count, sizeof(s3));
    uint32_t arr[100];
    uint16_t n = static_cast<uint16_t>(sel % 7);
    (void)tcmd_getU32Array(list, len, tag, static_cast<uint16_t>(1 + (sel >> 1) % 100), arr, &n);

    // The record decoders see the list as a record holds it (at most 712 bytes).
    tcmd_record_t record{};
    record.paramListLen = static_cast<uint16_t>(std::min<size_t>(len, sizeof(record.paramList)));
    std::memcpy(record.paramList, list, record.paramListLen);
    tcmd_agcNg_t agc{};
    tcmd_u8U32U32_t status{};
    tcmd_mixer_t mixer{};
    mixer.count = static_cast<uint16_t>(sel); // a damaged count too
    (void)tcmd_getAgcNg(&record, &agc);
    (void)tcmd_getU8U32U32(&record, &status);
    (void)tcmd_getMixer(&record, &mixer);
    return 0;
}
