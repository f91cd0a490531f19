// What the engine needs from the device application beyond the IPC link: the
// requests and values of the modules that keep their state outside the store
// and whose records are the same for every model (update request, snapshots).
// A model's own host extends this interface with the values whose records are
// the model's (time, update status, paging, level-meter subscribers).
#pragma once

#include "properties/SendContext.hpp"

#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>

namespace prop {

class Host : public HostLink {
public:
    // The IPC link (appRunning, send, initSendData) comes from prop::HostLink.

    // ---- update ----

    /// The update module's request path (NUL-terminated inside size bytes).
    virtual uint32_t updateRequestPath(char *out, size_t size) = 0;

    /// Installs an update from a path text (SET of UPDATE_REQUEST_DIRECT); the
    /// module checks the access level, answers and announces.
    virtual uint32_t updateRequestInstall(const char *text, cmd_record_t *record, uint32_t accessLevel,
                                          cmd_sendData_t *sendData, uint32_t clampFlag) = 0;

    // ---- snapshots ----

    /// The pending snapshot name (NUL-terminated inside size bytes), and
    /// setting it directly (an empty name).
    virtual uint32_t snapshotName(char *out, size_t size) = 0;
    virtual void setSnapshotName(const char *name) = 0;

    /// Checks a snapshot file and makes it the pending snapshot: 0 usable, 32
    /// no data, 1 cannot be opened, 2 not a snapshot file, 1024 read failure.
    virtual uint32_t snapshotCheck(const char *name) = 0;

    /// Starts the thread that applies the pending snapshot; its records are
    /// replayed at accessLevel, the level of the APPLY_SNAPSHOT request, so a
    /// snapshot changes only what its requester could change directly. False
    /// when the thread cannot start.
    virtual bool snapshotStart(const char *threadName, uint32_t accessLevel) = 0;
};

/// Installs the host (null removes it); it is also the host link.
void setHost(Host *host);
Host *host();

} // namespace prop
