// The GET answers' live values from the process's publisher and paging engine.
#include "testapp/tprop_get.hpp"
#include "testapp/tprop_paging.hpp"
#include "testapp/tprop_publisher.hpp"

namespace {

void pagingOf(uint8_t zone, tcmd_paging_t *value) {
    if (zone < TPROP_PAGING_ZONES)
        *value = tprop_paging().record(zone);
}

void statusOf(uint8_t zone, tcmd_pagingStatus_t *value) {
    if (zone < TPROP_PAGING_ZONES)
        *value = tprop_paging().status(zone);
}

const tprop_live_t kLive{tprop_subscribe, pagingOf, statusOf};

} // namespace

const tprop_live_t *tprop_engineLive() {
    return &kLive;
}
