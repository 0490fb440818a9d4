// The on-screen display: message, status line, diagnostics and volume bar, composed into ARGB8888
// images that every presenter lays over its frame.
//
// The OpenGL presenter may run on a render thread while the main thread pushes messages and
// composes, so every piece of state sits behind one mutex and the image getters give each calling
// thread its own copy of the composed pixels (refreshed only when the composition's sequence
// number moved). A presenter therefore never reads a buffer that another thread is rewriting.
#include "osd/host_osd.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/read_pace.h"
#include "state/osd_message.h"
#include "state/font8.h"
#include "state/rewind_overlay.h"
#include "state/savestate_menu.h"
#include "state/savestate_menu_image.h"
#include "osd/psx_runtime_menu.h"

namespace {

constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kText = 0xFFFFFFFFu;
constexpr uint32_t kBarFrame = 0xFFE0E0E0u;
// A note is never cut: its longest text (255 characters) wraps into kReadLines lines at most.
constexpr int kReadLine = 38;   // characters per line of a message laid out for reading
constexpr int kReadLines = 7;   // 7 x 38 = 266 characters: a whole message split at each line's end
constexpr int kImgMaxW = 1032, kImgMaxH = 24 + 20 * (kReadLines - 1);
constexpr int kVolW = 32, kVolH = 240;
constexpr int kDefaultMs = 2000;
constexpr int kDiagLine = 64;   // characters per line of the diagnostic layout
constexpr size_t kTextMax = 255, kDiagMax = 63, kJoinedMax = 194;

std::mutex g_osd_mu;  // guards everything below except the atomics

char s_msg[256] = "";
std::atomic<int> s_active{0};
uint32_t s_expire_ms = 0;
uint32_t s_shown_ms = 0;  // when the message on screen came up
// Messages waiting for the one on screen: one note after another, none lost to the next. A
// message with others behind it keeps the screen for as long as it takes to read (read_pace_ms); a
// full queue takes a new message in place of its newest one, so a burst of notes never lags far
// behind. Every note names its subject: a newer note on a subject replaces the older one at
// once, on screen or waiting, so a toggle's last note is always the state it left.
constexpr int kQueueMax = 4;
struct Pending {
    char text[256];
    char subject[64];
    uint32_t duration_ms;
};
char s_msg_subject[64] = "";
// The message on screen came first (host_osd_push_first): the notes waiting behind it do not
// shorten it.
bool s_msg_first = false;
Pending s_queue[kQueueMax];
int s_queue_n = 0;
char s_status_msg[256] = "";
std::atomic<int> s_status_active{0};
char s_diagnostic_msg[2][64] = {"", ""};
std::atomic<int> s_diagnostic_active{0};
std::atomic<int> s_volume{100};
int s_vol_pct = 100;
std::atomic<int> s_vol_active{0};
uint32_t s_vol_expire_ms = 0;
std::atomic<int> s_needs_clear{0};
int s_img_dirty = 1, s_status_dirty = 1, s_diagnostic_dirty = 1, s_vol_dirty = 1;

uint32_t s_img[kImgMaxW * kImgMaxH];
int s_img_w = 0, s_img_h = 0;
uint64_t s_img_seq = 0;  // moves on every composition: the per-thread copies compare it
uint32_t s_vol_img[kVolW * kVolH];
int s_vol_w = kVolW, s_vol_h = kVolH;
uint64_t s_vol_seq = 0;

// The SDL path's cached streaming textures (main thread only) and the renderer they belong to.
struct SdlTex {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};
SDL_Renderer* s_sdl_ren = nullptr;
SdlTex s_tex_text, s_tex_vol, s_tex_rewind, s_tex_menu;

uint32_t sdl_clock() { return SDL_GetTicks(); }
std::atomic<uint32_t (*)(void)> s_clock{sdl_clock};

uint32_t now_ms() { return s_clock.load()(); }

bool expired(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }

// The one cell a non-ASCII character takes in the 8x8 font: the dashes and quotes our own texts
// use get their ASCII look-alikes, anything else the font lacks is one '?'.
char ascii_cell(uint32_t cp) {
    switch (cp) {
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return '-';
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return '"';
    case 0x00A0: return ' ';
    case 0x00D7: return 'x';
    default: return '?';
    }
}

// Copies at most `max` characters of UTF-8 text, one byte per character: the OSD lays out and
// draws one font cell per byte, so a multi-byte character must arrive as one cell.
void copy_cut(char* dst, size_t cap, const char* src, size_t max) {
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(src ? src : "");
    const size_t limit = std::min(max, cap - 1);
    while (*s && n < limit) {
        const unsigned char c = *s;
        if (c < 0x80) {
            dst[n++] = static_cast<char>(c);
            ++s;
            continue;
        }
        // The sequence's length from its lead byte; a stray or malformed byte is one cell.
        const int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        int k = 1;
        for (; len > 1 && k < len && (s[k] & 0xC0) == 0x80; ++k) cp = cp << 6 | (s[k] & 0x3Fu);
        dst[n++] = (len > 1 && k == len) ? ascii_cell(cp) : '?';
        s += k;
    }
    dst[n] = '\0';
}

// A message's text as its cells, at most kTextMax of them, its end kept: a text longer than that
// is mostly a long path, so the longest word holding a '/' loses its middle (its start and the
// file name at its end stay, "..." between) and the reason after it still reads whole. Only a
// text with no such word, or one still too long, is cut at its end.
void copy_note_text(char* dst, size_t cap, const char* src) {
    std::vector<char> cells(std::strlen(src ? src : "") + 1);
    copy_cut(cells.data(), cells.size(), src, cells.size() - 1);
    std::string t(cells.data());
    if (t.size() > kTextMax) {
        size_t best = std::string::npos, best_len = 0;
        for (size_t at = 0; at < t.size();) {
            const size_t end = std::min(t.find(' ', at), t.size());
            if (end - at > best_len && t.find('/', at) < end) {
                best = at;
                best_len = end - at;
            }
            at = end + 1;
        }
        const size_t over = t.size() - kTextMax + 3;  // the cells to lose, "..." counted in
        if (best != std::string::npos && best_len >= over + 8) {
            const size_t keep = best_len - over;
            const size_t head = keep / 3, tail = keep - head;
            t = t.substr(0, best + head) + "..." + t.substr(best + best_len - tail);
        }
    }
    copy_cut(dst, cap, t.c_str(), kTextMax);
}

// The caller names what a note speaks of; a note without a name is a plain message, and plain
// messages replace each other as the on-screen display's one message line did.
void subject_copy(char* out, size_t cap, const char* subject) {
    std::snprintf(out, cap, "%s", subject && *subject ? subject : "message");
}

// A message with others waiting ends once it has been read. Lock held.
void shorten_for_queue() {
    if (s_msg_first) return;
    const uint32_t read_by = s_shown_ms + read_pace_ms(s_msg);
    if (static_cast<int32_t>(s_expire_ms - read_by) > 0) s_expire_ms = read_by;
}

// Puts the oldest waiting message on screen. Lock held.
void show_next(uint32_t now) {
    std::memcpy(s_msg, s_queue[0].text, sizeof s_msg);
    std::memcpy(s_msg_subject, s_queue[0].subject, sizeof s_msg_subject);
    s_msg_first = false;
    s_expire_ms = now + s_queue[0].duration_ms;
    s_shown_ms = now;
    std::memmove(s_queue, s_queue + 1, sizeof(Pending) * static_cast<size_t>(s_queue_n - 1));
    --s_queue_n;
    if (s_queue_n > 0) shorten_for_queue();
    s_img_dirty = 1;
}

// Removes a message whose time is up, bringing up the next one waiting. Lock held.
void expire_message(uint32_t now) {
    if (s_active.load() && expired(now, s_expire_ms)) {
        if (s_queue_n > 0) {
            show_next(now);
            return;
        }
        s_active.store(0);
        s_msg[0] = '\0';
        s_msg_first = false;
        s_needs_clear.store(1);
        s_img_dirty = 1;
    }
}

// Hides a bar whose time is up; true when it did. Lock held.
bool expire_bar(uint32_t now) {
    if (s_vol_active.load() && expired(now, s_vol_expire_ms)) {
        s_vol_active.store(0);
        s_needs_clear.store(1);
        s_vol_dirty = 1;
        return true;
    }
    return false;
}

bool any_active() {
    return s_active.load() || s_status_active.load() || s_diagnostic_active.load() || s_vol_active.load();
}

// ---- layout ----

struct Lines {
    std::string line[kReadLines];
    int count = 0;
};

// Word-wraps `p` into at most `max_lines` lines of kReadLine characters: words are joined by
// single spaces, spaces at a line start are dropped, a word longer than a line is split. Answers
// whether text is left over.
bool word_wrap(const char* p, int max_lines, Lines* out, int first) {
    const size_t limit = static_cast<size_t>(kReadLine);
    int n = first;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p || n >= first + max_lines) break;
        std::string& line = out->line[n++];
        const size_t w = std::strcspn(p, " ");
        if (w > limit) {
            line.assign(p, limit);
            p += limit;
            continue;
        }
        line.assign(p, w);
        p += w;
        for (;;) {
            const char* q = p;
            while (*q == ' ') ++q;
            if (!*q) {
                p = q;
                break;
            }
            const size_t next = std::strcspn(q, " ");
            if (line.size() + 1 + next > limit) break;
            line += ' ';
            line.append(q, next);
            p = q + next;
        }
    }
    out->count = n;
    while (*p == ' ') ++p;
    return *p != '\0';
}

