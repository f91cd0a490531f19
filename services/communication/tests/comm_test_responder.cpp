// A stand-in device on IPC for the communication service's end-to-end tests
// and benchmarks. It answers as a device application would:
//   text (IPC type 2): GET_REQ -> GET_RSP line with the stored value (0 until
//   set), SET_REQ -> SET_ACK line to the asker and a SET_UPD command message
//   to everybody; every answer copies the request's context.
//   binary (IPC type 1): GET_REQ -> GET_RSP with the request's records,
//   SET_REQ -> SET_ACK to the asker and SET_UPD to everybody. The answer
//   keeps the request's access-level word, so a test can see what arrived.
// Extra behaviour the routing tests need:
//   a text GET of ROUTE is answered after 500 ms (the asker may have gone);
//   a text SET of MUTE also sends the line as a text message to everybody
//   with an empty context.
//   with an update rate, a SET_UPD command message of 1,400 bytes to
//   everybody that many times per second, as a busy device sends them.
// Usage: comm_test_responder [device type] [index] [updates per second]
//        (defaults VORN_F, 1, 0)
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command/cmdstr.hpp"
#include "ipc/Message.hpp"

// The IPC client's entry points (ipc/Service.hpp pulls in headers whose
// result-flag names collide with the command library's).
namespace ipc {
int service_send(const uint8_t *payload, uint32_t length, const ipc_msg_t *request, uint32_t type);
}

namespace {

std::atomic<bool> g_stop{false};
std::mutex g_mutex;
std::map<std::string, std::string> g_values; // address^command -> value text
uint32_t g_ownType = eCmd_deviceType_VORN_F;
uint16_t g_ownIndex = 1;

void writeBe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void writeBe32(uint8_t *p, uint32_t v) {
    writeBe16(p, static_cast<uint16_t>(v >> 16));
    writeBe16(p + 2, static_cast<uint16_t>(v));
}
uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

std::string textLine(std::string_view dst, std::string_view kind, std::string_view address, std::string_view command,
                     std::string_view value) {
    std::string covered = "|" + std::string(dst) + "|" + cmdstr_deviceName(g_ownType) + ">" +
                          std::to_string(g_ownIndex) + "|" + std::string(kind) + "^" + std::string(address) + "^" +
                          std::string(command) + "|" + std::string(value) + "|";
    char crc[16];
    std::snprintf(crc, sizeof(crc), "%08X", cmdstr_crc32(covered.data(), covered.size()));
    return "#" + covered + crc + "|\r\n";
}

void sendText(const std::string &line, const ipc_msg_t *request) {
    ipc::service_send(reinterpret_cast<const uint8_t *>(line.data()), static_cast<uint32_t>(line.size()), request,
                      eIpcMsg_text);
}

void onText(const ipc_msg_t &msg) {
    std::string_view text(reinterpret_cast<const char *>(msg.payload), msg.length);
    size_t hash = text.find('#');
    if (hash == std::string_view::npos)
        return;
    auto f = cmdstr_split(text.substr(hash + 1), "|", true);
    if (f.size() < 5)
        return;
    auto parts = cmdstr_split(f[3], "^", false);
    if (parts.size() != 3)
        return;
    std::string key = std::string(parts[1]) + "^" + std::string(parts[2]);
    if (parts[0] == "GET_REQ") {
        std::string value;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_values.find(key);
            value = it == g_values.end() ? "0" : it->second;
        }
        if (parts[2] == "ROUTE")
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sendText(textLine(f[2], "GET_RSP", parts[1], parts[2], value), &msg);
    } else if (parts[0] == "SET_REQ" || parts[0] == "SET_FRC") {
        {
            std::lock_guard lock(g_mutex);
            g_values[key] = std::string(f[4]);
        }
        sendText(textLine(f[2], "SET_ACK", parts[1], parts[2], f[4]), &msg);
        // The change announced to everybody as a command message.
        uint8_t upd[16 + 8 + 8] = {};
        writeBe32(upd + 6, g_ownType);
        writeBe16(upd + 10, g_ownIndex);
        writeBe16(upd + 14, cmd_msgFlags(eCmd_msgKind_SET_UPD, 0));
        uint16_t code = 0;
        cmdstr_commandFromText(parts[2], &code);
        writeBe32(upd + 16, 0x10010001);
        writeBe16(upd + 20, code);
        writeBe16(upd + 22, 8);
        upd[24] = 0;
        upd[25] = 1;
        writeBe16(upd + 26, 4);
        writeBe32(upd + 28, static_cast<uint32_t>(std::atoi(std::string(f[4]).c_str())));
        ipc::service_send(upd, sizeof(upd), nullptr, eIpcMsg_data);
        if (parts[2] == "MUTE")
            sendText(textLine("ALL", "SET_UPD", parts[1], parts[2], f[4]), nullptr);
    }
}

