/*
 * Keeps a file-backed shared page with a header followed by an array of 64-bit words, for readers
 * that map the same file. create() has to succeed before store() has any effect, and close()
 * returns the writer to its empty state, ready for another create(). Nothing here locks, so
 * callers must not let these calls overlap.
 */
#include "LinePageWriter.hpp"

#include "devio/SimWire.hpp"
#include "utilities/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

namespace sim {
namespace wire = devio::wire;

namespace {

// Never returns 0, since close() writes 0 to mark a dead page. If random bytes are not available
// at once, clock and process id are mixed instead of waiting.
uint64_t newGeneration() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(::getpid()) << 32);
    return value ? value : 1;
}

} // namespace

LinePageWriter::~LinePageWriter() {
    close();
}

bool LinePageWriter::create(const std::string &path, int chips, int lines) {
    close();
    const size_t count = static_cast<size_t>(chips) * static_cast<size_t>(lines);
    const size_t wordsOffset = sizeof(wire::LinePageHeader);
    // The sign tests come first because a negative count would turn into a huge size in the casts
    // above. The previous page is already closed by then, even if the new size is refused.
    if (chips <= 0 || lines <= 0 || wordsOffset + count * sizeof(uint64_t) > wire::kLinePageSize)
        return false;
    // A new file, never the one a reader of an earlier run may still map.
    ::unlink(path.c_str());
    orvex::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    // Extending the new, empty file fills it with zeros, so all words start at 0.
    if (!fd || ::ftruncate(fd.get(), wire::kLinePageSize) != 0) {
        std::cerr << "vorn-sim: cannot create " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    // The mapping outlives the descriptor, which closes on return.
    void *map = ::mmap(nullptr, wire::kLinePageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) {
        std::cerr << "vorn-sim: cannot map " << path << ": " << std::strerror(errno) << "\n";
        ::unlink(path.c_str());
        return false;
    }
    m_path = path;
    m_map = map;
    m_count = count;
    m_generation = newGeneration();
    wire::LinePageHeader header{wire::kLinePageMagic,
                                wire::kLinePageVersion,
                                m_generation,
                                static_cast<uint32_t>(chips),
                                static_cast<uint32_t>(lines),
                                static_cast<uint32_t>(wordsOffset),
                                0};
    std::memcpy(map, &header, sizeof header);
    m_words = reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(map) + wordsOffset);
    std::atomic_thread_fence(std::memory_order_release);
    return true;
}

void LinePageWriter::store(size_t index, uint64_t word) {
    if (m_words == nullptr || index >= m_count)
        return;
    std::atomic_ref<uint64_t>(m_words[index]).store(word, std::memory_order_release);
}

void LinePageWriter::close() {
    if (m_map == nullptr)
        return;
    auto *header = static_cast<wire::LinePageHeader *>(m_map);
    // Must happen while the page is still mapped. Unlinking removes only the name, so a reader
    // that keeps its mapping learns of the end from this 0.
    std::atomic_ref<uint64_t>(header->generation).store(0, std::memory_order_release);
    ::munmap(m_map, wire::kLinePageSize);
    ::unlink(m_path.c_str());
    m_map = nullptr;
    m_words = nullptr;
    m_count = 0;
    m_generation = 0;
}

} // namespace sim
