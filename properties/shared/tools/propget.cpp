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
#include <properties/PropertyText.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using prop::text::parseAddress;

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

    prop::text::printFields(stdout, prop::findValueType(properties_model(), code), *record);
    return 0;
}
