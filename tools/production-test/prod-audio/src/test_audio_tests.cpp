/*
 * Runs one audio test from start to end: TSTAU_audio_test prints the instructions, swaps the
 * test's settings file in, waits for Q and swaps the operator's file back. The swap moves
 * saved.bin aside to org_saved.bin, and the restore goes by that file, so it also repairs what an
 * interrupted run left behind. When there was nothing to move, g_noOriginal carries that fact from
 * the swap to the restore. Test 7 also has a marker file, written before the application starts
 * and removed after the restore.
 */
#include "test_audio_tests.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "mcu/vorn_mcu.hpp"
#include "prodcommon/Console.hpp"
#include "prodcommon/Files.hpp"
#include "prodcommon/Services.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Path.hpp"
#include "utilities/UniqueFd.hpp"

namespace {

using Lines = std::initializer_list<const char *>;

// Set by a swap that found no saved.bin: the restore then removes the test
// file instead of leaving it as the application's settings.
bool g_noOriginal = false;

const char *const kStars = "      ****************************\n";

// Indexed by test number. Entry 0 is null because numbers start at 1; the range check in
// TSTAU_audio_test keeps it from reaching fputs.
const char *const kTitles[9] = {
    nullptr,
    "      **     audio tests 1      **\n",
    "      **     audio tests 2      **\n",
    "      **     audio tests 3      **\n",
    "      **     audio tests 4      **\n",
    "      **     audio tests 5      **\n",
    "      **     audio tests 6      **\n",
    "      **  Brooklyn audio tests  **\n",
    "      **   Phantom power tests  **\n",
};

// These lists live at namespace scope because an initializer_list does not own its strings' array:
// description returns references to them, and a local list would dangle.
const Lines kLinesF123 = {
    "      - MIC/LINE INPUTS are used to input the test signal from the audio analyzers generator outputs\n",
    "      - FLEX CHANNELS are configured as outputs and should be connected to the analyzer inputs\n",
    "      - Audio is routed one-on-one, e.g. Line in channel 1 is routed to Flex Output 1, etc.\n",
};
const Lines kLinesF456 = {
    "      - FLEX CHANNELS are configured as inputs and should be connected to the audio analyzers generator outputs\n",
    "      - LINE OUTPUTS are used as outputs to the analyzer inputs\n",
    "      - Audio is routed one-on-one, e.g. Flex In channel 1 is routed to Line Output 1, etc.\n",
};
const Lines kLinesU1 = {
    "      - MIC/LINE INPUTS 1-8 are enabled and used to input the test signal from the audio analyzers generator "
    "outputs\n",
    "      - LINE OUTPUTS 1-8 should be connected to the analyzer inputs\n",
    "      - Audio is routed one-on-one, e.g. Line in 1 is routed to Line Output 1, etc.\n",
};
const Lines kLinesU23 = {
    "    - MIC/LINE INPUTS 1-8 are enabled and used to input the test signal from the audio analyzers generator "
    "outputs\n",
    "    - LINE OUTPUTS 1-8 should be connected to the analyzer inputs\n",
    "    - Audio is routed one-on-one, e.g. Line in 1 is routed to Line Output 1, etc.\n",
};
const Lines kLinesU456 = {
    "    - MIC/LINE INPUTS 9-12 are enabled and used to input the test signal from the audio analyzers generator "
    "outputs\n",
    "    - LINE OUTPUTS 1-4 should be connected to the analyzer inputs\n",
    "    - Audio is routed as follows:\n",
    "      Line In 9  -> Line Out 1\n",
    "      Line In 10 -> Line Out 2\n",
    "      Line In 11 -> Line Out 3\n",
    "      Line In 12 -> Line Out 4\n",
};
const Lines kLinesPhantom = {
    "48V PHANTOM PRESENT AT ALL INPUTS\n",
    "BE SURE ALL EXTERNAL SOURCES ARE DISCONNECTED\n",
    "\nAll inputs should be checked for the presence of 48V phantom power.\n",
};
const Lines kLinesDanteF = {
    "This test configuration will test all audio busses to the DNXA1/Brooklyn module.\n",
    "      - The test signal should be applied to Line Input 1\n",
    "      - The input signal is routed through all Dante audio busses (Dante 1, 9, 17, 25, 33, 41, 49, 57)\n",
    "      - In Dante Controller, configure following routing:\n\n",
    "        Dante Out 1  -> Dante In 1\n",
    "        Dante Out 9  -> Dante In 9\n",
    "        Dante Out 17 -> Dante In 17\n",
    "        Dante Out 25 -> Dante In 25\n",
    "        Dante Out 33 -> Dante In 33\n",
    "        Dante Out 41 -> Dante In 41\n",
    "        Dante Out 49 -> Dante In 49\n",
    "        Dante Out 57 -> Dante In 57\n\\",
    "      -The audio is routed to Line Output 1, this output signal should be measured.\n",
};
const Lines kLinesDanteU = {
    "Insert test DNXA1 into the MPU board slot at this point!\n",
    "This test configuration will test all audio busses to the optional DNXA1/Brooklyn module.\n",
    "    - The test signal should be applied to Line Input 1\n",
    "    - The input signal is routed through all Dante audio busses (Dante 1, 9, 17, 25, 33, 41, 49, 57)\n",
    "    - In Dante Controller, configure following routing:\n",
    "      Dante Out 1  -> Dante In 1\n",
    "      Dante Out 9  -> Dante In 9\n",
    "      Dante Out 17 -> Dante In 17\n",
    "      Dante Out 25 -> Dante In 25\n",
    "    - The audio is routed to Line Output 1, this output signal should be measured.\n",
    "\nAFTER TESTING, REMOVE DNXA1 MODULE FROM THE MPU BOARD!\n",
};

// The input level balances the gain, so the signal after it is at 0 dBV each time: 0 + 0, +6 - 6
// and -40 + 40.
const char *const kPreGain[3] = {
    "\nInput pre-gain is configured to the 0dB setting. An input level of 0dBV should be used for these tests.\n",
    "\nInput pre-gain is configured to the -6dB setting. An input level of +6dBV should be used for these tests.\n",
    "\nInput pre-gain is configured to the +40dB setting. An input level of -40dBV should be used for these tests.\n",
};

void write(const Lines &lines) {
    for (const char *line : lines)
        std::fputs(line, stdout);
}

// Tests 8 and 7 are picked out first, since the comparisons below only split 1 to 6. For model U,
// test 2 gets kLinesU23 and test 5 gets kLinesU456.
const Lines &description(int nbr, bool modelF) {
    if (nbr == 8)
        return kLinesPhantom;
    if (nbr == 7)
        return modelF ? kLinesDanteF : kLinesDanteU;
    if (modelF)
        return nbr <= 3 ? kLinesF123 : kLinesF456;
    if (nbr == 1)
        return kLinesU1;
    return nbr <= 3 ? kLinesU23 : kLinesU456;
}

void waitForQ() {
    std::fputs("\n***   Press Q   ***\n", stdout);
    std::fflush(stdout);
    console_waitForQ();
}

bool isModelF(int typeBoard) {
    return typeBoard == eVORNMCU_Type_F;
}

} // namespace

