/*
 * Holds the program's fixed version and build record and hands out a pointer to it.
 */
#include "prodcommon/Info.hpp"

namespace {

const info_prod_t INFO_Product = {
    {1, 1, 1, 140},
    0x3ba0793,
    "Vorn_prod_audio",
    "ORVEX",
    {"07:58:43", "May  3 2024"},
    {},
    {"", 0, 0, eINFO_FW_MainApllication},
    0,
};

} // namespace

const info_prod_t *INFO_GetApplicationInfo() {
    return &INFO_Product;
}
