// The media player on the small committed media files and on bad input, and
// playback through ALSA's stock "file" device (which writes what it is given
// and needs no sound card).
#include "voicefileplayer/MediaPlayer.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using MediaPlayer::Player;

// Without the variable, the path is relative, so the tests must then run from the top of the
// source tree.
fs::path mediaDir() {
    const char *src = std::getenv("ORVEX_SOURCE_DIR");
    return fs::path(src != nullptr ? src : ".") / "services/voicefileplayer/tests/media";
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. Each test gets a new directory.
        char dir[] = "/tmp/vfp-player-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        tmp = dir;
    }
    void TearDown() override { fs::remove_all(tmp); }
    fs::path write(const std::string &name, const std::string &bytes) {
        // The stream is a temporary that closes at the end of the statement, so the content is
        // written out before the path is returned. Binary mode keeps the bytes unchanged.
        std::ofstream(tmp / name, std::ios::binary) << bytes;
        return tmp / name;
    }
    // Decodes the whole file: the 48 kHz stereo samples.
    static std::vector<int16_t> decodeAll(Player &player) {
        std::vector<int16_t> out;
        // fillBuffer counts in frames, and a stereo frame has two samples, hence the factor 2 here
        // and in the insert below. A result of 2400 frames appends 4800 samples.
        std::vector<int16_t> block(9600 * 2);
        // Ends the test even if the decoder never reports the end: 1000 blocks of 9600 frames are
        // 200 seconds of sound, far more than the test files hold.
        for (int guard = 0; guard < 1000; ++guard) {
            const long n = player.fillBuffer(9600, block.data());
            if (n <= 0)
                break;
            out.insert(out.end(), block.begin(), block.begin() + n * 2);
        }
        return out;
    }
    fs::path tmp;
    orvex::log::testing::LogCapture logs;
};

TEST_F(PlayerTest, EachPlayedFormatDecodesTo48kHzStereo) {
    const char *files[] = {"tone.wav", "tone.mp3", "tone.flac", "tone.ogg", "tone.m4a", "cover.m4a"};
    for (const char *name : files) {
        Player player;
        ASSERT_TRUE(player.open((mediaDir() / name).string())) << name;
        // The files last about 250 ms. The tolerance leaves room for the padding that lossy
        // formats add.
        EXPECT_NEAR(double(player.duration()), 250.0, 40.0) << name;
        EXPECT_EQ(player.status(), 1) << name; // open, output stopped
        const auto samples = decodeAll(player);
        const size_t frames = samples.size() / 2;
        // 0.25 s at 48 kHz is 12000 frames, and 2400 frames of tolerance are 50 ms.
        EXPECT_NEAR(double(frames), 0.25 * 48000, 2400.0) << name;
        double sum = 0;
        bool same = true;
        // Walks over left and right pairs; the sum covers the left channel only, which is enough
        // because both must be equal.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            sum += double(samples[i]) * samples[i];
            same = same && samples[i] == samples[i + 1];
        }
        EXPECT_TRUE(same) << name << ": mono goes to both channels";
        // The root mean square over the frames. With no frames, the divisor 1 gives 0, so the
        // check fails plainly instead of dividing by zero.
        EXPECT_GT(std::sqrt(sum / double(frames ? frames : 1)), 1000.0) << name; // a sine, not silence
        player.close();
        EXPECT_EQ(player.status(), 2);
        EXPECT_EQ(player.duration(), 0);
    }
}

