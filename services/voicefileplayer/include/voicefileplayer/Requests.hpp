#pragma once
// Requests for the voice file player's properties: the SET workers, the GET
// appenders, DEFAULT and VOICE_FILE_TRIGGER, the internal setters of the
// status records, and the hooks through which the shared request processor
// (cmd_handleMessage, cmd_parseSetList) reaches them.
#include "voicefileplayer/Properties.hpp"

#include <command/cmd_processor.hpp>
#include <command/cmd_sendData.hpp>

#include <memory>
#include <string>
#include <vector>

struct ipc_msg_t;

namespace vfp {

/// Where the service's command messages leave: the IPC client, a recorder in tests.
class Sender {
public:
    virtual ~Sender() = default;
    /// request: the message being answered (its sender gets the answer), or null (to the header's destination).
    virtual void send(const cmd_msg_t &msg, const ipc_msg_t *request) = 0;
};

/// The play queue as the requests see it (the queue manager; a recorder in tests).
class EventQueue {
public:
    virtual ~EventQueue() = default;
    /// Admission of an event whose file was found: 0 or a result.
    virtual uint32_t admit(uint16_t index) = 0;
    /// Stops the event and takes it out of the queue; true when something was removed.
    virtual bool remove(uint16_t eventNumber) = 0;
};

void setSender(std::shared_ptr<Sender> sender);
void setEventQueue(std::shared_ptr<EventQueue> queue);
void setBrowseDirs(std::vector<std::string> dirs);

/// The hooks of the request processor for this service.
class Requests : public cmd::RequestHooks {
public:
    uint32_t ownType() const override;
    uint16_t ownIndex() const override;
    bool appRunning() const override { return true; }
    uint32_t handleGet(cmd_sendData_t *pSendData, cmd_record_t *pCmd) override;
    uint32_t handleSet(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData) override;
    void endUpdate(cmd_sendData_t *pSendData) override;
    uint32_t send(const cmd_msg_t &msg, const cmd_sendData_t &sendData) override;
    uint32_t sendText(const char *line, size_t len, const cmd_sendData_t &sendData) override;
};

Requests &requests();

/// Opens a send context for a change the service makes itself (withUpdate as given).
void beginOwnChange(cmd_sendData_t &sendData, bool withUpdate);

/// The real location of a playable run-time path beneath the media folder or a
/// browse directory (all under the root); empty when it is missing or elsewhere.
std::string resolvePlayable(const std::string &runtimePath, const std::string &storedPath);

} // namespace vfp

/// The SET handler: one record at the sender's level, clamped or checked.
uint32_t properties_handleSetRequest(cmd_record_t *pCmd, bool clamp, uint16_t accessLevel, cmd_sendData_t *pSendData);
/// The GET appender of the record's code: fills the record's list.
uint32_t properties_handleGetRequest(cmd_record_t *pCmd);

/// Admission checks of a trigger; hands a playable event to the queue.
uint32_t vfp_triggerEvent(uint16_t index);
/// Takes the event out of the queue and stops it.
uint32_t vfp_stopEvent(uint16_t index);
/// Relocates an old USB path of event index to a mounted volume; true when found.
bool vfp_relocateUsbPath(uint16_t index);

uint32_t vfp_setCurrentEventStatus(prop_address_t address, const vfp::CurrentEventStatus &value, bool withUpdate,
                                   bool force);
uint32_t vfp_setPlaybackStatus(prop_address_t address, uint8_t status, bool withUpdate, bool force);
uint32_t vfp_setProgressStatus(prop_address_t address, const vfp::ProgressStatus &value, bool withUpdate, bool force);

/// Replays a settings file: SET_FRC, level 50, nothing published.
uint32_t vfp_restoreSettings(const uint8_t *pBuf, size_t len);
