// evtsched: what a schedule does, without the service.
//
//   evtsched FILE EVENT [--now TIME] [--count N]
//
// FILE is a run of records in wire form (as a settings file, or as written by
// `cmdtool records`); they are applied in order as a restore applies them
// (forced into their limits, level 50). The tool prints the next N (default
// 10) trigger times of event EVENT (0 to 199) from TIME (seconds of local
// time, or "YYYY-MM-DD HH:MM:SS"; default the current local time), then the
// wire bytes of every message its actions send, in order.

#include "eventhandler/Actions.hpp"
#include "eventhandler/Store.hpp"

#include <command/cmd_helpers.hpp>
#include <command/cmdstr.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Stands in for the real transport: the ActionRunner in main gets this sender, so each message an
// action sends is dumped to stdout in hex instead of leaving the process. Returning 0 for every
// message means an action never sees a send error here.
class PrintingSender : public evt::CommandSenderInterface {
public:
    uint32_t send(const uint8_t *message, uint32_t length) override {
        std::printf("message %u bytes:", length);
        for (uint32_t i = 0; i < length; ++i) {
            std::printf(" %02X", message[i]);
        }
        std::printf("\n");
        return 0;
    }
};

// Tries the calendar form first and falls back to a plain number. On the date path *out is written
// before it is validated, so a caller must not use it after a false return; main exits in that
// case.
bool parseTime(const std::string &text, evt::cal::Time *out) {
    int y, mo, d, h, mi, s;
    // All six fields must convert. A plain number such as 86400 fills only the first one, so
    // sscanf returns 1 and the text goes on to strtoll.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
        *out = evt::cal::fromDate(y, mo, d, h, mi, s);
        return evt::cal::valid(*out);
    }
    char *end = nullptr;
    // Base 0 also takes prefixed numbers: 0x10 is 16 and 010 is 8.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || text.empty()) {
        return false;
    }
    *out = v;
    return true;
}

// Uses the layout parseTime reads, so a printed trigger time can be passed back as --now.
std::string dateText(evt::cal::Time t) {
    const evt::cal::Date d = evt::cal::toDate(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

// Status 2 stands for a command line mistake; failures with the file, its records or the event
// give 1.
int usage() {
    std::fprintf(stderr, "usage: evtsched FILE EVENT [--now TIME] [--count N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        return usage();
    }
    const char *file = argv[1];
    char *end = nullptr;
    const long event = std::strtol(argv[2], &end, 10);
    if (end == nullptr || *end != '\0' || event < 0 || event >= evt::kEvents) {
        std::fprintf(stderr, "evtsched: EVENT must be 0 to 199\n");
        return 2;
    }
    const time_t wall = time(nullptr);
    struct tm local;
    localtime_r(&wall, &local);
    // timegm reads the local wall clock fields as if they were UTC, which yields seconds of local
    // time: 14:00 on the local clock stays 14:00 whatever the zone offset.
    evt::cal::Time now = timegm(&local);
    long count = 10;
    // Options are taken as name and value pairs. A last name without a value never enters the
    // loop; the parity check below catches it, as with argc 4, where (4 - 3) % 2 is 1.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--now") == 0) {
            if (!parseTime(argv[i + 1], &now)) {
                std::fprintf(stderr, "evtsched: bad time %s\n", argv[i + 1]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--count") == 0) {
            count = std::strtol(argv[i + 1], nullptr, 10);
        } else {
            return usage();
        }
    }
    if ((argc - 3) % 2 != 0 || count < 0) {
        return usage();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "evtsched: cannot open %s\n", file);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    evt::Store store;
    // Held until main returns, so it covers loading, the rule lookup and the action run.
    std::lock_guard<std::mutex> lock(store.mutex());
    const uint8_t *cursor = bytes.data();
    uint32_t remaining = uint32_t(bytes.size());
    cmd_record_t record;
    int refused = 0;
    while (true) {
        const uint32_t r = cmd_readRecord(&cursor, &remaining, &record);
        if (r == eErr_flag_notFound) {
            break;
        }
        if (r != 0) {
            std::fprintf(stderr, "evtsched: malformed record at byte %zu\n", size_t(cursor - bytes.data()));
            return 1;
        }
        // A refused record does not stop the load: later records still apply and the schedule is
        // printed, but the count turns the exit status into 1.
        const uint32_t result = store.set(record, eCmd_accessLevel_internal, true, nullptr);
        if (result != 0) {
            std::fprintf(stderr, "evtsched: record 0x%08X %s refused: %u\n", record.address,
                         cmdstr_commandName(record.code), result);
            ++refused;
        }
    }
    if (!store.eventDefined(uint16_t(event))) {
        std::fprintf(stderr, "evtsched: event %ld is not defined\n", event);
        return 1;
    }
    std::printf("now %s\n", dateText(now).c_str());
    const evt::EventRules rules = store.rulesOf(uint16_t(event));
    evt::cal::Time h = now;
    for (long i = 0; i < count; ++i) {
        const evt::Trigger t = evt::nextTrigger(rules, h);
        // A time of 0 means the rules give no trigger from h onwards.
        if (t.time == 0) {
            std::printf("no further trigger\n");
            break;
        }
        std::printf("trigger %s (ruleset %u)\n", dateText(t.time).c_str(), t.ruleset);
        // Moves the search one second past the trigger just found, so that it is not found again:
        // after 1000 the next search starts at 1001.
        h = evt::cal::Time(t.time) + 1;
    }
    PrintingSender sender;
    evt::PendingCommands pending;
    evt::ActionRunner runner(store, sender, pending);
    // Runs the actions once, however many triggers were printed, even none. The result is only
    // printed and does not affect the exit status.
    const uint32_t result = runner.action_execute_actions(uint32_t(event));
    std::printf("actions: %u\n", result);
    return refused == 0 ? 0 : 1;
}
