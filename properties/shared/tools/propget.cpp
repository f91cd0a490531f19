// propget (Vorn F) and propget-u (Vorn U), one source built against each
// model library: prints one property of a freshly defaulted store, writes a
// default settings file, replays one.
//
//   propget "ZONE>1>VOLUME>1 VOLUME"     group>channel>member>member index, command
//   propget "INPUT_LINE>3" NAME           group>index (16-bit index form)
//   propget 0x200C0000 VOLUME             a numeric address
//   propget --save FILE                   writes the settings file of the default store
//   propget --replay FILE "ZONE>1>VOLUME>1 VOLUME"
//                                         replays FILE into the default store first
//
// The replay is the device's restore: every record an internal SET with its
// value clamped into the limits, records of properties this build does not
// have skipped (the log lines of the replay go to standard error).
//
// Indexes in the text form are 1-based. Each field of the answer is printed
// as "<tag>: <value>" in tag order. Exit status: 0 done, 1 the GET, the save
// or the replay failed, 2 the request could not be read.
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/GetRequest.hpp"
#include "properties/SettingsFile.hpp"

#include <command/cmdstr.hpp>
#include <log/Logger.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool parseNumber(std::string_view text, uint32_t *out, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One-based index text to the 0-based value; 0 and values above max are refused.
bool parseIndex(std::string_view text, uint32_t max, uint32_t *out) {
    uint32_t n = 0;
    if (!parseNumber(text, &n) || n == 0 || n - 1 > max)
        return false;
    *out = n - 1;
    return true;
}

bool parseAddress(std::string_view text, prop_address_t *out) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseNumber(text, out, 16);
    const auto parts = cmdstr_split(text, ">", true);
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    uint32_t found = 0;
    const uint8_t group = cmdstr_categoryFromText(parts[0], &found);
    if (!found)
        return false;
    uint32_t channel = 0;
    if (parts.size() == 2) {
        if (!parseIndex(parts[1], 0xFFFF, &channel))
            return false;
        *out = prop_addressMakeIndexed(group, 0, static_cast<uint16_t>(channel));
        return true;
    }
    uint8_t member = 0;
    uint32_t memberIndex = 0;
    if (!parseIndex(parts[1], 0xFF, &channel) || !cmdstr_memberFromText(parts[2], &member) ||
        !parseIndex(parts[3], 0xFF, &memberIndex))
        return false;
    *out = prop_addressMake(group, member, static_cast<uint8_t>(memberIndex), static_cast<uint8_t>(channel));
    return true;
}

int64_t element(const uint8_t *p, prop::FieldKind kind) {
    using prop::FieldKind;
    switch (kind) {
    case FieldKind::I8:
        return static_cast<int8_t>(p[0]);
    case FieldKind::I16:
    case FieldKind::ArrayI16:
        return static_cast<int16_t>(cmd_getBe16(p));
    case FieldKind::U16:
    case FieldKind::ArrayU16:
        return cmd_getBe16(p);
    case FieldKind::I32:
    case FieldKind::ArrayI32:
        return static_cast<int32_t>(cmd_getBe32(p));
    case FieldKind::U32:
    case FieldKind::ArrayU32:
        return cmd_getBe32(p);
    default:
        return p[0];
    }
}

std::string fieldText(const prop::Field *field, const uint8_t *data, uint16_t len) {
    std::string text;
    if (field == nullptr || field->kind == prop::FieldKind::Bytes) {
        char hex[4];
        for (uint16_t i = 0; i < len; ++i) {
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", data[i]);
            text += hex;
        }
        return text;
    }
    if (field->kind == prop::FieldKind::Text)
        return std::string(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), len));
    const uint32_t size = prop::fieldElementSize(field->kind);
    for (uint32_t at = 0; at + size <= len; at += size) {
        if (at)
            text += ",";
        text += std::to_string(element(data + at, field->kind));
    }
    return text;
}

// The replay's log lines (skipped records, failures) on standard error, so
// standard output keeps only the answer.
class ErrorStream final : public orvex::log::Logger {
public:
    ErrorStream() : Logger(orvex::log::kInfo, "", false) {}
    void print(const std::string &line, int) override { std::fputs(line.c_str(), stderr); }
};

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string_view> words;
    const char *savePath = nullptr;
    const char *replayPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--save" || arg == "--replay") && i + 1 < argc) {
            (arg == "--save" ? savePath : replayPath) = argv[++i];
            continue;
        }
        for (std::string_view word : cmdstr_split(argv[i], " ", false))
            words.push_back(word);
    }
    if (words.size() != 2 && !(words.empty() && (savePath || replayPath))) {
        std::fprintf(stderr, "usage: %s [--replay FILE] [--save FILE] [\"GROUP>channel>MEMBER>index COMMAND\"]\n",
                     argv[0]);
        return 2;
    }
    settings_setDefault();
    if (replayPath != nullptr) {
        // As at start-up: every value applied, nothing sent.
        auto replay = std::make_unique<cmd_sendData_t>();
        replay->updData.cfg.applyAlways = 1;
        replay->updData.cfg.withUpdate = false;
        ErrorStream log;
        orvex::log::setLogger(&log);
        const uint32_t result = properties_restoreSettings(replayPath, &properties_settingsStore, replay.get());
        orvex::log::setLogger(nullptr);
        if (result != 0) {
            std::fprintf(stderr, "replay of %s failed: %u\n", replayPath, result);
            return 1;
        }
    }
    if (savePath != nullptr && properties_saveSettings(savePath, &properties_settingsStore) != 0) {
        std::fprintf(stderr, "save to %s failed\n", savePath);
        return 1;
    }
    if (words.empty())
        return 0;
    prop_address_t address = 0;
    uint16_t code = 0;
    if (!parseAddress(words[0], &address)) {
        std::fprintf(stderr, "unknown address: %.*s\n", static_cast<int>(words[0].size()), words[0].data());
        return 2;
    }
    if (!cmdstr_commandFromText(words[1], &code)) {
        std::fprintf(stderr, "unknown command: %.*s\n", static_cast<int>(words[1].size()), words[1].data());
        return 2;
    }

    auto record = std::make_unique<cmd_record_t>();
    auto sendData = std::make_unique<cmd_sendData_t>();
    cmd_recordInit(record.get(), address, static_cast<cmd_code_e>(code));
    record->paramListLen = 0;
    const uint32_t result = properties_handleGetRequest(sendData.get(), record.get(), &properties_settingsStore);
    if (result != 0) {
        std::fprintf(stderr, "GET %s 0x%08X failed: %u\n", cmdstr_commandName(code), address, result);
        return 1;
    }

    const prop::ValueType *type = prop::findValueType(properties_model(), code);
    const uint8_t *list = record->paramList;
    for (uint32_t pos = 0; pos + eCmd_paramHead_len <= record->paramListLen;) {
        const uint8_t tag = list[pos + 1];
        const uint16_t len = cmd_getBe16(list + pos + 2);
        pos += eCmd_paramHead_len;
        if (pos + len > record->paramListLen)
            break;
        const prop::Field *field = nullptr;
        for (uint8_t f = 0; type != nullptr && f < type->fieldCount; ++f)
            if (type->fields[f].tag == tag)
                field = &type->fields[f];
        std::printf("%u: %s\n", tag, fieldText(field, list + pos, len).c_str());
        pos += len;
    }
    return 0;
}
