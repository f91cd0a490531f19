// The Update page: the running release and the offered update; holding the
// dial for 5 s starts the update (the Updating page, the offer file removed
// a second later). Built anew at each entry so a new offer shows.
#include "src/tgui_common.hpp"
#include "src/tgui_pages.hpp"
#include "testgui/tgui_pages.hpp"

#include "testapp/tset_file.hpp"
#include "utilities/Thread.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

using namespace tgui;

namespace {

// text() keeps only the pointer to this string, and the hold record takes it again as its initial
// text.
const char *const kHoldText = "  Hold dial for 5 s to update  ";

struct Update {
    Head head;
    TguiObject panel, running, offered, hold;
    // The labels point straight at these buffers, so they must outlive the drawn page. The longest
    // prefix is 22 characters; with 99 characters of version and the NUL that makes 122 of 128
    // bytes.
    char runningText[128];
    char offeredText[128];
    TguiHold holdRecord;
    bool holdAllowed = false;
} g;

// Guards g_info alone: the setter writes it and build() copies it out under this lock.
std::mutex g_infoMutex;
struct Info {
    char running[100] = "";
    char offered[100] = "";
    bool isOffered = false;
} g_info;

TguiThread g_thread;
TguiPage g_page;
TguiState *g_state = nullptr;

void removeOffer(void *) {
    tupd_removeOfferFile();
}

// The end of the hold: the Updating page, and a second later the offer file
// goes, which tells the monitor to install.
int complete() {
    // The new thread gets the address of this local record, so the function must not return before
    // started is set.
    thrd_delayedCall_t start;
    start.delayMs = 1000;
    start.callback = removeOffer;
    pthread_t tid;
    if (pthread_create(&tid, nullptr, thrd_delayedCall, &start) == 0) {
        pthread_detach(tid);
        while (start.started.load() == 0)
            usleep(100);
    }
    return TGUI_UPDATING_ENTER;
}

// The page frame gets this function as its tick, which passes the hold record on to the hold
// logic.
int tick(TguiThread *t) {
    return tgui_holdTick(t, &g.holdRecord);
}

void *thread(void *arg) {
    return tgui_pageFrame(static_cast<TguiThread *>(arg), TGUI_UPDATE, true, tick);
}

// Runs at every entry. tgui_pageInit clears the lists first, so the same static objects can be
// added again without being listed twice.
void build() {
    tgui_pageInit(&g_page, &g_thread, g_state, g_state->lcd);
    head(&g_page, g.head, "Update", 6, 55, 20, 170, 49, 3);
    box(&g_page, L_BACK, g.panel, 5, 65, 390, 165, true, kPanelFill);
    // A local copy keeps the lock short and lets the texts, the layout and the hold permission
    // below all follow one state of the offer.
    Info info;
    {
        std::lock_guard lock(g_infoMutex);
        info = g_info;
    }
    std::snprintf(g.runningText, sizeof g.runningText, "Running version: %s", info.running);
    // Without an offer there is no hold bar, so both lines move down 25 pixels, from y 90 and 124
    // to 115 and 149.
    const int shift = info.isOffered ? 0 : 25;
    if (info.isOffered)
        std::snprintf(g.offeredText, sizeof g.offeredText, "New update available: %s", info.offered);
    else
        std::snprintf(g.offeredText, sizeof g.offeredText, "No update available   ");
    label(&g_page, L_TEXT, g.running, 40, 90 + shift, 300, 16, kPanelFill, g.runningText, &TFTLCD_FontArial12);
    label(&g_page, L_TEXT, g.offered, 40, 124 + shift, 300, 16, kPanelFill, g.offeredText, &TFTLCD_FontArial12);
    focusLook(g.offered);
    // The dial dispatcher reads this flag. It changes only here, so an offer that arrives while
    // the page is shown counts from the next entry on.
    g.holdAllowed = info.isOffered;
    // Drops the state of an earlier hold; without an offer the record stays at its defaults.
    g.holdRecord = TguiHold{};
    if (info.isOffered) {
        box(&g_page, L_ITEMS, g.hold, 23, 161, 354, 52, true, kLightFill);
        text(g.hold, kHoldText, &TFTLCD_FontArial12, H_CENTRE, V_CENTRE);
        g.holdRecord.object = &g.hold;
        g.holdRecord.initial = kHoldText;
        g.holdRecord.format = "  Hold dial for %d s to update  ";
        g.holdRecord.complete = complete;
    }
}

// Draws without the page mutex, because the page thread is started only at the end, after the
// shown state is stored. Cursor 2 is the neutral place between the ends 1 and 3, and matches the
// third dot.
void enter() {
    build();
    tgui_resetPage(&g_page);
    tgui_setFocus(tgui_list(&g_page, L_DOTS), &g.head.dots[2]);
    g_page.cursor = 2;
    tgui_drawAll(&g_page);
    tgui_clearAround(&g_page, {&g.head.title, &g.panel});
    g_page.state->state.store(TGUI_UPDATE);
    tgui_startPageThread(&g_page, thread);
}

// Runs for a cursor move on the shown page. The thread's mutex is held here because the page
// thread may be at work by now.
void shown() {
    pthread_mutex_lock(&g_thread.mutex);
    focusArrows(&g_page, g.head, g_page.cursor, 1, 3);
    tgui_drawAll(&g_page);
    pthread_mutex_unlock(&g_thread.mutex);
}

} // namespace

// Only stores the texts, cut to 99 characters, with null taken as empty; the page picks them up at
// its next build().
void tgui_setUpdateInfo(const char *running, const char *offered, bool isOffered) {
    std::lock_guard lock(g_infoMutex);
    std::snprintf(g_info.running, sizeof g_info.running, "%s", running != nullptr ? running : "");
    std::snprintf(g_info.offered, sizeof g_info.offered, "%s", offered != nullptr ? offered : "");
    g_info.isOffered = isOffered;
}

bool tgui_updateHoldAllowed() {
    return g.holdAllowed;
}

TguiHold *tgui_updateHold() {
    return &g.holdRecord;
}

TguiPage *tgui_updatePage() {
    return &g_page;
}

void tgui_stepUpdatePage() {
    step(&g_page, TGUI_UPDATE_ENTER, TGUI_UPDATE, enter, shown);
}

// Adds no objects: build() does that at each entry, which is why the state pointer is kept.
TguiPage *tgui_buildUpdatePage(TguiState *state, TFTLCD *lcd) {
    g_state = state;
    tgui_pageInit(&g_page, &g_thread, state, lcd);
    return &g_page;
}
