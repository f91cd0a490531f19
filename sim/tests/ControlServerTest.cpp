// The control socket's request parsing.
#include "sim/ControlServer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Runs of spaces and tabs count as one separator, and the blank and carriage return at the end add
// no argument. The handler gets the arguments without the verb and has run by the time execute()
// returns, so seen can be read at once.
TEST(ControlServer, SplitsTheLineIntoVerbAndArguments) {
    sim::ControlServer control;
    std::vector<std::string> seen;
    control.registerCommand("echo", [&seen](const std::vector<std::string> &args) {
        seen = args;
        return std::string("ok ") + std::to_string(args.size());
    });
    EXPECT_EQ(control.execute("echo  a\tb   c \r"), "ok 3");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(control.execute("echo"), "ok 0");
}

// An exception from a handler does not leave execute(); its message becomes the answer, "broken"
// giving "error broken". For an unknown command only the verb is named, not its arguments.
TEST(ControlServer, BadRequestsGetAnError) {
    sim::ControlServer control;
    control.registerCommand(
        "boom", [](const std::vector<std::string> &) -> std::string { throw std::runtime_error("broken"); });
    EXPECT_EQ(control.execute(""), "error empty request");
    EXPECT_EQ(control.execute("   "), "error empty request");
    EXPECT_EQ(control.execute("nothing here"), "error unknown command nothing");
    EXPECT_EQ(control.execute("boom"), "error broken");
}

TEST(ControlServer, ALaterRegistrationReplacesTheVerb) {
    sim::ControlServer control;
    control.registerCommand("v", [](const std::vector<std::string> &) { return std::string("ok 1"); });
    control.registerCommand("v", [](const std::vector<std::string> &) { return std::string("ok 2"); });
    control.registerCommand("a", [](const std::vector<std::string> &) { return std::string("ok"); });
    EXPECT_EQ(control.execute("v"), "ok 2");
    // "a" was registered last but comes first, and "v" appears once although registered twice.
    EXPECT_EQ(control.verbs(), (std::vector<std::string>{"a", "v"}));
}

} // namespace
