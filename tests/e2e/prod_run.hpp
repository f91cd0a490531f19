#pragma once
// One run of a production program (Vorn_prod_tests, Vorn_prod_audio) for
// the end-to-end tests: a private root with a copy of the program beside
// its orvexconfig.json, a command folder of stand-ins that log their
// argument vectors, and the program on a pseudo-terminal inside its own PID
// and mount namespaces (unshare -p -f -m), whose /proc is mounted at the
// root's /proc and at /proc: the program's process list holds only the
// test's own processes. Waits run stepped (ORVEX_PROD_STEPPED_WAITS).
//
// The stand-ins of the two service scripts: "start" of the test start
// script logs the content of saved.bin and starts bin/hwtest_f (a long
// sleep unless the test links the real program there; when bin/orvex-ipc
// is the real hub, it starts that first and waits for its pid file);
// "stop" of either script ends the children the run started (their pids
// are in /tmp/children.pids), after as many stop calls as /tmp/stop-rounds
// says ("never": not at all).
#include <string>
#include <sys/types.h>
#include <vector>

namespace prode2e {

std::string env(const char *name);
std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &content);
// Whether path names anything (a dangling link included).
bool exists(const std::string &path);

class ProdRun {
public:
    // name: a folder name unique to the test; program: the file name in bin/.
    // With root (a simulator's root folder) the run uses that folder, which
    // its owner removes.
    ProdRun(const std::string &name, const std::string &program, const std::string &root = "");
    ~ProdRun();
    ProdRun(const ProdRun &) = delete;
    ProdRun &operator=(const ProdRun &) = delete;

    const std::string &root() const { return m_root; }
    std::string path(const std::string &devicePath) const { return m_root + devicePath; }
    // The folder the program runs in (its test settings files, its own copy).
    std::string work() const { return m_root + "/work"; }

    // A stand-in of program in the command folder: the recorder, or a script.
    void setCommand(const std::string &program, const std::string &script = "");
    // Starts a child named name (a long sleep) inside the namespace before
    // the program, for the stop loop to find. With pauseMs, the child pauses
    // that long before it runs the program (it is named "sh" until then), as
    // a service whose start is slow.
    void addChild(const std::string &name, int pauseMs = 0) { m_children.push_back({name, pauseMs}); }
    // How many stop calls the children survive ("never" for all).
    void setStopRounds(const std::string &rounds);
    // Puts the real program of ORVEX_BIN_DIR at bin/<program> in place of
    // the sleeping stand-in, for the start script to run.
    void useRealProgram(const std::string &program);

    bool start(const std::vector<std::string> &arguments = {}, const std::vector<std::string> &environment = {});
    // Another instance in the same root (not in a namespace), run to its end:
    // its status and output.
    int runSecond(const std::vector<std::string> &arguments, std::string &output);
    // Sticks for the USB test: the folders <root>/media/<name>, which the
    // shipped stand-in (prod-standin as lsblk, udevadm, mount, umount) lists,
    // puts on their ports (sda* the rear HS port, the others the front OTG
    // one) and mounts; the program file is put in the working folder.
    void addUsbSticks(const std::vector<std::string> &names);

    void send(const std::string &keys);
    // Waits until the output holds text (counting from the start). The limit
    // only bounds a program that went wrong: on a loaded machine a step of the
    // sanitized program can take many seconds.
    bool waitFor(const std::string &text, int limitMs = 60000);
    // Waits for the program's n-th occurrence of text.
    bool waitForCount(const std::string &text, int n, int limitMs = 60000);
    std::string output() const { return m_output; }
    std::string commands() const { return slurp(m_root + "/tmp/commands.log"); }
    // The saved.bin contents the start stand-in saw, in order.
    std::vector<std::string> starts() const;
    // The exit status (-1 when it did not end within limitMs).
    int wait(int limitMs = 60000);

private:
    // Reads what the terminal has within waitMs; false once it has ended.
    bool pump(int waitMs);
    int count(const std::string &text) const;

    std::string m_root;
    bool m_ownRoot = true;
    std::string m_program;
    struct Child {
        std::string name;
        int pauseMs;
    };
    std::vector<Child> m_children;
    int m_master = -1;
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_output;
};

} // namespace prode2e
