// testapp-link-host: the test applications' IPC link and message handling
// behind a recording answer set, for the end-to-end tests and the benchmark.
//
//   testapp-link-host [INDEX]     device VORN_F>INDEX (default 1)
//
// Prints "attached H" / "detached" when the link's pair changes and one line
// per SET it dispatches ("set ADDRESS CODE level L"). Answers: a SET is stored
// and broadcast (SET_UPD) unless its code is 9998 (missing: no answer) or 9997
// (bad value: 16); a GET of a stored value, of VERSION (1) or MAC (3) is
// answered, of 9000 with a 600-byte list, anything else gets GET_NAK 148.
// Ends on a line "quit" or a signal.

#include <testapp/tcmd_message.hpp>

#include <command/cmd_names.hpp>
#include <config/Config.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class RecordingHost : public tcmd::Host {
public:
    explicit RecordingHost(uint16_t index) : m_index(index) {
        const uint8_t version[] = {0, 1, 0, 4, '1', '.', '0', 0};
        m_values[{0, 1}].assign(version, version + sizeof version);
        const uint8_t mac[] = {0, 1, 0, 6, 2, 0, 0, 0, 0, 1};
        m_values[{0, 3}].assign(mac, mac + sizeof mac);
        std::vector<uint8_t> big = {0, 1, 0x02, 0x54};
        big.resize(4 + 596, 0xAB);
        m_values[{0, 9000}] = big;
    }
    void ownAddress(uint32_t *type, uint16_t *index) override {
        *type = eCmd_deviceType_VORN_F;
        *index = m_index;
    }
    bool ready() override { return true; }
    std::mutex &imageMutex() override { return m_image; }
    uint32_t dispatch(tcmd_context_t *ctx, tcmd_record_t *record, uint16_t flags, uint16_t level,
                      const ipc_msg_t *) override {
        std::printf("set %08x %u level %u\n", record->address, record->code, level);
        std::fflush(stdout);
        if (record->code == 9998)
            return eErr_flag_notFound;
        if (record->code == 9997)
            return eErr_flag_invalid;
        m_values[{record->address, record->code}].assign(record->paramList, record->paramList + record->paramListLen);
        return tcmd_sendUpdate(ctx, record, flags);
    }
    uint32_t answerGet(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record, const ipc_msg_t *,
                       bool *handled) override {
        const auto it = m_values.find({record->address, record->code});
        if (it == m_values.end()) {
            *handled = false;
            return eErr_flag_error;
        }
        record->paramListLen = uint16_t(std::min<size_t>(it->second.size(), sizeof record->paramList));
        std::memcpy(record->paramList, it->second.data(), record->paramListLen);
        return tcmd_buildGetResponse(ctx, record, header);
    }

private:
    uint16_t m_index;
    std::mutex m_image;
    std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> m_values;
};

} // namespace

int main(int argc, char **argv) {
    const uint16_t index = argc > 1 ? uint16_t(std::strtoul(argv[1], nullptr, 0)) : 1;
    Config config;
    config_fromText(config, "{}");
    RecordingHost host(index);
    static tipc_link_t link; // 64 KiB ring: not on the stack
    tcmd_context_t ctx;
    ctx.link = &link;
    ctx.host = &host;
    const IpcAddress address = (IpcAddress(eCmd_deviceType_VORN_F) << 16) | index;
    if (tipc_start(&link, address, argv[0], config.ipcPidFile, tcmd_handleMessage, &ctx) != 0) {
        std::fprintf(stderr, "link not started\n");
        return 1;
    }
    int32_t shown = -2; // the first state is always printed
    bool input = true;
    std::string line;
    for (;;) {
        const int32_t now = link.attached.load();
        if (now != shown) {
            shown = now;
            if (now >= 0)
                std::printf("attached %d\n", now);
            else
                std::printf("detached\n");
            std::fflush(stdout);
        }
        pollfd in{input ? 0 : -1, POLLIN, 0};
        if (poll(&in, 1, 10) > 0) {
            char buf[256];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                input = false; // without input it runs until a signal ends it
                continue;
            }
            line.append(buf, size_t(n));
            if (line.find("quit") != std::string::npos)
                break;
        }
    }
    tipc_stop(&link);
    return 0;
}
