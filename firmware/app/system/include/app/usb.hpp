#pragma once
// USB sticks: the main loop scans "/dev/" every round and mounts every
// stick partition (or a disk without partitions) at
// "/mnt/data/public/usb/<name>" in one of five slots; removed sticks are
// unmounted, and stale folders below the usb folder are removed about 10 s
// after a clean-up request.
//
// The name comes from the stick (label, else UUID, else the device name),
// kept to letters, digits, ".", "_" and "-"; a name another slot uses gets
// "_<device>" appended. Mounts run by argument vector with nosuid, nodev
// and noexec; folders are removed with rmdir only, so one that still holds
// data stays.
#include <cstdint>
#include <string>

inline constexpr unsigned kUsbSlots = 5;
inline constexpr const char *kUsbFolder = "/mnt/data/public/usb/";

struct usb_slot_t {
    uint8_t mounted;
    uint8_t present;
    char device[21];      // "/dev/sdb1"
    char mountPoint[279]; // "/mnt/data/public/usb/<name>"
};

// Mounts /dev/<name> unless a slot holds it already (then only marks it
// present) or all slots are taken. Returns 0.
uint32_t usb_mount(const char *name);

// The main loop's USB steps, once per round: scan "/dev/" and mount, remove
// stale folders once a clean-up request has waited 100 rounds, unmount the
// slots whose device is gone.
void usb_mainLoopRound();

// Asks for the removal of stale folders about 100 rounds later; the first
// round asks by itself (folders of an earlier run), each unmount asks again.
void usb_requestCleanup();

// The slot table (tests) and a reset to the state before the first round.
const usb_slot_t &usb_slot(unsigned index);
void usb_reset();

// The mount folder name for a blkid line's label or UUID ("" when neither).
std::string usb_nameFromBlkid(const std::string &output, const std::string &devicePath);
