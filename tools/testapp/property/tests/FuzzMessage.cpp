// Fuzz target: one data frame of any length and content through the message
// handling, with a host whose answers the input's first byte picks. The ring
// is emptied as the IPC thread would, so no input waits out the retries.
#include <testapp/tcmd_message.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

class FuzzHost : public tcmd::Host {
public:
    FuzzHost(tipc_link_t *link, uint8_t sel) : m_link(link), m_sel(sel) {}
    void ownAddress(uint32_t *type, uint16_t *index) override {
        *type = eCmd_deviceType_VORN_F;
        *index = m_sel & 3;
    }
    bool ready() override {
        std::lock_guard<std::mutex> lock(m_link->ringMutex);
        m_link->ring.clear();
        m_link->queued = 0;
        return (m_sel & 0x80) == 0;
    }
    tprop_mutex_t &imageMutex() override { return m_image; }
    uint32_t dispatch(tcmd_context_t *ctx, tcmd_record_t *record, uint16_t flags, uint16_t,
                      const ipc_msg_t *) override {
        static const uint32_t kResults[] = {0, 16, 32, 0x10000, 1, 2, 128, 16 | 32, 0x01000000};
        const uint32_t r = kResults[(record->code + m_sel) % 9];
        return r == 0 ? tcmd_sendUpdate(ctx, record, flags) : r;
    }
    uint32_t answerGet(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record, const ipc_msg_t *request,
                       bool *handled) override {
        switch ((record->code ^ m_sel) % 4) {
        case 0:
            *handled = false;
            return 1;
        case 1:
            return tcmd_sendGetNakStatus(ctx, header, record, record->address, request);
        case 2:
            return 32;
        default:
            return tcmd_buildGetResponse(ctx, record, header);
        }
    }

private:
    tipc_link_t *m_link;
    uint8_t m_sel;
    tprop_mutex_t m_image;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    static auto link = std::make_unique<tipc_link_t>();
    FuzzHost host(link.get(), data[0]);
    tcmd_context_t ctx;
    ctx.link = link.get();
    ctx.host = &host;
    ipc_msg_t frame;
    std::memset(&frame, 0, IPC_HEADER_SIZE);
    frame.type = eIpcMsg_data;
    const size_t n = std::min<size_t>(size - 1, IPC_PAYLOAD_MAX);
    std::memcpy(frame.payload, data + 1, n);
    // The length field is as bounded as the link's receive check leaves it.
    frame.length = uint32_t(n);
    tcmd_handleMessage(&frame, &ctx);
    return 0;
}
