// Queue entries on temporary folders: the counting of plays, passes and files,
// the folder listing and its orders, resume, the partial position and start
// failures. The shuffle's seed is injected.
#include "voicefileplayer/QueueEntry.hpp"
#include "VfpFixture.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace vfp;

class QueueEntryTest : public vfptest::VfpTest {
protected:
    // The seed source outlives a test, and one test installs a lambda that refers to its own local
    // counter. It has to be dropped here, before the next test can shuffle.
    void TearDown() override {
        vfp_setShuffleSeedSource(nullptr);
        VfpTest::TearDown();
    }
    // Names may contain a subfolder, as in "sub/e.ogg", so the parent of each file is created too.
    // The content is a dummy, since these tests list and count files but do not decode them.
    fs::path folder(const std::vector<std::string> &names, const std::string &sub = "f") {
        const fs::path dir = root / sub;
        fs::create_directories(dir);
        for (const auto &n : names) {
            fs::create_directories((dir / n).parent_path());
            std::ofstream(dir / n) << "x";
        }
        return dir;
    }
    // Builds on event 7, so a position that an entry writes back on release can be read with
    // stored(7). Play order 2 is the sorted listing and 1 the shuffled one.
    static VoiceFileEvent event(const fs::path &path, uint8_t persistent, uint8_t repeat, uint8_t order = 2) {
        VoiceFileEvent e = defaultEvent(7);
        std::snprintf(e.filePath, sizeof e.filePath, "%s", path.c_str());
        e.persistent = persistent;
        e.repeatCount = repeat;
        e.playOrder = order;
        return e;
    }
    // Plays an entry through: the names handed out until `finished` says it is done (at most limit).
    static std::vector<std::string> playAll(QueueEntryInterface &entry, size_t limit = 50) {
        std::vector<std::string> out;
        // A true result from finished() means that the entry has more to play, so the loop goes on
        // while it is true. next() comes first because finished() judges the file just handed out.
        do {
            out.push_back(fs::path(entry.next().path).filename().string());
        } while (entry.finished(false) && out.size() < limit);
        return out;
    }
};

