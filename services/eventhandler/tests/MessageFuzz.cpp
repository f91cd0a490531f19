// Random messages of other processes through the service's message handling:
// requests of every kind, reports of other devices (time status, inputs,
// answers to commands), text messages. Input: [type][kind][source index]
// [access level] then the command list; the header is made for this service,
// so every input reaches the records. The store keeps its capacities.

#include "eventhandler/Service.hpp"

#include <command/cmd_helpers.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

struct FixedClock : evt::WallClockInterface {
    time_t now() override { return 1741219200; }
};
struct NullOutbox : evt::OutboxInterface {
    uint32_t send(const uint8_t *, uint32_t, const ipc_msg_t *) override { return 0; }
    void setAddress(uint32_t, uint16_t) override {}
};
struct NullSender : evt::CommandSenderInterface {
    uint32_t send(const uint8_t *, uint32_t) override { return 0; }
};

evt::EventHandler &handler() {
    static FixedClock clock;
    static NullOutbox outbox;
    static NullSender sender;
    static const std::string dir = [] {
        char tmpl[] = "/tmp/evt-msgfuzz-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (d == nullptr) {
            std::abort();
        }
        return std::string(d);
    }();
    static evt::EventHandler h(clock, outbox, sender, dir);
    static const bool started = [] {
        h.timerStart();
        return true;
    }();
    (void)started;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) {
        return 0;
    }
    evt::EventHandler &h = handler();
    const uint32_t type = (data[0] & 1) != 0 ? 2 : 1;
    uint8_t wire[eCmd_msgMax] = {};
    cmd_putBe32(wire, 0x1021300);
    cmd_putBe16(wire + 4, 1);
    cmd_putBe32(wire + 6, 0x1160401);
    cmd_putBe16(wire + 10, data[2]);
    cmd_putBe16(wire + 12, data[3]);
    cmd_putBe16(wire + 14, cmd_msgFlags(data[1], 1));
    const size_t list = std::min<size_t>(size - 4, eCmd_cmdListMax);
    std::memcpy(wire + eCmd_msgOffset_max, data + 4, list);
    if (type == 2) {
        h.onMessage(type, data + 4, uint32_t(size - 4), nullptr);
    } else {
        h.onMessage(type, wire, uint32_t(eCmd_msgOffset_max + list), nullptr);
    }
    h.timerTick();
    h.contactStep();
    std::lock_guard lock(h.store().mutex());
    const evt::EventHandlerValue &root = h.store().rootValue;
    if (root.eventDefinitionsCount > evt::kEvents || root.externalDevicesCount > evt::kExternalDevices ||
        h.pending().count() > 500) {
        std::abort();
    }
    return 0;
}
