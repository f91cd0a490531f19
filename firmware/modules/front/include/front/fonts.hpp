#pragma once
// The display's five bitmap fonts (printable ASCII 0x20 to 0x7E each).
#include "front/lcd.hpp"

extern const TFTLCD_Font TFTLCD_FontArial10;   // "ARIAL 10", number 1, 13 rows
extern const TFTLCD_Font TFTLCD_FontArial12;   // "ARIAL 12", number 2, 16 rows
extern const TFTLCD_Font TFTLCD_FontArial16;   // "ARIAL 16", number 3, 21 rows
extern const TFTLCD_Font TFTLCD_FontArial18;   // "ARIAL 18", number 4, 24 rows
extern const TFTLCD_Font TFTLCD_FontMontsLt30; // "FONT_MONTS_LT_30", number 7, 30 rows
