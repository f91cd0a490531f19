#pragma once
// The contacts of the board this build runs on, as its settings image holds
// them: model F has 24 GPIOs (group 0x06), each an input and an output;
// model U has 12 contact inputs (GPI, group 0x08, I/O-board pins 0..11) and
// 12 contact outputs (GPO, group 0x09, pins 12..23). The records are found
// through the build's description, so the code that uses them is the same
// in both builds.
#include "testapp/tcmd_values.hpp"
#include "testapp/tprop_store.hpp"

#include <cstdint>

#if TPROP_MODEL_IS_U
inline constexpr uint32_t TIO_CONTACT_INPUTS = TPROP_GPI_COUNT;
inline constexpr uint32_t TIO_CONTACT_OUTPUTS = TPROP_GPO_COUNT;
#else
inline constexpr uint32_t TIO_CONTACT_INPUTS = TPROP_GPIO_COUNT;
inline constexpr uint32_t TIO_CONTACT_OUTPUTS = TPROP_GPIO_COUNT;
#endif

/// The address of contact input i (TPROP_GPI_GROUP) and contact output o
/// (TPROP_GPO_GROUP), member byte 0.
inline constexpr uint32_t tio_contactInputAddress(uint32_t i) {
    return uint32_t{TPROP_GPI_GROUP} << 24 | (i & 0xFFFFu);
}
inline constexpr uint32_t tio_contactOutputAddress(uint32_t o) {
    return uint32_t{TPROP_GPO_GROUP} << 24 | (o & 0xFFFFu);
}

/// The stored records of one contact output: its GPO_TYPE, its GPO_TRIGGER
/// and the ENABLE that drives it (member GPO_TRIGGER).
struct tio_outputRecord_t {
    tcmd_u8U32U32_t *type;
    tcmd_gpoTrigger_t *trigger;
    uint8_t *enable;
};

/// The records of contact output o in the settings image: true, or false for
/// an output the build's board does not have. Reads nothing, takes no lock.
bool tio_outputRecord(uint32_t o, tio_outputRecord_t &out);

/// The stored GPI value of contact input i, or nullptr for an input the
/// build's board does not have. Takes no lock.
tcmd_u8U32_t *tio_inputValue(uint32_t i);
