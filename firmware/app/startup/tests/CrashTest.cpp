// The crash handler: a crash while the settings file is replayed or pushed
// to the hardware sets that file aside, so the next start takes the backup
// copy; any other crash keeps it. Nothing is deleted.
#include "app/app_run.hpp"
#include "app/settings.hpp"
#include "app/settings_state.hpp"
#include "properties/Defaults.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        ::setenv("ORVEX_ROOT", tmp.path().c_str(), 1);
        fs::create_directories(fs::path(tmp.path()) / "mnt/settings");
        settings_stateInit();
        ASSERT_EQ(settings_setDefault(), 0u);
        std::string image;
        {
            SettingsLock lock;
            image = settings_image();
        }
        ASSERT_FALSE(image.empty());
        for (const std::string &path : {settings_savPath(), settings_bakPath()})
            std::ofstream(path, std::ios::binary) << image;
        SettingsLock lock;
        const settings_startup_t startup = settings_startupRestore();
        ASSERT_EQ(startup.choice.source, eSettingsSrc_sav);
    }
    void TearDown() override { ::unsetenv("ORVEX_ROOT"); }

    static void crashWith(uint32_t state) {
        app_setCrashDelayMs(0);
        settings_state = state;
        struct sigaction segv {};
        segv.sa_handler = app_onSegfault;
        sigaction(SIGSEGV, &segv, nullptr);
        std::raise(SIGSEGV);
    }

    simtest::TempDir tmp;
};

TEST_F(Crash, DuringReplayOrRefreshTheFileIsSetAside) {
    for (uint32_t state : {uint32_t(eSettings_replaying), uint32_t(eSettings_refreshing)}) {
        ASSERT_TRUE(fs::exists(settings_savPath()));
        EXPECT_EXIT(crashWith(state), ::testing::ExitedWithCode(1), "");
        EXPECT_FALSE(fs::exists(settings_savPath())) << state;
        EXPECT_TRUE(fs::exists(settings_bakPath()));
        EXPECT_EQ(settings_chooseFile().source, eSettingsSrc_bak);
        // The set-aside file is kept for a look afterwards.
        size_t kept = 0;
        for (const auto &e : fs::directory_iterator(fs::path(settings_savPath()).parent_path()))
            kept += e.path().filename().string().rfind("vorn.sav", 0) == 0 ? 1 : 0;
        EXPECT_EQ(kept, 1u);
        // Put the file back for the next row.
        for (const auto &e : fs::directory_iterator(fs::path(settings_savPath()).parent_path()))
            if (e.path().filename().string().rfind("vorn.sav.", 0) == 0)
                fs::rename(e.path(), settings_savPath());
    }
}

TEST_F(Crash, OtherCrashesKeepTheFile) {
    for (uint32_t state : {0u, uint32_t(eSettings_valid | eSettings_refreshed)}) {
        EXPECT_EXIT(crashWith(state), ::testing::ExitedWithCode(1), "");
        EXPECT_TRUE(fs::exists(settings_savPath())) << state;
        EXPECT_EQ(settings_chooseFile().source, eSettingsSrc_sav);
    }
}

} // namespace
