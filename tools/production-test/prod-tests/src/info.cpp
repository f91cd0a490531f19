#include "prodcommon/Info.hpp"

// The revision of the sources, set by the build.
#ifndef PROD_GIT_REVISION
#define PROD_GIT_REVISION 0
#endif

namespace {

const info_prod_t INFO_Product = {
    {1, 1, 3, 145},
    PROD_GIT_REVISION,
    "Vorn_prod_tests",
    "ORVEX",
    {__TIME__, __DATE__},
    {},
    {"", 0, 0, eINFO_FW_MainApllication},
    0,
};

} // namespace

const info_prod_t *INFO_GetApplicationInfo() {
    return &INFO_Product;
}
