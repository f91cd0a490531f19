/*
 * Turns the configured update address and three web names into a list of hosts, pings them through
 * EchoEngine and judges the counts. One name can give several targets, so the verdict counts
 * addresses, not names. The engine must run after the names are added and before the counts are
 * read. A low count only changes the printed verdict; the result is false solely when setup fails.
 */
#include "test_ethernet.hpp"

#include <cstdio>
#include <netdb.h>

#include "config/Config.hpp"
#include "icmp_engine.hpp"
#include "json/JsonReader.hpp"

namespace {

constexpr int kRequiredReachable = 2;
const char *const kDefaultTargets[3] = {"www.google.com", "www.wikipedia.org", "www.cloudflare.com"};

} // namespace

std::string eth_urlHost(std::string_view url) {
    const size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    // The path is cut off before looking for '@', so one inside a path or query is not taken for
    // the end of the user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        // For "[::1]:80" the bracket closes at 4, so 3 characters from position 1 give "::1";
        // without a closing bracket there is no host.
        return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

std::vector<std::string> eth_targetNames(std::string_view configText) {
    Config config;
    config_fromText(config, configText);
    const std::string updateUrl = config.updateUrls ? config.updateUrls->first : kConfigDefaultUpdateUrl;
    std::vector<std::string> names{eth_urlHost(updateUrl)};
    JsonReader reader(configText);
    std::vector<std::string> listed;
    if (reader.valid())
        for (int32_t element : reader.arrayElements("productionEthernetTargets")) {
            const JsonReader::JsonToken &token = reader.tokens()[static_cast<size_t>(element)];
            if (token.type == JsonReader::type_e::string && token.end > token.start)
                listed.emplace_back(reader.tokenText(element));
        }
    // Exactly three usable names are needed. Empty and non-string elements were skipped above, so
    // if two or four are left, the defaults replace the whole list.
    if (listed.size() == 3)
        names.insert(names.end(), listed.begin(), listed.end());
    else
        names.insert(names.end(), std::begin(kDefaultTargets), std::end(kDefaultTargets));
    return names;
}

bool TEST_eth_execute(const std::vector<std::string> &names) {
    EchoEngine engine;
    if (!engine.setup())
        return false;
    for (const std::string &name : names)
        engine.add_name(name);
    // Shows what is buffered before the engine starts waiting for replies.
    std::fflush(stdout);
    engine.run();

    const std::string updateServer = names.empty() ? std::string() : names.front();
    int unreachable = 0;
    bool warned = false;
    for (const EchoEngine::Target &target : engine.targets()) {
        if (target.received == 0) {
            ++unreachable;
            char address[64] = "";
            getnameinfo(reinterpret_cast<const sockaddr *>(&target.address), target.addressLength, address,
                        sizeof address, nullptr, 0, NI_NUMERICHOST);
            std::printf("%s  is unreachable : ", target.name.c_str());
            std::printf("(IPv%d): [%s]\n", target.family == AF_INET6 ? 6 : 4, address);
        }
        if (target.name == updateServer) {
            std::printf("\033[103;30mWARN '%s' should be blocked on your firewall server\033[0m\n",
                        target.name.c_str());
            warned = true;
        }
    }
    // The reminder belongs to every run, also when the name did not resolve.
    if (!warned && !updateServer.empty())
        std::printf("\033[103;30mWARN '%s' should be blocked on your firewall server\033[0m\n", updateServer.c_str());
    // With five addresses of which four are silent, 1 is left, below the 2 required, and the
    // verdict is WARN.
    const int reachable = static_cast<int>(engine.targets().size()) - unreachable;
    if (reachable < kRequiredReachable) {
        std::printf("Not enough hosts reachable (required: %d, reachable: %d)\n", kRequiredReachable, reachable);
        std::fputs("\033[103;30mWARN\033[0m: Ethernet connection\n", stdout);
    } else {
        std::fputs("\033[42;30mPASS\033[0m: Ethernet connection\n", stdout);
    }
    std::fflush(stdout);
    return true;
}
