#pragma once
// Actions: a fired event runs its actions in order, each action sends its
// commands, one command message each, to the device its command names. The
// value a command writes comes from its bundled-limit value.

#include "eventhandler/Store.hpp"

#include <command/cmd_types.hpp>

#include <cstdint>

namespace evt {

// Sends one serialised command message as an IPC data message (type 1) to
// IPC destination 0: every connected process gets it, and the command
// header's destination selects the device that acts on it.
class CommandSenderInterface {
public:
    virtual ~CommandSenderInterface() = default;
    // 0 when queued or sent, else the IPC client's code.
    virtual uint32_t send(const uint8_t *message, uint32_t length) = 0;
};

// The process's IPC client.
class IpcCommandSender : public CommandSenderInterface {
public:
    uint32_t send(const uint8_t *message, uint32_t length) override;
};

// Commands sent and awaiting an answer.
struct PendingEntry {
    uint32_t remainingMs;
    uint32_t active;
    uint32_t reference; // the property address sent
    uint16_t code;
    uint8_t device; // the command's external-device number
};

class PendingCommands {
public:
    static constexpr uint16_t kCapacity = 500;
    static constexpr uint32_t kTimeoutMs = 3000;

    // Registers a sent command; false when 500 are pending already.
    bool add(uint32_t reference, uint16_t code, uint8_t device);
    // Removes the entry of an answer: 0, 32 when none matches, 16 when
    // nothing is pending.
    uint32_t remove(uint32_t reference, uint16_t code, uint8_t device);
    // Removes entry i: 0, 16 with a count of 0, 0x10000 for i of 500 or more.
    uint32_t removeAt(uint32_t i);
    // Counts every active entry down by ms; calls expired(entry) for each
    // one that ran out and removes it.
    template <typename Fn> void tick(uint32_t ms, Fn &&expired);

    uint16_t count() const { return m_count; }
    const PendingEntry &entry(uint32_t i) const { return m_entries[i]; }

private:
    uint16_t m_count = 0;
    PendingEntry m_entries[kCapacity] = {};
};

// Where a command goes: a device type and index.
struct Destination {
    uint32_t deviceType;
    uint16_t deviceIndex;
};

class ActionRunner {
public:
    ActionRunner(Store &store, CommandSenderInterface &sender, PendingCommands &pending)
        : m_store(store), m_sender(sender), m_pending(pending) {}

    // All calls expect the store's mutex held.
    uint32_t action_execute_actions(uint32_t e);
    uint32_t action_send_orvex_action(uint16_t e, uint16_t a, uint32_t c);
    uint32_t action_get_external_product_id(uint32_t n, Destination *out);
    uint32_t ipcsend_send_cmd(Destination destination, uint32_t address, uint16_t code, uint8_t device, uint8_t kind,
                              const uint8_t *params, uint32_t paramLen, uint16_t headerWord, bool registerPending);

    // The device value of an answer from (type, index): the number of the
    // external device with that type and index, 0 when none.
    uint8_t deviceValueOf(uint32_t srcType, uint16_t srcIndex);

private:
    Store &m_store;
    CommandSenderInterface &m_sender;
    PendingCommands &m_pending;
};

// The parameter list of one command from its bundled-limit value: 0 and
// the list, or the refusal's code. Exposed for tools and tests.
uint32_t buildCommandParameters(const CommandOrvex &command, LimitKind kind, const LimitValue *limit, uint8_t *list,
                                uint16_t *listLen);

template <typename Fn> void PendingCommands::tick(uint32_t ms, Fn &&expired) {
    for (uint32_t i = 0; i < kCapacity; ++i) {
        PendingEntry &e = m_entries[i];
        if (!e.active) {
            continue;
        }
        e.remainingMs = e.remainingMs > ms ? e.remainingMs - ms : 0;
        if (e.remainingMs == 0) {
            expired(static_cast<const PendingEntry &>(e));
            removeAt(i);
        }
    }
}

} // namespace evt
