/*
 * Draws two nested menus and turns single keys into test runs. The board menu passes the chosen
 * type to the test menu, which passes it on with a test number to TSTAU_audio_test. That call
 * returns only when the test is over, and the loop then draws the menu again. A negative key means
 * the end of input and leaves both loops.
 */
#include "app_menu.hpp"

#include <cctype>
#include <cstdio>

#include "mcu/vorn_mcu.hpp"
#include "prodcommon/Console.hpp"
#include "test_audio_tests.hpp"

namespace {

bool g_initialised = false;

const char *const kHead[] = {
    "************************************\n",
    "**           Audio tests          **\n",
    "************************************\n",
    "**                                **\n",
};
const char *const kBoardMenu[] = {
    "** [a] Vorn F                     **\n", "** [b] Vorn U                     **\n",
    "**                                **\n", "** [q] return                     **\n",
    "** Select option                  **\n",
};
const char *const kTestMenu[] = {
    "** [a] phantom test               **\n", "** [b] audio test 1               **\n",
    "** [c] audio test 2               **\n", "** [d] audio test 3               **\n",
    "** [e] audio test 4               **\n", "** [f] audio test 5               **\n",
    "** [g] audio test 6               **\n", "** [h] brooklyn test              **\n",
    "**                                **\n", "** [q] return                     **\n",
    "** Select option                  **\n",
};

// Taking the array by reference lets N follow each menu's length. The last line has no newline, so
// the flush is needed to show it before the key is read.
template <size_t N> void draw(const char *const (&body)[N]) {
    console_clear();
    for (const char *line : kHead)
        std::fputs(line, stdout);
    for (const char *line : body)
        std::fputs(line, stdout);
    std::fputs("************************************", stdout);
    std::fflush(stdout);
}

} // namespace

int menu_init() {
    if (!g_initialised)
        console_init_as_wait_on_key_pressed();
    g_initialised = true;
    return 1;
}

int menu_head() {
    for (;;) {
        draw(kBoardMenu);
        const int key = console_readKey();
        // Without this check an ended input would redraw the menu forever.
        if (key < 0)
            return 1;
        switch (std::toupper(key)) {
        case 'A':
            menu_audio_tests_type(eVORNMCU_Type_F);
            break;
        case 'B':
            menu_audio_tests_type(eVORNMCU_Type_U);
            break;
        case 'Q':
            return 1;
        default:
            break;
        }
    }
}

int menu_audio_tests_type(int typeBoard) {
    int result = 1;
    for (;;) {
        draw(kTestMenu);
        const int key = console_readKey();
        if (key < 0)
            return result;
        const int upper = std::toupper(key);
        if (upper == 'Q')
            return result;
        // The letters follow the menu, not the test numbers: A is test 8, while B to G give 1 to
        // 6, for example 'C' - 'A' = 2.
        if (upper == 'A')
            result = TSTAU_audio_test(8, typeBoard);
        else if (upper >= 'B' && upper <= 'G')
            result = TSTAU_audio_test(upper - 'A', typeBoard);
        else if (upper == 'H')
            result = TSTAU_audio_test(7, typeBoard);
    }
}
