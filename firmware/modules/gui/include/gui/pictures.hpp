#pragma once
// The panel's pictures in RGB565, generated from the PNG files in
// firmware/modules/gui/pictures by gui-picgen (src/Pictures.cpp).
#include "front/graphics.hpp"

// One entry per PNG file: its base name and the picture.
struct GuiPictureEntry {
    const char *name;
    const GuiPicture *picture;
};

// Looks a picture up by its base name ("arrow_left"); null when unknown.
const GuiPicture *GUI_picture(const char *name);
// Every picture, in name order.
const GuiPictureEntry *GUI_pictures(int *count);