// Each half is a plain sum, so 2024-05-03 07:58:43 gives 2032 and 108, or 0x07F0006C. Different
// dates can share a code: 4 May and 5 April of one year have the same upper half.
unsigned TSTAU_dateCode(int year, int month, int day, int hour, int minute, int second) {
    const unsigned upper = static_cast<unsigned>(year + month + day) & 0xFFFFu;
    const unsigned lower = static_cast<unsigned>(hour + minute + second) & 0xFFFFu;
    return upper << 16 | lower;
}

// The test's file is looked for first, so a missing one returns 0 with the application and the
// operator's settings untouched. After that the order matters: stop the application, put the
// original aside, write the test file, then start, so that the start finds the test settings in
// place.
int TSTAU_audio_change_settings(int test_nbr, int typeBoard) {
    char name[32];
    std::snprintf(name, sizeof name, isModelF(typeBoard) ? "saved-F%i.bin" : "saved-U%i.bin", test_nbr);
    if (!exists_filename(name)) {
        std::printf("Cannot find the setting filename: '%s'\n", name);
        return 0;
    }
    console_start_stop_app(eApp_stop, eTypeApp_test_app);
    const std::string saved = orvex::devicePath(kSavedBin);
    const std::string kept = orvex::devicePath(kOrgSavedBin);
    // An older kept copy (left by an interrupted run) is never overwritten.
    if (!exists_filename(kept)) {
        // With no kept copy, a saved.bin found here is the operator's own and is moved aside. With
        // a kept copy, saved.bin counts as a leftover of the earlier run and is simply
        // overwritten.
        if (exists_filename(saved))
            std::rename(saved.c_str(), kept.c_str());
        else
            g_noOriginal = true;
    }
    std::string content;
    // The content is copied rather than moved, so the prepared file stays in the working folder
    // for the next run.
    if (Path(name, Path::type_e::file).read(content) == 0)
        Path(saved, Path::type_e::file).write(content);
    console_start_stop_app(eApp_start, eTypeApp_test_app);
    return 1;
}

