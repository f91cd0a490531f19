// propget-hwtest: the hardware test application's property model (model F)
// on a freshly defaulted settings image.
//
//   propget-hwtest "ZONE>1>VOLUME>1 VOLUME"     prints one property (as propget)
//   propget-hwtest 0x200C0000 VOLUME
//   propget-hwtest --set [--forced] [--level=N] ADDRESS CODE TAG:TYPE=VALUE ...
//                                               applies one SET and shows what it did
//
//   propget-hwtest --save=FILE                  writes the default image as a settings file
//   propget-hwtest --replay=FILE [ADDRESS CODE] replays a settings file into the default
//                                               image strictly at level 50, then prints
//                                               "result: R" (and the property)
//   propget-hwtest --defaults                   runs DEFAULT of everything at level 50:
//                                               "calls: N" hardware calls, "result: R"
//
// A SET goes through the request dispatcher as a SET_REQ (strict) or, with
// --forced, as a SET_FRC (clamped), at level N (default 40), answers on. The
// hardware-apply table records every call and stores the value as a writer
// that succeeded. Printed: "result: R", one "hardware: CODE ADDRESS" per call,
// one "SET_UPD seq S: RECORD" per update, then the stored value's fields
// ("<tag>: <value>"). Parameters are cmdtool's (1:u8=5, 1:i16=-300,
// 1:text=Zone, 1:u32[]=1,2 ...). Exit status: 0 done, 1 the GET or the SET
// failed, 2 the request could not be read.
#include <testapp/tprop_get.hpp>
#include <testapp/tprop_model.hpp>
#include <testapp/tprop_set.hpp>
#include <testapp/tprop_setAt.hpp>
#include <testapp/tset_defaults.hpp>
#include <testapp/tset_file.hpp>

#include <CmdTool.hpp>
#include <command/cmdstr.hpp>
#include <properties/PropertyText.hpp>
#include <utilities/Path.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

template <uint16_t Code> uint32_t recordCall(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    std::printf("hardware: %s 0x%08X\n", cmdstr_commandName(Code), address);
    std::memmove(stored, value, prop::findValueType(tprop_model, Code)->size);
    return 0;
}

#define TPROP_X(Name, code, T) tprop_applyEntry_t{eCmd_code_##code, recordCall<eCmd_code_##code>},
const tprop_applyEntry_t kRecorders[] = {
    TPROP_SET_AT_TABLE(TPROP_X) tprop_applyEntry_t{eCmd_code_SCREEN, recordCall<eCmd_code_SCREEN>},
    tprop_applyEntry_t{eCmd_code_ZONE_VOICE_FILE_SETTINGS, recordCall<eCmd_code_ZONE_VOICE_FILE_SETTINGS>},
};
#undef TPROP_X
const tprop_hardware_t kHardware{kRecorders, std::size(kRecorders), nullptr};

// DEFAULT of everything: the hardware calls are counted, not printed.
std::size_t g_calls = 0;
template <uint16_t Code> uint32_t countCall(prop_address_t, void *stored, void *value, cmd_sendData_t *) {
    ++g_calls;
    std::memmove(stored, value, prop::findValueType(tprop_model, Code)->size);
    return 0;
}
#define TPROP_X(Name, code, T) tprop_applyEntry_t{eCmd_code_##code, countCall<eCmd_code_##code>},
const tprop_applyEntry_t kCounters[] = {
    TPROP_SET_AT_TABLE(TPROP_X) tprop_applyEntry_t{eCmd_code_SCREEN, countCall<eCmd_code_SCREEN>},
    tprop_applyEntry_t{eCmd_code_ZONE_VOICE_FILE_SETTINGS, countCall<eCmd_code_ZONE_VOICE_FILE_SETTINGS>},
    tprop_applyEntry_t{eCmd_code_LINK, countCall<eCmd_code_LINK>},
};
#undef TPROP_X
const tprop_hardware_t kCounting{kCounters, std::size(kCounters), nullptr};

int saveImage(const std::string &file) {
    const uint32_t r = Path(file, Path::type_e::file).write(tset_image(), Path::folders_e::mustExist);
    if (r != 0)
        std::fprintf(stderr, "%s not written: %u\n", file.c_str(), r);
    return r == 0 ? 0 : 1;
}

