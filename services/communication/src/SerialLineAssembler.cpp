/*
 * Runs each byte through a small state machine whose state is m_len, so a line can span calls.
 */
#include "SerialLineAssembler.hpp"

namespace comm {

void SerialLineAssembler::feed(const uint8_t *data, size_t length, const Sink &sink) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = data[i];
        // With 1399 characters held, even a line feed is discarded here.
        if (m_len == 0 || m_len >= kMaxLine) {
            m_len = 0;
            if (c == '#')
                m_line[m_len++] = '#';
            continue;
        }
        if (c == '\r')
            continue;
        if (c == '#') {
            m_len = 0;
            m_line[m_len++] = '#';
        } else if (c == '\n') {
            m_line[m_len] = '\n';
            m_line[m_len + 1] = '\0';
            // With "#AB" held, m_len is 3 and the sink gets 5 bytes.
            size_t total = m_len + 2;
            m_len = 0;
            sink(m_line, total);
        } else if (c >= 0x20 && c <= 0x7E) {
            m_line[m_len++] = static_cast<char>(c);
        } else {
            m_len = 0;
        }
    }
}

} // namespace comm
