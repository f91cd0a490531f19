// Parameter lists in wire form for tests: a builder of request lists, a reader
// of answer lists, and the send context the request processor prepares.
#pragma once

#include <command/cmd_sendData.hpp>
#include <command/cmd_types.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace prop::testing {

/// A request's parameter list, parameter by parameter.
struct Params {
    std::vector<uint8_t> bytes;

    Params &raw(uint8_t op, uint8_t tag, const std::vector<uint8_t> &data) {
        bytes.push_back(op);
        bytes.push_back(tag);
        bytes.push_back(uint8_t(data.size() >> 8));
        bytes.push_back(uint8_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    Params &u8(uint8_t tag, uint8_t v) { return raw(0, tag, {v}); }
    Params &u16(uint8_t tag, int32_t v) { return raw(0, tag, {uint8_t(v >> 8), uint8_t(v)}); }
    Params &u32(uint8_t tag, uint32_t v) {
        return raw(0, tag, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    Params &str(uint8_t tag, const std::string &s) {
        std::vector<uint8_t> d(s.begin(), s.end());
        d.push_back(0);
        return raw(0, tag, d);
    }
    Params &arr16(uint8_t tag, const std::vector<int32_t> &values) {
        std::vector<uint8_t> d;
        for (int32_t v : values) {
            d.push_back(uint8_t(v >> 8));
            d.push_back(uint8_t(v));
        }
        return raw(0, tag, d);
    }
    Params &arr32(uint8_t tag, const std::vector<uint32_t> &values) {
        std::vector<uint8_t> d;
        for (uint32_t v : values) {
            for (int s = 24; s >= 0; s -= 8) {
                d.push_back(uint8_t(v >> s));
            }
        }
        return raw(0, tag, d);
    }
};

/// One parameter of an answer's list.
struct Param {
    uint8_t op;
    uint8_t tag;
    std::vector<uint8_t> data;

    uint32_t be(size_t at, size_t width) const {
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v = (v << 8) | data.at(at + i);
        return v;
    }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

/// The parameters of a record's list (a parameter cut short ends the list).
inline std::vector<Param> readParams(const cmd_record_t &record) {
    std::vector<Param> params;
    size_t pos = 0;
    while (pos + 4 <= record.paramListLen) {
        Param p;
        p.op = record.paramList[pos];
        p.tag = record.paramList[pos + 1];
        const size_t len = (record.paramList[pos + 2] << 8) | record.paramList[pos + 3];
        pos += 4;
        if (pos + len > record.paramListLen)
            break;
        p.data.assign(record.paramList + pos, record.paramList + pos + len);
        pos += len;
        params.push_back(std::move(p));
    }
    return params;
}

/// A fresh send context as the request processor prepares it: updates on, four
/// bytes kept free at the end of every list.
inline cmd_sendData_t requestSendData(uint32_t applyAlways = 0) {
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    sd.updData.cfg.applyAlways = applyAlways;
    sd.updData.cfg.reserve = 4;
    return sd;
}

} // namespace prop::testing
