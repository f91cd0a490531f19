// Name lookups in both directions, derived from the X-macro tables of
// cmd_names.hpp. Each table is turned once into two sorted arrays: by value
// (number to name) and by name (name to number).

#include <command/cmdstr.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

// One row of a name table. The value is widened to 32 bits so that one NameTable class serves all
// the enumerations.
struct NameEntry {
    std::string_view name;
    uint32_t value;
};

// Returned for a number without a name, so the name functions yield a printable text and not null.
constexpr std::string_view kUnknown = "UNKNOWN";

// The text is the identifier in the table itself, so renaming an entry there also changes what
// frames contain and what the parser accepts.
#define CMD_ENTRY(name, value) NameEntry{#name, static_cast<uint32_t>(value)},
constexpr NameEntry kMemberTypes[] = {CMD_MEMBER_TYPE_TABLE(CMD_ENTRY)};
constexpr NameEntry kChannelTypes[] = {CMD_CHANNEL_TYPE_TABLE(CMD_ENTRY)};
constexpr NameEntry kCodes[] = {CMD_CODE_TABLE(CMD_ENTRY)};
constexpr NameEntry kDeviceTypes[] = {CMD_DEVICE_TYPE_TABLE(CMD_ENTRY)};
#undef CMD_ENTRY

// These numbers are written by hand and must agree with the eCmd_msgKind values: cmdstr_parse puts
// the looked-up number into the flags, and parseSingle switches on it.
constexpr NameEntry kMsgKinds[] = {
    {"GET_REQ", 0}, {"GET_NAK", 1}, {"GET_RSP", 2}, {"SET_FRC", 3},
    {"SET_REQ", 4}, {"SET_NAK", 5}, {"SET_UPD", 6}, {"SET_ACK", 7},
};

constexpr NameEntry kKeyEvents[] = {
    {"SHORT", 0}, {"LONG", 1}, {"PRESS", 2}, {"RELEASE", 3}, {"ROTARY_LEFT", 4}, {"ROTARY_RIGHT", 5}, {"CONFIRM", 6},
};

// Names the communication service's build of the tables does not know.
#ifdef ORVEX_CMD_VARIANT_COMM
constexpr std::string_view kAbsentCodes[] = {"AEC_MODE", "FINGRLINK_SETTINGS", "EVENT_LIST"};
constexpr std::string_view kAbsentChannelTypes[] = {"SNAPSHOTS"};
#else
// Empty lists keep the table constructors below the same in both builds.
constexpr std::span<const std::string_view> kAbsentCodes{};
constexpr std::span<const std::string_view> kAbsentChannelTypes{};
#endif

// Filled in the constructor and only read afterwards; both directions use binary search and depend
// on the sort order set there.
class NameTable {
public:
    NameTable(std::span<const NameEntry> entries, std::span<const std::string_view> absent) {
        for (const NameEntry &e : entries) {
            // Filtering comes before the copy to m_byName, so an absent name is unknown in both
            // directions: its number gives "UNKNOWN" and its text is refused.
            if (std::find(absent.begin(), absent.end(), e.name) == absent.end()) {
                m_byValue.push_back(e);
            }
        }
        m_byName = m_byValue;
        // The stable sort keeps table order among equal values, so name() returns the one listed
        // first. All of the names can still be read back through m_byName.
        std::stable_sort(m_byValue.begin(), m_byValue.end(),
                         [](const NameEntry &a, const NameEntry &b) { return a.value < b.value; });
        std::sort(m_byName.begin(), m_byName.end(),
                  [](const NameEntry &a, const NameEntry &b) { return a.name < b.name; });
    }

    std::string_view name(uint32_t value) const {
        auto it = std::lower_bound(m_byValue.begin(), m_byValue.end(), value,
                                   [](const NameEntry &e, uint32_t v) { return e.value < v; });
        return (it != m_byValue.end() && it->value == value) ? it->name : kUnknown;
    }

    // The whole text must match, including case. *pValue is written on success alone.
    bool value(std::string_view text, uint32_t *pValue) const {
        auto it = std::lower_bound(m_byName.begin(), m_byName.end(), text,
                                   [](const NameEntry &e, std::string_view t) { return e.name < t; });
        if (it == m_byName.end() || it->name != text) {
            return false;
        }
        *pValue = it->value;
        return true;
    }

private:
    std::vector<NameEntry> m_byValue;
    std::vector<NameEntry> m_byName;
};

