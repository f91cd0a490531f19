// The test firmware's mailboxes against a responder that plays the DSP side
// of the protocol in its own thread, on a window in plain memory.
#include "testapp/tsharc_mailbox.hpp"
#include "testapp/tsharc_window.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "simsharc/SharcCores.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace tf = sharc::testfw;
using sharc::blockWord;
using sharc::setBlockWord;

// Time moves only when the code under test waits: a pause counts 1 ms. While
// a DSP is followed, a pause counts only once the DSP's loop has made two more
// passes (the pass under way may have looked at the mailbox before the pause
// began), so a request times out only after the DSP had a time-out's worth
// of turns to answer it, however long the machine keeps it off the core.
class StepClock final : public sharc::Clock {
public:
    std::uint64_t nowMs() override { return now_.load(); }
    void pollPause() override {
        if (const std::atomic<std::uint64_t> *passes = passes_.load()) {
            const std::uint64_t target = passes->load() + 2;
            // Bounds only a DSP whose loop stopped.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (passes->load() < target && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        } else {
            // With no DSP to follow, a short real sleep still lets other threads run, and the
            // pause counts its millisecond all the same.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        now_ += 1;
    }
    // Moves the count without sleeping, so a long wait in the code under test costs the test no
    // real time.
    void sleepMs(unsigned ms) override { now_ += ms; }
    // Lets a test place the clock at a chosen point, such as just below the 32-bit limit.
    void set(std::uint64_t ms) { now_ = ms; }
    // The DSP loop's pass count to wait on, or null.
    void follow(const std::atomic<std::uint64_t> *passes) { passes_ = passes; }

private:
    std::atomic<std::uint64_t> now_{1000};
    std::atomic<const std::atomic<std::uint64_t> *> passes_{nullptr};
};

enum class Answer { Done, Error, Silent };

// One request as the DSP side saw it. mailbox is the mailbox's byte offset in the window, to be
// compared with kMailboxA or kMailboxB; type and word1 are words 0 and 1 of the block.
struct Request {
    std::uint32_t mailbox, channel, direction, stage, type, word1;
};

// Plays the DSP: takes each posted request, stores written blocks by
// (channel, stage, type), answers reads from them. The clock follows its loop.
class Responder {
public:
    // The clock follows the pass count before the thread starts, so from the first request on a
    // pause is measured in the loop's passes. The thread starts in the body, when all the members
    // it uses are built.
    Responder(sharc::Window w, StepClock &clock) : w_(w), clock_(clock) {
        clock_.follow(&passes_);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                serve(tf::off::kMailboxA);
                serve(tf::off::kMailboxB);
                ++passes_;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    }
    // The loop is joined before the clock lets go of passes_. The clock belongs to the fixture and
    // outlives this object, so leaving the pointer set would have later pauses read a counter that
    // is gone.
    ~Responder() {
        stop_ = true;
        thread_.join();
        clock_.follow(nullptr);
    }
    void answer(Answer a) { answer_ = a; }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Puts a block on the DSP's side directly, without a request, so it does not show in
    // requests(). Word 0 of the block should hold the type, since a read hands the block back as
    // stored.
    void store(std::uint32_t channel, std::uint32_t stage, std::uint32_t type, tsharc::Block b) {
        std::lock_guard lock(mutex_);
        blocks_[{channel, stage, type}] = b;
    }

private:
    void serve(std::size_t mb) {
        // A silent DSP leaves the status posted and does not log the request, so requests() holds
        // answered requests only.
        if (w_.load(mb + tf::mbox::kStatus) != tf::kPosted || answer_ == Answer::Silent)
            return;
        tsharc::Block b{};
        w_.copyOut(mb + tf::mbox::kBlock, b.data(), b.size());
        // blockWord takes a byte offset, so 0 and 4 are words 0 and 1. The type comes from the
        // block itself, for reads as well: the requesting side has to put it there before it
        // posts.
        const Request r{
            static_cast<std::uint32_t>(mb), w_.load(mb + tf::mbox::kChannel), w_.load(mb + tf::mbox::kDirection),
            w_.load(mb + tf::mbox::kStage), blockWord(b.data(), 0),           blockWord(b.data(), 4)};
        {
            std::lock_guard lock(mutex_);
            // Logged before the status is stored, so once a request has returned its answer,
            // requests().back() is that request as long as a single thread is posting.
            requests_.push_back(r);
            const Key key{r.channel, r.stage, r.type};
            // The block is kept even when the answer will be Error, so a test that wants the DSP
            // to hold something else after a refused write has to store it. A read of an unknown
            // key leaves the mailbox's block as it was and is still answered.
            if (r.direction == tf::kDirWrite)
                blocks_[key] = b;
            else if (auto it = blocks_.find(key); it != blocks_.end())
                w_.copyIn(mb + tf::mbox::kBlock, it->second.data(), it->second.size());
        }
        // The status goes last: it is what the waiting side polls, and by then a read's block must
        // be in place.
        w_.store(mb + tf::mbox::kStatus, answer_ == Answer::Done ? tf::kDone : tf::kError);
    }

    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    sharc::Window w_;
    StepClock &clock_;
    std::atomic<std::uint64_t> passes_{0};
    std::atomic<Answer> answer_{Answer::Done};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::map<Key, tsharc::Block> blocks_;
    // Assigned in the constructor and joined in the destructor; a std::thread destroyed while
    // still joinable would end the process.
    std::thread thread_;
};

class TestMailboxesTest : public ::testing::Test {
protected:
    // Allocated as 32-bit words so that the window's word accesses are aligned; make_unique also
    // zeroes them, so each test starts from an empty window.
    std::unique_ptr<std::uint32_t[]> words_ = std::make_unique<std::uint32_t[]>(sharc::kWindowSize / 4);
    sharc::Window window_{reinterpret_cast<std::uint8_t *>(words_.get()), sharc::kWindowSize};
    StepClock clock_;
    // Built from window_ and clock_, so it has to stay declared after them.
    tsharc::TestMailboxes boxes_{window_, clock_};
};

// Builds a block whose word 0 is deliberately wrong: a request that arrives with type 12 proves
// that the mailbox code wrote the type itself.
tsharc::Block blockWith(std::uint32_t word1) {
    tsharc::Block b{};
    setBlockWord(b.data(), 0, 0xDEAD); // replaced by the type
    setBlockWord(b.data(), 4, word1);
    return b;
}

// Each case writes on channel 100 + stage, so stage 2 goes out on channel 102 and a mixed-up field
// shows. Stage 1 belongs to mailbox B and stages 0, 2 and 3 to mailbox A.
TEST_F(TestMailboxesTest, WritePostsOnTheStagesMailboxAndReportsTheAnswer) {
    Responder dsp(window_, clock_);
    const auto b = blockWith(7);
    struct Case {
        std::uint32_t stage;
        Answer answer;
        int result;
        std::size_t mailbox;
        std::uint32_t statusLeft;
    };
    const Case cases[] = {
        {0, Answer::Done, tsharc::kOk, tf::off::kMailboxA, tf::kDone},
        {1, Answer::Done, tsharc::kOk, tf::off::kMailboxB, tf::kDone},
        {2, Answer::Error, tsharc::kDspError, tf::off::kMailboxA, tf::kError},
        {3, Answer::Done, tsharc::kOk, tf::off::kMailboxA, tf::kDone},
    };
    for (const Case &c : cases) {
        dsp.answer(c.answer);
        EXPECT_EQ(boxes_.write(100 + c.stage, c.stage, 12, b.data(), 50), c.result) << "stage " << c.stage;
        const Request r = dsp.requests().back();
        EXPECT_EQ(r.mailbox, c.mailbox);
        EXPECT_EQ(r.channel, 100 + c.stage);
        EXPECT_EQ(r.direction, tf::kDirWrite);
        EXPECT_EQ(r.stage, c.stage);
        EXPECT_EQ(r.type, 12u);
        EXPECT_EQ(r.word1, 7u);
        EXPECT_EQ(window_.load(c.mailbox + tf::mbox::kStatus), c.statusLeft) << "a write leaves the answer behind";
    }
    // Stage 4 is refused before anything is posted, so the responder's log stays at the four
    // requests of the table.
    EXPECT_EQ(boxes_.write(1, 4, 12, b.data(), 50), tsharc::kBadStage);
    EXPECT_EQ(dsp.requests().size(), std::size(cases));
}

TEST_F(TestMailboxesTest, SilentDspTimesOutAfterTheTimeoutAndReadThenSeesBusy) {
    Responder dsp(window_, clock_);
    dsp.answer(Answer::Silent);
    const auto b = blockWith(1);
    const std::uint64_t start = clock_.nowMs();
    EXPECT_EQ(boxes_.write(93, 0, 12, b.data(), 50), tsharc::kTimeout);
    EXPECT_GE(clock_.nowMs() - start, 50u);
    // A pause counts 1 ms, so a 50 ms time-out takes about 50 pauses; the upper limit leaves room
    // for two more.
    EXPECT_LE(clock_.nowMs() - start, 52u);
    EXPECT_EQ(boxes_.status(0), tf::kPosted) << "left posted";
    tsharc::Block out{};
    // The timed-out write left its request posted, and a read does not post over it: it reports
    // kBusy.
    EXPECT_EQ(boxes_.read(93, 0, 12, out.data(), 50), tsharc::kBusy);
    // Every further write times out again; the reset path frees the mailbox.
    EXPECT_EQ(boxes_.write(94, 0, 12, b.data(), 10, true), tsharc::kTimeout);
    EXPECT_EQ(boxes_.status(0), tf::kIdle);
}

// The clock starts at 4294967290, six below 2^32, and the 20 ms wait ends at 4294967310. Cut to 32
// bits that is 14, so comparing end times would go wrong, while the wrapped difference 14 -
// 4294967290 is still 20.
TEST_F(TestMailboxesTest, TimeoutHoldsAcrossTheWrapOfTheCount) {
    Responder dsp(window_, clock_);
    dsp.answer(Answer::Silent);
    clock_.set(0xFFFFFFFFull - 5);
    const auto b = blockWith(1);
    EXPECT_EQ(boxes_.write(93, 0, 12, b.data(), 20), tsharc::kTimeout);
    EXPECT_LE(clock_.nowMs() - (0xFFFFFFFFull - 5), 22u);
}

TEST_F(TestMailboxesTest, ReadCopiesTheBlockAndReturnsTheMailboxToIdle) {
    Responder dsp(window_, clock_);
    auto stored = blockWith(0);
    // The whole block is compared further down, so word 0 must be the real type here and not the
    // filler from blockWith.
    setBlockWord(stored.data(), 0, 12);
    setBlockWord(stored.data(), 8, static_cast<std::uint32_t>(-9000));
    dsp.store(5, 1, 12, stored);
    tsharc::Block out{};
    ASSERT_EQ(boxes_.read(5, 1, 12, out.data(), 50), tsharc::kOk);
    EXPECT_EQ(out, stored);
    // Unlike a write, which leaves the answer in the status, a successful read hands the mailbox
    // back as idle. Stage 1 is served by mailbox B, hence status(1).
    EXPECT_EQ(boxes_.status(1), tf::kIdle);
    EXPECT_EQ(dsp.requests().back().direction, tf::kDirRead);
    dsp.answer(Answer::Error);
    EXPECT_EQ(boxes_.read(5, 1, 12, out.data(), 50), tsharc::kDspError);
    EXPECT_EQ(boxes_.read(5, 7, 12, out.data(), 50), tsharc::kBadStage);
}

// modify reads the block, lets the callback change it and writes it back. Only word 2 (byte 8) is
// set here, so words 1 and 3 must come through with the DSP's values 1 and 50.
TEST_F(TestMailboxesTest, ModifyChangesOnlyTheNamedWords) {
    Responder dsp(window_, clock_);
    auto stored = blockWith(1);
    setBlockWord(stored.data(), 0, 12);
    setBlockWord(stored.data(), 12, 50);
    dsp.store(3, 1, 12, stored);
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, [](tsharc::Block &b) { setBlockWord(b.data(), 8, 1234); }), 0);
    tsharc::Block out{};
    ASSERT_EQ(boxes_.read(3, 1, 12, out.data(), 50), tsharc::kOk);
    EXPECT_EQ(blockWord(out.data(), 4), 1u);
    EXPECT_EQ(blockWord(out.data(), 8), 1234u);
    EXPECT_EQ(blockWord(out.data(), 12), 50u);
    dsp.answer(Answer::Silent);
    const auto before = dsp.requests().size();
    // The read fails first, so the callback must not run: it would be changing a block that never
    // came from the DSP.
    EXPECT_EQ(boxes_.modify(3, 1, 12, 50, [](tsharc::Block &) { ADD_FAILURE() << "changed after a failed read"; }),
              tsharc::kTimeout);
    EXPECT_EQ(dsp.requests().size(), before);
}

