#pragma once
// The product record of a production program (128 bytes, little-endian as
// the device stores it) and its "--version" text.
#include <cstddef>
#include <cstdint>

enum eINFO_FW_t : uint32_t {
    eINFO_FW_UnKnown = 0,
    eINFO_FW_MainApllication = 1,
    eINFO_FW_BootLoader = 2,
    eINFO_FW_BootLoaderUpgrade = 3,
};

#pragma pack(push, 1)
struct info_prod_t {
    struct {
        uint8_t major, minor, patch, build;
    } prodVersion;
    uint32_t gitVersion;
    char productName[32];
    char manufacturer[16];
    struct {
        char time[10];
        char date[12];
    } buildTime;
    uint8_t dummy[12];
    struct {
        char name[22];
        uint32_t startAddr;
        uint32_t fileSize;
        uint32_t fw_type;
    } lstFile;
    uint32_t crc_tbl;
};
#pragma pack(pop)

static_assert(sizeof(info_prod_t) == 128);
static_assert(offsetof(info_prod_t, productName) == 8);
static_assert(offsetof(info_prod_t, manufacturer) == 40);
static_assert(offsetof(info_prod_t, buildTime) == 56);
static_assert(offsetof(info_prod_t, dummy) == 78);
static_assert(offsetof(info_prod_t, lstFile) == 90);
static_assert(offsetof(info_prod_t, crc_tbl) == 124);

// The record of the running program (each program defines its own).
const info_prod_t *INFO_GetApplicationInfo();

// "%d.%d.%d.%d_%x\n%s (%s)\n%s - %s UTC\n" on standard output.
void info_printVersion(const info_prod_t &info);
