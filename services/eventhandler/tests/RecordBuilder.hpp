/*
 * Builds one command record for a test in a chain of calls. The constructor sets address and code
 * with an empty parameter list; the typed calls turn their values into big-endian bytes and pass
 * them to raw, which appends head and data. Parameters therefore stand in the order of the calls,
 * and a repeated tag is appended again, not replaced. The finished record is read through * and ->
 * and lives inside the builder, so it must not outlast it.
 */
#pragma once
// Records for the event handler's tests, written parameter by parameter in
// wire form (big-endian data behind a 4-byte head).

#include "eventhandler/Objects.hpp"

#include <command/cmd_types.hpp>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace evt::testing {

class Rec {
public:
    Rec(uint32_t address, uint16_t code) {
        m_rec.address = address;
        m_rec.code = code;
        m_rec.paramListLen = 0;
    }
    Rec &u8(uint8_t tag, uint8_t v) { return raw(tag, {v}); }
    Rec &u16(uint8_t tag, uint16_t v) { return raw(tag, {uint8_t(v >> 8), uint8_t(v)}); }
    Rec &u32(uint8_t tag, uint32_t v) {
        return raw(tag, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    Rec &text(uint8_t tag, const std::string &s) {
        std::vector<uint8_t> d(s.begin(), s.end());
        // The closing zero is part of the data: "Hall" takes 5 bytes.
        d.push_back(0);
        return raw(tag, d);
    }
    Rec &refs(uint8_t tag, std::initializer_list<Ref> refs, uint8_t op = 0) {
        // this-> is needed because the parameter hides the method of the same name.
        return this->refs(tag, std::vector<Ref>(refs), op);
    }
    Rec &refs(uint8_t tag, const std::vector<Ref> &refs, uint8_t op = 0) {
        std::vector<uint8_t> d;
        for (const Ref &r : refs) {
            for (int s = 24; s >= 0; s -= 8) {
                d.push_back(uint8_t(r.address >> s));
            }
            d.push_back(uint8_t(r.code >> 8));
            d.push_back(uint8_t(r.code));
        }
        return raw(tag, d, op);
    }
    template <typename T> Rec &array(uint8_t tag, std::initializer_list<T> values, uint8_t op = 0) {
        return array<T>(tag, std::vector<T>(values), op);
    }
    template <typename T> Rec &array(uint8_t tag, const std::vector<T> &values, uint8_t op = 0) {
        std::vector<uint8_t> d;
        for (T v : values) {
            for (int s = int(sizeof(T) - 1) * 8; s >= 0; s -= 8) {
                // Keeps the low bytes of the widened value, so a negative number goes out in two's
                // complement.
                d.push_back(uint8_t(uint64_t(v) >> s));
            }
        }
        return raw(tag, d, op);
    }
    Rec &raw(uint8_t tag, const std::vector<uint8_t> &data, uint8_t op = 0) {
        // The list's capacity is not checked here: the caller keeps 4 bytes plus the data of each
        // parameter within it.
        uint8_t *p = m_rec.paramList + m_rec.paramListLen;
        p[0] = op;
        p[1] = tag;
        p[2] = uint8_t(data.size() >> 8);
        p[3] = uint8_t(data.size());
        if (!data.empty()) {
            std::memcpy(p + 4, data.data(), data.size());
        }
        m_rec.paramListLen = uint16_t(m_rec.paramListLen + 4 + data.size());
        return *this;
    }
    const cmd_record_t &operator*() const { return m_rec; }
    const cmd_record_t *operator->() const { return &m_rec; }
    std::vector<uint8_t> list() const { return {m_rec.paramList, m_rec.paramList + m_rec.paramListLen}; }

private:
    cmd_record_t m_rec{};
};

} // namespace evt::testing
