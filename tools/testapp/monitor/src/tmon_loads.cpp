// The loads of the two SHARC cores and of the ARM: read once a second, kept
// as the LOAD properties of the settings image and sent as one SET_UPD.
#include "testapp/tmon_loads.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "testapp/tcmd_message.hpp"
#include "testapp/tmon_io.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_store.hpp"
#include "testapp/tsharc_window.hpp"
#include "utilities/ErrorFlags.hpp"
#include "utilities/ThreadUtils.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

namespace tf = sharc::testfw;

constexpr uint32_t kLevel = 50;

} // namespace

uint32_t tmon_coreLoad(float accumulator) {
    // In double, so that the bound itself is exact.
    const double load = static_cast<double>(accumulator) * 1000.0 / 500.0;
    if (std::isnan(load) || load <= 0.0)
        return 0;
    if (load >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(load);
}

uint32_t tmon_cpuLoad(uint32_t *out) {
    return sys_getCpuLoad(out);
}

void tmon_statistics(tapp_context_t *) {
    uint32_t loads[TMON_LOAD_COUNT] = {0, 0, 0};
    if (const sharc::Window *w = tsharc_window()) {
        for (unsigned core = 0; core < 2; ++core)
            loads[core] = tmon_coreLoad(w->loadFloat(tf::kCoreFields[core].load));
        for (unsigned core = 0; core < 2; ++core)
            w->storeFloat(tf::kCoreFields[core].load, 0.0f);
    }
    (void)tmon_cpuLoad(&loads[2]);

    std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
    tprop_store_t &store = tprop_settings.store;
    for (unsigned k = 0; k < TMON_LOAD_COUNT; ++k) {
        const uint32_t percent = loads[k] / 10;
        if (percent == store.device.load[k])
            continue;
        // Beyond a byte is beyond the limit as well: refused, tried again next second.
        const uint8_t value = percent > 0xFF ? uint8_t(0xFF) : static_cast<uint8_t>(percent);
        // Announced at once (SET_UPD of the one record) when it is stored.
        (void)tprop_setLoadAt(TMON_LOAD_ADDRESS + k, &value, &store, kLevel, 1, nullptr);
    }
}

uint32_t tmon_publishLoads() {
    if (tprop_settings.ready.load() == 0)
        return eErr_flag_ok;
    tcmd_context_t *out = tmon_io().out;
    if (out == nullptr)
        return eErr_flag_unavailable;

    tcmd_msg_t msg{};
    {
        std::lock_guard<tprop_mutex_t> lock(tprop_settings.mutex);
        const tprop_store_t &store = tprop_settings.store;
        cmd_msgInitReply(&msg, nullptr, store.device.address.deviceType, store.device.address.index,
                         eCmd_msgKind_SET_UPD);
        for (unsigned k = 0; k < TMON_LOAD_COUNT; ++k) {
            tcmd_record_t record{};
            record.address = TMON_LOAD_ADDRESS + k;
            record.code = eCmd_code_LOAD;
            (void)cmd_listFromU8(record.paramList, &record.paramListLen, store.device.load[k]);
            (void)cmd_msgAppendRecord(&msg, &record, 0);
        }
    }
    return tcmd_queueOut(out, &msg, nullptr);
}
