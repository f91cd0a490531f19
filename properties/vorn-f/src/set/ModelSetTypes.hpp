// The SET descriptions of the codes only model F holds (GPIO direction, echo
// cancellation); included by the shared setters, with their adapters.
#pragma once

namespace propmodel::set {
namespace {

constexpr TypeDesc kModelTypes[] = {
    {eCmd_code_GPIO_DIRECTION, AVS(GPIO_DIRECTION, prop_setGpioDirection), kCb, nullptr, 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {eCmd_code_AEC, AV(AEC, prop_setAecInput), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {eCmd_code_AEC_MODE, AV(AEC_MODE, prop_setAdauDspEnable), kCb, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};

} // namespace
} // namespace propmodel::set
