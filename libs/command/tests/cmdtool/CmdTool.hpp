#pragma once
// The client-side command tool: text line to binary and back, and readable
// dumps of records. main() only parses arguments; the work is here so that
// it can be tested.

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

} // namespace cmdtool