// Without persistent the repeat count is ignored: 0/5 gives one file, or one pass of five. With
// 1/3 a file plays 3 times, a normal folder gives 3 passes of 5 files, which is 15, and a partial
// folder hands out 3 files. Repeat 0 with persistent has no end.
TEST_F(QueueEntryTest, PlaysPerKindFollowPersistentAndRepeatCount) {
    const fs::path dir = folder({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"});
    struct Row {
        uint8_t persistent, repeat;
        size_t file, normal, partial; // plays, files of whole passes, files
    };
    const Row rows[] = {
        {0, 5, 1, 5, 1}, {1, 1, 1, 5, 1}, {1, 3, 3, 15, 3}, {1, 0, 50, 50, 50}, // endless: stopped by the limit
    };
    for (const Row &r : rows) {
        QueueEntryFile file(event(dir / "1.wav", r.persistent, r.repeat));
        QueueEntryDirectoryNormal normal(event(dir, r.persistent, r.repeat));
        QueueEntryDirectoryPartial partial(event(dir, r.persistent, r.repeat));
        EXPECT_EQ(playAll(file).size(), r.file) << int(r.persistent) << "/" << int(r.repeat);
        EXPECT_EQ(playAll(normal).size(), r.normal) << int(r.persistent) << "/" << int(r.repeat);
        EXPECT_EQ(playAll(partial).size(), r.partial) << int(r.persistent) << "/" << int(r.repeat);
    }
    // Endless with resume: an interrupted play keeps it endless.
    VoiceFileEvent e = event(dir / "1.wav", 1, 0);
    e.resume = 1;
    QueueEntryFile endless(e);
    // Every even round counts as interrupted. Neither a full play nor a cut one may use up an
    // endless entry.
    for (int i = 0; i < 10; ++i) {
        endless.next();
        EXPECT_TRUE(endless.finished(i % 2 == 0));
    }
}

TEST_F(QueueEntryTest, ListingFiltersByExtensionAndOrders) {
    // Only a.wav, b.mp3 and the last name pass. "A.MP3" fails because case matters, ".mp3" is a
    // bare name without an extension, "d.flac.bak" is judged by its last extension, and
    // "sub/e.ogg" needs the recursive flag.
    const fs::path dir = folder({"b.mp3", "a.wav", "c.txt", "A.MP3", ".mp3", "d.flac.bak", "sub/e.ogg", "f g ä.aac"});
    QueueEntryDirectoryNormal sorted(event(dir, 1, 1));
    EXPECT_EQ(playAll(sorted), (std::vector<std::string>{"a.wav", "b.mp3", "f g ä.aac"}));

    VoiceFileEvent rec = event(dir, 1, 1);
    rec.recursive = 1;
    const auto files = vfp_listFolder(rec);
    EXPECT_EQ(files.size(), 4u);
    EXPECT_NE(std::find(files.begin(), files.end(), (dir / "sub/e.ogg").string()), files.end());

    for (const char *p : {"x.wav", "x.mp3", "x.flac", "x.ogg", "x.wma", "x.aac", "/a.b/x.mp3"})
        EXPECT_TRUE(vfp_isAudioFile(p)) << p;
    // In "/a.mp3/x" the dot belongs to a folder and in "x.wav/" the path ends in a slash, so
    // neither names an audio file.
    for (const char *p : {"x.MP3", "x.opus", "x", ".wav", "x.wav/", "x.mp3.txt", "/a.mp3/x"})
        EXPECT_FALSE(vfp_isAudioFile(p)) << p;

    // A missing folder gives an empty list and not an exception.
    EXPECT_TRUE(vfp_listFolder(event(root / "missing", 1, 1)).empty());

    // Thousands of files, in byte order.
    std::vector<std::string> many;
    // The files are created from the highest number down, so creation order cannot pass for sorted
    // order. The zero padding makes byte order equal to number order.
    for (int i = 1999; i >= 0; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "m %04d.mp3", i);
        many.push_back(name);
    }
    const fs::path big = folder(many, "big");
    const auto listed = vfp_listFolder(event(big, 1, 1));
    ASSERT_EQ(listed.size(), 2000u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(fs::path(listed.front()).filename(), "m 0000.mp3");
}

TEST_F(QueueEntryTest, ShuffleIsSeededAndEachPassGetsANewOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i)
        names.push_back(std::to_string(i) + ".wav");
    const fs::path dir = folder(names);
    uint32_t seed = 5;
    // Each shuffle draws the next number, so the first pass uses seed 5 and the second seed 6.
    // Fixed seeds also keep the comparison of the two orders from failing by chance.
    vfp_setShuffleSeedSource([&] { return seed++; });
    QueueEntryDirectoryNormal entry(event(dir, 1, 2, 1));
    std::vector<std::string> first, second;
    for (int i = 0; i < 8; ++i)
        first.push_back(entry.next().path);
    // Eight files with a repeat count of 2 make 16 hand-outs: after 8 another pass is due, after
    // 16 the entry is done.
    EXPECT_TRUE(entry.finished(false));
    for (int i = 0; i < 8; ++i)
        second.push_back(entry.next().path);
    EXPECT_FALSE(entry.finished(false));
    // A set of 8 out of 8 hand-outs shows that the pass left out no file and repeated none.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 8u);
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), std::set<std::string>(second.begin(), second.end()));
    EXPECT_NE(first, second);

    // The same seed gives the same order; seed 0 equals seed 1.
    std::vector<std::string> a = names, b = names, c = names;
    // These three seeds must lead to the same permutation: 0 is treated as 1, and 2147483648 -
    // 2147483647 leaves 1.
    vfp_setShuffleSeedSource([] { return 0u; });
    vfp_shuffle(a);
    vfp_setShuffleSeedSource([] { return 1u; });
    vfp_shuffle(b);
    vfp_setShuffleSeedSource([] { return 2147483648u; }); // 2^31 is 1 modulo 2^31 - 1
    vfp_shuffle(c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, names);
}