// With reuse, a block the DSP confirmed is changed as held: one read for a
// run of changes, every change still written. A failed exchange or forgetHeld
// sends the next change back to the DSP for the block.
TEST_F(TestMailboxesTest, ModifyReusingHeldBlocksReadsOnceAndForgetsOnFailure) {
    Responder dsp(window_, clock_);
    auto stored = blockWith(1);
    setBlockWord(stored.data(), 0, 12);
    dsp.store(3, 1, 12, stored);
    // Captures by value, since word and value are gone once setWord has returned. It counts in
    // words and setBlockWord in bytes, so word 2 is byte 8.
    auto setWord = [](std::size_t word, std::uint32_t value) {
        return [=](tsharc::Block &b) { setBlockWord(b.data(), 4 * word, value); };
    };
    auto reads = [&dsp] {
        std::size_t n = 0;
        for (const Request &r : dsp.requests())
            n += r.direction == tf::kDirRead ? 1 : 0;
        return n;
    };
    // The last argument asks for reuse. The first call reads and writes, the next two only write:
    // one read and three writes make the four requests checked below.
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(2, 20), false, true), tsharc::kOk);
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(3, 30), false, true), tsharc::kOk);
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(4, 40), false, true), tsharc::kOk);
    EXPECT_EQ(reads(), 1u) << "one read for the run";
    EXPECT_EQ(dsp.requests().size(), 4u) << "every change written";
    tsharc::Block out{};
    ASSERT_EQ(boxes_.read(3, 1, 12, out.data(), 50), tsharc::kOk);
    EXPECT_EQ(blockWord(out.data(), 4), 1u) << "the DSP's own word kept";
    EXPECT_EQ(blockWord(out.data(), 8), 20u);
    EXPECT_EQ(blockWord(out.data(), 12), 30u);
    EXPECT_EQ(blockWord(out.data(), 16), 40u);

    // Without reuse the DSP is asked every time.
    const auto before = reads();
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(2, 21)), tsharc::kOk);
    EXPECT_EQ(reads(), before + 1);

    // A write the DSP refused leaves its copy unknown: the next change reads.
    dsp.answer(Answer::Error);
    EXPECT_EQ(boxes_.modify(3, 1, 12, 50, setWord(2, 22), false, true), tsharc::kDspError);
    dsp.answer(Answer::Done);
    auto changed = stored;
    // Word 1 tells the two blocks apart: the refused one carries 1, the DSP's new one 77. A change
    // built on the held copy would write the 1 back.
    setBlockWord(changed.data(), 4, 77);
    dsp.store(3, 1, 12, changed);
    const auto afterError = reads();
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(2, 23), false, true), tsharc::kOk);
    EXPECT_EQ(reads(), afterError + 1);
    ASSERT_EQ(boxes_.read(3, 1, 12, out.data(), 50), tsharc::kOk);
    EXPECT_EQ(blockWord(out.data(), 4), 77u) << "built on the DSP's block, not the refused one";

    // After forgetHeld a block changed behind this side's back is read again.
    setBlockWord(changed.data(), 4, 88);
    dsp.store(3, 1, 12, changed);
    boxes_.forgetHeld();
    ASSERT_EQ(boxes_.modify(3, 1, 12, 50, setWord(2, 24), false, true), tsharc::kOk);
    ASSERT_EQ(boxes_.read(3, 1, 12, out.data(), 50), tsharc::kOk);
    EXPECT_EQ(blockWord(out.data(), 4), 88u);
    EXPECT_EQ(blockWord(out.data(), 8), 24u);

    // A held block is no excuse to skip the DSP: silence is still a time-out.
    dsp.answer(Answer::Silent);
    EXPECT_EQ(boxes_.modify(3, 1, 12, 20, setWord(2, 25), true, true), tsharc::kTimeout);
}