// The layout of three lines is tried first, as every note that fits it has always been laid out;
// a longer note takes more lines rather than losing the end of its reason (a refusal's path and
// what the program does about it come last).
Lines layout_for_reading(const char* text) {
    Lines r;
    const size_t len = std::strlen(text);
    if (len < static_cast<size_t>(kReadLine) + 1) {
        if (len) {
            r.line[0] = text;
            r.count = 1;
        }
        return r;
    }
    // "Label: detail": the label alone on the first line when the detail fits the lines below it.
    const char* colon = std::strstr(text, ": ");
    const char* rest = nullptr;
    if (colon && colon - text <= kReadLine - 1 && colon[2]) {
        rest = colon + 2;
        while (*rest == ' ') ++rest;
    }
    auto labelled = [&](int detail_lines, Lines* out) {
        *out = Lines{};
        out->line[0].assign(text, static_cast<size_t>(colon - text) + 1);
        if (!*rest) {
            out->count = 1;
            return true;
        }
        return !word_wrap(rest, detail_lines, out, 1);
    };
    const char* p = text;
    while (*p == ' ') ++p;
    Lines c;
    if (rest && labelled(2, &c)) return c;
    if (!word_wrap(p, 3, &r, 0)) return r;
    if (rest && labelled(kReadLines - 1, &c)) return c;
    r = Lines{};
    if (!word_wrap(p, kReadLines, &r, 0)) return r;
    // Words that waste too much of their lines: the text is split at each line's end instead, which
    // holds the longest message whole.
    r = Lines{};
    for (size_t at = static_cast<size_t>(p - text); at < len && r.count < kReadLines; at += kReadLine)
        r.line[r.count++].assign(text + at, std::min(static_cast<size_t>(kReadLine), len - at));
    return r;
}