// Each accessor builds its table on the first call, so no order of static initialization matters.
// The entries view string literals, which stay valid for the whole run.
const NameTable &memberTable() {
    static const NameTable t(kMemberTypes, {});
    return t;
}
const NameTable &channelTable() {
    static const NameTable t(kChannelTypes, kAbsentChannelTypes);
    return t;
}
const NameTable &codeTable() {
    static const NameTable t(kCodes, kAbsentCodes);
    return t;
}
const NameTable &deviceTable() {
    static const NameTable t(kDeviceTypes, {});
    return t;
}
const NameTable &kindTable() {
    static const NameTable t(kMsgKinds, {});
    return t;
}
const NameTable &keyEventTable() {
    static const NameTable t(kKeyEvents, {});
    return t;
}

// The names are string literals, so their data is NUL-terminated.
const char *cstr(std::string_view s) {
    return s.data();
}

// A group keyword: up to two runs of consecutive addresses.
struct GroupRun {
    prop_address_t base;
    uint32_t count;
};
struct GroupKeyword {
    std::string_view keyword;
    // Unused places have count 0 and add nothing when the keyword is expanded.
    std::array<GroupRun, 3> runs;
};

// ALL_ANALOG_IN, for example, gives 16 addresses: 0x440C0000 to 0x440C0007, then 0x470C0000 to
// 0x470C0007.
constexpr GroupKeyword kGroupKeywords[] = {
    {"ALL_ZONES", {{{0x200C0000u, 32}, {0, 0}, {0, 0}}}},
    {"ALL_DANTE_IN", {{{0x480C0000u, 64}, {0, 0}, {0, 0}}}},
    {"ALL_ANALOG_IN", {{{0x440C0000u, 8}, {0x470C0000u, 8}, {0, 0}}}},
    {"ALL_OS_IN", {{{0x4D0C0000u, 1}, {0x4A0C0000u, 2}, {0, 0}}}},
};

} // namespace

// The pointer refers to a string literal, here as in the functions below, so the caller must not
// free it and may keep it.
const char *cmdstr_commandName(uint32_t code) {
    return cstr(codeTable().name(code));
}
const char *cmdstr_categoryName(uint32_t channelType) {
    return cstr(channelTable().name(channelType));
}
const char *cmdstr_memberName(uint32_t memberType) {
    return cstr(memberTable().name(memberType));
}
const char *cmdstr_deviceName(uint32_t deviceType) {
    return cstr(deviceTable().name(deviceType));
}
const char *cmdstr_msgKindName(uint32_t kind) {
    return cstr(kindTable().name(kind));
}
const char *cmdstr_keyEventName(uint32_t keyEvent) {
    return cstr(keyEventTable().name(keyEvent));
}

// pFound may be null. Without it a caller recognizes an unknown name by eCmd_channelType_MAX;
// parseAddress uses the flag.
uint8_t cmdstr_categoryFromText(std::string_view text, uint32_t *pFound) {
    uint32_t value = 0;
    bool found = channelTable().value(text, &value);
    if (pFound != nullptr) {
        *pFound = found ? 1 : 0;
    }
    return found ? static_cast<uint8_t>(value) : static_cast<uint8_t>(eCmd_channelType_MAX);
}

// Leaves *pCode alone when the name is unknown; cmdstr_parse then puts in its own fallback.
bool cmdstr_commandFromText(std::string_view text, uint16_t *pCode) {
    uint32_t value = 0;
    if (!codeTable().value(text, &value)) {
        return false;
    }
    *pCode = static_cast<uint16_t>(value);
    return true;
}

bool cmdstr_msgKindFromText(std::string_view text, uint8_t *pKind) {
    uint32_t value = 0;
    if (!kindTable().value(text, &value)) {
        return false;
    }
    *pKind = static_cast<uint8_t>(value);
    return true;
}

bool cmdstr_memberFromText(std::string_view text, uint8_t *pMember) {
    uint32_t value = 0;
    if (!memberTable().value(text, &value)) {
        return false;
    }
    *pMember = static_cast<uint8_t>(value);
    return true;
}

bool cmdstr_deviceTypeFromText(std::string_view text, uint32_t *pDeviceType) {
    return deviceTable().value(text, pDeviceType);
}

// Expands an exactly matching keyword into single addresses, run after run in ascending order.
uint32_t cmdstr_groupFromKeyword(cmd_addressList_t *pList, std::string_view text) {
    for (const GroupKeyword &g : kGroupKeywords) {
        if (g.keyword != text) {
            continue;
        }
        // Clears the list after a match, so count starts at 0 and old entries vanish; an unknown
        // keyword leaves the caller's list as it was.
        std::memset(pList, 0, sizeof(*pList));
        for (const GroupRun &run : g.runs) {
            for (uint32_t n = 0; n < run.count; ++n) {
                pList->addr[pList->count++] = run.base + n;
            }
        }
        return eErr_flag_ok;
    }
    return eErr_flag_invalid;
}
