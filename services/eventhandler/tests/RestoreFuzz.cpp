// Random settings files through the service's restore: every record is
// applied or refused one by one, the service ends with a consistent store
// whose own save can be restored again.

#include "eventhandler/Service.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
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

const std::string &folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/evt-fuzz-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (d == nullptr) {
            std::abort();
        }
        return std::string(d);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FixedClock clock;
    NullOutbox outbox;
    NullSender sender;
    evt::EventHandler handler(clock, outbox, sender, folder());
    {
        std::ofstream out(handler.savePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    handler.restore();
    // The schedule it kept survives its own save and restore unchanged.
    if (handler.save() != 0) {
        std::abort();
    }
    const std::string first = handler.settingsImage();
    handler.restore();
    if (handler.settingsImage() != first) {
        std::abort();
    }
    return 0;
}