Lines layout_diagnostic(const std::string& joined) {
    Lines r;
    size_t at = 0;
    while (r.count < 3) {
        const size_t nl = joined.find('\n', at);
        const std::string part = joined.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        r.line[r.count++] = part.substr(0, kDiagLine);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (r.count == 1 && r.line[0].empty()) r.count = 0;
    return r;
}

void draw_lines(const Lines& l, int pitch) {
    size_t longest = 0;
    for (int i = 0; i < l.count; ++i) longest = std::max(longest, l.line[i].size());
    s_img_w = l.count ? std::min(static_cast<int>(longest) * 16 + 8, kImgMaxW) : 8;
    if (s_img_w < 8) s_img_w = 8;
    s_img_h = pitch == 20 ? 24 + 20 * std::max(l.count - 1, 0) : (l.count ? l.count * 16 + 8 : 24);
    s_img_h = std::min(s_img_h, kImgMaxH);
    std::fill(s_img, s_img + s_img_w * s_img_h, kBackground);
    for (int li = 0; li < l.count; ++li) {
        const std::string& s = l.line[li];
        for (size_t col = 0; col < s.size(); ++col) {
            const uint8_t* g = font8x8_glyph(s[col]);
            const int x0 = 4 + 16 * static_cast<int>(col), y0 = 4 + pitch * li;
            const bool inside = x0 + 16 <= s_img_w && y0 + 16 <= s_img_h;
            for (int row = 0; row < 8; ++row) {
                if (!g[row]) continue;
                for (int bit = 0; bit < 8; ++bit) {
                    if (!(g[row] >> bit & 1u)) continue;
                    const int x = x0 + bit * 2, y = y0 + row * 2;
                    if (inside) {
                        uint32_t* p = s_img + y * s_img_w + x;
                        p[0] = p[1] = p[s_img_w] = p[s_img_w + 1] = kText;
                        continue;
                    }
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (x + dx < s_img_w && y + dy < s_img_h) s_img[(y + dy) * s_img_w + x + dx] = kText;
                }
            }
        }
    }
}

// The text image as it should be now; false when nothing is shown. Lock held.
bool compose_text(uint32_t now) {
    expire_message(now);
    const char* base = s_active.load() ? s_msg : (s_status_active.load() ? s_status_msg : "");
    const bool diag = s_diagnostic_active.load() != 0;
    if (!*base && !diag) return false;
    if (!(s_img_dirty || s_status_dirty || s_diagnostic_dirty)) return true;
    if (diag) {
        std::string joined(base, std::min(std::strlen(base), kDiagMax));
        const char* a = s_diagnostic_msg[0];
        const char* b = s_diagnostic_msg[1];
        if (joined.empty()) {
            joined = a;
            if (*b) joined = *a ? joined + "\n" + b : std::string(b);
        } else {
            if (*a) joined += std::string("\n") + a;
            if (*b) joined += std::string("\n") + b;
        }
        if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
        draw_lines(layout_diagnostic(joined), 16);
    } else {
        draw_lines(layout_for_reading(base), 20);
    }
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = 0;
    ++s_img_seq;
    return true;
}

// The volume bar as it should be now; false when hidden. Lock held.
bool compose_volume(uint32_t now) {
    if (!s_vol_active.load()) return false;
    if (expire_bar(now)) return false;
    if (s_vol_dirty) {
        for (int y = 0; y < kVolH; ++y)
            for (int x = 0; x < kVolW; ++x)
                s_vol_img[y * kVolW + x] = (x < 4 || x > 27 || y < 4 || y > 235) ? kBarFrame : kBackground;
        const int rows = (std::clamp(s_vol_pct, 0, 100) * 232 + 50) / 100;
        for (int y = 236 - rows; y <= 235; ++y)
            for (int x = 4; x <= 27; ++x) s_vol_img[y * kVolW + x] = kText;
        s_vol_dirty = 0;
        ++s_vol_seq;
    }
    return true;
}

// Each thread's private copy of a composed image.
struct Copy {
    std::vector<uint32_t> px;
    uint64_t seq = ~0ull;
    const void* from = nullptr;
};

const uint32_t* hand_out(Copy& c, const uint32_t* src, int w, int h, uint64_t seq) {
    if (c.seq != seq || c.from != src || c.px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
        c.px.assign(src, src + static_cast<size_t>(w) * static_cast<size_t>(h));
        c.seq = seq;
        c.from = src;
    }
    return c.px.data();
}

void forget_textures() {
    s_tex_text = s_tex_vol = s_tex_rewind = s_tex_menu = SdlTex{};
}

int blit(SDL_Renderer* r, SdlTex& t, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
    return sdl_blit_argb(r, &t.tex, &t.w, &t.h, px, w, h, x, y, dw, dh);
}

// Puts `next` on screen now. Lock held.
void show_now(const Pending& next, uint32_t now, bool first) {
    std::memcpy(s_msg, next.text, sizeof s_msg);
    std::memcpy(s_msg_subject, next.subject, sizeof s_msg_subject);
    s_msg_first = first;
    s_expire_ms = now + next.duration_ms;
    s_shown_ms = now;
    s_active.store(1);
    s_img_dirty = 1;
}

// Drops the waiting note on `subject`, if any. Lock held.
void unqueue(const char* subject) {
    for (int i = 0; i < s_queue_n; ++i)
        if (std::strcmp(s_queue[i].subject, subject) == 0) {
            std::memmove(s_queue + i, s_queue + i + 1, sizeof(Pending) * static_cast<size_t>(s_queue_n - i - 1));
            --s_queue_n;
            return;
        }
}

void push_note(const char* subject, const char* text, int duration_ms, bool first) {
    if (!text || !*text) return;
    std::printf("corvantix: osd: %s\n", text);
    std::fflush(stdout);
    {
        std::lock_guard<std::mutex> lk(g_osd_mu);
        const uint32_t now = now_ms();
        expire_message(now);
        Pending next;
        copy_note_text(next.text, sizeof next.text, text);
        subject_copy(next.subject, sizeof next.subject, subject);
        next.duration_ms = static_cast<uint32_t>(duration_ms > 0 ? duration_ms : kDefaultMs);
        unqueue(next.subject);
        if (first) {
            // The notes waiting stay behind it; the one it displaces was on screen already.
            show_now(next, now, true);
        } else if (!s_active.load() || std::strcmp(s_msg_subject, next.subject) == 0) {
            // Nothing on screen, or a newer word on the subject on screen: shown now, its time
            // restarted (a note that came first keeps that place).
            const bool keep_first = s_active.load() && s_msg_first;
            show_now(next, now, keep_first);
            if (s_queue_n > 0) shorten_for_queue();
        } else {
            if (s_queue_n == kQueueMax) s_queue[s_queue_n - 1] = next;
            else s_queue[s_queue_n++] = next;
            shorten_for_queue();
        }
    }
    psx_frontend_note_osd(text, duration_ms);
}

}  // namespace

