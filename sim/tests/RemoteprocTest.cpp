// The remoteproc state files in-process: the order in which a command is
// taken, followed and answered, driven step by step the way the device
// application drives them (write a command, wait until it no longer reads
// back, write the next).
#include "Remoteproc.hpp"

#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// As the application writes an attribute: truncated, one write, closed (the
// watch has its event once close returns).
void writeAttr(const std::string &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::close(fd), 0);
}

// What a listener (the simulated core) saw while it followed a command.
struct Seen {
    int core;
    bool running;
    std::string file; // the state file as a reader saw it then
    bool verbRunning; // what the "remoteproc" verb reported then
};

class RemoteprocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rp.create());
        rp.onChange([this](int core, bool running) {
            seen.push_back({core, running, readFile(state(core)), rp.running(core)});
        });
    }
    std::string state(int core) const {
        return tmp.path() + "/sys/class/remoteproc/remoteproc" + std::to_string(core) + "/state";
    }

    simtest::TempDir tmp;
    sim::Remoteproc rp{tmp.path()};
    std::vector<Seen> seen;
};

// A command is answered in one step: the answer replaces the file whole (a
// reader that opened it before still reads the command; nobody ever reads it
// empty or half-written), before the core follows it, as the kernel reports a
// core booted before its own words change; the verb's state changes last. An
// answer written in place (truncate, then write) read as empty in between: a
// writer took its stop as done, wrote the next start, and the late "offline"
// was written over it, so the core was left stopped.
TEST_F(RemoteprocTest, ACommandIsAnsweredWholeBeforeTheCoreFollowsIt) {
    struct Step {
        const char *command;
        bool running;
        const char *answer;
    };
    const Step steps[] = {
        {"start\n", true, "running\n"},
        {"stop\n", false, "offline\n"},
        {"start\n", true, "running\n"}, // the restart that was lost
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.command);
        seen.clear();
        writeAttr(state(0), step.command);
        const int before = ::open(state(0).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(before, 0);
        rp.handleEvents();
        char old[16] = {};
        EXPECT_EQ(::pread(before, old, sizeof old - 1, 0), static_cast<ssize_t>(std::strlen(step.command)));
        ::close(before);
        EXPECT_STREQ(old, step.command); // not rewritten in place
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].core, 0);
        EXPECT_EQ(seen[0].running, step.running);
        EXPECT_EQ(seen[0].file, step.answer);
        EXPECT_EQ(seen[0].verbRunning, !step.running);
        EXPECT_EQ(readFile(state(0)), step.answer);
        EXPECT_EQ(rp.running(0), step.running);
        // Our own answer is not taken for a command.
        seen.clear();
        rp.handleEvents();
        EXPECT_TRUE(seen.empty());
    }
    // The other core was never touched.
    EXPECT_EQ(readFile(state(1)), "offline\n");
    EXPECT_FALSE(rp.running(1));
}

// Text that is neither command is left as written and changes nothing.
TEST_F(RemoteprocTest, OtherTextIsLeftAlone) {
    writeAttr(state(1), "reboot\n");
    rp.handleEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(readFile(state(1)), "reboot\n");
    EXPECT_FALSE(rp.running(1));
}

} // namespace
