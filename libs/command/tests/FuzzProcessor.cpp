// Fuzz target: any bytes as a binary message, as a text command and as a
// settings list, against the small fake property set. Every message that
// leaves must hold whole records within its list, the nesting must close and
// the store must keep values within their limits.
#include "ProcessorFake.hpp"

#include <cstdlib>

namespace {

void check(const FakeProperties &props) {
    for (const auto &s : props.sent) {
        if (s.how == "text") {
            if (s.text.size() > 1400)
                std::abort();
            continue;
        }
        if (s.msg.cmdListLen > eCmd_cmdListMax)
            std::abort();
        const uint8_t *cursor = s.msg.cmdList;
        uint32_t remaining = s.msg.cmdListLen;
        cmd_record_t r;
        while (cmd_readRecord(&cursor, &remaining, &r) == eErr_flag_ok) {
        }
        if (remaining != 0)
            std::abort();
    }
    for (const auto &[address, value] : props.volumes) {
        if (value < -9000 || value > 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FakeProperties props;
    for (uint8_t z = 0; z < 32; ++z)
        props.volumes[zoneVolume(z)] = -9000;
    const cmd_sendCfg_t binaryCfg{0, true, 4, nullptr};
    const cmd_sendCfg_t textCfg{0, true, 0, nullptr};
    cmd_handleMessage(props, false, data, size, &binaryCfg);
    cmd_handleMessage(props, true, data, size, &textCfg);
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    cmd_parseSetList(props, data, size, &sd);
    if (sd.updData.nesting != 0)
        std::abort();
    check(props);
    return 0;
}
