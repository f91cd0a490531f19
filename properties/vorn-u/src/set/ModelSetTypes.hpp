// Model U holds no codes beyond those every model holds; included by the
// shared setters.
#pragma once

#include <array>

namespace propmodel::set {
namespace {

constexpr std::array<TypeDesc, 0> kModelTypes{};

} // namespace
} // namespace propmodel::set
