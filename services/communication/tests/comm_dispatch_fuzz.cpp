// Bounded fuzz target for what remote clients send: the bytes go through the
// TCP stream assembler and the serial line assembler, and every block they
// hand out (and the raw input as one block, as UDP and websocket deliver it)
// goes through comm_dispatch. No IPC client exists, so nothing leaves the
// process; the checks and the building of the forwarded message all run.
//
// Stream mode: the input also describes a TCP stream of whole text lines,
// whole binary blocks (several in a row, as pipelining clients send them)
// and garbage the assembler must find its way back from, cut at random
// points into segments. Every line and block must come out whole and in
// order, and the assembler must never hold more than one block's worth.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ClientRef.hpp"
#include "Dispatcher.hpp"
#include "SerialLineAssembler.hpp"
#include "StreamAssembler.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

void appendText(Input &in, Bytes &out, size_t length) {
    out.push_back('#');
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(0x20 + in.byte() % 0x5F); // printable
        out.push_back(c == '#' ? 'x' : c);
    }
    out.push_back('\r');
    out.push_back('\n');
}

// A well-formed binary block: idc head, a header to a known device type, and
// whole records whose heads can never be read as the head of a block.
// Record boundaries inside the block go to inner: a segment that ends there
// ends the block, as the protocol has it, so the stream is never cut there.
Bytes binaryBlock(Input &in, size_t offset, std::vector<size_t> &inner) {
    static const uint32_t kTypes[] = {0x1160401, 0x21000, 0, 0x401301};
    uint8_t start = in.byte();
    Bytes b = {start == '#' ? uint8_t{0x02} : start, 0, 0, 0};
    uint32_t type = kTypes[in.byte() % 4];
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(type >> shift));
    for (int i = 0; i < 12; ++i)
        b.push_back(in.byte());
    size_t records = 1 + in.byte() % 4;
    for (size_t r = 0; r < records; ++r) {
        if (r > 0)
            inner.push_back(offset + b.size());
        size_t list = in.byte() % 64;
        b.push_back(in.byte());
        b.push_back(static_cast<uint8_t>(in.byte() | 1)); // not a block head: its second byte is never 0
        b.push_back(in.byte());
        b.push_back(in.byte());
        b.push_back(in.byte());
        b.push_back(in.byte());
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(list));
        for (size_t i = 0; i < list; ++i)
            b.push_back(in.byte());
    }
    return b;
}

void streamMode(const uint8_t *data, size_t size) {
    Input in{data, size};
    Bytes stream;
    std::vector<Bytes> whole; // what must come out
    std::vector<size_t> inner;
    bool binaryRun = false; // a binary block ends only where the next block or the segment begins
    while (in.n > 0 && stream.size() < 3000) {
        uint8_t kind = binaryRun ? 1 : in.byte() % 4;
        Bytes item;
        switch (kind) {
        case 0: // a text line
            appendText(in, item, in.byte() % 200);
            whole.push_back(item);
            break;
        case 1:
            item = binaryBlock(in, stream.size(), inner);
            whole.push_back(item);
            binaryRun = true;
            break;
        case 2: { // not a command message: refused up to the next '#', which the next line brings
            item.push_back(static_cast<uint8_t>(in.byte() == '#' ? 0x05 : 0x06));
            uint8_t type = static_cast<uint8_t>(1 + in.byte() % 255);
            item.push_back(type == '#' ? uint8_t{1} : type);
            size_t n = in.byte();
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = in.byte();
                item.push_back(c == '#' ? 0 : c);
            }
            Bytes line;
            appendText(in, line, in.byte() % 50);
            item.insert(item.end(), line.begin(), line.end());
            whole.push_back(line);
            break;
        }
        default: // a line too long to forward: dropped up to its line feed
            appendText(in, item, comm::StreamAssembler::kMaxText + in.byte());
            break;
        }
        stream.insert(stream.end(), item.begin(), item.end());
    }

    // Segment lengths from a generator seeded by the input.
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        seed = (seed ^ data[i]) * 16777619u;
    comm::StreamAssembler assembler;
    std::vector<Bytes> out;
    size_t pos = 0;
    while (pos < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        size_t end = std::min(stream.size(), pos + 1 + (seed >> 16) % 400);
        while (end < stream.size() && std::find(inner.begin(), inner.end(), end) != inner.end())
            ++end;
        assembler.feed(stream.data() + pos, end - pos,
                       [&](const uint8_t *block, size_t length) { out.emplace_back(block, block + length); });
        if (assembler.pending() > comm::StreamAssembler::kMaxBinary + 1)
            __builtin_trap();
        pos = end;
    }
    // Every line and block, whole and in order; garbage may come out between them.
    size_t next = 0;
    for (const auto &block : out) {
        if (next < whole.size() && block == whole[next])
            ++next;
    }
    if (next != whole.size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_ref_t ref{};
    ref.origin = eClient_tcp;
    ref.clientHandle = 1;

    comm_dispatch(ref, data, size);

    ipc_msg_t msg;
    if (comm::comm_buildForward(ref, data, size, msg) == 0 && msg.length > IPC_PAYLOAD_MAX)
        __builtin_trap();

    // Segment boundaries taken from the input itself.
    comm::StreamAssembler stream;
    size_t pos = 0;
    while (pos < size) {
        size_t n = 1 + data[pos] % 97;
        if (n > size - pos)
            n = size - pos;
        stream.feed(data + pos, n, [&](const uint8_t *block, size_t length) {
            if (length == 0)
                __builtin_trap();
            comm_dispatch(ref, block, length);
        });
        pos += n;
    }

    comm::SerialLineAssembler lines;
    ref.origin = eClient_rs232;
    lines.feed(data, size, [&](const char *line, size_t length) {
        if (line[0] != '#' || line[length - 2] != '\n' || line[length - 1] != '\0')
            __builtin_trap();
        comm_dispatch(ref, reinterpret_cast<const uint8_t *>(line), length);
    });

    streamMode(data, size);
    return 0;
}
