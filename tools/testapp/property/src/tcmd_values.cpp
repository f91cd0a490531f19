/*
 * Defines value types in namespace tcmd from the constants in tcmd_valueTypes.hpp and builds the
 * record encoders and decoders on them. An encoder hands its value type and struct to
 * prop::writeValue, a decoder hands the same kind of description to prop::readFields, and both
 * return the engine's result unchanged. No state is kept between calls.
 */
#include "testapp/tcmd_values.hpp"

#include "tcmd_valueTypes.hpp"

#include <properties/FieldWalk.hpp>

namespace tcmd {

// A const at namespace scope is local to its source file unless an earlier declaration says
// extern, so the header included above matters for these definitions.
const prop::ValueType kVersion = types::kVersion;
const prop::ValueType kIp = types::kIp;
const prop::ValueType kName = types::kName;
const prop::ValueType kScreen = types::kScreen;
const prop::ValueType kTimeserver = types::kTimeserver;
const prop::ValueType kTriggerVoltage = types::kTriggerVoltage;
const prop::ValueType kGpoTrigger = types::kGpoTrigger;
const prop::ValueType kU8U32U32 = types::kU8U32U32;
const prop::ValueType kMixer = types::kMixer;
const prop::ValueType kAgcNg = types::kAgcNg;
const prop::ValueType kCompressor = types::kCompressor;
const prop::ValueType kFilter = types::kFilter;
const prop::ValueType kTalkOver = types::kTalkOver;
const prop::ValueType kPriority = types::kPriority;
const prop::ValueType kGenerator = types::kGenerator;
const prop::ValueType kSubscriptionSettings = types::kSubscriptionSettings;
const prop::ValueType kPaging = types::kPaging;
const prop::ValueType kPagingStatus = types::kPagingStatus;
const prop::ValueType kLimitsRangeSigned = types::kLimitsRangeSigned;

} // namespace tcmd

#define TCMD_X(fn, type, vt)                                                                                           \
    uint32_t fn(tcmd_record_t *pRecord, const type *pValue) {                                                          \
        return prop::writeValue(pRecord, tcmd::vt, pValue);                                                            \
    }
// One function per table row. The row's last entry is looked up in namespace tcmd, so a new
// encoder needs its value type there as well.
TCMD_ENCODER_TABLE(TCMD_X)
#undef TCMD_X

uint32_t tcmd_getU8U32U32(const tcmd_record_t *pRecord, tcmd_u8U32U32_t *pValue) {
    // The value type and the struct have to match, as the field offsets are applied to pValue.
    return prop::readFields(tcmd::kU8U32U32, pRecord, pValue);
}

uint32_t tcmd_getAgcNg(const tcmd_record_t *pRecord, tcmd_agcNg_t *pValue) {
    return prop::readFields(tcmd::kAgcNg, pRecord, pValue);
}

uint32_t tcmd_getMixer(const tcmd_record_t *pRecord, tcmd_mixer_t *pValue) {
    return prop::readFields(tcmd::kMixer, pRecord, pValue);
}
