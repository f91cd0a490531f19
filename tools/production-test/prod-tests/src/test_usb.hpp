#pragma once
// The USB ports test: exactly two sticks, one on each port (told apart by
// the USB bus they hang on), each gets a copy of the program file, is
// remounted, and the copy read back must have the program's MD5 digest.
// lsblk, udevadm, mount and umount run through the command runner; the
// copies and digests are done in the process.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum usb_port_e : uint32_t { eUSB_port_unknown = 0, eUSB_port_otg = 1, eUSB_port_hs = 2 };

struct usb_partition_t {
    usb_port_e port = eUSB_port_unknown;
    std::string name; // "sdb1" or "sdb": "sd", letters, then digits; at most 8 characters
};

inline constexpr size_t kUsbMaxPartitions = 32;
inline constexpr const char *kUsbTestFile = "Vorn_prod_tests";

// The device names of lsblk's output, one per disk in name order: the
// disk's first partition when listed, else the whole disk. Any other name
// ("sda;x", "sd", longer than 8) is ignored.
std::vector<std::string> usb_namesFromLsblk(std::string_view output);

// The port of a udevadm device path: "usb1" OTG, "usb2" HS, else unknown.
usb_port_e usb_portFromPath(std::string_view path);

std::vector<usb_partition_t> TEST_usb_get_partitions();
bool TEST_usb_test_hs(const usb_partition_t &entry);
bool TEST_usb_test_otg(const usb_partition_t &entry);
bool TEST_usb_execute();
