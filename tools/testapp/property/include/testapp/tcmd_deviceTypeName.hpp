/*
 * Keeps the name and the numeric code of each device type in one macro list, which its users
 * expand with a macro of their own. The enum expands the list to count its rows at compile time,
 * and that count is the bound of tcmd_deviceTypeCodes, so adding or removing a row changes the
 * list, the count and the array declaration together. tcmd_deviceTypeName goes from a code at run
 * time to text for a message, with a fallback text for codes outside the list. There are only
 * constants and declarations here, so nothing has to be set up first.
 */
#pragma once
// The test applications' own device-type table: the 74 types their older code
// line knows (code, name), one row each in ascending code order. It names the
// types in console messages and is the selection of the device-type members
// (PAGING field 7, PAGING_STATUS field 5).

#include <cstdint>

// X is called once per row with a bare name token and an unsigned code. Rows are ordered by code,
// not by the number in the name: KOLT2 (0x50000) stands before KOLT1 (0x50001). The codes have
// gaps, such as from 0x80206 to 0x140900, so a code cannot serve as an index; the row's position
// does, with ALL at 0 and PELD1 at 1. A row inserted in the middle shifts the position of those
// after it. Every row but the last needs its backslash, and a line comment between rows would
// swallow the rest of the list.
#define TCMD_DEVICE_TYPE_TABLE(X)                                                                                      \
    X(ALL, 0u)                                                                                                         \
    X(PELD1, 0x20100u)                                                                                                 \
    X(FINGR2, 0x20C01u)                                                                                                \
    X(CLIENT, 0x21000u)                                                                                                \
    X(DIRIGENT, 0x21001u)                                                                                              \
    X(HOSK1, 0x40901u)                                                                                                 \
    X(TRAV1, 0x40B00u)                                                                                                 \
    X(TRAV2, 0x40B01u)                                                                                                 \
    X(KOLT2, 0x50000u)                                                                                                 \
    X(KOLT1, 0x50001u)                                                                                                 \
    X(SMEL, 0x50D00u)                                                                                                  \
    X(SMEL_DANTE, 0x50D01u)                                                                                            \
    X(SMEL_LNK, 0x50D02u)                                                                                              \
    X(SQAL, 0x50D03u)                                                                                                  \
    X(SQAL_DANTE, 0x50D04u)                                                                                            \
    X(SQAL_LNK, 0x50D05u)                                                                                              \
    X(QUOP, 0x50D06u)                                                                                                  \
    X(QUOP_DANTE, 0x50D07u)                                                                                            \
    X(QUOP_LNK, 0x50D08u)                                                                                              \
    X(PRAV, 0x80200u)                                                                                                  \
    X(PRAV1, 0x80201u)                                                                                                 \
    X(PRAV2, 0x80202u)                                                                                                 \
    X(PRAV3, 0x80203u)                                                                                                 \
    X(PRAV4, 0x80204u)                                                                                                 \
    X(NALB1, 0x80205u)                                                                                                 \
    X(NALB2, 0x80206u)                                                                                                 \
    X(YLMA1, 0x140900u)                                                                                                \
    X(MABL1, 0x250002u)                                                                                                \
    X(VOLQ_Sxx, 0x250E00u)                                                                                             \
    X(IOLK_Txx, 0x40110Au)                                                                                             \
    X(IOLK2, 0x40110Bu)                                                                                                \
    X(IOLK3, 0x40110Cu)                                                                                                \
    X(IOLK4, 0x40110Du)                                                                                                \
    X(VOICE_FILE_PLAYER, 0x401301u)                                                                                    \
    X(ZARN1, 0x420F00u)                                                                                                \
    X(MORV_Txx, 0x450A00u)                                                                                             \
    X(MORV1, 0x450A01u)                                                                                                \
    X(MORV2, 0x450A02u)                                                                                                \
    X(PEMB1, 0x480500u)                                                                                                \
    X(CAPL_Xxx, 0x820800u)                                                                                             \
    X(CAPL_Sxx, 0x820801u)                                                                                             \
    X(CAPL1, 0x820802u)                                                                                                \
    X(CAPL2, 0x820803u)                                                                                                \
    X(CAPL_Txx, 0x820804u)                                                                                             \
    X(CAPL3, 0x820805u)                                                                                                \
    X(DELV1, 0xC00600u)                                                                                                \
    X(DELV2, 0xC00601u)                                                                                                \
    X(WERN1, 0xC00602u)                                                                                                \
    X(WERN2, 0xC00603u)                                                                                                \
    X(WALPxxx, 0xC00700u)                                                                                              \
    X(WALP_Txx, 0xC00701u)                                                                                             \
    X(WALP1, 0xC00702u)                                                                                                \
    X(WALP2, 0xC00703u)                                                                                                \
    X(WALP_Uxx, 0xC00704u)                                                                                             \
    X(WALP3, 0xC00705u)                                                                                                \
    X(WALP4, 0xC00706u)                                                                                                \
    X(WALP_Vxx, 0xC00707u)                                                                                             \
    X(WALP5, 0xC00708u)                                                                                                \
    X(WALP6, 0xC00709u)                                                                                                \
    X(RUSQ1, 0x1000300u)                                                                                               \
    X(RUSQ2, 0x1000301u)                                                                                               \
    X(RUSQ3, 0x1000302u)                                                                                               \
    X(RUSQ4, 0x1000303u)                                                                                               \
    X(RUSQ5, 0x1000304u)                                                                                               \
    X(IOLK_Sxx, 0x1001101u)                                                                                            \
    X(IOLK1, 0x1001102u)                                                                                               \
    X(SKEP1, 0x1001200u)                                                                                               \
    X(EVENT_HANDLER, 0x1021300u)                                                                                       \
    X(VORN, 0x1160400u)                                                                                                \
    X(VORN_F, 0x1160401u)                                                                                              \
    X(VORN_U, 0x1160402u)                                                                                              \
    X(TEST_DEVICE_QUILL, 0xFFAAAAAAu)                                                                                  \
    X(TEST_DEVICE_FIRMWARE, 0xFFAAAAABu)                                                                               \
    X(TEST_DEVICE_LEGACY, 0xFFAAAAACu)

