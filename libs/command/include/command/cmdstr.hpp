#pragma once
// Name lookups and the text form of commands: one line of "|"-separated
// fields that remote clients speak and the device answers.

#include <command/cmd_helpers.hpp>
#include <command/cmd_types.hpp>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- names --------------------------------------------------------------------

// Constant names; a value without a name gives "UNKNOWN".
const char *cmdstr_commandName(uint32_t code);
const char *cmdstr_categoryName(uint32_t channelType);
const char *cmdstr_memberName(uint32_t memberType);
const char *cmdstr_deviceName(uint32_t deviceType);
const char *cmdstr_msgKindName(uint32_t kind);
// Key events of the front panel: 0 to 6.
const char *cmdstr_keyEventName(uint32_t keyEvent);
// Same as cmdstr_memberName, under the name some callers use.
inline const char *cmdstr_kindName(uint32_t memberType) {
    return cmdstr_memberName(memberType);
}

// Channel type of a name; 255 with *pFound 0 for an unknown text ("MAX" is
// found and gives 255).
uint8_t cmdstr_categoryFromText(std::string_view text, uint32_t *pFound);
// Reverse lookups by exact comparison; false for an unknown name.
bool cmdstr_commandFromText(std::string_view text, uint16_t *pCode);
bool cmdstr_msgKindFromText(std::string_view text, uint8_t *pKind);
bool cmdstr_memberFromText(std::string_view text, uint8_t *pMember);
bool cmdstr_deviceTypeFromText(std::string_view text, uint32_t *pDeviceType);

// VOLUME/MUTE expansion of ALL_ZONES, ALL_DANTE_IN, ALL_ANALOG_IN, ALL_OS_IN.
// 0, or 16 with the list untouched for any other text.
uint32_t cmdstr_groupFromKeyword(cmd_addressList_t *pList, std::string_view text);

// ---- text helpers ------------------------------------------------------------

std::vector<std::string_view> cmdstr_split(std::string_view text, std::string_view delimiters, bool keepEmpty);

// A bounded text buffer. The position advances by the full formatted length
// even when the text was cut, so pos > cap at the end means overflow.
struct cmdstr_writer_t {
    char *buf;
    size_t cap;
    size_t pos;
};
size_t cmdstr_appendf(cmdstr_writer_t *pWriter, const char *pFormat, ...) __attribute__((format(printf, 2, 3)));

// CRC-16/ARC and CRC-32 as the check field uses them.
uint16_t cmdstr_crc16(const void *pData, size_t len);
uint32_t cmdstr_crc32(const void *pData, size_t len);

// ---- parsed text command -------------------------------------------------------

enum cmdstr_type_e : uint32_t {
    eCmdStr_type_invalid = 0,
    eCmdStr_type_raw = 1,
    eCmdStr_type_single = 2,
    eCmdStr_type_group = 3,
};

inline constexpr uint32_t c_maxNumArgs = 16;

struct cmdstr_msg_t {
    uint32_t type; // cmdstr_type_e
    uint32_t dstType;
    uint16_t dstIndex;
    uint32_t srcType;
    uint16_t srcIndex;
    uint16_t accessLevel;
    uint16_t flags;
    // single
    cmd_record_t cmd;
    uint16_t argsIdx[c_maxNumArgs];
    uint32_t argsIdxLen;
    // group
    uint16_t code;
    char addressText[14];
    char args[64][7];
    uint32_t argsLen;
    // raw
    char rawDst[9];
    char rawSrc[9];
    char rawCommand[16];
    uint8_t payload[eCmd_paramListMax];
    uint32_t payloadLen;
};

// Parses one text (one or more "#"-frames). The result is only in pMsg.
cmdstr_msg_t *cmdstr_parseGenerated(cmdstr_msg_t *pMsg, const char *pText, size_t len);

// Fields 1 to 3 of a frame into header (kind, devices, access level), code and
// address text. 0, or 32 when any part is wrong.
uint32_t cmdstr_parse(const std::vector<std::string_view> &fields, cmd_msg_t *pHeader, uint16_t *pCode,
                      std::string_view *pAddressText);

uint32_t cmdstr_deviceFromText(std::string_view text, uint16_t *pIndex, uint32_t *pDeviceType);
uint32_t cmdstr_boolFromText(std::string_view text, uint32_t *pValue);

// Value text to the tag-1 parameter of pCmd, by pCmd's code.
uint32_t cmdstr_textToValue(std::string_view text, cmd_record_t *pCmd);
// The tag-1 parameter of pCmd as text, by code; empty when there is none.
std::string cmd_valueToText(const cmd_record_t *pCmd);

// Address text of a single command: "%s>%u>%s>%u" with a member byte, else "%s>%u".
size_t cmdstr_addressText(cmdstr_writer_t *pWriter, prop_address_t address);
// Device text: name, then ">" and the index when the index is not 0; nothing
// for type 0xFFFFFFFF.
size_t cmdstr_deviceText(cmdstr_writer_t *pWriter, uint32_t deviceType, uint16_t index);

// Description of a record for log lines: the command name left-aligned in 16
// columns, then "[group(index)]" or "[group(channel), member(memberIndex)]"
// with the indexes as stored (0-based). Returns the length snprintf reports.
size_t cmdstr_recordText(char *pBuf, size_t size, prop_address_t address, uint16_t code);

// Writes one complete line "#|dst|src|KIND^address^COMMAND|value|CRC32|\r\n".
// Returns the full length the line needs; when it exceeds cap the line is cut.
size_t cmdstr_writeLine(char *pBuf, size_t cap, const cmd_msg_t *pHeader, std::string_view addressText, uint16_t code,
                        std::string_view valueText);
