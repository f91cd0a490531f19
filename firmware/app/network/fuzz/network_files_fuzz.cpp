// The system files the network readers take from outside (a resolver file a
// DHCP client wrote, an interfaces file edited by hand, a route table): any
// bytes, overlong lines, no line end. The readers must neither crash nor
// read outside their lines; what they find is checked for what must hold.
#include "app/network_config.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The run's own device root, removed when the process ends.
struct Root {
    Root() {
        char pattern[] = "/tmp/orvex-network-fuzz-XXXXXX";
        if (const char *made = ::mkdtemp(pattern))
            path = made;
        ::setenv("ORVEX_ROOT", path.c_str(), 1);
        std::filesystem::create_directories(path + "/etc/network");
    }
    ~Root() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

const std::string &root() {
    static const Root r;
    return r.path;
}

void put(const std::string &path, const uint8_t *data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &r = root();
    put(r + "/etc/resolv.conf", data, size);
    put(r + "/etc/network/interfaces", data, size);
    put(r + "/route", data, size);

    network_ip_t ip;
    ip.dns1 = ip.dns2 = 0xDEADBEEF;
    network_readDns(&ip);
    network_readDhcpMode(&ip, "br0");
    if (ip.mode > 1)
        std::abort();
    (void)network_gatewayFromRouteFile(r + "/route", 0x0A000001);

    // What the writer writes, the reader reads back.
    ip.mode = size > 0 ? data[0] & 1 : 0;
    if (network_writeInterfaces(&ip, "br0") != 0)
        std::abort();
    network_ip_t back;
    back.mode = 7;
    network_readDhcpMode(&back, "br0");
    if (back.mode != ip.mode)
        std::abort();
    return 0;
}
