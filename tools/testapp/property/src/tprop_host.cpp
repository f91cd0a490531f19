// The property model as the message handling's host.
#include "testapp/tprop_host.hpp"

#include "testapp/tprop_get.hpp"
#include "testapp/tprop_set.hpp"

namespace tprop {

namespace {

// Connects the message handling to the property model: requests, reads and questions about
// readiness or the own address are forwarded to the model's functions with the shared settings.
// After attach, updates flow the other way, from the model's sink through sendUpdate to the
// message context.
uint32_t sendUpdate(void *arg, const tcmd_record_t *record, uint16_t flags) {
    return tcmd_sendUpdate(static_cast<tcmd_context_t *>(arg), record, flags);
}

} // namespace

ModelHost::~ModelHost() {
    // A host that never attached leaves the sink alone, since it may belong to another.
    if (m_attached)
        tprop_setUpdateSink(nullptr, nullptr);
}

void ModelHost::attach(tcmd_context_t *ctx) {
    // The sink keeps ctx as an untyped pointer, and sendUpdate casts it back, so it must really be
    // a tcmd_context_t.
    tprop_setUpdateSink(sendUpdate, ctx);
    m_attached = true;
}

void ModelHost::ownAddress(uint32_t *type, uint16_t *index) {
    // Read at each use: an ADDRESS SET changes it.
    *type = m_settings.store.device.address.deviceType;
    *index = m_settings.store.device.address.index;
}

bool ModelHost::ready() {
    return m_settings.ready.load() != 0;
}

tprop_mutex_t &ModelHost::imageMutex() {
    return m_settings.mutex;
}

uint32_t ModelHost::dispatch(tcmd_context_t *, tcmd_record_t *record, uint16_t flags, uint16_t level,
                             const ipc_msg_t *request) {
    const tprop_ownAddress_t own{m_settings.store.device.address.index, m_settings.store.device.address.deviceType};
    return tprop_dispatchRequest(record, &own, &m_settings.store, flags, level, 1, request);
}

uint32_t ModelHost::answerGet(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record,
                              const ipc_msg_t *request, bool *handled) {
    return tprop_answerGetMessage(ctx, header, record, &m_settings.store, request, handled);
}

} // namespace tprop
