#pragma once
// The simulated Dante module on /dev/spidev1.76: it exchanges 4-byte words
// full duplex in SPI mode 3, holds the data-ready line (chip 1, line 13)
// high while it has words to send, answers the application's requests from
// its records, takes the name sets into them, sends notifications on command
// and misbehaves on command (error status, wrong sequence, dropped or
// garbled frames, garbage between frames, silence).
#include "dante/DanteFrame.hpp"
#include "sim/Board.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace simdante {

// Text limits of the module's records.
constexpr size_t kTextLen = 31;      // names of channels and of the device
constexpr size_t kFriendlyLen = 127; // the friendly name
constexpr size_t kDomainLen = 255;   // domain names

struct Interface {
    uint16_t linkState = 1; // 1 or 2: up
    uint16_t addressMode = 2;
    uint32_t linkSpeed = 1000;
    std::array<uint8_t, 6> mac{};
    uint32_t ip = 0, netmask = 0, gateway = 0;
};

struct Records {
    std::string deviceName = "Brooklyn-II";
    std::string friendlyName = "vorn-dante";
    std::string manufacturer = "Orvex";
    std::array<uint8_t, 8> deviceId{0x00, 0x1d, 0xc1, 0xff, 0xfe, 0x12, 0x34, 0x56};
    uint16_t rxCount = 64;
    uint16_t txCount = 64;
    std::array<std::string, 64> rxNames;
    std::array<std::string, 64> txNames;
    std::array<Interface, 2> interfaces;
    std::array<uint32_t, 2> dns{0xC0A80101, 0};
    std::array<std::string, 2> domains{"local", ""};
};

// Status: the answer reports an error; Sequence: it carries the wrong
// sequence number; Drop: the frame is not sent; Garble: its trailing
// delimiter is broken; Channel: it goes out on channel 3; Oversize: its
// length field reads 1501; Garbage: stray words go before it; Silence:
// nothing is sent.
enum class Fault { None, Status, Sequence, Drop, Garble, Channel, Oversize, Garbage, Silence };

struct Stats {
    uint64_t requests = 0; // request messages received
    uint64_t nameSets = 0; // 0x130B, 0x130C and 0x1006 sets taken
    uint64_t framesSent = 0;
    uint64_t badTransfers = 0; // not mode 3 at 8 MHz, or not whole words
    uint16_t lastOpcode = 0;
    std::vector<uint16_t> opcodes; // every request opcode, in order (last 4096)
};

class DanteChip final : public sim::SpiChip {
public:
    static constexpr int kReadyChip = 1;
    static constexpr int kReadyLine = 13;

    // channels: Rx and Tx channel count (64 on model F, 32 on model U).
    DanteChip(sim::Board &board, uint16_t channels);

    bool transfer(sim::SpiMessage &message) override;

    // Queues the announcements a module sends after power-on.
    void announce();
    void notifyFriendlyName(const std::string &name);
    // Number is sent as given; only 1 to the channel count renames a channel.
    void notifyChannel(bool rx, uint16_t number, const std::string &name);
    // The next count frames (or all of them for -1) suffer the fault.
    void setFault(Fault fault, int count);

    Records records() const;
    void setRecords(const Records &records);
    Stats stats() const;
    size_t queuedWords() const;

private:
    void handlePacket(const dante_packetView_t &packet);
    void answer(const dante_messageView_t &request);
    void queueFrame(dante_txBuffer_t &tx, uint16_t length, bool isAnswer);
    void updateLine();

    sim::Board &m_board;
    mutable std::mutex m_mutex;
    Records m_records;
    Stats m_stats;
    std::deque<uint8_t> m_out;
    dante_assembler_t m_assembler{};
    uint8_t m_raw[DANTE_MAX_RAW]{};
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    bool m_line = false;  // data-ready as driven
    bool m_armed = false; // a transfer has passed since the line rose
};

} // namespace simdante