extern "C" {

void host_osd_push_about(const char* subject, const char* text, int duration_ms) {
    push_note(subject, text, duration_ms, false);
}

void host_osd_push_first(const char* subject, const char* text, int duration_ms) {
    push_note(subject, text, duration_ms, true);
}

void host_osd_push(const char* text, int duration_ms) { push_note(nullptr, text, duration_ms, false); }

int host_osd_set_status(const char* text) {
    std::lock_guard<std::mutex> lk(g_osd_mu);
    if (text && *text) {
        copy_cut(s_status_msg, sizeof s_status_msg, text, kTextMax);
        s_status_active.store(1);
        s_status_dirty = 1;
        return static_cast<int>(std::strlen(s_status_msg));
    }
    const int was = s_status_active.exchange(0);
    s_status_msg[0] = '\0';
    if (was) {
        s_needs_clear.store(1);
        s_status_dirty = 1;
    }
    return was;
}

int host_osd_set_diagnostics(const char* line_a, const char* line_b) {
    char a[64], b[64];
    copy_cut(a, sizeof a, line_a, kDiagMax);
    copy_cut(b, sizeof b, line_b, kDiagMax);
    std::lock_guard<std::mutex> lk(g_osd_mu);
    if (!std::strcmp(a, s_diagnostic_msg[0]) && !std::strcmp(b, s_diagnostic_msg[1])) return 0;
    std::memcpy(s_diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_diagnostic_msg[1], b, sizeof b);
    const int now_active = (a[0] || b[0]) ? 1 : 0;
    if (s_diagnostic_active.exchange(now_active) && !now_active) s_needs_clear.store(1);
    s_diagnostic_dirty = 1;
    return 1;
}

void host_osd_show_volume(int percent, int duration_ms) {
    std::lock_guard<std::mutex> lk(g_osd_mu);
    s_vol_pct = std::clamp(percent, 0, 100);
    s_vol_expire_ms = now_ms() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : kDefaultMs);
    s_vol_active.store(1);
    s_vol_dirty = 1;
}

