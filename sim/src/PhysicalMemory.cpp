/*
 * Backs a physical address range with one file, where the address is the file offset. create() has
 * to make the file first, because map() opens it without creating it. Mappings are shared, so
 * bytes written through one are seen through the others. The object records each mapping until
 * unmap() or the destructor releases it, and the "mem" verb takes the same path for its short
 * accesses.
 */
#include "PhysicalMemory.hpp"

#include "Text.hpp"
#include "utilities/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace sim {
namespace {

std::string usage(const char *text) {
    return std::string("error usage: ") + text;
}

} // namespace

PhysicalMemory::~PhysicalMemory() {
    for (auto &[p, len] : m_mappings)
        ::munmap(p, len);
}

bool PhysicalMemory::create() {
    orvex::UniqueFd fd(::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Setting the size writes no data, so the file stays sparse. A file that already exists keeps
    // its contents up to that size.
    if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(kSize)) != 0) {
        std::cerr << "vorn-sim: cannot create " << m_file << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

void *PhysicalMemory::map(uint64_t physAddr, size_t length) {
    // mmap takes only page-aligned offsets, so callers with other addresses must round down, as
    // the "mem" verb does.
    if (physAddr + length > kSize || physAddr % ::sysconf(_SC_PAGESIZE) != 0)
        return nullptr;
    orvex::UniqueFd fd(::open(m_file.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return nullptr;
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), static_cast<off_t>(physAddr));
    if (p == MAP_FAILED)
        return nullptr;
    std::lock_guard lock(m_mutex);
    m_mappings.emplace_back(p, length);
    return p;
}

void PhysicalMemory::unmap(void *p, size_t length) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_mappings.begin(); it != m_mappings.end(); ++it) {
        // Pointer and length must both match the map() call; otherwise nothing is unmapped.
        if (it->first == p && it->second == length) {
            ::munmap(p, length);
            m_mappings.erase(it);
            return;
        }
    }
}

void PhysicalMemory::registerCommands(ControlServer &control) {
    control.registerCommand("mem", [this](const std::vector<std::string> &a) -> std::string {
        // mem read <address> <length> | mem write <address> <hex bytes>
        if (a.size() != 3)
            return usage("mem read <address> <length>|write <address> <hex>");
        auto address = text::number(a[1], 0, int64_t(kSize) - 1);
        if (!address)
            return "error bad address";
        // Address 0x1234 gives page 0x1000 and offset 0x234, so reading 16 bytes maps 0x244 bytes
        // from the page start.
        uint64_t page = uint64_t(*address) & ~uint64_t(0xFFF);
        size_t offset = size_t(uint64_t(*address) - page);
        if (a[0] == "read") {
            auto length = text::number(a[2], 1, 4096);
            // The range must end inside the memory: at the last address, 0x3FFFFFFF, only length 1
            // passes.
            if (!length || uint64_t(*address) + uint64_t(*length) > kSize)
                return "error bad length";
            auto *p = static_cast<uint8_t *>(map(page, offset + size_t(*length)));
            if (!p)
                return "error cannot map";
            // Copied out before unmap(), after which `p` is no longer valid.
            std::vector<uint8_t> bytes(p + offset, p + offset + *length);
            unmap(p, offset + size_t(*length));
            return "ok " + text::hex(bytes);
        }
        if (a[0] == "write") {
            auto bytes = text::unhex(a[2]);
            if (!bytes || bytes->empty() || bytes->size() > 4096 || uint64_t(*address) + bytes->size() > kSize)
                return "error bad bytes";
            auto *p = static_cast<uint8_t *>(map(page, offset + bytes->size()));
            if (!p)
                return "error cannot map";
            std::copy(bytes->begin(), bytes->end(), p + offset);
            unmap(p, offset + bytes->size());
            return "ok";
        }
        return usage("mem read <address> <length>|write <address> <hex>");
    });
}

} // namespace sim
