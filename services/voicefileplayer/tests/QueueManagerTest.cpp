// The queue manager with a scripted player: admission rules, pre-emption,
// resume, clearing a priority level, turns of equal priorities, stopping,
// start failures, time-outs and the order of the published reports.
#include "voicefileplayer/QueueManager.hpp"
#include "FakePlayer.hpp"
#include "SteppedTimerClock.hpp"
#include "VfpFixture.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vfp;
using vfptest::FakePlayer;

// The order of the members matters, since the tests fill them by position: {"a.wav", 50, 1, 2, 1}
// is priority 50, persistent, two plays, with resume. A lower priority number is more urgent, so
// 10 interrupts 50.
struct Def {
    const char *path; // beneath the media folder
    uint8_t priority = 50;
    uint8_t persistent = 1;
    uint8_t repeat = 1;
    uint8_t resume = 0;
    uint8_t clear = 0;
    uint8_t timeout = 0;
};

class QueueManagerTest : public vfptest::VfpTest {
protected:
    // Builds the chain from trigger to player: the link passes events to the manager, and the
    // manager drives the fake player. The api exists first because the manager keeps working with
    // it, and it takes ownership of the manager when attached.
    void SetUp() override {
        VfpTest::SetUp();
        api = std::make_unique<VoicefileImplementation>(&state().store.timeOut);
        auto fake = std::make_unique<FakePlayer>();
        // The plain pointer is taken before the move. It stays usable as long as the api holds the
        // manager, which in turn owns the player.
        player = fake.get();
        auto qm = std::make_unique<QueueManager>(*api, std::move(fake), clock);
        manager = qm.get();
        ASSERT_TRUE(api->attach(std::move(qm)));
        setEventQueue(std::make_shared<QueueLink>(*manager));
    }
    void TearDown() override {
        // The link refers to the manager that the api owns, so it is taken away before the api is
        // destroyed. In the other order a trigger could reach a dead manager.
        setEventQueue(nullptr);
        api.reset();
        VfpTest::TearDown();
    }
    void media(const std::string &path) {
        // This is the folder that the run-time copy puts in front of a stored path, so define()
        // can use the same short name.
        const fs::path p = root / "mnt/data/public" / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    void define(uint16_t i, const Def &d) {
        // The lock is needed because the queue may be working on the same store while a test
        // changes it. Writing here directly also skips what vfp_setEvent does, such as stopping
        // the event and marking the settings.
        std::lock_guard lock(state().mutex);
        VoiceFileEvent &e = state().store.events[i];
        std::snprintf(e.filePath, sizeof e.filePath, "%s", d.path);
        e.priority = d.priority;
        e.persistent = d.persistent;
        e.repeatCount = d.repeat;
        e.resume = d.resume;
        e.clearSamePriority = d.clear;
        e.timeout = d.timeout;
    }
    uint32_t trigger(uint16_t i) { return vfp_triggerEvent(i); }
    // Lets the files open in this order and each play to its end, from the
    // from-th on (failing files are only opened).
    void playInOrder(const std::vector<std::string> &names, size_t from = 0) {
        // The index i is the position among all files opened so far and not among those that play.
        // A failing file is therefore skipped but still uses up its number.
        for (size_t i = from; i < names.size(); ++i) {
            if (player->failing.count(names[i]) != 0)
                continue;
            // The wait comes before endFile() so that the right file is ended. A failed assertion
            // leaves this helper only, and the test itself runs on.
            ASSERT_TRUE(player->waitPlaying(i, names[i]))
                << names[i] << " as file " << i << "; opened " << ::testing::PrintToString(player->openedNow());
            ASSERT_TRUE(player->endFile());
        }
    }
    bool idle() {
        // Both values are checked, since the status and the current event record are cleared
        // separately. They change some time after the last file ends, so they are polled.
        return eventually([&] { return api->getStatus()->status == 0 && api->getCurrentlyPlaying()->eventRef == 0; });
    }
    static bool eventually(const std::function<bool()> &condition) {
        // Tries up to 1000 times with 10 ms between, about 10 seconds in all. The condition is
        // evaluated once more at the end, so it must be free of side effects.
        for (int i = 0; i < 1000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    }

    // Playback status updates published at event number's address.
    std::vector<uint8_t> statusesOf(int number) {
        std::vector<uint8_t> out;
        for (const auto &r : sender->of(eCmd_msgKind_SET_UPD))
            if (r.address == kVoiceFileBase + uint32_t(number) && r.code == eCmd_code_MEDIA_PLAYBACK_STATUS)
                out.push_back(r.list.back());
        return out;
    }

    vfptest::SteppedTimerClock clock; // the time-outs' time; outlives the queue
    // Owns the manager and through it the player. The two pointers below only borrow them and are
    // dead once TearDown() has reset this.
    std::unique_ptr<VoicefileImplementation> api;
    FakePlayer *player = nullptr;
    QueueManager *manager = nullptr;
};

TEST_F(QueueManagerTest, DuplicatesAreRefused) {
    for (const char *n : {"a.wav", "b.wav"})
        media(n);
    define(1, {"a.wav"});
    define(2, {"b.wav"});
    EXPECT_EQ(trigger(1), 0u);
    // Event 1 must really be playing before the second trigger, because a playing duplicate and a
    // waiting one are refused with different messages.
    ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
    EXPECT_EQ(trigger(1), 0u);
    EXPECT_TRUE(logs.contains("This event is already playing. Event not added to the queue"));
    EXPECT_EQ(trigger(2), 0u);
    // A refused trigger still returns 0, so the refusal can be seen only in the log and in the
    // list of opened files.
    EXPECT_EQ(trigger(2), 0u);
    EXPECT_TRUE(logs.contains("This event is already in the queue. Event not added to the queue"));
    EXPECT_EQ(logs.count("EVENT NOT ADDED TO QUEUE: 1 "), 1u);
    EXPECT_EQ(logs.count("EVENT NOT ADDED TO QUEUE: 2 "), 1u);
    EXPECT_EQ(logs.count("failed (-1) to add event 2 to Queue"), 1u);
    playInOrder({"a.wav", "b.wav"});
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST_F(QueueManagerTest, PriorityRulesAsRows) {
    struct Row {
        const char *name;
        Def a, b;
        std::vector<std::string> plays; // a.wav starts first; then B is triggered
    };
    // In the first two rows A has two plays and is cut during the first. With resume the cut play
    // is not counted and A opens twice more; without it one play is used up and A opens once more.
    // In the third row the cut play was the last, so A does not come back.
    const Row rows[] = {
        {"higher interrupts, resume repeats the file",
         {"a.wav", 50, 1, 2, 1},
         {"b.wav", 10},
         {"a.wav", "b.wav", "a.wav", "a.wav"}},
        {"higher interrupts, the cut play counts", {"a.wav", 50, 1, 2, 0}, {"b.wav", 10}, {"a.wav", "b.wav", "a.wav"}},
        {"higher interrupts the last play: gone", {"a.wav", 50, 1, 1, 0}, {"b.wav", 10}, {"a.wav", "b.wav"}},
        {"lower, not persistent: refused", {"a.wav", 10}, {"b.wav", 50, 0}, {"a.wav"}},
        {"lower, persistent: waits", {"a.wav", 10}, {"b.wav", 50, 1}, {"a.wav", "b.wav"}},
        {"equal, not persistent: refused", {"a.wav", 20}, {"b.wav", 20, 0}, {"a.wav"}},
        {"equal, persistent: waits", {"a.wav", 20}, {"b.wav", 20, 1}, {"a.wav", "b.wav"}},
        {"equal with repeats: turns", {"a.wav", 20, 1, 2}, {"b.wav", 20, 1, 2}, {"a.wav", "b.wav", "a.wav", "b.wav"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new manager and player, so the opened files count from 0 again.
        TearDown();
        SetUp();
        media("a.wav");
        media("b.wav");
        define(1, row.a);
        define(2, row.b);
        trigger(1);
        // B may be triggered only when A is playing, otherwise the row would not test an
        // interruption or a wait.
        ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
        trigger(2);
        // An interrupted play is ended by the skip, not by the test.
        playInOrder(row.plays, row.b.priority < row.a.priority ? 1 : 0);
        EXPECT_TRUE(idle());
        EXPECT_EQ(player->openedNow(), row.plays);
    }
}

// Clearing is tied to admission: an event that is turned away must leave its level as it was. Once
// admitted, it removes the playing and the waiting events of its own priority and no others.
TEST_F(QueueManagerTest, ClearSamePriorityEmptiesTheLevelWhenAdmitted) {
    for (const char *n : {"a.wav", "x.wav", "y.wav", "b.wav", "z.wav"})
        media(n);
    define(1, {"a.wav", 20});
    define(2, {"x.wav", 20});
    define(3, {"y.wav", 20});
    define(4, {"b.wav", 20, 0, 1, 0, 1}); // not persistent: refused, nothing cleared
    define(5, {"z.wav", 30});
    trigger(1);
    ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
    trigger(2);
    trigger(3);
    trigger(5);
    trigger(4);
    // The waiting events are x, y and z. The playing a is not part of the count, and b was
    // refused.
    EXPECT_EQ(manager->pending(), 3);
    EXPECT_FALSE(logs.contains("Clearing queue of priority: 20"));

    define(4, {"b.wav", 20, 1, 1, 0, 1});
    trigger(4);
    EXPECT_TRUE(logs.contains("Clearing queue of priority: 20"));
    // Event 1 was playing and events 2 and 3 were waiting, yet each is reported as finished and as
    // removed.
    for (int n : {1, 2, 3}) {
        EXPECT_TRUE(logs.contains("FINISHED PLAYING: " + std::to_string(n) + " "));
        EXPECT_TRUE(logs.contains("EVENT REMOVED: " + std::to_string(n) + " "));
    }
    // Starts at position 1 because a.wav was stopped by the clearing. z.wav at priority 30
    // survives and plays after b.wav.
    playInOrder({"a.wav", "b.wav", "z.wav"}, 1);
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow(), (std::vector<std::string>{"a.wav", "b.wav", "z.wav"}));
}

// A turn is one file and not a whole folder, so with equal priorities the hand-outs alternate: f,
// g, f, g.
TEST_F(QueueManagerTest, FoldersOfEqualPriorityTakeTurnsFileByFile) {
    for (const char *n : {"f/1.wav", "f/2.wav", "g/1.mp3", "g/2.mp3"})
        media(n);
    define(1, {"f", 40});
    define(2, {"g", 40});
    trigger(1);
    ASSERT_TRUE(player->waitPlaying(0, "1.wav"));
    trigger(2);
    playInOrder({"1.wav", "1.mp3", "2.wav", "2.mp3"});
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow().size(), 4u);
}

TEST_F(QueueManagerTest, StopOfThePlayingEventStartsTheNext) {
    media("a.wav");
    media("b.wav");
    define(1, {"a.wav"});
    define(2, {"b.wav"});
    trigger(1);
    trigger(2);
    ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
    // The reports of the start are dropped, so the first record seen below belongs to the stop.
    sender->records.clear();
    EXPECT_EQ(vfp_stopEvent(1), 0u);
    // STOP at the event's address, then the record cleared (reference 0), before the next starts.
    const auto upd = sender->of(eCmd_msgKind_SET_UPD);
    // There may be more than two updates, because the start of b.wav can already add its own.
    ASSERT_GE(upd.size(), 2u);
    EXPECT_EQ(upd[0].address, kVoiceFileBase + 1);
    EXPECT_EQ(upd[0].code, eCmd_code_MEDIA_PLAYBACK_STATUS);
    EXPECT_EQ(upd[0].list.back(), 0); // STOP
    auto current = std::find_if(upd.begin(), upd.end(), [](const vfptest::SentRecord &r) {
        return r.code == eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS;
    });
    ASSERT_NE(current, upd.end());
    ASSERT_GE(current->list.size(), 4u);
    // The event reference takes the last four bytes of the record, and zero means that no event is
    // current.
    EXPECT_TRUE(std::all_of(current->list.end() - 4, current->list.end(), [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(player->waitPlaying(1, "b.wav"));
    EXPECT_EQ(player->stops, 1);
    // Event 1 is already gone and -1 is no event at all. Both must give false and leave the
    // playing b.wav alone.
    EXPECT_FALSE(manager->remove(1));
    EXPECT_FALSE(manager->remove(-1));
}

TEST_F(QueueManagerTest, ReportsOfASwitchFromOneEventToTheNext) {
    media("a.wav");
    media("b.wav");
    // Events 3 and 4 are used so that their addresses differ from the base address, where the
    // state of the whole player is reported.
    define(3, {"a.wav"});
    define(4, {"b.wav"});
    trigger(3);
    trigger(4);
    ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
    sender->records.clear();
    ASSERT_TRUE(player->endFile());
    ASSERT_TRUE(player->waitPlaying(1, "b.wav"));
    struct Expect {
        prop_address_t address;
        uint16_t code;
    };
    const Expect order[] = {
        {kVoiceFileBase + 3, eCmd_code_MEDIA_PLAYBACK_STATUS}, // finished A
        {kVoiceFileBase + 4, eCmd_code_MEDIA_PLAYBACK_STATUS}, // started B
        {kVoiceFileBase, eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS},
        {kVoiceFileBase, eCmd_code_MEDIA_PLAYBACK_STATUS},
    };
    const auto upd = sender->of(eCmd_msgKind_SET_UPD);
    // The exact count works only because the reports of the switch are out by the time the player
    // has b.wav playing.
    ASSERT_EQ(upd.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(upd[i].address, order[i].address) << i;
        EXPECT_EQ(upd[i].code, order[i].code) << i;
    }
    EXPECT_EQ(upd[0].list.back(), 0); // STOP at A
    EXPECT_EQ(upd[1].list.back(), 2); // PLAY at B
    EXPECT_EQ(upd[3].list.back(), 2);
    const auto current = api->getCurrentlyPlaying();
    EXPECT_EQ(current->eventNumber, 4);
    EXPECT_STREQ(current->eventName, "voice file 5");
    EXPECT_STREQ(current->fileName, "b.wav");
    EXPECT_EQ(current->eventRef, kVoiceFileBase + 4);
    const std::vector<std::string> texts = logs.texts();
    // Gives the position of the first matching log line, so comparing two positions compares the
    // order in which they were written.
    auto at = [&](const std::string &t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at("FINISHED PLAYING: 3 "), at("EVENT REMOVED: 3 "));
    EXPECT_LT(at("EVENT REMOVED: 3 "), at("STARTED PLAYING: 4 "));
}

TEST_F(QueueManagerTest, StartFailures) {
    // A failing file is removed at once; a folder moves on past a failing file,
    // also with resume set, and goes when all of its files failed.
    for (const char *n : {"bad.wav", "ok.wav", "f/1.wav", "f/2.wav", "f/3.wav", "g/1.wav", "g/2.wav"})
        media(n);
    // Failures are matched by the bare file name, so "2.wav" applies in every folder.
    player->failing = {"bad.wav", "2.wav"};
    define(1, {"bad.wav", 10});
    // Resume must not treat a failed start as an interruption, or 2.wav would be tried again and
    // again and 3.wav would never come.
    define(2, {"f", 20, 1, 1, 1}); // resume
    define(3, {"ok.wav", 30});
    trigger(1);
    trigger(2);
    trigger(3);
    playInOrder({"bad.wav", "1.wav", "2.wav", "3.wav", "ok.wav"});
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow(), (std::vector<std::string>{"bad.wav", "1.wav", "2.wav", "3.wav", "ok.wav"}));
    EXPECT_TRUE(
        logs.contains("Failed to start playback, the given file is corrupt of unreachable. The event is removed "
                      "from the queue"));
    EXPECT_TRUE(logs.contains("Failed to start playback, the given file is corrupt of unreachable. Skip is called"));
    EXPECT_TRUE(logs.contains("Unable to initialize the decoder"));

    // Every file of an endless folder fails: it goes after one pass.
    player->failing = {"1.wav", "2.wav"};
    // The failing names were changed while the queue was idle. With repeat 0 this folder would
    // never end by counting plays.
    define(4, {"g", 20, 1, 0});
    trigger(4);
    // Five files were opened above and one pass over g adds two, which makes 7. The exact size
    // check below proves that no second pass began.
    EXPECT_TRUE(player->waitOpened(7));
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow().size(), 7u);
}

// A waiting event is taken out wherever it waits: beside another of its
// priority, alone between two priorities, alone at the last one.
TEST_F(QueueManagerTest, StopOfAWaitingEventKeepsTheRestOfTheQueue) {
    for (const char *n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        media(n);
    // a.wav has the most urgent priority, so the other four stay waiting while one of them is
    // taken out.
    define(1, {"a.wav", 10});
    define(2, {"b.wav", 20});
    define(3, {"c.wav", 20});
    define(4, {"d.wav", 30});
    define(5, {"e.wav", 40});
    struct Row {
        uint16_t stopped;
        std::vector<std::string> plays; // after a.wav
    };
    const Row rows[] = {
        {2, {"c.wav", "d.wav", "e.wav"}},
        {4, {"b.wav", "c.wav", "e.wav"}},
        {5, {"b.wav", "c.wav", "d.wav"}},
    };
    std::vector<std::string> opened;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stopped);
        // The player is kept across the rows, so its list of opened files keeps growing and each
        // row starts at the current end.
        const size_t from = opened.size();
        trigger(1);
        ASSERT_TRUE(player->waitPlaying(from, "a.wav"));
        for (uint16_t i = 2; i <= 5; ++i)
            trigger(i);
        // Earlier rows have already published statuses for this event, so its own STOP is
        // recognised by one more entry than before.
        const size_t reports = statusesOf(row.stopped).size();
        EXPECT_EQ(vfp_stopEvent(row.stopped), 0u);
        // Its STOP is published (the log bounds lines that repeat this fast).
        ASSERT_EQ(statusesOf(row.stopped).size(), reports + 1);
        EXPECT_EQ(statusesOf(row.stopped).back(), 0);
        // Four events were waiting behind a.wav and one has been taken out.
        EXPECT_EQ(manager->pending(), 3);
        opened.push_back("a.wav");
        opened.insert(opened.end(), row.plays.begin(), row.plays.end());
        playInOrder(opened, from);
        ASSERT_TRUE(idle());
    }
}

TEST_F(QueueManagerTest, TimeOutRemovesAWaitingEventAndStopsAPlayingOne) {
    for (const char *n : {"a.wav", "b.wav", "c.wav"})
        media(n);
    // The time-out length is one setting for all events, while an event's own flag decides whether
    // it gets a timer. c.wav has none and can wait without limit.
    auto timeOut = [](uint32_t seconds, uint8_t periods) {
        std::lock_guard lock(state().mutex);
        state().store.timeOut = {seconds, periods};
    };
    define(1, {"a.wav", 10, 1, 1, 0, 0, 1});
    define(2, {"b.wav", 20, 1, 1, 0, 0, 1});
    define(3, {"c.wav", 30});
    // The settings are read when a timer starts: A gets 50 s, B two periods of 1 s.
    timeOut(50, 1);
    trigger(1);
    timeOut(1, 2);
    trigger(2);
    trigger(3);
    ASSERT_TRUE(player->waitPlaying(0, "a.wav"));
    // The first of B's two periods ends here. The test waits for its log line before moving the
    // clock again, so that the second step is seen as a period of its own.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return logs.count("Timer 2 missed wakeup") == 1; }));
    // One missed period of two is not yet a time-out, so the timer must still exist.
    EXPECT_TRUE(manager->timers().has(2));
    clock.advance(std::chrono::seconds(1));
    // B, waiting alone at its priority, is taken out; A plays on, C waits.
    ASSERT_TRUE(eventually([&] { return logs.contains("Scheduler removed Timer number 2"); }));
    EXPECT_EQ(logs.count("Timer 2 missed wakeup"), 2u);
    EXPECT_EQ(logs.count("Timer 2 timed out"), 1u);
    EXPECT_EQ(logs.count("FINISHED PLAYING: 2 "), 1u);
    EXPECT_EQ(logs.count("EVENT REMOVED: 2 "), 1u);
    // B never started, so a single STOP is its whole history and no PLAY comes before it.
    EXPECT_EQ(statusesOf(2), (std::vector<uint8_t>{0}));
    EXPECT_EQ(api->getCurrentlyPlaying()->eventNumber, 1);
    EXPECT_EQ(manager->pending(), 1);
    // A's 50 s: the playing event is stopped and C, the next, plays.
    clock.advance(std::chrono::seconds(48));
    ASSERT_TRUE(player->waitPlaying(1, "c.wav"));
    EXPECT_EQ(logs.count("EVENT REMOVED: 1 "), 1u);
    EXPECT_FALSE(manager->timers().has(1));
    ASSERT_TRUE(player->endFile());
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->openedNow(), (std::vector<std::string>{"a.wav", "c.wav"}));

    // An event that ends in time has its timer killed.
    timeOut(10000, 1);
    trigger(1);
    ASSERT_TRUE(player->waitPlaying(2, "a.wav"));
    EXPECT_TRUE(manager->timers().has(1));
    ASSERT_TRUE(player->endFile());
    EXPECT_TRUE(idle());
    // The timer may disappear a little after the queue has become idle, so this is polled and not
    // checked once.
    EXPECT_TRUE(eventually([&] { return !manager->timers().has(1); }));
    EXPECT_TRUE(logs.contains("Timer 1 was killed"));
}

} // namespace
