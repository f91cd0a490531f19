/*
 * Tests the recovery tool's parsers and file checks at the edges of what they accept: the MTD
 * table, SHA-256 lists, partition scripts, magic numbers, file sizes and the word i2cget prints.
 * The parsers work on text in memory, so those tests need no set-up. The magic number test builds
 * small files in a TempRoot and passes their real paths.
 */
#include "recovery/ImageCheck.hpp"
#include "RecoveryTestSupport.hpp"
#include "recovery/MtdTable.hpp"
#include "recovery/PowerWatcher.hpp"

#include <gtest/gtest.h>

using namespace recovery;
using namespace rectest;

TEST(RecoveryMtdTable, OnlyLinesWithAllFourFieldsCount) {
    // Most refused lines differ from a good one in a single point: a quote, the erase size, the
    // number or the colon is missing, or the size has a "0x" prefix. Others are out of range, such
    // as a size of 17 hexadecimal digits, which does not fit in 64 bits. Sizes are hexadecimal
    // without a prefix, so "100" is 0x100.
    const struct {
        std::string line;
        bool ok;
        unsigned number;
        uint64_t size;
        std::string name;
    } cases[] = {
        {"mtd0: 00040000 00010000 \"uboot\"", true, 0, 0x40000, "uboot"},
        {"mtd12: 00A00000 00010000 \"recovery kernel\"", true, 12, 0xA00000, "recovery kernel"},
        {"mtd3: 100 10 \"\"", true, 3, 0x100, ""},
        {"dev:    size   erasesize  name", false, 0, 0, ""},
        {"mtd1: 00040000 00010000 uboot", false, 0, 0, ""},
        {"mtd1: 00040000 00010000 \"uboot", false, 0, 0, ""},
        {"mtd1: 00040000 \"uboot\"", false, 0, 0, ""},
        {"mtd: 00040000 00010000 \"uboot\"", false, 0, 0, ""},
        {"mtd1 00040000 00010000 \"uboot\"", false, 0, 0, ""},
        {"mtd1: 0x40000 00010000 \"uboot\"", false, 0, 0, ""},
        {"mtd1: 00040000 00010000 \"" + std::string(64, 'n') + "\"", false, 0, 0, ""},
        {"mtd1: 11111111111111111 00010000 \"uboot\"", false, 0, 0, ""},
        {"mtd99999: 1 1 \"uboot\"", false, 0, 0, ""},
        {"mtd1: 1 1 \"bad\x01name\"", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const auto &c : cases) {
        MtdPartition p;
        ASSERT_EQ(rec_parseMtdLine(c.line, p), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(p.number, c.number);
            EXPECT_EQ(p.size, c.size);
            EXPECT_EQ(p.name, c.name);
        }
    }
    // The header and the garbage line are skipped without ending the parse, "\r\n" ends a line as
    // "\n" does, and the last line needs no line end. A table index is not a partition number:
    // entry 1 is mtd4.
    const auto table = rec_parseMtd("dev:    size   erasesize  name\r\nmtd0: 1000 100 \"uboot\"\r\ngarbage\n"
                                    "mtd4: 2000 100 \"recovery kernel\"");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].number, 4u);
    EXPECT_EQ(table[1].name, "recovery kernel");
}

TEST(RecoveryImageCheck, Sha256SumsAreReadAsSha256sumPrintsThem) {
    // Two digits make one byte, so 64 times 'a' is 32 bytes of 0xAA. The second digest is in upper
    // case, which must be accepted as well.
    const std::string a(64, 'a'), b(64, 'B');
    std::map<std::string, Sha256> sums;
    ASSERT_TRUE(rec_parseSha256Sums(a + "  zImage\n" + b + " *./vorn-light.dtb\n\n", sums));
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums["zImage"][0], 0xAA);
    // Both the '*' and the leading "./" are dropped from the name that becomes the key.
    EXPECT_EQ(sums["vorn-light.dtb"][31], 0xBB);
    // Any line out of form, a name twice or a path: nothing is trusted.
    for (const std::string &bad : {a + " zImage\n", a.substr(1) + "  zImage\n", "zz" + a.substr(2) + "  zImage\n",
                                   a + "  zImage\n" + b + "  zImage\n", a + "  ../zImage\n", a + "  \n",
                                   std::string("garbage\n"), a + "  zImage\n" + std::string(70000, 'x')}) {
        std::map<std::string, Sha256> out;
        EXPECT_FALSE(rec_parseSha256Sums(bad, out)) << bad.substr(0, 80);
        // Some of these inputs start with a good line, so an empty map shows that its entry is not
        // handed out when a later line fails.
        EXPECT_TRUE(out.empty());
    }
}

