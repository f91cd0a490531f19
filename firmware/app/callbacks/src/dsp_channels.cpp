// The DSP channel map of the device: channel base and stage per group. Both
// models share the DSP; model U has no Flex group, its line inputs 9-12 are
// the channels 101-104 that are model F's Flex inputs.
#include "app/callbacks.hpp"

const prop_dspGroup_t prop_dspGroups[] = {
    {0x00, 0, 0},   {0x06, 0, 0},   {0x08, 0, 0},   {0x09, 0, 0},   // device, GPIO, GPI, GPO
    {0x20, 1, 1},                                                   // ZONE
    {0x44, 93, 0},  {0x47, 101, 0}, {0x48, 109, 0}, {0x4A, 173, 0}, // inputs
    {0x4D, 181, 0}, {0xCD, 181, 0},                                 // generator, test input
    {0x64, 93, 2},  {0x67, 101, 2}, {0x68, 109, 2}, {0x6A, 173, 2}, // outputs
    {0xA0, 33, 1},                                                  // ZONEMONO
    {0xAE, 182, 3},                                                 // ZONEMONO_AEC
    {0xC4, 49, 0},  {0xC7, 53, 0},  {0xC8, 57, 0},  {0xCA, 89, 0},  // mono inputs
    {0xE4, 49, 2},  {0xE7, 53, 2},  {0xE8, 57, 2},  {0xEA, 89, 2},  // mono outputs
};
const unsigned prop_dspGroupCount = sizeof prop_dspGroups / sizeof prop_dspGroups[0];