// The fixed underlying type gives the count the same unsigned 32-bit type as the codes, so
// comparing it with a uint32_t index does not mix signed and unsigned. An enumerator is a constant
// expression without storage, so it can be an array bound in a header and needs no definition in a
// source file. The codes themselves do not become enumerators here. Keep variables that hold them
// unsigned too: the largest, 0xFFAAAAAC, is above 0x7FFFFFFF and does not fit an int32_t.
enum : uint32_t {
// Turns each row into the text +1 and drops both name and code, so a repeated code or a row out of
// order goes unnoticed by the count. The macro must not outlive the enum: tcmd_values.hpp defines
// TCMD_X as well, with three parameters, and redefining a macro differently while it is still
// defined is an error. The #undef after the enumerator is what lets one source file include both
// headers in either order.
#define TCMD_X(name, code) +1
    // Expands to 0 +1 +1 and so on, one +1 for each row: the first three rows alone would give 3,
    // and the full list gives 74. Valid indexes into tcmd_deviceTypeCodes therefore run from 0
    // (ALL) to 73 (TEST_DEVICE_LEGACY), and the count itself is one past the end. The leading 0 is
    // the start value of the sum. Because the count is compiled into each source file that
    // includes this header, all of them must be rebuilt after a row is added or removed, or their
    // loops and the array would disagree on the length.
    tcmd_deviceTypeCount = 0 TCMD_DEVICE_TYPE_TABLE(TCMD_X),
#undef TCMD_X
};

// The codes of the table, in its order.
extern const uint32_t tcmd_deviceTypeCodes[tcmd_deviceTypeCount];

// The name of a device-type code (exact match of all 32 bits), or
// "unknown enum". Never fails.
const char *tcmd_deviceTypeName(uint32_t code);