void onBinary(const ipc_msg_t &msg) {
    if (msg.length < 16)
        return;
    uint8_t reply[IPC_PAYLOAD_MAX];
    std::memcpy(reply, msg.payload, msg.length);
    // Swap source and destination, keep the level word, set the answer's kind.
    std::memcpy(reply, msg.payload + 6, 6);
    writeBe32(reply + 6, g_ownType);
    writeBe16(reply + 10, g_ownIndex);
    uint16_t flags = be16(msg.payload + 14);
    uint8_t kind = cmd_msgKind(flags);
    uint8_t answer = kind == eCmd_msgKind_GET_REQ ? eCmd_msgKind_GET_RSP : eCmd_msgKind_SET_ACK;
    writeBe16(reply + 14, cmd_msgFlags(answer, cmd_msgNumber(flags)));
    ipc::service_send(reply, msg.length, &msg, eIpcMsg_data);
    if (answer == eCmd_msgKind_SET_ACK) {
        std::memset(reply, 0, 6);
        writeBe16(reply + 14, cmd_msgFlags(eCmd_msgKind_SET_UPD, 0));
        ipc::service_send(reply, msg.length, nullptr, eIpcMsg_data);
    }
}

// One update of the largest size a message carries: a header and one record
// whose parameter list fills the payload.
void sendUpdates(int perSecond) {
    uint8_t upd[IPC_PAYLOAD_MAX] = {};
    writeBe32(upd + 6, g_ownType);
    writeBe16(upd + 10, g_ownIndex);
    writeBe16(upd + 14, cmd_msgFlags(eCmd_msgKind_SET_UPD, 0));
    writeBe32(upd + 16, 0x10010001);
    writeBe16(upd + 20, eCmd_code_VOLUME);
    writeBe16(upd + 22, static_cast<uint16_t>(sizeof(upd) - 24));
    std::memset(upd + 24, 0x55, sizeof(upd) - 24);
    auto next = std::chrono::steady_clock::now();
    while (!g_stop) {
        next += std::chrono::microseconds(1000000 / perSecond);
        std::this_thread::sleep_until(next);
        ipc::service_send(upd, sizeof(upd), nullptr, eIpcMsg_data);
    }
}

} // namespace

// Starts the IPC client; defined in the companion file that may include ipc/Service.hpp.
int responder_start(IpcAddress address, void (*onMessage)(const ipc_msg_t &));
void responder_stop();

int main(int argc, char **argv) {
    if (argc > 1 && !cmdstr_deviceTypeFromText(argv[1], &g_ownType)) {
        std::fprintf(stderr, "unknown device type %s\n", argv[1]);
        return 2;
    }
    if (argc > 2)
        g_ownIndex = static_cast<uint16_t>(std::atoi(argv[2]));
    int updatesPerSecond = argc > 3 ? std::atoi(argv[3]) : 0;
    signal(SIGTERM, [](int) { g_stop = true; });
    signal(SIGINT, [](int) { g_stop = true; });
    IpcAddress own = (IpcAddress{g_ownType} << 16) | g_ownIndex;
    if (responder_start(own, [](const ipc_msg_t &msg) {
            if (msg.type == eIpcMsg_text)
                onText(msg);
            else if (msg.type == eIpcMsg_data)
                onBinary(msg);
        }) != 0) {
        std::fprintf(stderr, "IPC client not started\n");
        return 1;
    }
    std::printf("responder ready\n");
    std::fflush(stdout);
    if (updatesPerSecond > 0)
        sendUpdates(updatesPerSecond);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    responder_stop();
    return 0;
}
