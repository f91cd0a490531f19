// The Vorn F panel as data: its main screen and its Connections pages (Flex
// left out without flex ports) with their enter values, threads, initial
// cursors and arrows.
#include "page_table.hpp"

#include "gui/pages.hpp"

const GuiPageTable &GUI_pagesF() {
    // id, enter, thread, needs flex ports, initial cursor, arrows, page
    static const GuiPageTable table = GUI_makePageTable(
        GUI_pageMain, {
                          {GUI_SCREEN_OUTPUT, GUI_OUTPUT, true, false, 9, {8, 10, GUI_FLEX, GUI_GPIO}, &GUI_pageOutput},
                          {GUI_SCREEN_FLEX, GUI_FLEX, true, true, 9, {8, 10, GUI_INPUT, GUI_OUTPUT}, &GUI_pageFlex},
                          {GUI_SCREEN_INPUT, GUI_INPUT, true, false, 9, {8, 10, GUI_MENU, GUI_FLEX}, &GUI_pageInput},
                          {GUI_SCREEN_GPIO, GUI_GPIO, true, false, 25, {24, 26, GUI_OUTPUT, GUI_MENU}, &GUI_pageGpio},
                      });
    return table;
}
