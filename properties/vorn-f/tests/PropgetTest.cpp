// The propget program as end-to-end tests call it.
#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The program is looked up in ORVEX_BIN_DIR, or in the working directory when that is unset, and
// goes first in the argument list.
orvex::CommandResult propget(std::vector<std::string> args) {
    const char *bin = std::getenv("ORVEX_BIN_DIR");
    args.insert(args.begin(), std::string(bin ? bin : ".") + "/propget");
    return orvex::CommandRunner().run(args);
}

// Address and code may come as one argument or two. Channels count from 1 here, so INPUT_DANTE>64
// is address channel 63.
TEST(Propget, PrintsFieldsOfADefaultStore) {
    auto r = propget({"ZONE>1>VOLUME>1 VOLUME"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "1: -9000\n");

    r = propget({"INPUT_DANTE>64", "NAME"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "1: Dante In64\n2: DI64\n");

    r = propget({"0x64240002 SOURCEMAP"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "1: " + std::to_string(0x20000002) + "\n");
}

// Status 1 means a well-formed request without an answer, such as zone 33; status 2 means a
// request that cannot be understood, such as zone 0 or an unknown name.
TEST(Propget, RefusesWhatItCannotAnswer) {
    EXPECT_EQ(propget({"ZONE>33>VOLUME>1 VOLUME"}).status, 1);
    EXPECT_EQ(propget({"NONE>1 PINCODE"}).status, 1);
    EXPECT_EQ(propget({"ZONE>0>VOLUME>1 VOLUME"}).status, 2);
    EXPECT_EQ(propget({"SPACESHIP>1 NAME"}).status, 2);
    EXPECT_EQ(propget({"ZONE>1 NOPE"}).status, 2);
    EXPECT_EQ(propget({}).status, 2);
}

} // namespace
