#pragma once
// The screen of the recovery tool: title, version, network line, five body
// rows, status title and status line on the 400 x 240 display. Every text is
// kept so that the whole screen can be drawn again; every routine holds the
// display mutex for its own drawing only.
#include "recovery/Canvas.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace recovery {

class Screen {
public:
    static constexpr int kBodyRows = 5;
    static constexpr size_t kTextMax = 127;
    static constexpr size_t kNetworkMax = 31;

    Screen(Canvas &canvas, std::string versionText);

    // The display mutex: the dial thread takes it around its expander access.
    std::mutex &mutex() { return m_mutex; }

    void clearScreen();
    void setTitle(const std::string &text);
    void setBodyRow(const std::string &text, int row, uint16_t colour);
    // A given text is kept; the kept text is drawn in the status colour.
    void setStatusTitle(const std::optional<std::string> &text = std::nullopt);
    void setStatus(const std::string &text, uint16_t colour);
    void clearStatus();
    void drawVersion();
    // Nothing when the first 31 characters equal the line shown; none
    // redraws the kept line.
    void setNetworkText(const std::optional<std::string> &text);

    // Sets the display up again and draws every kept text. When the dialog
    // hook draws a dialog (returns true) the status lines are not drawn.
    void redrawAll(const std::function<bool()> &drawDialog);

    const std::string &versionText() const { return m_version; }
    std::string status() const;
    uint16_t statusColour() const;
    std::string statusTitle() const;
    std::string bodyRow(int row) const;
    std::string title() const;

    // The canvas under the display mutex (dialog drawing).
    template <typename F> void draw(F &&f) {
        std::lock_guard lock(m_mutex);
        f(m_canvas);
    }

private:
    void drawTitleLocked();
    void drawNetworkLocked();
    void drawStatusTitleLocked();
    void drawStatusLocked();

    Canvas &m_canvas;
    mutable std::mutex m_mutex;
    const std::string m_version;
    std::string m_title;
    std::string m_rows[kBodyRows];
    uint16_t m_rowColours[kBodyRows] = {};
    std::string m_statusTitle;
    std::string m_status;
    uint16_t m_statusColour = colour::black;
    uint16_t m_statusLineColour = colour::black;
    std::string m_network;
};

// "Version: <digits and dots>" from the first line of the release file, or
// "" when the file cannot be read.
std::string rec_versionText(const std::string &releasePath);

} // namespace recovery
