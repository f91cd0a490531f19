/*
 * Gives readers a line's value straight from memory shared with the simulator. attach maps the
 * page file at a path and returns the same view to later callers with the same path and
 * generation, as long as someone still holds it. The constructor checks the header and sets
 * m_words only when the checks pass, which is what valid() tests. load compares the generation
 * again on each call, because the simulator can change the header while the page stays mapped.
 */
#include "LinePage.hpp"

#include "devio/SimWire.hpp"
#include "utilities/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace devio {

namespace {

// The page is shared with the simulator's process: a word is loaded by one
// instruction (ldrexd on the 32-bit ARM device), never under a library lock
// that the writer would not know of.
static_assert(__atomic_always_lock_free(sizeof(uint64_t), nullptr));

uint64_t loadWord(const uint64_t *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

} // namespace

LinePage::LinePage(const void *base, size_t size, uint64_t generation) : m_generation(generation) {
    wire::LinePageHeader header{};
    if (base == nullptr || reinterpret_cast<uintptr_t>(base) % alignof(uint64_t) != 0 || size < sizeof header ||
        generation == 0)
        return;
    std::memcpy(&header, base, sizeof header);
    const uint64_t words = uint64_t(header.chips) * header.lines;
    if (header.magic != wire::kLinePageMagic || header.version != wire::kLinePageVersion ||
        header.generation != generation || words == 0 || header.wordsOffset < sizeof header ||
        header.wordsOffset % sizeof(uint64_t) != 0 || uint64_t(header.wordsOffset) + words * sizeof(uint64_t) > size)
        return;
    m_base = static_cast<const uint8_t *>(base);
    m_chips = header.chips;
    m_lines = header.lines;
    m_words = reinterpret_cast<const uint64_t *>(m_base + header.wordsOffset);
}

LinePage::~LinePage() {
    if (m_mapped != 0)
        ::munmap(const_cast<uint8_t *>(m_base), m_mapped);
}

std::shared_ptr<const LinePage> LinePage::attach(const std::string &path, uint64_t generation) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, uint64_t>, std::weak_ptr<const LinePage>> shared;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(path, generation);
    if (auto page = shared[key].lock())
        return page;
    // The lookup above inserts an empty entry for a new key. This sweep removes it, along with
    // views nobody holds any more, so a failed attach leaves no entry behind.
    std::erase_if(shared, [](const auto &entry) { return entry.second.expired(); });

    orvex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A file shorter than the mapping would raise SIGBUS when the missing pages are read.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(wire::kLinePageSize))
        return nullptr;
    void *map = ::mmap(nullptr, wire::kLinePageSize, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED)
        return nullptr;
    auto page = std::make_shared<LinePage>(map, wire::kLinePageSize, generation);
    page->m_mapped = wire::kLinePageSize; // unmapped with the view, sound or not
    if (!page->valid())
        return nullptr;
    shared[key] = page;
    return page;
}

bool LinePage::load(uint32_t chip, uint32_t line, uint64_t &word) const {
    if (!valid() || chip >= m_chips || line >= m_lines)
        return false;
    const auto *header = reinterpret_cast<const wire::LinePageHeader *>(m_base);
    // The generation is loaded first, and acquire order keeps the word from being read ahead of
    // it.
    if (loadWord(&header->generation) != m_generation)
        return false;
    word = loadWord(m_words + size_t(chip) * m_lines + line);
    return true;
}

} // namespace devio
