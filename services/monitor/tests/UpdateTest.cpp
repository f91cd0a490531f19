// Update descriptions: what is taken from them and which entries make the
// whole description unacceptable.
#include <gtest/gtest.h>

#include <functional>

#include "TestRoot.hpp"
#include "Update.hpp"
#include "log/testing/LogCapture.hpp"

using monitor::Update;
using monitortest::testRoot;
using orvex::log::testing::LogCapture;

namespace {

// Capital and small digits on purpose: both must be accepted and give the same bytes.
const std::string kMd5 = "0123456789abcdefFEDCBA9876543210";
const std::string kSha = std::string(64, 'a');
const std::string kUrl = "http://updates.example/vorn/2.0/update.json";

// As it stands, an entry that parse() accepts. Tests change single fields, so that a refusal can
// be traced to that one change.
struct Entry {
    std::string filename = "app";
    std::string directory = "/usr/bin";
    std::string relativeLink = "files/app";
    std::string md5 = kMd5;
    std::string sha256;
    std::string symlink;
    std::string requirereboot;
};

// Builds the JSON text by hand and escapes nothing, so values must hold no quotes or backslashes.
// Empty sha256, symlink and requirereboot are left out altogether, while the other fields are
// written even when empty. cmd has an effect only together with rootfsVersion, as the rootfsupdate
// part is not written without it.
std::string describe(const std::vector<Entry> &entries, const std::string &cmd = "",
                     const std::string &rootfsVersion = "") {
    std::string text = "{\"release\":\"2.0.0\",";
    if (!rootfsVersion.empty())
        text += "\"rootfsupdate\":[{\"version\":\"" + rootfsVersion + "\",\"manual\":\"no\",\"cmd\":\"" + cmd + "\"}],";
    text += "\"updatefiles\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        text += std::string(i ? "," : "") + "{\"filename\":\"" + e.filename + "\",\"directory\":\"" + e.directory +
                "\",\"relativeLink\":\"" + e.relativeLink + "\",\"md5\":\"" + e.md5 + "\"";
        if (!e.sha256.empty())
            text += ",\"sha256\":\"" + e.sha256 + "\"";
        if (!e.symlink.empty())
            text += ",\"symlink\":\"" + e.symlink + "\"";
        if (!e.requirereboot.empty())
            text += ",\"requirereboot\":\"" + e.requirereboot + "\"";
        text += "}";
    }
    return text + "]}";
}

Update makeUpdate() {
    return Update(Path(testRoot() + "/mnt/data/updates/auto", Path::type_e::dir), nullptr, "");
}

} // namespace