int host_volume_get(void) { return s_volume.load(); }

void host_volume_set(int volume) { s_volume.store(std::clamp(volume, 0, 100)); }

int host_volume_adjust(int delta) {
    const long sum = static_cast<long>(s_volume.load()) + delta;
    const int v = static_cast<int>(std::clamp(sum, 0L, 100L));
    s_volume.store(v);
    host_osd_show_volume(v, kDefaultMs);
    return v;
}

int host_osd_needs_present(void) {
    // Asked before taking the lock: the lock is never held across calls into other modules.
    const bool other = psx_rewind_needs_present() || psx_savestate_menu_needs_present();
    std::lock_guard<std::mutex> lk(g_osd_mu);
    const uint32_t now = now_ms();
    int r = other ? 1 : 0;
    expire_message(now);
    if (s_active.load() || s_status_active.load() || s_diagnostic_active.load()) r = 1;
    if (s_vol_active.load()) {
        r = 1;
        expire_bar(now);  // hidden now; this present still erases it
    }
    return r ? 1 : s_needs_clear.load();
}

int host_osd_present_done(void) {
    std::lock_guard<std::mutex> lk(g_osd_mu);
    const int still = any_active() ? 1 : 0;
    if (!still) s_needs_clear.store(0);
    return still;
}

int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    thread_local Copy copy;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    {
        std::lock_guard<std::mutex> lk(g_osd_mu);
        if (compose_text(now_ms())) {
            w = s_img_w;
            h = s_img_h;
            px = hand_out(copy, s_img, w, h, s_img_seq);
        }
    }
    if (pixels) *pixels = px;
    if (width) *width = w;
    if (height) *height = h;
    return px ? 1 : 0;
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    thread_local Copy copy;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    {
        std::lock_guard<std::mutex> lk(g_osd_mu);
        if (compose_volume(now_ms())) {
            w = s_vol_w;
            h = s_vol_h;
            px = hand_out(copy, s_vol_img, w, h, s_vol_seq);
        }
    }
    if (pixels) *pixels = px;
    if (width) *width = w;
    if (height) *height = h;
    return px ? 1 : 0;
}

int sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture, int* tex_w, int* tex_h, const uint32_t* pixels, int w,
                  int h, int x, int y, int dst_w, int dst_h) {
    if (!renderer || !texture || !tex_w || !tex_h || !pixels || w <= 0 || h <= 0) return 0;
    if (!*texture || *tex_w != w || *tex_h != h) {
        if (*texture) SDL_DestroyTexture(*texture);
        *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!*texture) {
            *tex_w = *tex_h = 0;
            return 0;  // skipped for this present, tried again at the next
        }
        SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_BLEND);
        *tex_w = w;
        *tex_h = h;
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(*texture, nullptr, &dst, &pitch) == 0 && dst) {
        for (int row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                        pixels + static_cast<size_t>(row) * static_cast<size_t>(w), static_cast<size_t>(w) * 4);
        SDL_UnlockTexture(*texture);
    }
    const SDL_Rect rect{x, y, dst_w > 0 ? dst_w : w, dst_h > 0 ? dst_h : h};
    SDL_RenderCopy(renderer, *texture, nullptr, &rect);
    return 1;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (renderer != s_sdl_ren) {
        // Textures die with their renderer: the old ones are not ours to destroy any more.
        forget_textures();
        s_sdl_ren = renderer;
    }
    int W = 0, H = 0;
    SDL_RenderGetLogicalSize(renderer, &W, &H);
    if (W <= 0 || H <= 0) SDL_GetRendererOutputSize(renderer, &W, &H);
    if (W <= 0) W = 640;
    if (H <= 0) H = 480;
    const int c = H < 480 ? 1 : (H > 4319 ? 8 : H / 480);
    const int m = 8 * c;

    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h)) blit(renderer, s_tex_text, px, w, h, m, m, c * w, c * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        const int bw = c * w, bh = c * h;
        const int x = m + bw < W ? W - bw - m : m;
        const int y = bh < H ? (H - bh) / 2 : m;
        blit(renderer, s_tex_vol, px, w, h, x, y, bw, bh);
    }
    {
        std::lock_guard<std::mutex> lk(g_osd_mu);
        if (!any_active()) s_needs_clear.store(0);
    }
    if (psx_rewind_overlay_image(&px, &w, &h) && px && w > 0 && h > 0) {
        const int u = H * h >= 3840 ? h * H / 480 : h;
        const float slide = psx_rewind_slide();
        const int y = H - static_cast<int>(std::lround(static_cast<double>(u) * slide));
        blit(renderer, s_tex_rewind, px, w, h, 0, y, W, u);
    }
    // The in-game menu image, stretched over the whole target and drawn last.
    if (psx_host_menu_overlay_image(&px, &w, &h) && px && w > 0 && h > 0)
        blit(renderer, s_tex_menu, px, w, h, 0, 0, W, H);
}

int host_menu_open(void) {
    int ss_open = 0;
    psx_savestate_menu_get_state(&ss_open, nullptr, nullptr);
    return psx_runtime_menu_is_open() || ss_open ? 1 : 0;
}

void host_osd_set_clock(uint32_t (*now)(void)) { s_clock.store(now ? now : sdl_clock); }

void host_osd_reset(void) {
    std::lock_guard<std::mutex> lk(g_osd_mu);
    s_msg[0] = s_status_msg[0] = s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = '\0';
    s_active.store(0);
    s_queue_n = 0;
    s_msg_subject[0] = '\0';
    s_msg_first = false;
    s_status_active.store(0);
    s_diagnostic_active.store(0);
    s_vol_active.store(0);
    s_needs_clear.store(0);
    s_expire_ms = s_vol_expire_ms = s_shown_ms = 0;
    s_volume.store(100);
    s_vol_pct = 100;
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = s_vol_dirty = 1;
    s_img_w = s_img_h = 0;
    ++s_img_seq;
    ++s_vol_seq;
    s_sdl_ren = nullptr;
    forget_textures();
}

}  // extern "C"