TEST(RecoveryImageCheck, APartitionScriptMustBeShortTextGivingFourPartitions) {
    std::string why;
    // Header lines, the comment and the blank line do not count. The four partitions are the
    // "start=", "size=", ",16384" and ";" lines.
    const std::string four = "label: dos\nunit: sectors\n# comment\n\nstart=2048, size=49152, type=83\n"
                             "size=16384\n,16384\n;\n";
    EXPECT_TRUE(rec_checkPartitionScript(four, why)) << why;
    EXPECT_FALSE(rec_checkPartitionScript("label: dos\nstart=2048, size=49152\n,,\n,,\n", why));
    EXPECT_NE(why.find("3 partitions"), std::string::npos);
    EXPECT_FALSE(rec_checkPartitionScript(four + ",,\n", why));
    EXPECT_FALSE(rec_checkPartitionScript("", why));
    // The explicit length of 10 keeps the zero byte and what follows it; without it the string
    // would end after "a".
    EXPECT_FALSE(rec_checkPartitionScript(std::string("a\0b\n,\n,\n,\n", 10), why));
    // The added text is only a comment, so the partition count stays at four and the length alone
    // causes the refusal.
    EXPECT_FALSE(rec_checkPartitionScript(four + std::string(4096, '#'), why));
}

TEST(RecoveryImageCheck, MagicNumbersAndSizes) {
    TempRoot root;
    // The ext4 superblock starts at byte 1024 and has its magic number 0xEF53 at offset 56, low
    // byte first, hence 1080. The 100-byte file ends before that point and must be refused without
    // an error.
    root.image("/ext4", 2048, {{1080, "\x53\xEF"}});
    root.image("/dtb", 64, {{0, "\xD0\x0D\xFE\xED"}});
    root.image("/short", 100);
    EXPECT_TRUE(rec_hasMagic(root.at("/ext4"), ImageKind::ext4));
    EXPECT_FALSE(rec_hasMagic(root.at("/dtb"), ImageKind::ext4));
    EXPECT_FALSE(rec_hasMagic(root.at("/short"), ImageKind::ext4));
    EXPECT_TRUE(rec_hasMagic(root.at("/dtb"), ImageKind::deviceTree));
    EXPECT_FALSE(rec_hasMagic(root.at("/ext4"), ImageKind::deviceTree));
    EXPECT_FALSE(rec_hasMagic(root.at("/missing"), ImageKind::deviceTree));
    // The plain kind asks for no magic number, so a file of zeros passes.
    EXPECT_TRUE(rec_hasMagic(root.at("/short"), ImageKind::plain));
    EXPECT_EQ(rec_fileSize(root.at("/ext4")), 2048u);
    // The root is a directory, which has no file size to give.
    EXPECT_FALSE(rec_fileSize(root.path()));
    EXPECT_EQ(rec_targetSize(root.at("/short")), 100u);
}

TEST(RecoveryPowerWatcher, TheInterruptStatusIsAWordInHexadecimal) {
    EXPECT_EQ(rec_parseI2cWord("0x1000\n"), 0x1000u);
    EXPECT_EQ(rec_parseI2cWord("0x0a01"), 0x0A01u);
    EXPECT_EQ(rec_parseI2cWord("0X1"), 1u);
    // The prefix is required, the value must fit in 16 bits (0x10000 does not), and nothing but a
    // line end may follow the word.
    for (const char *bad : {"", "\n", "1000", "0x", "0x10000", "0x10g0", "Error: Read failed", "0x1000 0x1"})
        EXPECT_FALSE(rec_parseI2cWord(bad)) << bad;
}