// One entry with every optional field and one with none, so that both the values and their
// defaults are checked. Version 1.1.0 differs from the 1.0.0 that the test root holds in
// etc/fs-release, which makes the root file-system update pending.
TEST(UpdateParse, TakesFilesLinksDigestsAndTheRootfsUpdate) {
    LogCapture log;
    Update update = makeUpdate();
    Entry withAll;
    withAll.sha256 = kSha;
    withAll.symlink = "/usr/bin/app-current";
    withAll.requirereboot = "yes";
    Entry bare;
    bare.filename = "data.bin";
    bare.directory = "/opt/data";
    bare.relativeLink = "";
    // The doubled and the trailing space in the command must not turn into empty arguments.
    ASSERT_EQ(update.parse(describe({withAll, bare}, "/usr/sbin/rootfs-update -i  image.swu ", "1.1.0"), kUrl), 0u);

    EXPECT_STREQ(update.release.text, "2.0.0");
    EXPECT_TRUE(update.rootfsPending);
    EXPECT_FALSE(update.rootfsManual);
    EXPECT_EQ(update.rootfsCmd, (std::vector<std::string>{"/usr/sbin/rootfs-update", "-i", "image.swu"}));
    ASSERT_EQ(update.m_files.size(), 2u);

    const auto &app = update.m_files[0];
    EXPECT_EQ(app.url, "http://updates.example/vorn/2.0/files/app");
    EXPECT_EQ(app.name(), "/app");
    // Absolute paths from the description are placed below the test root, for links just as for
    // targets.
    EXPECT_EQ(app.target.str(), testRoot() + "/usr/bin/app");
    EXPECT_EQ(app.download.str(), testRoot() + "/mnt/data/updates/auto/app");
    EXPECT_EQ(app.link.str(), testRoot() + "/usr/bin/app-current");
    // The digits pair up into bytes: "01" gives 0x01, and both "ef" and "FE" are read without
    // regard to case.
    const uint8_t md5[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(0, memcmp(app.md5, md5, 16));
    EXPECT_EQ(app.sha256, std::vector<uint8_t>(32, 0xaa));
    EXPECT_TRUE(app.requireReboot);
    EXPECT_EQ(app.state, 0);

    // No relative address: the folder of the description; no link, no sha256.
    const auto &data = update.m_files[1];
    EXPECT_EQ(data.url, "http://updates.example/vorn/2.0/");
    EXPECT_FALSE(data.hasLink());
    EXPECT_TRUE(data.sha256.empty());
    EXPECT_FALSE(data.requireReboot);

    // The root file system of the device already has that version.
    ASSERT_EQ(update.parse(describe({bare}, "/usr/sbin/rootfs-update", "1.0.0"), kUrl), 0u);
    EXPECT_FALSE(update.rootfsPending);
}

TEST(UpdateParse, AnEntryThatCouldWriteAnywhereRefusesTheWholeDescription) {
    // Each row spoils a single field of an otherwise good entry. The paths cover names that are
    // not plain file names, paths that are not absolute and paths that climb with dot dot; the
    // digests are one digit short or long, or hold one character that is no hexadecimal digit.
    const std::pair<const char *, std::function<void(Entry &)>> rows[] = {
        {"name climbing out", [](Entry &e) { e.filename = "../../etc/passwd"; }},
        {"name with a folder", [](Entry &e) { e.filename = "bin/app"; }},
        {"name dot", [](Entry &e) { e.filename = "."; }},
        {"name dot dot", [](Entry &e) { e.filename = ".."; }},
        {"relative directory", [](Entry &e) { e.directory = "usr/bin"; }},
        {"directory climbing out", [](Entry &e) { e.directory = "/usr/../../etc"; }},
        {"relative symlink", [](Entry &e) { e.symlink = "bin/app"; }},
        {"symlink climbing out", [](Entry &e) { e.symlink = "/usr/../../etc/app"; }},
        {"md5 of 31 digits", [](Entry &e) { e.md5 = kMd5.substr(1); }},
        {"md5 of 33 digits", [](Entry &e) { e.md5 = kMd5 + "0"; }},
        {"md5 not hexadecimal", [](Entry &e) { e.md5 = "0123456789abcdefFEDCBA987654321g"; }},
        {"sha256 of 63 digits", [](Entry &e) { e.sha256 = kSha.substr(1); }},
        {"sha256 not hexadecimal", [](Entry &e) { e.sha256 = std::string(63, 'a') + "x"; }},
    };
    for (const auto &[what, change] : rows) {
        SCOPED_TRACE(what);
        LogCapture log;
        Update update = makeUpdate();
        // A good description first, so that there is something that the refused one could damage.
        ASSERT_EQ(update.parse(describe({Entry{}}), kUrl), 0u);
        Entry bad;
        change(bad);
        // The first entry is good and only the second is bad. The result is still 32 for the whole
        // text: bad entries are not just dropped.
        EXPECT_EQ(update.parse(describe({Entry{}, bad}), kUrl), 32u);
        EXPECT_EQ(log.count("[E]: update description refused"), 1u);
        // The earlier description stands.
        ASSERT_EQ(update.m_files.size(), 1u);
        EXPECT_EQ(update.m_files[0].target.str(), testRoot() + "/usr/bin/app");
    }
}

// The command is refused when its program is relative and also when an absolute path contains dot
// dot. The last call differs only in the path, which shows that nothing else caused the refusals.
TEST(UpdateParse, RootfsCommandMustNameItsProgramByAbsolutePath) {
    LogCapture log;
    Update update = makeUpdate();
    EXPECT_EQ(update.parse(describe({Entry{}}, "rootfs-update -i x", "1.1.0"), kUrl), 32u);
    EXPECT_EQ(update.parse(describe({Entry{}}, "/usr/../sbin/x", "1.1.0"), kUrl), 32u);
    EXPECT_EQ(update.parse(describe({Entry{}}, "/usr/sbin/x", "1.1.0"), kUrl), 0u);
}

// An empty name or an empty md5 makes parse() pass over that entry and keep the others, unlike a
// malformed value, which refuses everything.
TEST(UpdateParse, IncompleteEntriesAreSkippedAndNoReleaseMeansNoUpdate) {
    LogCapture log;
    Update update = makeUpdate();
    Entry noName;
    noName.filename = "";
    Entry noDigest;
    noDigest.md5 = "";
    ASSERT_EQ(update.parse(describe({noName, Entry{}, noDigest}), kUrl), 0u);
    EXPECT_EQ(update.m_files.size(), 1u);
    EXPECT_EQ(log.count(3), 0u);

    // No release at all, a release of two parts where three are needed, text that is no JSON, and
    // no text: all four end as a missing release.
    for (const char *text : {"{\"updatefiles\":[]}", "{\"release\":\"2.0\"}", "not json", ""}) {
        EXPECT_EQ(update.parse(text, kUrl), 32u) << text;
        EXPECT_TRUE(log.contains("[W]: update description without a valid release")) << text;
        // The one file from the first description is still there, so a failed parse leaves the
        // earlier result alone.
        EXPECT_EQ(update.m_files.size(), 1u);
    }
}

TEST(UpdateWords, SplitOnSingleSpacesDroppingEmptyPieces) {
    // Splitting at each space gives six pieces, three of them empty: before -a, between the two
    // spaces, and after c. Only the other three are kept.
    EXPECT_EQ(monitor::update_splitWords(" -a  -b c "), (std::vector<std::string>{"-a", "-b", "c"}));
    EXPECT_TRUE(monitor::update_splitWords("   ").empty());
}
