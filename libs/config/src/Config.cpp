/*
 * Fills a Config from the device's JSON text, read from a given folder or from beside the running
 * executable. config_fromText does the main work: it resets the record, looks up the common
 * settings and then walks the top-level members for serial ports. The look-ups share the reader's
 * cursor, m_currentIdx, and find() moves it, so the code sets it again before starting from
 * another element. Index 0 is the top-level object and also stands for a key that was not found.
 */
#include "config/Config.hpp"

#include <filesystem>
#include <stdexcept>

#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/String.hpp"

namespace {

constexpr const char *kReadFailed = "Config JSON file read failed";

// Leading digits are enough, so "9600baud" gives 9600. A number above 4294967295 gives no value,
// since the cast alone would turn 4294967296 into 0.
std::optional<uint32_t> toU32(std::string_view text) {
    const std::optional<uint64_t> value = str_toU64(text);
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// Text of the member key of the element at cursor; the cursor is put back.
std::string memberText(JsonReader &reader, int32_t cursor, std::string_view key) {
    reader.m_currentIdx = cursor;
    std::string text = reader.find(key).text();
    reader.m_currentIdx = cursor;
    return text;
}

Path devicePathOf(const std::string &text) {
    return Path(orvex::devicePath(text), Path::type_e::file);
}

void readSerialPorts(Config &config, JsonReader &reader) {
    const auto &tokens = reader.tokens();
    if (tokens.empty() || tokens[0].type != JsonReader::type_e::object)
        return;
    reader.m_currentIdx = 1; // the first member of the top-level object
    for (int32_t i = 0; i < tokens[0].size && reader.m_currentIdx != 0; ++i) {
        const int32_t member = reader.m_currentIdx;
        const std::string name(reader.tokenText(member));
        if (name != "common") {
            UartConfig uart;
            uart.name = name;

            reader.m_currentIdx = member;
            reader.find("uart").find("rs232");
            if (reader.m_currentIdx != 0)
                uart.rs232 = config_readPort(reader);

            reader.m_currentIdx = member;
            reader.find("uart").find("rs485");
            if (reader.m_currentIdx != 0) {
                const int32_t rs485 = reader.m_currentIdx;
                const std::optional<SerialPortConfig> port = config_readPort(reader);
                // Each chain ends on another element, so the cursor goes back to the rs485 object
                // before the next one.
                reader.m_currentIdx = rs485;
                const std::string kind = reader.find("data_enable").find("kind").text();
                reader.m_currentIdx = rs485;
                const std::optional<uint32_t> pin = toU32(reader.find("data_enable").find("pin").text());
                reader.m_currentIdx = rs485;
                const std::string dev = reader.find("data_enable").find("dev").text();
                // All or nothing: without a usable pin, kind or dev, rs485 stays empty even if
                // device and baud rate are good.
                if (port && pin && !kind.empty() && !dev.empty())
                    uart.rs485 = Rs485Config{port->device, port->baudRate, kind, *pin, dev};
            }
            config.serialPorts.push_back(std::move(uart));
        }
        // The port look-ups may have left the cursor elsewhere, and next() has to step from this
        // member.
        reader.m_currentIdx = member;
        reader.next();
    }
}

} // namespace

int32_t config_levelFromText(std::string_view text) {
    static const std::pair<std::string_view, int32_t> kLevels[] = {
        {"sos", 0},     {"alert", 1},  {"critical", 2}, {"error", 3},
        {"warning", 4}, {"notice", 5}, {"debug", 7},    {"none", 8},
    };
    // The comparison is exact, so "DEBUG" gives 6, as do "info" and an empty text.
    for (const auto &[name, level] : kLevels)
        if (text == name)
            return level;
    return 6;
}

std::optional<SerialPortConfig> config_readPort(JsonReader &reader) {
    const int32_t cursor = reader.m_currentIdx;
    const std::string device = memberText(reader, cursor, "device");
    const std::optional<uint32_t> baud = toU32(memberText(reader, cursor, "default_baudrate"));
    if (!baud || device.empty())
        return std::nullopt;
    return SerialPortConfig{device, *baud};
}

Config &config_fromText(Config &config, std::string_view text) {
    // A reused record must lose its old values; serialPorts in particular is only appended to
    // below.
    config = Config{};
    JsonReader reader(text);

    // Chained look-ups: a missing level puts the cursor back on the top
    // level, so the next key is then looked up there.
    reader.m_currentIdx = 0;
    config.updateMethod = reader.find("common").find("update").find("method").text() == "rauc" ? 1 : 0;
    if (config.updateMethod == 0) {
        std::string base = reader.valueOr({"common", "update", "baseUrl"}, kConfigDefaultUpdateUrl);
        std::string autoUrl = reader.valueOr({"common", "update", "autoUrl"}, "");
        config.updateUrls = std::make_pair(std::move(base), std::move(autoUrl));
    }
    // The method look-up moved the cursor, and this chain has to start at the top level.
    reader.m_currentIdx = 0;
    config.debugLogLevel = config_levelFromText(reader.find("common").find("debugLogLevel").text());
    config.appsFile = devicePathOf(reader.valueOr({"common", "paths", "appsJson"}, "/opt/orvexapps.json"));
    config.monitorPidFile =
        devicePathOf(reader.valueOr({"common", "paths", "pidOrvexMonitor"}, "/var/run/orvexmonitor"));
    config.ipcPidFile = devicePathOf(reader.valueOr({"common", "paths", "pidOrvexIpc"}, "/var/run/ipc.pid"));
    readSerialPorts(config, reader);
    return config;
}

Config &config_read(Config &config, const std::string &folder) {
    const Path file = Path::fromDir({folder, kConfigFileName}, Path::type_e::file);
    std::string text;
    file.read(text);
    // Filled before the existence check, so that a caller who catches the exception still has a
    // complete record.
    config_fromText(config, text);
    if (!path_exists(file.str()))
        throw std::invalid_argument(kReadFailed);
    // config_fromText keeps its reader to itself, so the text is parsed again here to decide on
    // the warning.
    if (!JsonReader(text).valid())
        log_warning("%s: not a valid JSON document, defaults used", file.c_str());
    return config;
}

std::string config_executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the folder is the working directory.
    return ec ? std::string(".") : exe.parent_path().string();
}

ConfigFile config_read() {
    Path file = Path::fromDir({config_executableFolder(), kConfigFileName}, Path::type_e::file);
    std::string text;
    if (file.read(text) != eErr_flag_ok)
        throw std::invalid_argument(kReadFailed);
    // The text is moved along because the returned record outlives the local string.
    return ConfigFile{std::move(file), JsonReader::fromText(std::move(text))};
}
