/*
 * Checks how typed text becomes a serial number and how the programming dialogue stores one in the
 * MCU. The parser is tested directly. The dialogue runs through program, which feeds the
 * operator's answers to standard input, captures both output streams and lets prog_set_serial work
 * on a FakeMcu. The result, the stored value, the reported value and the number of writes are then
 * compared for each case.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "set_serial.hpp"

namespace {

// Holds the number in memory and can fail in two ways. writeFails reports the failure and stores
// nothing; storesWrong reports success but stores value + 1, which only reading back can reveal.
// writes counts attempts, so a failed write counts too.
struct FakeMcu : SerialNumberMcu {
    uint64_t stored = 0;
    bool writeFails = false;
    bool storesWrong = false;
    int writes = 0;
    uint64_t readSerial() override { return stored; }
    bool writeSerial(uint64_t value) override {
        ++writes;
        if (writeFails)
            return false;
        stored = storesWrong ? value + 1 : value;
        return true;
    }
};

struct Outcome {
    bool result;
    std::string out, err;
};

// serial is an output of the dialogue and is passed on by reference. The feed stays in place until
// the captured texts are collected.
Outcome program(FakeMcu &mcu, bool unlock, const std::string &input, uint64_t &serial) {
    prodtest::StdinFeed feed(input);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool result = prog_set_serial(mcu, unlock, serial);
    return {result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(SerialNumber, ParsesOnlyNumbersThatCanBeProgrammed) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t value;
    };
    // The largest accepted number is 2^63 - 1, and the next one up is refused although it fits in
    // 64 bits. Blanks around the number are allowed, but a sign, a blank inside or trailing
    // letters are not, and zero is refused however many digits it has.
    const Case cases[] = {
        {"123456", true, 123456},
        {"  42\t", true, 42},
        {"9223372036854775807", true, 9223372036854775807ull},
        {"9223372036854775808", false, 0},
        {"18446744073709551615", false, 0},
        {"0", false, 0},
        {"000", false, 0},
        {"-1", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+5", false, 0},
    };
    for (const Case &c : cases) {
        // 77 marks the variable: a refused text must leave it unchanged.
        uint64_t value = 77;
        EXPECT_EQ(prod_parseSerial(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text;
    }
    // Both all zeros and all ones count as not programmed.
    EXPECT_FALSE(prod_serialProgrammed(0));
    EXPECT_FALSE(prod_serialProgrammed(UINT64_MAX));
    EXPECT_TRUE(prod_serialProgrammed(1));
}

TEST(SerialNumber, DialogueOutcomes) {
    struct Case {
        const char *name;
        uint64_t stored;
        bool unlock, writeFails, storesWrong;
        const char *input;
        bool result;
        uint64_t storedAfter, serialAfter;
        int writes;
        const char *text;
        bool invalid = false;
    };
    // Declining a new number still succeeds on a board that already has one, but fails on a blank
    // board. In "\n555\n\ny" the empty lines before the number and before the answer are skipped.
    // All ones are shown as -1 because the number is printed as signed. In the last row 9 is
    // written and 10 is read back, so the serial is reported as 0 after one write.
    const Case cases[] = {
        {"programmed, locked", 123456, false, false, false, "", true, 123456, 123456, 0,
         "the serial number is already programmed SN: 123456\n"},
        {"programmed, --serial, n", 123456, true, false, false, "777\nn", true, 123456, 123456, 0,
         "new number is: 777\nconfirm with Y or y"},
        {"programmed, --serial, Y", 123456, true, false, false, "777\nY", true, 777, 777, 1,
         "\nThe new serial number is correct programmed\n"},
        {"blank, newline then y", 0, false, false, false, "\n555\n\ny", true, 555, 555, 1, "actual SN: 0\n"},
        {"blank, refused answer", 0, false, false, false, "555\nx", false, 0, 0, 0, "confirm with Y or y"},
        {"blank, zero refused", 0, false, false, false, "0\ny", false, 0, 0, 0, "actual SN: 0\n", true},
        {"erased, all ones refused", UINT64_MAX, false, false, false, "18446744073709551615\ny", false, UINT64_MAX,
         UINT64_MAX, 0, "actual SN: -1\n", true},
        {"blank, unparsable", 0, false, false, false, "12x4\ny", false, 0, 0, 0, "enter new SN: ", true},
        {"blank, end of input", 0, false, false, false, "", false, 0, 0, 0, "enter new SN: "},
        {"write fails", 0, false, true, false, "9\ny", false, 0, 0, 1, "new number is: 9\n"},
        {"read-back mismatch", 0, false, false, true, "9\ny", false, 10, 0, 1, "new number is: 9\n"},
    };
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        FakeMcu mcu;
        mcu.stored = c.stored;
        mcu.writeFails = c.writeFails;
        mcu.storesWrong = c.storesWrong;
        // No case expects 99 afterwards, so the dialogue has to set serial on every path,
        // including the failing ones.
        uint64_t serial = 99;
        const Outcome run = program(mcu, c.unlock, c.input, serial);
        EXPECT_EQ(run.result, c.result) << c.name;
        EXPECT_EQ(mcu.stored, c.storedAfter) << c.name;
        EXPECT_EQ(serial, c.serialAfter) << c.name;
        EXPECT_EQ(mcu.writes, c.writes) << c.name;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.name << ": " << run.out;
        // The whole error output is compared, so no second message may appear beside this one.
        if (c.writeFails) {
            EXPECT_EQ(run.err, "\n!!! Cannot program serial number !!!\n");
        }
        if (c.storesWrong) {
            EXPECT_EQ(run.err, "\n!!! Incorrect serial number programmed !!!\n");
        }
        // Checked in both directions: the message must appear for a refused number and must be
        // absent otherwise, also when the input simply ends.
        EXPECT_EQ(run.err.find("\n!!! Invalid serial number !!!\n") != std::string::npos, c.invalid) << c.name;
        // A refused number never reaches the confirmation.
        if (c.invalid) {
            EXPECT_EQ(run.out.find("confirm with Y"), std::string::npos) << c.name;
        }
    }
}
