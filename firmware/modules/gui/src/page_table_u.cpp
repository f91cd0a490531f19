// The Vorn U panel as data: its main screen and its Connections pages, two
// input pages (inputs 1 to 8 and 9 to 12) where the Vorn F has Input and
// Flex, with their enter values, threads, initial cursors and arrows.
#include "page_table.hpp"

#include "gui/pages.hpp"

const GuiPageTable &GUI_pagesU() {
    // id, enter, thread, needs flex ports, initial cursor, arrows, page
    static const GuiPageTable table = GUI_makePageTable(
        GUI_pageMainU,
        {
            {GUI_SCREEN_OUTPUT, GUI_OUTPUT, true, false, 9, {8, 10, GUI_INPUT2, GUI_GPIO}, &GUI_pageOutputU},
            {GUI_SCREEN_INPUT2, GUI_INPUT2, true, false, 5, {4, 6, GUI_INPUT, GUI_OUTPUT}, &GUI_pageInput2},
            {GUI_SCREEN_INPUT, GUI_INPUT, true, false, 9, {8, 10, GUI_MENU, GUI_INPUT2}, &GUI_pageInputU},
            {GUI_SCREEN_GPIO, GUI_GPIO, true, false, 25, {24, 26, GUI_OUTPUT, GUI_MENU}, &GUI_pageGpioU},
        });
    return table;
}
