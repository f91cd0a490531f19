#pragma once
// The test panel's icons in RGB565, generated from the PNG files in
// tools/testapp/gui/icons by gui-picgen --prefix tgui (src/Icons.cpp).
#include "front/graphics.hpp"

struct TguiPictureEntry {
    const char *name;
    const GuiPicture *picture;
};

// Looks an icon up by its base name ("in_clip"); null when unknown.
const GuiPicture *tgui_picture(const char *name);
// Every icon, in name order.
const TguiPictureEntry *tgui_pictures(int *count);
