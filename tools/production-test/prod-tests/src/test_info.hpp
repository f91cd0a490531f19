#pragma once
// The board information report of menu entry [a]: the program's record and
// what the run has learned of the boards (nothing is read for it).
#include "App.hpp"

bool TEST_board_info(App_Handler_t *app);
