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
// Recording mode (--record), the stand-in device of the event handler's tests:
//   only messages for its own device type and index (or 0) count; each record
//   received is printed as "record KIND level N 0xADDRESS CODE [OP@]TAG:hex=..";
//   a GET_REQ of GPI_VALUE at member 150 is answered with the input's value
//   (tag 1 u8, tag 2 u32 0), other requests as above. Standard input takes
//   "value N V" (the answer of input N), "gpi N V" (the value and a GPI_VALUE
//   SET_UPD of input N) and "time STAMP STATUS VALID" (a TIME SET_UPD).
//   --record-updates: the same, and the SET_UPD records others publish are
//   printed too (the services' tests watch what a service publishes).
// Usage: comm_test_responder [--record|--record-updates] [device type] [index] [updates per second]
//        (defaults VORN_F, 1, 0)
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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
bool g_record = false;
bool g_recordUpdates = false;
uint8_t g_inputs[256] = {}; // answer values of GPI_VALUE by input number
constexpr uint8_t kGpiMember = 150;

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

void onBinary(const ipc_msg_t &msg);

uint32_t be32(const uint8_t *p) {
    return uint32_t(be16(p)) << 16 | be16(p + 2);
}

// One command message from the own address to everybody.
void sendUpdate(uint32_t address, uint16_t code, const std::vector<uint8_t> &list) {
    std::vector<uint8_t> m(16 + 8);
    writeBe32(m.data() + 6, g_ownType);
    writeBe16(m.data() + 10, g_ownIndex);
    writeBe16(m.data() + 14, cmd_msgFlags(eCmd_msgKind_SET_UPD, 0));
    writeBe32(m.data() + 16, address);
    writeBe16(m.data() + 20, code);
    writeBe16(m.data() + 22, static_cast<uint16_t>(list.size()));
    m.insert(m.end(), list.begin(), list.end());
    ipc::service_send(m.data(), static_cast<uint32_t>(m.size()), nullptr, eIpcMsg_data);
}

std::vector<uint8_t> gpiList(uint8_t value) {
    return {0, 1, 0, 1, value, 0, 2, 0, 4, 0, 0, 0, 0};
}

// Recording mode: print every record for this device; answer input requests.
void onRecord(const ipc_msg_t &msg) {
    if (msg.length < 16)
        return;
    const uint8_t *p = msg.payload;
    const uint32_t dstType = be32(p);
    const uint16_t dstIndex = be16(p + 4);
    if ((dstType != 0 && dstType != g_ownType) || (dstIndex != 0 && dstIndex != g_ownIndex))
        return;
    const uint8_t kind = cmd_msgKind(be16(p + 14));
    const bool update = g_recordUpdates && kind == eCmd_msgKind_SET_UPD;
    if (kind != eCmd_msgKind_GET_REQ && kind != eCmd_msgKind_SET_REQ && kind != eCmd_msgKind_SET_FRC && !update)
        return; // answers and announcements of others
    bool gpiOnly = true;
    uint32_t pos = 16;
    while (pos + 8 <= msg.length) {
        const uint32_t address = be32(p + pos);
        const uint16_t code = be16(p + pos + 4);
        const uint16_t len = be16(p + pos + 6);
        if (pos + 8 + len > msg.length)
            break;
        std::string params;
        for (uint32_t q = pos + 8; q + 4 <= pos + 8 + len;) {
            const uint16_t plen = be16(p + q + 2);
            if (p[q + 1] == 0 || q + 4 + plen > pos + 8 + len)
                break;
            char head[16];
            if (p[q] != 0)
                std::snprintf(head, sizeof head, " %u@%u:hex=", p[q], p[q + 1]);
            else
                std::snprintf(head, sizeof head, " %u:hex=", p[q + 1]);
            params += head;
            for (uint32_t i = 0; i < plen; ++i) {
                char b[3];
                std::snprintf(b, sizeof b, "%02X", p[q + 4 + i]);
                params += b;
            }
            q += 4 + plen;
        }
        std::printf("record %s level %u 0x%08X %s%s\n", cmdstr_msgKindName(kind), be16(p + 12), address,
                    cmdstr_commandName(code), params.c_str());
        if (kind == eCmd_msgKind_GET_REQ && code == eCmd_code_GPI_VALUE && ((address >> 16) & 0xFF) == kGpiMember) {
            uint8_t reply[16 + 8 + 13] = {};
            std::memcpy(reply, p + 6, 6);
            writeBe32(reply + 6, g_ownType);
            writeBe16(reply + 10, g_ownIndex);
            writeBe16(reply + 14, cmd_msgFlags(eCmd_msgKind_GET_RSP, cmd_msgNumber(be16(p + 14))));
            writeBe32(reply + 16, address);
            writeBe16(reply + 20, code);
            writeBe16(reply + 22, 13);
            uint8_t value;
            {
                std::lock_guard lock(g_mutex);
                value = g_inputs[address & 0xFF];
            }
            const std::vector<uint8_t> list = gpiList(value);
            std::memcpy(reply + 24, list.data(), list.size());
            ipc::service_send(reply, sizeof reply, &msg, eIpcMsg_data);
        } else {
            gpiOnly = false;
        }
        pos += 8 + len;
    }
    std::fflush(stdout);
    if (!gpiOnly && !update)
        onBinary(msg);
}

// Recording mode: one command line from standard input.
void onInputLine(const std::string &line) {
    unsigned a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "value %u %u", &a, &b) == 2 && a < 256) {
        std::lock_guard lock(g_mutex);
        g_inputs[a] = static_cast<uint8_t>(b);
    } else if (std::sscanf(line.c_str(), "gpi %u %u", &a, &b) == 2 && a < 256) {
        {
            std::lock_guard lock(g_mutex);
            g_inputs[a] = static_cast<uint8_t>(b);
        }
        sendUpdate(0x06000000u | uint32_t(kGpiMember) << 16 | a, eCmd_code_GPI_VALUE, gpiList(uint8_t(b)));
    } else if (std::sscanf(line.c_str(), "time %u %u %u", &a, &b, &c) == 3) {
        std::vector<uint8_t> list = {
            0, 1, 0, 4, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 2, 0, 1, uint8_t(b),
            0, 3, 0, 1, uint8_t(c)};
        sendUpdate(0x01000000u, eCmd_code_TIME, list);
    } else {
        std::printf("unknown command: %s\n", line.c_str());
    }
    std::printf("done %s\n", line.c_str());
    std::fflush(stdout);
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
    if (argc > 1 && (std::strcmp(argv[1], "--record") == 0 || std::strcmp(argv[1], "--record-updates") == 0)) {
        g_record = true;
        g_recordUpdates = std::strcmp(argv[1], "--record-updates") == 0;
        --argc;
        ++argv;
    }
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
            else if (msg.type == eIpcMsg_data && g_record)
                onRecord(msg);
            else if (msg.type == eIpcMsg_data)
                onBinary(msg);
        }) != 0) {
        std::fprintf(stderr, "IPC client not started\n");
        return 1;
    }
    std::printf("responder ready\n");
    std::fflush(stdout);
    std::thread updates;
    if (updatesPerSecond > 0)
        updates = std::thread(sendUpdates, updatesPerSecond);
    std::string pending;
    bool inputOpen = g_record;
    while (!g_stop) {
        if (!inputOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 20) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) {
            inputOpen = false;
            continue;
        }
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            onInputLine(pending.substr(0, nl));
    }
    if (updates.joinable())
        updates.join();
    responder_stop();
    return 0;
}