// 0 and the walk's result printed; false when the file cannot be read.
bool replayFile(const std::string &file, uint32_t *result) {
    std::string bytes;
    if (Path(file, Path::type_e::file).read(bytes) != 0) {
        std::fprintf(stderr, "%s not read\n", file.c_str());
        return false;
    }
    std::lock_guard lock(tprop_settings.mutex);
    *result = tset_replay(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::printf("result: %u\n", *result);
    return true;
}

uint32_t printUpdate(void *, const tcmd_record_t *record, uint16_t flags) {
    std::printf("SET_UPD seq %u: %s\n", flags & 0x0FFFu, cmdtool::formatRecord(*record).c_str());
    return 0;
}

// The fields of the property now stored; 0, or the GET's failure.
uint32_t printStored(uint32_t address, uint16_t code, tprop_store_t *store) {
    auto record = std::make_unique<tcmd_record_t>();
    record->address = address;
    record->code = code;
    const uint32_t r = tprop_answerGet(record.get(), store);
    if (r != 0) {
        std::fprintf(stderr, "GET %s 0x%08X failed: %u\n", cmdstr_commandName(code), address, r);
        return r;
    }
    prop::text::printFields(stdout, prop::findValueType(tprop_model, code), *record);
    return 0;
}

int usage(const char *self) {
    std::fprintf(stderr,
                 "usage: %s \"GROUP>channel>MEMBER>index COMMAND\"\n"
                 "       %s --set [--forced] [--level=N] ADDRESS CODE TAG:TYPE=VALUE ...\n"
                 "       %s --save=FILE | --replay=FILE [ADDRESS CODE] | --defaults\n",
                 self, self, self);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    bool set = false;
    bool forced = false;
    bool defaults = false;
    std::string saveTo;
    std::string replayFrom;
    uint32_t level = 40;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--set")
            set = true;
        else if (arg == "--forced")
            forced = true;
        else if (arg == "--defaults")
            defaults = true;
        else if (arg.starts_with("--save=") && arg.size() > 7)
            saveTo = arg.substr(7);
        else if (arg.starts_with("--replay=") && arg.size() > 9)
            replayFrom = arg.substr(9);
        else if (arg.starts_with("--level=")) {
            if (!prop::text::parseNumber(arg.substr(8), &level) || level > 0xFFFF)
                return usage(argv[0]);
        } else
            for (std::string_view word : cmdstr_split(arg, " ", false))
                words.emplace_back(word);
    }
    tprop_store_t &store = tprop_settings.store;
    if (tprop_fillDefaults(&store) != 0) {
        std::fprintf(stderr, "defaults not loaded\n");
        return 1;
    }
    if (!saveTo.empty())
        return words.empty() ? saveImage(saveTo) : usage(argv[0]);
    if (defaults) {
        if (!words.empty())
            return usage(argv[0]);
        tprop_installHardware(&kCounting);
        const uint32_t r = tprop_setAllDefaults(&store, 50, 0, nullptr);
        tprop_installHardware(nullptr);
        std::printf("calls: %zu\nresult: %u\n", g_calls, r);
        return r == 0 ? 0 : 1;
    }
    uint32_t replayed = 0;
    if (!replayFrom.empty()) {
        if (!replayFile(replayFrom, &replayed))
            return 1;
        if (words.empty())
            return replayed == 0 ? 0 : 1;
    }
    if (words.size() < 2)
        return usage(argv[0]);
    prop_address_t address = 0;
    uint16_t code = 0;
    if (!prop::text::parseAddress(words[0], &address)) {
        std::fprintf(stderr, "unknown address: %s\n", words[0].c_str());
        return 2;
    }
    if (!cmdstr_commandFromText(words[1], &code)) {
        std::fprintf(stderr, "unknown command: %s\n", words[1].c_str());
        return 2;
    }
    if (!set)
        return words.size() == 2 && printStored(address, code, &store) == 0 ? 0 : (words.size() == 2 ? 1 : 2);

    // The SET record: cmdtool's parameter words after the address and code.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", address);
    std::vector<std::string> recordWords = {hex, std::to_string(code)};
    recordWords.insert(recordWords.end(), words.begin() + 2, words.end());
    std::vector<tcmd_record_t> records;
    std::string error;
    if (!cmdtool::parseRecords(recordWords, &records, &error) || records.size() != 1) {
        std::fprintf(stderr, "bad request: %s\n", error.c_str());
        return 2;
    }
    tprop_installHardware(&kHardware);
    tprop_setUpdateSink(printUpdate, nullptr);
    const tprop_ownAddress_t own{store.device.address.index, store.device.address.deviceType};
    const uint16_t flags = uint16_t((forced ? eCmd_msgKind_SET_FRC : eCmd_msgKind_SET_REQ) << 13 | 1);
    const uint32_t result = tprop_dispatchRequest(&records[0], &own, &store, flags, uint16_t(level), 1, nullptr);
    tprop_setUpdateSink(nullptr, nullptr);
    tprop_installHardware(nullptr);
    std::printf("result: %u\n", result);
    // A stored property shows what it holds now (the refused value is not there).
    if (tprop_setTypeOf(code) != nullptr && printStored(address, code, &store) != 0 && result == 0)
        return 1;
    return result == 0 ? 0 : 1;
}
