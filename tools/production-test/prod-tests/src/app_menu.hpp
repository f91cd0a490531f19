#pragma once
// The main menu of Vorn_prod_tests: the legend, the five test groups coloured
// by their results in this run, and the gate that lets the serial number be
// programmed only after the assembled tests have passed.
#include "ProdBoard.hpp"

enum TEST_RES_result_e { eTEST_RES_not_tested = 0, eTEST_RES_failed = 1, eTEST_RES_pass = 2 };

struct TEST_RES_result_t {
    TEST_RES_result_e ps, mpu, io, front, mem, assembled, serial;
};

// On the first call the terminal's wait-for-key mode; clears the results and
// keeps the board and the suite for menu_head.
void menu_init(ProdBoard &board, ProdTestSuite &suite);

// The menu until [x] (true) or the end of input (false).
bool menu_head();

// The results of this run.
const TEST_RES_result_t &menu_results();
