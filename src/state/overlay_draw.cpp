/*
 * Builds shapes and text out of put, whose clipping lets them hang over any edge of the buffer
 * without checks here. Later pixels replace earlier ones, so drawing order matters. The word
 * wrapping is separate: it works on character counts and draws nothing.
 */
#include "state/overlay_draw.h"

#include "state/font8.h"

void OverlayCanvas::fill(int x0, int y0, int x1, int y1, uint32_t c) const {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(x, y, c);
}

void OverlayCanvas::frame(int x0, int y0, int x1, int y1, int t, uint32_t c) const {
    // The four bars lie inside the corners and overlap where they meet. With y0 = 10 and t = 2 the
    // top bar fills rows 10 and 11.
    fill(x0, y0, x1, y0 + t - 1, c);
    fill(x0, y1 - t + 1, x1, y1, c);
    fill(x0, y0, x0 + t - 1, y1, c);
    fill(x1 - t + 1, y0, x1, y1, c);
}

int OverlayCanvas::text(int x, int y, const char* s, uint32_t c, int scale) const {
    // Nothing wraps or stops at the edge. "AB" at x = 10 and scale 2 answers 10 + 2 * 16 = 42.
    for (; *s; ++s, x += 8 * scale) {
        const uint8_t* g = font8_glyph(*s);
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                if (g[r] >> k & 1u)
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) put(x + k * scale + dx, y + r * scale + dy, c);
    }
    return x;
}

void OverlayCanvas::ring(int cx, int cy, uint32_t c, uint32_t hole) const {
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
            if (dx * dx + dy * dy <= 64) put(cx + dx, cy + dy, c);
    // Must follow the larger disc, whose middle it covers.
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if (dx * dx + dy * dy <= 25) put(cx + dx, cy + dy, hole);
}

void OverlayCanvas::dpad(int x, int top, uint32_t c) const {
    fill(x + 7, top, x + 11, top + 14, c);
    fill(x + 2, top + 5, x + 16, top + 9, c);
}

std::vector<std::string> overlay_wrap_words(const char* text, int width, int max_lines) {
    std::vector<std::string> lines;
    if (!text || width < 4 || max_lines < 1) return lines;
    std::vector<std::string> words;
    for (const char* p = text; *p;) {
        while (*p == ' ') ++p;
        const char* e = p;
        while (*e && *e != ' ') ++e;
        if (e > p) words.emplace_back(p, e);
        p = e;
    }
    const size_t w = static_cast<size_t>(width);
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // The 1 is the joining space. At width 10, "save state" fits exactly (4 + 1 + 5), and
        // "loaded" then starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > w) {
            lines.push_back(line);
            line.clear();
        }
        while (word.size() > w) {  // no space to break at
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, w));
            word.erase(0, w);
        }
        // After a cut, the remainder of the long word starts a line that later words can join.
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    if (static_cast<int>(lines.size()) <= max_lines) return lines;
    // Too long: the last line shown keeps its whole words and says that more followed.
    lines.resize(static_cast<size_t>(max_lines));
    std::string& last = lines.back();
    // At width 10, "save state" loses its last word and becomes "save...". A single long word is
    // cut to w - 3 characters instead; the minimum width of 4 leaves at least one.
    while (last.size() + 3 > w) {
        const size_t space = last.rfind(' ');
        last.erase(space == std::string::npos ? w - 3 : space);
    }
    last += "...";
    return lines;
}
