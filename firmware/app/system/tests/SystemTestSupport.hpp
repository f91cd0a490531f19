#pragma once
// Test support of the periphery tests: a private root folder, request hooks
// that serve SETs from the Vorn F store as the application does, records in
// wire form, and a host link that keeps what would be sent.
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/PropertyModelWalk.hpp"
#include "properties/SendData.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace systest {

// A temporary folder named by ORVEX_ROOT while the object lives.
class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/orvex-system-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
        if (const char *previous = std::getenv("ORVEX_ROOT")) {
            m_previous = previous;
            m_hadPrevious = true;
        }
        ::setenv("ORVEX_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot() {
        if (m_hadPrevious)
            ::setenv("ORVEX_ROOT", m_previous.c_str(), 1);
        else
            ::unsetenv("ORVEX_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return m_path; }
    // The host path of a device path.
    std::string operator/(const std::string &devicePath) const { return m_path + devicePath; }

    void write(const std::string &devicePath, const std::string &text) const {
        const std::filesystem::path p = m_path + devicePath;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string read(const std::string &devicePath) const {
        std::ifstream in(m_path + devicePath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool exists(const std::string &devicePath) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(m_path + devicePath, ec));
    }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// The application's request handling on the Vorn F store, reduced to what a
// replay needs: SETs through the model's dispatcher, updates closed by the
// model's sender.
class StoreHooks : public cmd::RequestHooks {
public:
    uint32_t ownType() const override { return properties_settingsStore.device.address.deviceType; }
    uint16_t ownIndex() const override { return properties_settingsStore.device.address.index; }
    bool appRunning() const override { return true; }
    uint32_t handleGet(cmd_sendData_t *, cmd_record_t *) override { return 32; }
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) override {
        return properties_handleSetRequest(pCmd, &properties_settingsStore, clamp ? 1 : 0, accessLevel, pSendData);
    }
    uint32_t beginUpdate(cmd_sendData_t *pSendData) override {
        return cmd_msgBegin(pSendData, &properties_settingsStore);
    }
    void endUpdate(cmd_sendData_t *pSendData) override { properties_sendDataEnd(pSendData); }
    uint32_t send(const cmd_msg_t &, const cmd_sendData_t &) override { return 0; }
    uint32_t sendText(const char *, size_t, const cmd_sendData_t &) override { return 0; }
};

// A host link that keeps the command records of every message sent.
class RecordingLink : public prop::HostLink {
public:
    struct Sent {
        uint16_t code;
        prop_address_t address;
        std::vector<uint8_t> params;
    };
    bool appRunning() const override { return true; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t at = 0;
        while (at + 8 <= msg.cmdListLen) {
            const uint8_t *p = msg.cmdList + at;
            const uint16_t len = cmd_getBe16(p + 6);
            if (at + 8 + len > msg.cmdListLen)
                break;
            m_sent.push_back({cmd_getBe16(p + 4), cmd_getBe32(p), std::vector<uint8_t>(p + 8, p + 8 + len)});
            at += 8 + len;
        }
        return 0;
    }
    void initSendData(cmd_sendData_t *sendData) override { prop_copySendData(nullptr, sendData); }
    std::vector<Sent> sentFor(uint16_t code) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sent> out;
        for (const Sent &s : m_sent)
            if (s.code == code)
                out.push_back(s);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// The model's first address of code in group at channel (and member index).
inline prop_address_t findAddress(uint16_t code, uint8_t group, uint8_t channel, uint8_t memberIndex = 0) {
    prop_address_t found = 0;
    bool done = false;
    prop::forEachProperty(properties_modelF, [&](uint16_t c, prop_address_t a, const auto &, const auto &) {
        if (done || c != code || uint8_t(a >> 24) != group || uint8_t(a) != channel || uint8_t(a >> 8) != memberIndex)
            return;
        found = a;
        done = true;
    });
    return found;
}

// One record in wire form: address, code, list length (big-endian), list.
template <typename T> std::string wireRecord(uint16_t code, prop_address_t address, const T &value) {
    cmd_record_t record{};
    cmd_recordInit(&record, address, cmd_code_e(code));
    const prop::ValueType *vt = prop::findValueType(properties_modelF, code);
    if (vt == nullptr || properties_writeValue(&record, *vt, &value) != 0)
        return {};
    std::string out(8, '\0');
    cmd_putBe32(reinterpret_cast<uint8_t *>(out.data()), address);
    cmd_putBe16(reinterpret_cast<uint8_t *>(out.data()) + 4, code);
    cmd_putBe16(reinterpret_cast<uint8_t *>(out.data()) + 6, record.paramListLen);
    out.append(reinterpret_cast<const char *>(record.paramList), record.paramListLen);
    return out;
}

// A snapshot file: magic, version 1, header length, padding to it, records.
inline std::string snapshotFile(const std::string &records, uint16_t headerLen = 16) {
    std::string out = "O_S";
    out += char(1);
    out += char(headerLen >> 8);
    out += char(headerLen & 0xFF);
    out.resize(headerLen < 6 ? 6 : headerLen, '\0');
    return out + records;
}

template <typename T> T &stored(uint16_t code, prop_address_t a) {
    void *p = nullptr;
    properties_getStructByCode(code, a, &properties_settingsStore, &p);
    return *static_cast<T *>(p);
}

} // namespace systest
