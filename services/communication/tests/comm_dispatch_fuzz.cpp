// Bounded fuzz target for what remote clients send: the bytes go through the
// TCP stream assembler and the serial line assembler, and every block they
// hand out (and the raw input as one block, as UDP and websocket deliver it)
// goes through comm_dispatch. No IPC client exists, so nothing leaves the
// process; the checks and the building of the forwarded message all run.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ClientRef.hpp"
#include "Dispatcher.hpp"
#include "SerialLineAssembler.hpp"
#include "StreamAssembler.hpp"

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
    return 0;
}
