#pragma once
// The client-side command tool: text line to binary and back, and readable
// dumps of records. main() only parses arguments; the work is here so that
// it can be tested.

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmdtool {

using Bytes = std::vector<uint8_t>;

// A text line to the binary command it means: the whole message (16-byte
// header and the record), or the record alone. False with an error text when
// the line is no single command.
bool encodeLine(std::string_view line, bool recordOnly, Bytes *pOut, std::string *pError);

// A binary message (or a run of records without header) to text lines, one
// per record. The header of a run is taken from the given kind.
bool decodeToLines(const Bytes &bytes, bool recordsOnly, std::string *pOut, std::string *pError);

// A readable dump of a message or of a run of records (a settings file).
bool dump(const Bytes &bytes, bool withHeader, std::string *pOut, std::string *pError);

// Completes "|dst|src|command|value|" to a line with its check field
// ("U", "crc16" or "crc32") and CR LF.
bool frameLine(std::string_view body, std::string_view check, std::string *pOut, std::string *pError);

std::string toHex(const Bytes &bytes);
// Hex digits, whitespace ignored; false on anything else or an odd count.
bool fromHex(std::string_view text, Bytes *pOut);

// ---- record notation (send, records) ----

// Records from words: ADDRESS CODE [[OP@]TAG:TYPE=VALUE ...], records
// separated by a ";" word. TYPE: u8 u16 u32 i8 i16 i32 text hex ref and the
// array forms u8[] ... i32[] ref[] with comma-separated values.
bool parseRecords(const std::vector<std::string> &words, std::vector<cmd_record_t> *out, std::string *error);
// One record in the same notation, every parameter as hex.
std::string formatRecord(const cmd_record_t &rec);
// One binary message of the given kind and level holding the records.
bool buildRequest(uint8_t kind, uint16_t level, uint32_t dstType, uint16_t dstIndex, uint32_t srcType,
                  uint16_t srcIndex, const std::vector<cmd_record_t> &records, Bytes *out, std::string *error);
// A run of records in wire form (a settings file).
Bytes recordsToBytes(const std::vector<cmd_record_t> &records);
// A received message: kind, source, destination, level, then each record.
std::string describeMessage(const uint8_t *data, size_t length);

} // namespace cmdtool
