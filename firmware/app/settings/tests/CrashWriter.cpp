// The helper of the crash-safety test. It forks writers that save the full
// store in a loop until they are killed, and after each kill looks at the
// settings folder the way the device application's start-up does.
#include "app/settings.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_types.hpp>
#include <properties/Defaults.hpp>
#include <properties/PropertyStore.hpp>
#include <properties/SendData.hpp>
#include <properties/set/Callbacks.hpp>
#include <properties/set/SetPath.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kZone1Volume = uint32_t(eCmd_channelType_ZONE) << 24 | uint32_t(eCmd_memberType_VOLUME) << 16;

// The whole file (read with one buffer the helper keeps).
const std::string &readFile(const std::string &path) {
    static std::string content;
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        content.append(chunk, size_t(n));
    ::close(fd);
    return content;
}

// The zone volume a settings image carries (-32768 when it has none).
int volumeIn(const std::string &file) {
    const auto *p = reinterpret_cast<const uint8_t *>(file.data());
    size_t at = 0;
    while (file.size() - at >= 8) {
        const uint16_t len = cmd_getBe16(p + at + 6);
        if (at + 8 + len > file.size())
            break;
        if (cmd_getBe32(p + at) == kZone1Volume && cmd_getBe16(p + at + 4) == 6001 && len == 6)
            return int16_t(cmd_getBe16(p + at + 12));
        at += 8 + len;
    }
    return -32768;
}

// Sets the zone volume the way a replay does (level 50, clamped, no update).
void setVolume(int16_t value) {
    cmd_record_t record{};
    record.address = kZone1Volume;
    record.code = 6001;
    const uint8_t param[6] = {0, 1, 0, 2, uint8_t(uint16_t(value) >> 8), uint8_t(value)};
    std::memcpy(record.paramList, param, sizeof param);
    record.paramListLen = sizeof param;
    auto sendData = std::make_unique<cmd_sendData_t>();
    prop_initSendData(sendData.get());
    sendData->updData.cfg.withUpdate = false;
    SettingsLock lock;
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    properties_handleSetRequest(&record, &properties_settingsStore, 1, eCmd_accessLevel_internal, sendData.get());
    properties_sendDataEnd(sendData.get());
}

// Whole records at the start of an image.
size_t records(const std::string &image) {
    const auto *p = reinterpret_cast<const uint8_t *>(image.data());
    size_t n = 0;
    size_t at = 0;
    while (image.size() - at >= 8 && at + 8 + cmd_getBe16(p + at + 6) <= image.size()) {
        at += 8 + cmd_getBe16(p + at + 6);
        ++n;
    }
    return n;
}

// What a start of the device application finds: the choice of file and, with
// replay, the replay of it into the store. Report line: "<whole> <records>
// <source> <volume> <replayed records>".
void reportStart(bool replay) {
    const settings_choice_t choice = settings_chooseFile();
    const settings_fileCheck_t &check = choice.check;
    const int volume = check.exists ? volumeIn(readFile(choice.path)) : -32768;
    size_t replayed = 0;
    if (replay && check.exists) {
        properties_fillDefaults(&properties_settingsStore);
        if (settings_restore(choice.path.c_str()) == 0) {
            const std::string image = settings_image();
            if (volumeIn(image) == volume)
                replayed = records(image);
        }
    }
    ::dprintf(3, "%d %zu %d %d %zu\n", check.whole ? 1 : 0, check.records, int(choice.source), volume, replayed);
}

// The writer: saves the full store in a loop, a different zone volume each time.
[[noreturn]] void saveForever() {
    for (int16_t v = -6000;; v = int16_t(v == -5001 ? -6000 : v + 1)) {
        setVolume(v);
        settings_save(true);
    }
}

} // namespace

// Commands on standard input, one a line:
//   "check" / "replay": start as the device application does and report (descriptor 3);
//   "save": fork the writer;
//   "kill": kill the writer with SIGKILL, answer "dead" once it is gone.
int main() {
    properties_fillDefaults(&properties_settingsStore);
    settings_stateInit();
    prop_hwApply = false;

    pid_t child = 0;
    char line[32];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::string command(line, std::strcspn(line, "\n"));
        if (command == "check" || command == "replay") {
            reportStart(command == "replay");
        } else if (command == "save") {
            child = ::fork();
            if (child == 0)
                saveForever();
            if (child < 0)
                return 1;
        } else if (command == "kill" && child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            child = 0;
            ::dprintf(3, "dead\n");
        }
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return 0;
}