TEST_F(PlayerTest, BadInputIsRefusedWithItsReason) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char &c : noise)
        c = char(random());
    // A WAV header with absurd values: 0 channels, a rate of 4 GHz, a data size beyond the file.
    std::string absurd("RIFF\xff\xff\xff\x7f"
                       "WAVEfmt \x10\0\0\0\x01\0\0\0\0\0\0\xff\0\0\0\0\0\0\x10\0data\xff\xff\xff\x7f",
                       44);
    // Only 64 bytes follow the 44-byte header, although it announces about 2 GB. The explicit
    // length above is needed because the header contains zero bytes.
    absurd += std::string(64, '\x11');
    std::ifstream mp3(mediaDir() / "tone.mp3", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(mp3)), std::istreambuf_iterator<char>());
    struct Row {
        std::string path;
        const char *reason; // null: opens, whatever it then decodes
    };
    // The files are written while the table is built. The playlist and the concat script carry an
    // .mp3 name, so these rows check that content pointing to other places is refused despite the
    // harmless extension.
    const Row rows[] = {
        {(tmp / "missing.mp3").string(), "Player: Failed to open media: "},
        {write("empty.wav", "").string(), "Player: Failed to open media: "},
        {write("noise.mp3", noise).string(), nullptr},
        {write("absurd.wav", absurd).string(), nullptr},
        {(mediaDir() / "opus.ogg").string(), "Player: No decoder found"},
        {write("list.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.mp3\n").string(),
         "Player: Failed to open media: "},
        {write("concat.mp3", "ffconcat version 1.0\nfile /etc/passwd\n").string(), "Player: Failed to open media: "},
        {write("cut.mp3", whole.substr(0, whole.size() / 3)).string(), nullptr},
        {tmp.string(), "Player: Failed to open media: "},
    };
    for (const Row &row : rows) {
        // Cleared for each row, so that a reason found in the log belongs to this file and not to
        // an earlier one.
        logs.clear();
        Player player;
        const bool opened = player.open(row.path);
        if (row.reason != nullptr) {
            EXPECT_FALSE(opened) << row.path;
            EXPECT_TRUE(logs.contains(row.reason)) << row.path;
            EXPECT_EQ(player.status(), 2) << row.path;
        } else if (opened) {
            decodeAll(player); // must end, without a crash
        }
        // Asking for samples must give no negative result, even after a refused open or once the
        // file has ended. The temporary vector lives until the whole expression is done, so its
        // pointer stays valid during the call.
        EXPECT_EQ(player.fillBuffer(9600, std::vector<int16_t>(19200).data()) >= 0, true);
    }
    // The playlist was never followed.
    EXPECT_FALSE(logs.contains("127.0.0.1"));
}

// Plays the same file twice through one player and measures what the device wrote. Two plays of
// 12000 frames at 4 bytes each should give 96000 bytes, with 19200 of tolerance.
TEST_F(PlayerTest, ShortFilePlaysOutThroughTheFileDevice) {
    const fs::path capture = tmp / "out.raw";
    // Starts before the player exists, so that anything printed while the device is opened,
    // drained or closed is captured for the check at the end.
    testing::internal::CaptureStdout();
    {
        Player player("file:'" + capture.string() + "',raw");
        ASSERT_NE(player.output(), nullptr);
        // A period is 0.2 s and the buffer 1 s. The file of 0.25 s fills one period and only part
        // of a second, so its end arrives in the middle of a period.
        EXPECT_EQ(player.output()->periodSize(), 9600u);
        EXPECT_EQ(player.output()->bufferSize(), 48000u);
        for (int round = 0; round < 2; ++round) {
            {
                std::lock_guard lock(player.wakeSignal().mutex);
                // The end of the first round left the flag set; without clearing it, the second
                // wait would return before anything had played.
                player.wakeSignal().wake = false;
            }
            ASSERT_TRUE(player.open((mediaDir() / "tone.wav").string()));
            // A position before the start must not shorten or delay the play; the size check at
            // the end would show it.
            player.setPosition(-1000);
            ASSERT_TRUE(player.startOutput());
            std::unique_lock lock(player.wakeSignal().mutex);
            ASSERT_TRUE(player.wakeSignal().cv.wait_for(lock, std::chrono::seconds(20),
                                                        [&] { return player.wakeSignal().wake; }));
            // Released so that none of the player calls below runs with the wake mutex held.
            lock.unlock();
            // 3 means that the file ended by itself. The output has then stopped already, which is
            // why stopOutput answers -2.
            EXPECT_EQ(player.status(), 3);
            EXPECT_EQ(player.stopOutput(), -2);
            player.close();
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Failed to drain samples"), std::string::npos) << out;
    // Two plays of 0.25 s, each whole.
    EXPECT_NEAR(double(fs::file_size(capture)), 2 * 0.25 * 48000 * 4, 2 * 0.05 * 48000 * 4);
}

} // namespace