// Each thread marks its blocks with its own channel in word 1. If one thread filled the mailbox
// while the other's request was under way, channel and word 1 of a logged request would differ, or
// a request would be lost from the 400.
TEST_F(TestMailboxesTest, TwoThreadsOnMailboxAEachLandOnTheirChannel) {
    Responder dsp(window_, clock_);
    constexpr int kPerThread = 200;
    auto run = [this](std::uint32_t channel) {
        for (int i = 0; i < kPerThread; ++i) {
            const auto b = blockWith(channel);
            // Both threads wait on the one clock, so the pauses of one also use up the other's
            // time-out; 1000 ms leaves ample room for that.
            EXPECT_EQ(boxes_.write(channel, 0, 12, b.data(), 1000), tsharc::kOk);
        }
    };
    std::thread a(run, 93);
    std::thread b(run, 109);
    a.join();
    b.join();
    const auto requests = dsp.requests();
    EXPECT_EQ(requests.size(), 2u * kPerThread) << "no post landed on another's";
    for (const Request &r : requests)
        EXPECT_EQ(r.channel, r.word1) << "a block travelled with another request's channel";
}

// Both sides of the protocol agree: the simulated cores, loaded with the test
// firmware by the structure size, serve these mailboxes.
TEST_F(TestMailboxesTest, SimulatedTestFirmwareServesTheMailboxes) {
    window_.store(tf::off::kCheckParamSize, tf::kStructSize);
    simsharc::SharcCores cores(window_);
    cores.setCoreRunning(0, true);
    cores.setCoreRunning(1, true);
    ASSERT_EQ(cores.layout(), simsharc::Layout::Test);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> passes{0};
    // Set before the first request, and passes is a local, so the clock must let go of it before
    // the test ends.
    clock_.follow(&passes);
    std::thread dsp([&] {
        while (!stop.load()) {
            cores.service(1);
            ++passes;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    tsharc::Block b = blockWith(0);
    setBlockWord(b.data(), 8, static_cast<std::uint32_t>(-9000));
    setBlockWord(b.data(), 12, 50);
    EXPECT_EQ(boxes_.write(12, 1, 12, b.data(), 50), tsharc::kOk);
    // Word 1 goes from 0 to 1 by way of a read and a write, while words 2 and 3 have to survive
    // the round trip. The checks on the kept block below look at all three.
    EXPECT_EQ(boxes_.modify(12, 1, 12, 50, [](tsharc::Block &blk) { setBlockWord(blk.data(), 4, 1); }), tsharc::kOk);
    EXPECT_EQ(boxes_.write(93, 0, 99, b.data(), 50), tsharc::kDspError) << "unknown block type";
    stop = true;
    // The cores are serviced by the thread alone, so it is joined before their kept block is
    // looked at from here.
    dsp.join();
    clock_.follow(nullptr);
    const auto kept = cores.block(12, 12, 1);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(blockWord(kept->data(), 4), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(blockWord(kept->data(), 8)), -9000);
    EXPECT_EQ(blockWord(kept->data(), 12), 50u);
}

TEST(TsharcWindowTest, NoWindowAfterAFailedMappingAndRequestsTouchNothing) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto root = std::filesystem::temp_directory_path() / ("tsharc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("ORVEX_ROOT", root.c_str(), 1);
    // The published window is shared by the whole process, so one left by an earlier test has to
    // go before the failed mapping can be seen to leave none.
    tsharc_detach();
    EXPECT_EQ(tsharc_mapWindow(), 1024) << "no /dev/mem under the root";
    EXPECT_EQ(tsharc_window(), nullptr);
    EXPECT_EQ(tsharc_mailboxes(), nullptr);
    tsharc::Block b{};
    EXPECT_EQ(tsharc_write(93, 12, b.data(), 3), tsharc::kTimeout);
    EXPECT_EQ(tsharc_read(93, 0, 12, b.data(), 3), tsharc::kTimeout);
    // A bad stage is reported as such even without a window, because it is checked first.
    EXPECT_EQ(tsharc_writeStage(93, 4, 12, b.data(), 3), tsharc::kBadStage);
    tsharc_writeBoardHeader(true, 1);
    tsharc_writeIoBoard(1, 1);
    tsharc_setArmReady(true);
    EXPECT_FALSE(tsharc_coresReady());

    // A mapped window: the mapping-time words and the structure size.
    std::filesystem::create_directories(root / "dev");
    const auto mem = root / "dev" / "mem";
    // Truncating a file that does not exist fails, which confirms that the mapping above failed
    // for want of the file.
    ASSERT_EQ(::truncate(mem.c_str(), 0), -1); // not there yet
    FILE *f = std::fopen(mem.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The mapping uses the physical address as its file offset, so the file must reach from 0 to
    // the window's end. Growing it this way fills it with zeros.
    ASSERT_EQ(::truncate(mem.c_str(), static_cast<off_t>(sharc::kWindowPhysAddress + sharc::kWindowSize)), 0);
    {
        // Stale words from an earlier run: every one the mapping clears.
        FILE *g = std::fopen(mem.c_str(), "r+b");
        ASSERT_NE(g, nullptr);
        // The grown file reads as zeros, so the cleared words need another value first or the
        // check after mapping would pass without any clearing.
        const std::uint32_t stale = 0x33333333;
        for (const std::size_t offset : tf::kClearedAtMapping) {
            std::fseek(g, static_cast<long>(sharc::kWindowPhysAddress + offset), SEEK_SET);
            std::fwrite(&stale, 4, 1, g);
        }
        // Closing flushes the buffered words to the file, so they are there when the window is
        // mapped.
        std::fclose(g);
    }
    ASSERT_EQ(tsharc_mapWindow(), 0);
    const sharc::Window *w = tsharc_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->load(0), tf::kStructSize);
    for (const std::size_t offset : tf::kClearedAtMapping)
        EXPECT_EQ(w->load(offset), 0u) << offset;
    // Detaching releases the mapping and its descriptor before the folder is removed.
    tsharc_detach();
    EXPECT_EQ(tsharc_window(), nullptr);
    ::unsetenv("ORVEX_ROOT");
    std::filesystem::remove_all(root);
}

} // namespace
