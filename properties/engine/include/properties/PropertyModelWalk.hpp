// Template part of the model walk (included by PropertyModel.hpp).
#pragma once

#include "properties/PropertyModel.hpp"

namespace prop {

// Only the description tables are read, never a store. Each code rescans the homes of its groups,
// so a code without a matching home produces no call, and whatever fn returns is ignored.
template <typename Fn> void forEachProperty(const ModelDescription &model, Fn &&fn) {
    for (uint16_t t = 0; t < model.typeCount; ++t) {
        const uint16_t code = model.types[t].code;
        const WalkOrder *order = nullptr;
        // The scan does not stop at a match, so the last entry for a code wins.
        for (uint16_t w = 0; w < model.walkOrderCount; ++w) {
            if (model.walkOrders[w].code == code)
                order = &model.walkOrders[w];
        }
        const uint16_t groupCount = order ? order->groupCount : model.groupCount;
        for (uint16_t gi = 0; gi < groupCount; ++gi) {
            // A code's own order lists type bytes, which groupIndex turns into positions; -1 skips
            // a group the model lacks. In store order gi is already the position and must fit
            // int8_t.
            const int8_t g = order ? model.groupIndex[order->groups[gi]] : int8_t(gi);
            if (g < 0)
                continue;
            const Group &group = model.groups[g];
            const RecordLayout &layout = *group.layout;
            // Instance and whole-record homes exist once per group, not per channel.
            for (uint16_t channel = 0; channel < group.count; ++channel) {
                for (uint16_t h = 0; h < layout.homeCount; ++h) {
                    const Home &home = layout.homes[h];
                    if (home.code != code)
                        continue;
                    if (home.rule == IndexRule::Whole || home.rule == IndexRule::Instance16) {
                        if (channel != 0)
                            continue;
                        // Whole yields one call whatever its count; Instance16 with count 0 yields
                        // none.
                        const uint16_t instances = home.rule == IndexRule::Whole ? 1 : home.count;
                        for (uint16_t i = 0; i < instances; ++i)
                            fn(code, canonicalAddress(group, home, 0, i), home, group);
                        continue;
                    }
                    // Count 0 still gives one call, with index 0. A Channel home with count 3 in a
                    // group of 2 channels gives six calls, channel 0's three first.
                    const uint16_t indexes = (home.rule == IndexRule::Channel && home.count) ? home.count : 1;
                    for (uint16_t i = 0; i < indexes; ++i)
                        fn(code, canonicalAddress(group, home, channel, i), home, group);
                }
            }
        }
    }
}

} // namespace prop
