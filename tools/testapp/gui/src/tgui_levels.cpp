/*
 * Turns the DSP window's level words and the stored settings into the few values the status pages
 * draw. Levels go through two steps, a bounds-checked read and then a classification, while labels
 * and flex direction come straight from the shared settings image. Nothing is cached here, so each
 * call sees the current values.
 */
#include "src/tgui_levels.hpp"
#include "src/tgui_pages.hpp"

#include "testapp/tapp_context.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_store.hpp"
#include "testapp/tsharc_window.hpp"

namespace tgui {

int32_t readLevel(uint32_t offset) {
    const sharc::Window *w = tsharc_window();
    // All four bytes must fit: the last offset accepted is size - 4.
    if (w == nullptr || !w->valid() || offset + 4 > w->size())
        return -8500;
    return w->loadSigned(offset);
}

int levelClass(int32_t level) {
    const int32_t v = level < -8500 ? -8500 : level;
    if (v >= 1000)
        return 3;
    if (v >= 0)
        return 2;
    if (v >= -6000)
        return 1;
    return 0;
}

const char *inputLabel(int k) {
    const tprop_store_t &s = tprop_settings.store;
#if TPROP_MODEL_IS_U
    const tprop_input_t &in = s.inputLine[k];
#else
    // On model F the flex inputs follow the eight line inputs, so k = 9 reads inputFlex[1].
    const tprop_input_t &in = k < 8 ? s.inputLine[k] : s.inputFlex[k - 8];
#endif
    if (in.phantom != 0)
        return " P ";
    return in.gain >= 3400 ? " M " : " L ";
}

bool flexIsOutput(int channel, bool last) {
    if (TPROP_MODEL_IS_U || tgui_ioBoardType2())
        return last;
    uint8_t *in = nullptr, *out = nullptr;
    if (tprop_enablePtr(0x47020000u + uint32_t(channel), &tprop_settings.store, &in) != 0 || in == nullptr)
        return last;
    if (tprop_enablePtr(0x67020000u + uint32_t(channel), &tprop_settings.store, &out) != 0 || out == nullptr)
        return last;
    // A channel with both sides enabled counts as an input.
    return *in == 0 && *out != 0;
}

} // namespace tgui

bool tgui_ioBoardType2() {
    return tapp_context().ioBoardType == 2;
}
