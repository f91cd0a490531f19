// The IP property writer and the system side of the network settings, over
// the application network library.
#include "testapp/tnet.hpp"

#include "testapp/tprop_set.hpp"
#include "testapp/tprop_store.hpp"

#include "app/network_config.hpp"
#include "app/network_restart.hpp"

#include <log/Log.hpp>
#include <utilities/Thread.hpp>

#include <cstring>

namespace {

// Converts between the property's IP record and the network library's struct, so that the library
// does the reading and writing of the system. A new value comes in through tnet_applyIp and
// tnet_applySettings: interfaces file first, then the delayed restart, then the stored copy and
// the save. A null record gives 16 in the functions that check for it here.
network_ip_t plain(const tnet_ip_t &r) {
    return {r.flag, r.addr[0], r.addr[1], r.addr[2], r.addr[3], r.addr[4]};
}

void copyBack(const network_ip_t &n, tnet_ip_t *r) {
    r->flag = n.mode;
    r->addr[0] = n.address;
    r->addr[1] = n.netmask;
    r->addr[2] = n.gateway;
    r->addr[3] = n.dns1;
    r->addr[4] = n.dns2;
}

template <typename Read> uint32_t readInto(tnet_ip_t *record, Read &&read) {
    if (record == nullptr)
        return 16;
    // The library starts from the record's own values, so a field it leaves alone comes back
    // unchanged, even when the read fails.
    network_ip_t n = plain(*record);
    const uint32_t r = read(&n);
    copyBack(n, record);
    return r;
}

} // namespace

uint32_t tnet_readCurrent(tnet_ip_t *record) {
    return readInto(record, [](network_ip_t *n) { return network_readConfig(n); });
}

uint32_t tnet_readDhcpFlag(tnet_ip_t *record, const char *interface) {
    return readInto(record, [interface](network_ip_t *n) { return network_readDhcpMode(n, interface); });
}

uint32_t tnet_writeInterfaces(const tnet_ip_t *record, const char *interface) {
    if (record == nullptr)
        return network_writeInterfaces(nullptr, interface);
    const network_ip_t n = plain(*record);
    return network_writeInterfaces(&n, interface);
}

void tnet_restartNetworking() {
    network_runNetworkingScript();
}

uint32_t tnet_applySettings(tnet_ip_t *stored, const tnet_ip_t *value) {
    if (stored == nullptr || value == nullptr)
        return 16;
    if (tprop_settings.ready.load() != 0 && !network_sameIp(plain(*stored), plain(*value))) {
        // Leaving before the store keeps the old value, so the same request still counts as a
        // change when it is repeated.
        if (tnet_writeInterfaces(value, network_interface().c_str()) != 0)
            return 1024;
        if (thread_createDetached(tnet_restartNetworking, TNET_RESTART_DELAY_MS) != 0)
            log_error("networking restart not scheduled");
    }
    // memmove also allows stored and value to be the same record.
    std::memmove(stored, value, sizeof *stored);
    tprop_scheduleSave();
    return 0;
}

uint32_t tnet_applyIp(prop_address_t, void *stored, void *value, cmd_sendData_t *) {
    tnet_ip_t v;
    std::memcpy(&v, value, sizeof v);
    return tnet_applySettings(static_cast<tnet_ip_t *>(stored), &v);
}
