#pragma once
// Stereo-pair links of the test application's model: the link table (which
// properties travel with which LINK value), its index, the LINK worker with
// its limits and default links, and the propagation of a changed value to the
// partner channel. The propagation guard is the engine's one process-wide
// word: a copy to a partner never propagates again.

#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"

#include <command/cmd_types.hpp>
#include <properties/FieldWalk.hpp>
#include <properties/LinkIndex.hpp>
#include <properties/LinkWorker.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

struct ipc_msg_t;

/// Most properties one link carries (an anti-feedback block: 24).
inline constexpr std::size_t TPROP_LINK_SLOTS = 24;
/// One row per link key of the image.
#if TPROP_MODEL_IS_U
inline constexpr std::size_t TPROP_LINK_ROWS = 1098;
#else
inline constexpr std::size_t TPROP_LINK_ROWS = 1158;
#endif

using tprop_linkRow_t = prop::FixedLinkRow<TPROP_LINK_SLOTS>;

/// The link table: groups, channels ascending, the group's link members in
/// their fixed order; slot k of two partner rows is the same property.
extern const std::array<tprop_linkRow_t, TPROP_LINK_ROWS> tprop_linkTable;

/// The index over the link table (the first matching row and slot).
const prop::LinkIndex &tprop_linkIndex();

/// The row and slot holding (address, code), and the LINK value of that row:
/// 0 when the link is on, 32 when it is off or nothing holds the pair.
uint32_t tprop_findLink(uint32_t address, uint16_t code, tprop_store_t *pStore, uint16_t *pSlot,
                        tprop_link_t **pRecord);

/// The same first match by scanning the table from its first row and each
/// row's slots from the first (the index's reference; kept for the benchmark).
bool tprop_findLinkScan(uint32_t address, uint16_t code, prop_linkPos_t *pPos);

/// The link limit of a link key (one partner: the same block of channel XOR 1,
/// count exactly 1, on or off): 0 and the limit, or 16.
uint32_t tprop_linkLimitOf(uint32_t address, const cmd_limitLink_t **pOut);
/// The same by channel and member of ZONE (group 0x20) and INPUT_DANTE (0x48).
uint32_t tprop_limitsGroup20(uint32_t channel, uint32_t member, const cmd_limitLink_t **pOut);
uint32_t tprop_limitsGroup48(uint32_t channel, uint32_t member, const cmd_limitLink_t **pOut);
/// The LINK limit as field limits (empty outside the link keys).
prop::Limits tprop_linkFieldLimits(uint32_t address);
/// The default LINK of a link key (off, naming the partner, count 1).
const tprop_link_t *tprop_linkDefault(uint32_t address);

/// The LINK SET of a request record (the dispatcher's LINK case): the access
/// check, the value read over the stored one, then the LINK worker.
uint32_t tprop_handleLink(cmd_record_t *record, void *store, uint32_t clamp, uint32_t level, cmd_sendData_t *sendData);

/// The strict LINK change of one link key (its own send level).
uint32_t tprop_setLinkAt(uint32_t address, const tprop_link_t *pValue, tprop_store_t *pStore, uint32_t level,
                         int answer, const ipc_msg_t *pRequest);

/// The default LINK of a link key through the LINK worker: 16 without one.
uint32_t tprop_defaultLink(uint32_t address, tprop_store_t *pStore, uint32_t level, int answer,
                           const ipc_msg_t *pRequest);

/// The link step a stored code's SET row takes after a change.
uint32_t tprop_linkStep(uint16_t code, uint32_t address, const void *value, void *store, uint32_t level,
                        cmd_sendData_t *sendData);

/// The linkable codes: X(name, code, value type).
#define TPROP_LINKED_CODES(X)                                                                                          \
    X(Enable, ENABLE, uint8_t)                                                                                         \
    X(Mixer, MIXER, tcmd_mixer_t)                                                                                      \
    X(Route, ROUTE, int8_t)                                                                                            \
    X(Gain, GAIN, int16_t)                                                                                             \
    X(Volume, VOLUME, int16_t)                                                                                         \
    X(Mute, MUTE, uint8_t)                                                                                             \
    X(AgcNg, AGC_NG, tcmd_agcNg_t)                                                                                     \
    X(Compressor, COMPRESSOR, tcmd_compressor_t)                                                                       \
    X(PagingVolume, PAGING_VOLUME, tcmd_pagingVolume_t)                                                                \
    X(Filter, FILTER, tcmd_filter_t)                                                                                   \
    X(AntiFeedback, ANTI_FEEDBACK, uint8_t)                                                                            \
    X(AntiFeedbackProperties, ANTI_FEEDBACK_PROPERTIES, tcmd_antiFeedbackProperties_t)                                 \
    X(Delay, DELAY, tcmd_u8U32_t)                                                                                      \
    X(TriggerLevel, TRIGGER_LEVEL, int16_t)                                                                            \
    X(TalkOver, TALK_OVER, tcmd_talkOver_t)                                                                            \
    X(Priority, PRIORITY, tcmd_priority_t)

/// The propagation of one changed value to its partner (0 when its block is
/// not linked or a propagation runs, else the partners' results ORed).
uint32_t tprop_propagate(uint16_t code, uint32_t address, const void *pValue, tprop_store_t *pStore, uint32_t level,
                         int answer, const ipc_msg_t *pRequest);

#define TPROP_X(Name, code, T)                                                                                         \
    inline uint32_t tprop_propagate##Name(uint32_t address, const T *pValue, tprop_store_t *pStore, uint32_t level,    \
                                          int answer, const ipc_msg_t *pRequest) {                                     \
        return tprop_propagate(eCmd_code_##code, address, pValue, pStore, level, answer, pRequest);                    \
    }
TPROP_LINKED_CODES(TPROP_X)
#undef TPROP_X
