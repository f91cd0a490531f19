#pragma once
// The one switch between the two test applications built from these sources:
// hwtest_f (model F) and hwtest_u (model U, compiled with TPROP_MODEL_U). A
// model-U build keeps every name of the model-F build; what differs is the
// data the build describes and a few model hooks beside it.

#if defined(TPROP_MODEL_U)
#define TPROP_MODEL_IS_U 1
#else
#define TPROP_MODEL_IS_U 0
#endif

#include <command/cmd_types.hpp>

#include <cstdint>

/// The board this build runs on: the I/O-board type it needs, the device
/// type it answers as, and the group of its contact inputs and outputs.
inline constexpr uint8_t TPROP_IO_BOARD_TYPE = TPROP_MODEL_IS_U ? 2 : 1;
inline constexpr uint32_t TPROP_DEVICE_TYPE = TPROP_MODEL_IS_U ? eCmd_deviceType_VORN_U : eCmd_deviceType_VORN_F;
inline constexpr uint32_t TPROP_OTHER_DEVICE_TYPE = TPROP_MODEL_IS_U ? eCmd_deviceType_VORN_F : eCmd_deviceType_VORN_U;
inline constexpr uint8_t TPROP_GPI_GROUP = TPROP_MODEL_IS_U ? eCmd_channelType_GPI : eCmd_channelType_GPIO;
inline constexpr uint8_t TPROP_GPO_GROUP = TPROP_MODEL_IS_U ? eCmd_channelType_GPO : eCmd_channelType_GPIO;
