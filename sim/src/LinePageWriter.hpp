#pragma once
// The page of line values the simulator publishes below the root
// (devio/SimWire.hpp, LinePage): the device-I/O layer reads a line's value
// from it instead of asking over the line's socket.
//
// One writer: the GPIO chips store a line's word whole, under their own lock,
// before the request or control verb that changed it is answered, so a
// reader never sees a torn word or a value older than the last answer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class LinePageWriter {
public:
    LinePageWriter() = default;
    ~LinePageWriter();
    LinePageWriter(const LinePageWriter &) = delete;
    LinePageWriter &operator=(const LinePageWriter &) = delete;

    // Creates the page file at path afresh (a new generation) for chips x
    // lines words, all 0. false on failure (logged to stderr); the board then
    // answers line requests without a grant and readers stay on the sockets.
    bool create(const std::string &path, int chips, int lines);
    bool valid() const { return m_words != nullptr; }
    uint64_t generation() const { return m_generation; }

    void store(size_t index, uint64_t word);
    // Marks the page as no longer served (generation 0) and removes the file.
    void close();

private:
    std::string m_path;
    void *m_map = nullptr;
    uint64_t *m_words = nullptr;
    size_t m_count = 0;
    uint64_t m_generation = 0;
};

} // namespace sim
