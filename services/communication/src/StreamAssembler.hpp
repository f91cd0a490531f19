#pragma once
// Cuts the byte stream of one TCP connection into the blocks the dispatcher
// expects. A segment boundary says nothing about message boundaries: a text
// line or a binary message may arrive in several segments, and one segment
// may carry several lines. The assembler keeps what is incomplete and hands
// out each whole block:
//   - text (first byte '#'): everything up to and including the line feed;
//   - binary (any other first byte): the 4-byte idc head, the 16-byte message
//     head and whole records. A command message carries no total length, so a
//     binary message is complete when the received bytes end on a record
//     boundary after at least one whole record, or when the bytes after a whole record are the head of the
//     next binary block (start byte, type 0, reserved 0, a known destination
//     device type): clients send several requests in one write. A record that
//     runs past the largest message is refused.
// Memory stays bounded: an overlong text line is dropped up to its line feed
// (or the next '#'), a broken binary start is handed out as it is so that the
// dispatcher refuses it, and the stream goes on with the next '#'.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace comm {

class StreamAssembler {
public:
    using Sink = std::function<void(const uint8_t *data, size_t length)>;

    static constexpr size_t kMaxText = 1400;       // one IPC payload
    static constexpr size_t kIdcHead = 4;          // start byte, type, reserved
    static constexpr size_t kMsgHead = 16;         // command message header
    static constexpr size_t kRecordHead = 8;       // command record header
    static constexpr size_t kMaxBinary = 4 + 1400; // idc head and one IPC payload

    // Feeds received bytes; sink is called once per complete block, in order.
    void feed(const uint8_t *data, size_t length, const Sink &sink);

    // Bytes held for an incomplete block.
    size_t pending() const { return m_buf.size(); }
    // Blocks dropped because they were too long.
    size_t dropped() const { return m_dropped; }

private:
    // What the stream is being skipped for: the end of an overlong line (its
    // line feed, or a '#'), or the next '#' after bytes that start no block.
    enum class Skip { none, overlongText, untilHash };

    // Takes whole blocks from the front of m_buf; returns false when more
    // bytes are needed.
    bool takeOne(const Sink &sink);
    bool takeText(const Sink &sink);
    bool takeBinary(const Sink &sink);
    void dropUntilHash(size_t from);
    void consume(size_t n);

    std::vector<uint8_t> m_buf;
    size_t m_scanned = 0; // bytes of a text line already searched for the line feed
    Skip m_skip = Skip::none;
    size_t m_dropped = 0;
};

} // namespace comm
