#pragma once
// What a device class answers to one request of the device-I/O layer, and the
// byte helpers the handlers share. The board's loop encodes the answer (see
// devio/SimWire.hpp) and passes the descriptors to the client.
#include "utilities/UniqueFd.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace sim {

struct DeviceReply {
    int32_t result = 0;
    int32_t error = 0;
    std::vector<uint8_t> arg;
    std::vector<uint8_t> data;
    std::vector<orvex::UniqueFd> fds; // passed to the client, then closed here

    static DeviceReply failure(int error) {
        DeviceReply reply;
        reply.result = -1;
        reply.error = error;
        return reply;
    }
};

template <typename T> T fromBytes(const std::vector<uint8_t> &bytes, size_t offset = 0) {
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T> std::vector<uint8_t> toBytes(const T &value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

} // namespace sim
