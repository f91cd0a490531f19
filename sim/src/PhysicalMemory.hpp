#pragma once
// Physical memory: /dev/mem below the root, a sparse file the firmware and the
// modules map at the physical address as offset; and the "mem" verbs.
#include "sim/ControlServer.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class PhysicalMemory {
public:
    // Covers every window the firmware maps.
    static constexpr uint64_t kSize = 0x40000000;

    explicit PhysicalMemory(std::string file) : m_file(std::move(file)) {}
    ~PhysicalMemory();
    PhysicalMemory(const PhysicalMemory &) = delete;
    PhysicalMemory &operator=(const PhysicalMemory &) = delete;

    // Creates the file at its full size. false on failure (logged to stderr).
    bool create();
    // Maps length bytes at physAddr (page aligned), shared; nullptr on failure.
    // The mapping lives until unmap or the end of this object.
    void *map(uint64_t physAddr, size_t length);
    void unmap(void *p, size_t length);

    void registerCommands(ControlServer &control);

private:
    const std::string m_file;
    std::mutex m_mutex;
    std::vector<std::pair<void *, size_t>> m_mappings;
};

} // namespace sim
