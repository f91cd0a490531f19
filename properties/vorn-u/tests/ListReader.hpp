// Reads the parameters of a record's list in wire form, for assertions.
#pragma once

#include <command/cmd_types.hpp>

#include <string>
#include <vector>

// Splits a record's parameter list into parameters, each made of a four-byte head (op, tag,
// big-endian length) and that many data bytes, which be() and text() then decode.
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

inline std::vector<Param> readParams(const cmd_record_t &record) {
    std::vector<Param> params;
    size_t pos = 0;
    while (pos + 4 <= record.paramListLen) {
        Param p;
        p.op = record.paramList[pos];
        p.tag = record.paramList[pos + 1];
        const size_t len = (record.paramList[pos + 2] << 8) | record.paramList[pos + 3];
        pos += 4;
        // A length that runs past the list ends the reading: the parameters before it are
        // returned, the cut one is dropped.
        if (pos + len > record.paramListLen)
            break;
        p.data.assign(record.paramList + pos, record.paramList + pos + len);
        pos += len;
        params.push_back(std::move(p));
    }
    return params;
}
