#pragma once
// The property model behind the test protocol's message handling: SET
// records go to the request dispatcher, GET records to the GET answers, both
// on the process's settings image under its mutex; SET_UPDs leave at once
// through the handling's update sender.

#include "testapp/tcmd_message.hpp"
#include "testapp/tprop_store.hpp"

namespace tprop {

class ModelHost : public tcmd::Host {
public:
    /// The block whose image, mutex and ready flag the requests use.
    explicit ModelHost(tprop_settingsBlock_t &settings) : m_settings(settings) {}
    ~ModelHost() override;
    ModelHost(const ModelHost &) = delete;
    ModelHost &operator=(const ModelHost &) = delete;

    /// Sends the model's SET_UPDs through this context (until destroyed).
    void attach(tcmd_context_t *ctx);

    void ownAddress(uint32_t *type, uint16_t *index) override;
    bool ready() override;
    tprop_mutex_t &imageMutex() override;
    uint32_t dispatch(tcmd_context_t *ctx, tcmd_record_t *record, uint16_t flags, uint16_t level,
                      const ipc_msg_t *request) override;
    uint32_t answerGet(tcmd_context_t *ctx, const tcmd_msg_t *header, tcmd_record_t *record, const ipc_msg_t *request,
                       bool *handled) override;

private:
    tprop_settingsBlock_t &m_settings;
    bool m_attached = false;
};

} // namespace tprop
