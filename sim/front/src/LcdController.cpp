/*
 * Emulates a display controller fed over SPI: a GPIO level separates commands from data, the last
 * command decides what data means, and pixels reach a frame buffer through an address window.
 * transfer() drives command() and data(), and data() hands finished 16-bit pixels to pixelOut().
 * These three helpers take no lock and rely on transfer() holding m_mutex, while the public
 * readers lock for themselves. writePng() works on a copy of the frame.
 */
#include "simfront/FrontChips.hpp"

#include <png.h>

#include <cstdio>
#include <memory>

namespace simfront {

bool LcdController::transfer(sim::SpiMessage &message) {
    // The level is sampled once, before the lock, so one message is either all commands or all
    // data, however many transfers it has.
    const bool data = m_board.gpioValue(kRsChip, kRsLine) != 0;
    std::lock_guard lock(m_mutex);
    for (const auto &t : message.transfers) {
        if (!data) {
            for (uint8_t b : t.tx)
                command(b);
        } else {
            this->data(t.tx.data(), t.tx.size(), t.bitsPerWord == 16);
        }
    }
    return true;
}

void LcdController::command(uint8_t cmd) {
    ++m_stats.commands;
    m_cmd = cmd;
    m_args.clear();
    switch (cmd) {
    // Restarts pixel output at the window's corner and expects a high byte next, so half a pixel
    // left from an earlier write cannot shift the new one.
    case 0x2C:
        ++m_stats.windows;
        m_x = m_x0;
        m_y = m_y0;
        m_highByte = true;
        break;
    case 0x29:
        m_on = true;
        break;
    case 0x2A:
    case 0x2B:
        break;
    default:
        if (m_commands.size() < kMaxCommands)
            m_commands.push_back({cmd, {}});
        break;
    }
}

void LcdController::data(const uint8_t *bytes, size_t n, bool words16) {
    if (m_cmd == 0x2C) {
        m_stats.pixelBytes += n;
        ++m_generation;
        // 16-bit words arrive low byte first: 0x34 0x12 gives pixel 0x1234. An odd last byte is
        // ignored.
        if (words16) {
            for (size_t i = 0; i + 1 < n; i += 2)
                pixelOut(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
            return;
        }
        // In byte mode the high byte comes first: 0x12 0x34 gives 0x1234. m_pending and m_highByte
        // outlive the call, so a pixel may be split between two transfers.
        for (size_t i = 0; i < n; ++i) {
            if (m_highByte) {
                m_pending = bytes[i];
            } else {
                pixelOut(static_cast<uint16_t>(m_pending << 8 | bytes[i]));
            }
            m_highByte = !m_highByte;
        }
        return;
    }
    // Window bounds may come in pieces, so bytes collect until four are there. For 0x2A, 00 10 00
    // 1F sets columns 16 to 31, both included. The write position moves at the next 0x2C.
    if (m_cmd == 0x2A || m_cmd == 0x2B) {
        m_args.insert(m_args.end(), bytes, bytes + n);
        if (m_args.size() >= 4) {
            const int start = m_args[0] << 8 | m_args[1];
            const int end = m_args[2] << 8 | m_args[3];
            (m_cmd == 0x2A ? m_x0 : m_y0) = start;
            (m_cmd == 0x2A ? m_x1 : m_y1) = end;
            m_args.clear();
        }
        return;
    }
    // Arguments are kept only for a command that is the last one recorded; 0x29 is not recorded.
    if (m_cmd >= 0 && m_cmd != 0x29 && !m_commands.empty() && m_commands.back().cmd == m_cmd)
        m_commands.back().data.insert(m_commands.back().data.end(), bytes, bytes + n);
}

// One pixel at the write position, which runs through the window row by row
// and starts again at its corner after the last pixel; pixels outside the
// panel are dropped as the glass would.
void LcdController::pixelOut(uint16_t value) {
    if (m_x >= 0 && m_x < kWidth && m_y >= 0 && m_y < kHeight)
        m_frame[static_cast<size_t>(m_y) * kWidth + m_x] = value;
    else
        ++m_stats.outside;
    // The end bounds are inclusive: with columns 10 to 12, x runs 10, 11, 12 and then returns to
    // 10 one row down. Dropped pixels advance the position too.
    if (++m_x > m_x1) {
        m_x = m_x0;
        if (++m_y > m_y1)
            m_y = m_y0;
    }
}

uint16_t LcdController::pixel(int x, int y) const {
    std::lock_guard lock(m_mutex);
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return 0;
    return m_frame[static_cast<size_t>(y) * kWidth + x];
}

std::vector<uint16_t> LcdController::frame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

std::vector<LcdController::Command> LcdController::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

LcdController::Stats LcdController::stats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

void LcdController::resetStats() {
    std::lock_guard lock(m_mutex);
    m_stats = {};
}

uint64_t LcdController::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool LcdController::displayOn() const {
    std::lock_guard lock(m_mutex);
    return m_on;
}

bool LcdController::writePng(const std::string &path) const {
    // The copy is made under the lock inside frame(), so the slow file output does not hold up
    // transfers.
    const std::vector<uint16_t> pixels = frame();
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<uint8_t> row(kWidth * 3);
    // libpng reports errors by jumping back here. The row buffer is created before this point, so
    // the jump skips no destructor and the return frees it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint16_t p = pixels[static_cast<size_t>(y) * kWidth + x];
            const uint8_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // The top bits are repeated in the low ones so that full scale stays full scale: red
            // 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
            row[x * 3] = static_cast<uint8_t>(r << 3 | r >> 2);
            row[x * 3 + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
            row[x * 3 + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing here brings out write errors still hidden in the buffer; the result of the later
    // fclose is discarded.
    return std::fflush(file.get()) == 0;
}

} // namespace simfront
