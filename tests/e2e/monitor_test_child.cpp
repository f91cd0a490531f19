// A program for the monitor to supervise; its first argument says how it
// behaves: exit (at once), crash (abort), ignore-term (SIGTERM ignored,
// runs for ever), forever (runs until killed). Unless it ends at once it
// writes $ORVEX_ROOT/tmp/<name>.pid and, in <name>.args, its arguments and
// the variables MONITOR_A and MONITOR_B, one a line.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "forever";
    if (mode == "exit")
        return 0;
    if (mode == "crash")
        std::abort();
    if (mode == "ignore-term")
        std::signal(SIGTERM, SIG_IGN);
    const char *root = std::getenv("ORVEX_ROOT");
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    const std::string base = std::string(root ? root : "") + "/tmp/" + name;
    {
        std::ofstream args(base + ".args.tmp");
        for (int i = 1; i < argc; ++i)
            args << argv[i] << "\n";
        for (const char *var : {"MONITOR_A", "MONITOR_B"})
            args << var << "=" << (std::getenv(var) ? std::getenv(var) : "") << "\n";
    }
    std::rename((base + ".args.tmp").c_str(), (base + ".args").c_str());
    {
        std::ofstream pid(base + ".pid.tmp");
        pid << getpid();
    }
    std::rename((base + ".pid.tmp").c_str(), (base + ".pid").c_str());
    for (;;)
        pause();
}
