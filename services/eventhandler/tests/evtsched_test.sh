#!/bin/sh
# evtsched over a schedule written by `cmdtool records`: the next trigger
# times (a weekday rule with an exclusion week) and the bytes of the action.
set -eu
bin=${1:?bin folder}
file=$(mktemp)
trap 'rm -f "$file"' EXIT
"$bin/cmdtool" records "$file" \
    0x05000000 EVENT_HANDLER "1:ref[]=0xFFFFFFFF/BUNDLED_EXTERNAL_DEVICE" "2:ref[]=0xFFFFFFFF/EVENT_DEFINITION" ";" \
    0x01200000 BUNDLED_EXTERNAL_DEVICE 9:u32=0x1160401 10:u16=1 ";" \
    0x00100000 EVENT_DEFINITION "1:text=School bell" 5:u32=1740787200 \
        "7:ref[]=0xFFFFFFFF/ADD_RULESET" "8:ref[]=0xFFFFFFFF/SUB_TIMESTAMP" ";" \
    0x00500000 ADD_RULESET "9:u8[]=1,2,3,4,5" "10:u32[]=28800,43200" ";" \
    0x00400000 SUB_TIMESTAMP 1:u32=1741046400 2:u32=1741564799 ";" \
    0x00600000 ACTION "3:ref[]=0xFFFFFFFF/COMMAND_ORVEX" ";" \
    0x00700000 COMMAND_ORVEX 1:u32=1 2:u16=6002 3:u32=0x20030001 "6:ref=0xFFFFFFFF/BUNDLED_LIMITS_BOOLEAN" 7:u8=11 ";" \
    0x01100000 BUNDLED_LIMITS_BOOLEAN 1:u8=1
out=$("$bin/evtsched" "$file" 0 --now "2025-03-01 09:00:00" --count 3)
expected="now 2025-03-01 09:00:00
trigger 2025-03-03 08:00:00 (ruleset 0)
trigger 2025-03-03 12:00:00 (ruleset 0)
trigger 2025-03-10 08:00:00 (ruleset 0)
message 29 bytes: 01 16 04 01 00 01 01 02 13 00 00 01 00 28 80 00 20 03 00 01 17 72 00 05 00 01 00 01 01
actions: 0"
if [ "$out" != "$expected" ]; then
    printf 'unexpected output:\n%s\n' "$out"
    exit 1
fi
