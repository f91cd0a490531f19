#pragma once
// The menus of Vorn_prod_audio: the board menu and the test menu of one
// board type. Keys are read one at a time, compared without regard to case;
// any other key redraws the menu, and the end of input leaves it as Q does.

// On the first call, the terminal's wait-for-key mode.
int menu_init();
// The board menu; returns 1 when the operator leaves it.
int menu_head();
// The test menu; the result of the last test run (1 when none ran).
int menu_audio_tests_type(int typeBoard);
