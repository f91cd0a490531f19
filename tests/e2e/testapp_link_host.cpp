// testapp-link-host: the test applications' IPC link and message handling
// on the model-F property model (default settings image), for the
// end-to-end tests and the benchmark.
//
//   testapp-link-host [INDEX]     device VORN_F>INDEX (default 1)
//
// Prints "attached H" / "detached" when the link's pair changes and one line
// per SET it dispatches ("set ADDRESS CODE level L"). SETs go to the request
// dispatcher (no hardware: values are stored), GETs to the GET answers.
// Ends on a line "quit" or a signal.

#include <testapp/tcmd_message.hpp>
#include <testapp/tprop_host.hpp>
#include <testapp/tset_defaults.hpp>

#include <command/cmd_names.hpp>
#include <config/Config.hpp>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The model's host, telling each SET it dispatches.
class PrintingHost : public tprop::ModelHost {
public:
    using ModelHost::ModelHost;
    uint32_t dispatch(tcmd_context_t *ctx, tcmd_record_t *record, uint16_t flags, uint16_t level,
                      const ipc_msg_t *request) override {
        std::printf("set %08x %u level %u\n", record->address, record->code, level);
        std::fflush(stdout);
        return ModelHost::dispatch(ctx, record, flags, level, request);
    }
};

} // namespace

int main(int argc, char **argv) {
    const uint16_t index = argc > 1 ? uint16_t(std::strtoul(argv[1], nullptr, 0)) : 1;
    Config config;
    config_fromText(config, "{}");
    if (tset_loadDefaults() != 0) {
        std::fprintf(stderr, "defaults not loaded\n");
        return 1;
    }
    tprop_settings.store.device.address.index = index;
    tprop_settings.ready = 1;
    PrintingHost host(tprop_settings);
    static tipc_link_t link; // 64 KiB ring: not on the stack
    tcmd_context_t ctx;
    ctx.link = &link;
    ctx.host = &host;
    host.attach(&ctx);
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
