// Feeds arbitrary bytes as messages into the hub's client-to-hub queues and
// runs its passes. Each input is a run of records: pair (1 byte), size
// (2 bytes, at most 1528), then that many bytes sent as one queue message.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "Hub.hpp"
#include "QueueMemory.hpp"
#include "log/Logger.hpp"

namespace {

struct World {
    World() {
        hub.createQueues();
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h)
            clients[h].openClient(h);
    }
    hub::Hub hub;
    std::array<mq::Queue, IPC_PAIR_COUNT> clients;
};

World &world() {
    static World *w = [] {
        // The hub's warnings for every bad message would drown the output.
        orvex::log::setLogger(nullptr);
        // The pairs' lock files go below a root of the run's own.
        static char root[] = "/tmp/ipc-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr || setenv("ORVEX_ROOT", root, 1) != 0)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(root); });
        if (!ipctest::waitForQueueMemory())
            std::abort();
        return new World;
    }();
    return *w;
}

void pump(hub::Hub &hub) {
    for (int i = 0; i < 8; ++i) {
        hub.wait(0);
        if (!hub.pass())
            break;
    }
}

void check(hub::Hub &hub) {
    for (auto &queue : hub.table) {
        if (queue->pending && queue->receiveSlot.length > IPC_PAYLOAD_MAX)
            std::abort();
        if (queue->ring.size() > IPC_RING_SIZE)
            std::abort();
        for (uint32_t t : queue->targets)
            if (t >= IPC_PAIR_COUNT)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    World &w = world();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint32_t pair = data[at] % IPC_PAIR_COUNT;
        size_t len = (size_t(data[at + 1]) << 8 | data[at + 2]) % (IPC_MSG_MAX + 1);
        at += 3;
        len = std::min(len, size - at);
        if (w.clients[pair].send(data + at, len) == eErr_flag_full)
            pump(w.hub);
        at += len;
        pump(w.hub);
        check(w.hub);
    }
    // Clients read what they were sent, so the next input starts with room.
    ipc_msg_t scratch;
    for (auto &client : w.clients)
        while (client.receive(scratch) > 0) {
        }
    pump(w.hub);
    check(w.hub);
    return 0;
}