TEST_F(QueueEntryTest, PartialFolderContinuesWhereTheLastTriggerStopped) {
    const fs::path dir = folder({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"});
    VoicefileImplementation api(&state().store.timeOut);
    VoiceFileEvent e = event(dir, 1, 2);
    // The position is a zero-based index, so 3 starts at 4.wav. The repeat count of 2 then gives
    // 4.wav and 5.wav, and the next position wraps from 5 to 0.
    e.partialPosition = 3;
    QueueEntryDirectoryPartial first(e);
    EXPECT_EQ(playAll(first), (std::vector<std::string>{"4.wav", "5.wav"}));
    first.release(api);
    EXPECT_EQ(stored(7).partialPosition, 0u);
    EXPECT_EQ(state().dirty.load(), 0); // written back without a save

    // Carries the written-back position into the next entry, as a new trigger would. Starting at
    // 0, two files move it to 2.
    e.partialPosition = stored(7).partialPosition;
    QueueEntryDirectoryPartial second(e);
    EXPECT_EQ(playAll(second), (std::vector<std::string>{"1.wav", "2.wav"}));
    second.release(api);
    EXPECT_EQ(stored(7).partialPosition, 2u);

    // A stored position beyond a folder that has fewer files now starts at the first file.
    e.partialPosition = 40;
    QueueEntryDirectoryPartial beyond(e);
    EXPECT_EQ(fs::path(beyond.next().path).filename(), "1.wav");
}

TEST_F(QueueEntryTest, ResumeRepeatsTheInterruptedFileWithoutCountingIt) {
    const fs::path dir = folder({"1.wav", "2.wav", "3.wav"});
    VoiceFileEvent e = event(dir / "1.wav", 1, 3);
    e.resume = 1;
    QueueEntryFile file(e);
    file.next();
    EXPECT_TRUE(file.finished(true));
    // The interrupted play was not counted, so all three are still to come.
    EXPECT_EQ(file.remaining(), 3);

    // Without resume an interruption counts as a play.
    VoiceFileEvent plain = event(dir / "1.wav", 1, 2);
    QueueEntryFile counted(plain);
    counted.next();
    EXPECT_TRUE(counted.finished(true));
    EXPECT_EQ(counted.remaining(), 1);

    struct Row {
        bool partial;
        int interruptAt; // index into the hand-outs
        std::vector<std::string> expected;
    };
    // Each interruption adds one hand-out of the same file. Two passes over three files give 6
    // names and so 7 with one cut, and a partial folder with repeat 2 gives 3 instead of 2. Index
    // 4 is 2.wav in the second pass.
    const Row rows[] = {
        {false, 1, {"1.wav", "2.wav", "2.wav", "3.wav", "1.wav", "2.wav", "3.wav"}},
        {false, 2, {"1.wav", "2.wav", "3.wav", "3.wav", "1.wav", "2.wav", "3.wav"}},
        {false, 4, {"1.wav", "2.wav", "3.wav", "1.wav", "2.wav", "2.wav", "3.wav"}},
        {true, 0, {"1.wav", "1.wav", "2.wav"}},
        {true, 1, {"1.wav", "2.wav", "2.wav"}},
    };
    for (const Row &r : rows) {
        VoiceFileEvent fe = event(dir, 1, 2);
        fe.resume = 1;
        std::unique_ptr<QueueEntryInterface> entry;
        if (r.partial)
            entry = std::make_unique<QueueEntryDirectoryPartial>(fe);
        else
            entry = std::make_unique<QueueEntryDirectoryNormal>(fe);
        std::vector<std::string> got;
        int i = 0;
        do {
            got.push_back(fs::path(entry->next().path).filename().string());
        } while (entry->finished(i++ == r.interruptAt) && got.size() < 20);
        EXPECT_EQ(got, r.expected) << r.partial << " " << r.interruptAt;
    }
}

TEST_F(QueueEntryTest, StartFailures) {
    // A single file goes at once; so does a folder whose only file fails.
    const fs::path one = folder({"only.wav"}, "one");
    // Repeat 0 would make the entry endless, yet a failed start still ends it. A true result from
    // failed() means that the entry has to go.
    QueueEntryFile file(event(one / "only.wav", 1, 0));
    file.next();
    EXPECT_TRUE(file.failed());
    QueueEntryDirectoryNormal single(event(one, 1, 0));
    single.next();
    EXPECT_TRUE(single.failed());

    // A folder goes when every file of a pass failed, and only then.
    const fs::path three = folder({"1.wav", "2.wav", "3.wav"}, "three");
    QueueEntryDirectoryNormal all(event(three, 1, 0));
    all.next();
    EXPECT_FALSE(all.failed());
    all.next();
    EXPECT_FALSE(all.failed());
    all.next();
    EXPECT_TRUE(all.failed());

    // A file counts as played when next() is called again without failed() in between, as for the
    // second file here.
    QueueEntryDirectoryNormal some(event(three, 1, 0));
    some.next();
    EXPECT_FALSE(some.failed());
    some.next(); // plays
    some.next();
    EXPECT_FALSE(some.failed()); // two of three failed: it stays
}

} // namespace