// The kept copy on disk decides, not a record in memory, so this works in a new process too. With
// neither a kept copy nor the flag it does nothing and stops no application, so the second call
// from the exit handler after a finished test has no effect.
int TSTAU_audio_restore_settings(bool /*run_app*/) {
    const std::string saved = orvex::devicePath(kSavedBin);
    const std::string kept = orvex::devicePath(kOrgSavedBin);
    if (exists_filename(kept)) {
        console_start_stop_app(eApp_stop, eTypeApp_main_app);
        std::rename(kept.c_str(), saved.c_str());
    } else if (g_noOriginal) {
        console_start_stop_app(eApp_stop, eTypeApp_main_app);
        unlink(saved.c_str());
    }
    // Left set, the flag would make a later restore without a swap delete the operator's
    // saved.bin.
    g_noOriginal = false;
    return 1;
}

int console_create_brookly_test_file() {
    const std::string path = orvex::devicePath(kBrooklynMarker);
    // O_NOFOLLOW makes the open fail when the marker's path is a symbolic link, so O_TRUNC cannot
    // empty the file behind it.
    orvex::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        std::perror("Failed to open file");
        return 0;
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The text is 10 characters, "0x" and eight digits, plus the terminating null.
    char text[16];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const int length = std::snprintf(text, sizeof text, "0x%08X",
                                     TSTAU_dateCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                    local.tm_hour, local.tm_min, local.tm_sec));
    return ::write(fd.get(), text, static_cast<size_t>(length)) == length ? 1 : 0;
}

// The result is 1 except when test 7 cannot write its marker. The swap's own result is not passed
// on: without a settings file the instructions and the prompt still appear, and the test returns
// as usual.
int TSTAU_audio_test(int nbr, int typeBoard) {
    if (nbr < 1 || nbr > 8)
        return 1;
    const bool modelF = isModelF(typeBoard);
    console_clear();
    std::fputs(kStars, stdout);
    std::fputs(kTitles[nbr], stdout);
    std::fputs(kStars, stdout);
    std::fputs("\n", stdout);
    if (nbr <= 6)
        std::fputs("In this test configuration:\n", stdout);
    write(description(nbr, modelF));
    // The three gains repeat for tests 4 to 6: test 5 gives (5 - 1) % 3 = 1, the -6dB text, as
    // test 2 does.
    if (nbr <= 6)
        std::fputs(kPreGain[(nbr - 1) % 3], stdout);
    std::fputs("\nwait at least 30 seconds before executing the tests \n", stdout);
    std::fflush(stdout);
    int result = 1;
    // The marker has to exist before the swap below starts the application.
    if (nbr == 7)
        result = console_create_brookly_test_file();
    TSTAU_audio_change_settings(nbr, typeBoard);
    waitForQ();
    TSTAU_audio_restore_settings(false);
    if (nbr == 7)
        TSTAU_audio_brooklyn_file();
    return result;
}
