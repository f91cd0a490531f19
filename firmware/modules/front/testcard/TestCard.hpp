#pragma once
// A test card for the front-panel display: every font, square and rounded
// boxes, a picture, an icon, a selected object, aligned and wrapped text.
// Drawn by the front-testcard program and compared with a stored image by
// the tests.
#include "front/graphics.hpp"

// Builds the card's objects on lcd and draws them (the objects live in
// static storage, so the card can be drawn again).
void frontTestCard_draw(TFTLCD *lcd);
