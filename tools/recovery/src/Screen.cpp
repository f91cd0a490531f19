/*
 * Keeps the texts and colours of the title, body rows, status and network line, and paints them
 * onto a canvas. Setters store the cut text under m_mutex and then draw from the stored copy,
 * which lets redrawAll rebuild the picture after the canvas was set up again. Methods ending in
 * Locked expect the caller to hold m_mutex already.
 */
#include "recovery/Screen.hpp"

#include "recovery/Console.hpp"

#include <cstdio>

namespace recovery {

namespace {

// Regions of the 400 x 240 display: text position, cleared area, font.
constexpr int kTitleX = 10, kTitleY = 10, kTitleFont = 2;
constexpr int kVersionX = 300, kVersionY = 10, kVersionFont = 0;
constexpr int kNetX = 300, kNetY = 25, kNetFont = 0;
// Rows are 25 pixels apart starting at 45, so row 4 begins at 145, above the status area at 180.
constexpr int kBodyX = 30, kBodyY = 45, kBodyStep = 25, kBodyFont = 3;
constexpr int kStatusTitleX = 50, kStatusTitleY = 180;
constexpr int kStatusX = 50, kStatusY = 205, kStatusFont = 3;

std::string cut(const std::string &text, size_t max) {
    return text.size() > max ? text.substr(0, max) : text;
}

} // namespace

Screen::Screen(Canvas &canvas, std::string versionText) : m_canvas(canvas), m_version(std::move(versionText)) {}

void Screen::clearScreen() {
    std::lock_guard lock(m_mutex);
    m_canvas.fill(0, 0, 400, 240, colour::black);
}

void Screen::drawTitleLocked() {
    // The cleared box covers x 10 to 299 and y 10 to 44, which ends just before the version text
    // and the first body row.
    m_canvas.fill(kTitleX, kTitleY, 290, 35, colour::black);
    m_canvas.drawText(m_title, kTitleX, kTitleY, colour::lightGrey, colour::black, kTitleFont);
}

void Screen::setTitle(const std::string &text) {
    std::lock_guard lock(m_mutex);
    m_title = cut(text, kTextMax);
    drawTitleLocked();
}

void Screen::setBodyRow(const std::string &text, int row, uint16_t colour) {
    if (row < 0 || row >= kBodyRows) {
        rec_print("Error: body only has %d lines (tried writing to row %d)", kBodyRows, row);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_rows[row] = cut(text, kTextMax);
    m_rowColours[row] = colour;
    m_canvas.drawText(m_rows[row], kBodyX, kBodyY + kBodyStep * row, colour, colour::black, kBodyFont);
}

void Screen::drawStatusTitleLocked() {
    m_canvas.fill(0, 180, 400, 25, colour::black);
    m_canvas.drawText(m_statusTitle, kStatusTitleX, kStatusTitleY, m_statusColour, colour::black, kStatusFont);
}

void Screen::drawStatusLocked() {
    m_canvas.fill(0, 205, 400, 25, colour::black);
    m_canvas.drawText(m_status, kStatusX, kStatusY, m_statusLineColour, colour::black, kStatusFont);
}

// Without a text the stored title is drawn again unchanged.
void Screen::setStatusTitle(const std::optional<std::string> &text) {
    std::lock_guard lock(m_mutex);
    if (text)
        m_statusTitle = cut(*text, kTextMax);
    drawStatusTitleLocked();
}

void Screen::setStatus(const std::string &text, uint16_t colour) {
    {
        std::lock_guard lock(m_mutex);
        // The status title takes the colour of the newest status, so it is repainted when that
        // colour changes, and only then.
        if (colour != m_statusColour) {
            m_statusColour = colour;
            drawStatusTitleLocked();
        }
        m_status = cut(text, kTextMax);
        m_statusLineColour = colour;
    }
    // The lock is released while printing, so slow console output does not hold up other users of
    // the screen. The drawing below uses the stored status, which another thread may have replaced
    // by then.
    rec_print("\n-- %s --\n", text.c_str());
    std::lock_guard lock(m_mutex);
    drawStatusLocked();
}

void Screen::clearStatus() {
    std::lock_guard lock(m_mutex);
    // Blanks y 180 to 239, both status lines and the rest below. Only the pixels go; status() and
    // statusTitle() still return the stored texts.
    m_canvas.fill(0, 180, 400, 60, colour::black);
}

void Screen::drawVersion() {
    std::lock_guard lock(m_mutex);
    m_canvas.drawText(m_version, kVersionX, kVersionY, colour::grey, colour::black, kVersionFont);
}

void Screen::drawNetworkLocked() {
    m_canvas.fill(kNetX, kNetY, 100, 20, colour::black);
    m_canvas.drawText(m_network, kNetX, kNetY, colour::grey, colour::black, kNetFont);
}

void Screen::setNetworkText(const std::optional<std::string> &text) {
    std::lock_guard lock(m_mutex);
    // An unchanged text is not painted again, which spares the display needless transfers. No text
    // at all means redraw the stored one.
    if (text) {
        const std::string line = cut(*text, kNetworkMax);
        if (line == m_network)
            return;
        m_network = line;
    }
    drawNetworkLocked();
}

// reinit comes first, as whatever was drawn before it could be lost.
void Screen::redrawAll(const std::function<bool()> &drawDialog) {
    {
        std::lock_guard lock(m_mutex);
        m_canvas.reinit();
        m_canvas.fill(0, 0, 400, 240, colour::black);
        drawTitleLocked();
        m_canvas.drawText(m_version, kVersionX, kVersionY, colour::grey, colour::black, kVersionFont);
        drawNetworkLocked();
        for (int row = 0; row < kBodyRows; ++row)
            m_canvas.drawText(m_rows[row], kBodyX, kBodyY + kBodyStep * row, m_rowColours[row], colour::black,
                              kBodyFont);
    }
    // The callback runs with the lock released, so it may draw through this class again. If it
    // returns true, the dialog occupies the band of the status line and the status is not painted
    // over it.
    if (drawDialog && drawDialog())
        return;
    std::lock_guard lock(m_mutex);
    drawStatusTitleLocked();
    drawStatusLocked();
}

std::string Screen::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

uint16_t Screen::statusColour() const {
    std::lock_guard lock(m_mutex);
    return m_statusColour;
}

std::string Screen::statusTitle() const {
    std::lock_guard lock(m_mutex);
    return m_statusTitle;
}

std::string Screen::bodyRow(int row) const {
    std::lock_guard lock(m_mutex);
    return row >= 0 && row < kBodyRows ? m_rows[row] : std::string();
}

std::string Screen::title() const {
    std::lock_guard lock(m_mutex);
    return m_title;
}

// Reads at most 49 characters of the first line and takes its first run of digits and dots: "Vorn
// v2.10.3 beta" gives "Version: 2.10.3". A file that cannot be opened or is empty gives an empty
// string; a line without such a run gives the label alone.
std::string rec_versionText(const std::string &releasePath) {
    std::FILE *file = std::fopen(releasePath.c_str(), "r");
    if (!file)
        return "";
    char line[50];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return "";
    const std::string text(line);
    const size_t start = text.find_first_of("0123456789.");
    std::string run;
    if (start != std::string::npos) {
        const size_t end = text.find_first_not_of("0123456789.", start);
        run = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return "Version: " + cut(run, 39);
}

} // namespace recovery
