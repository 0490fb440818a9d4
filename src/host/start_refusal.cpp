/*
 * Keeps the reason a start was refused, the launcher's BIOS and disc notes and the last warning
 * given to the player, and turns the first two into JSON. Refusals and notes pass through
 * psx_start_refusal_without_folders before they are stored, so their texts carry file names
 * without folders. Warnings are reported at once by launcher_warning, or parked by
 * launcher_warning_defer until launcher_warning_take or launcher_warning_flush uses them up.
 * refuse_start joins the two sides: it compares the message counter to learn whether a warning has
 * already told the player the cause. All of it is plain static state without a lock.
 */
#include "host/start_refusal.h"

#include <SDL.h>

#include "host/cmdline.h"

#include "host/debug_server_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An empty kind means that no refusal is recorded; the setter and the JSON writer both test its
// first byte.
char s_kind[48];
char s_title[96];
char s_message[1024];
char s_row_bios[320];
char s_row_disc[320];

// Grows with each noted message, even a repeated one, so a caller can compare two readings to see
// whether anything was said in between.
unsigned s_player_message_seq = 0;
std::string s_player_message_title;
std::string s_player_message_text;
// Off until psx_host_set_start_interactive turns it on, so no message box opens before that.
int s_start_interactive = 0;

// Cuts at cap - 1 bytes, so cap must be at least 1. The cut may split a UTF-8 character;
// put_json_string later escapes the leftover bytes.
void copy_cut(char* dst, size_t cap, const char* src) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index of the first path start in line [b, e), or e when none.
size_t find_path_start(const char* t, size_t b, size_t e) {
    // Three forms count: a drive letter with colon and separator, a double backslash, and a slash
    // at the start of a word. The letter must not follow another letter or digit, so the "c:/"
    // inside "abc:/x" is no drive.
    for (size_t i = b; i < e; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (i + 1 >= e) break;  // the line's last character never starts a path
        if (is_alpha(c) && i + 2 < e && t[i + 1] == ':' && (t[i + 2] == '/' || t[i + 2] == '\\') &&
            (i == b || !is_alnum(static_cast<unsigned char>(t[i - 1]))))
            return i;
        if (c == '\\' && t[i + 1] == '\\' && (i == b || t[i - 1] != '\\')) return i;
        if (c == '/') {
            const bool token_start = i == b || t[i - 1] == '\t' || t[i - 1] == ' ' || t[i - 1] == '"' ||
                                     t[i - 1] == '\'' || t[i - 1] == '(' || t[i - 1] == '=';
            // A second slash must follow in the line: "/home/game.cue" is a path, while "/help" or
            // the slash in "and/or" is left alone.
            if (token_start && t[i + 1] != ' ' && t[i + 1] != '/' &&
                std::memchr(t + i + 1, '/', e - (i + 1)) != nullptr)
                return i;
        }
    }
    return e;
}

// Writes the object {"k1": "v1", ...} or "null"/"" per the size rules.
int write_object(char* out, size_t size, const char* const* keys, const char* const* vals, int n) {
    size_t pos = 0;
    auto lit = [&](const char* s) {
        const size_t l = std::strlen(s);
        if (pos + l >= size) return false;
        std::memcpy(out + pos, s, l);
        pos += l;
        out[pos] = 0;
        return true;
    };
    bool ok = lit("{");
    for (int i = 0; ok && i < n; ++i) {
        ok = (i == 0 || lit(", ")) && put_json_string(out, size, &pos, keys[i]) && lit(": ") &&
             put_json_string(out, size, &pos, vals[i]);
    }
    ok = ok && lit("}");
    if (!ok) {
        std::memcpy(out, "null", 5);
        return 4;
    }
    return static_cast<int>(pos);
}

// A buffer too small even for "null" gets an empty string; size must be at least 1.
int write_null_or_empty(char* out, size_t size) {
    if (size >= 5) {
        std::memcpy(out, "null", 5);
        return 4;
    }
    out[0] = 0;
    return 0;
}

}  // namespace

extern "C" {

void psx_start_refusal_without_folders(char* out, size_t cap, const char* text) {
    if (!out || cap == 0) return;
    // `out` is emptied before `text` is read, so the two must not be the same buffer.
    out[0] = 0;
    if (!text || !*text) return;
    size_t o = 0;
    auto put = [&](const char* s, size_t n) {
        // Stops one byte short of cap, which leaves room for the terminator; longer text is cut
        // silently.
        for (size_t k = 0; k < n && o + 1 < cap; ++k) out[o++] = s[k];
    };
    const size_t len = std::strlen(text);
    size_t b = 0;
    while (b < len && o + 1 < cap) {
        const char* nl = static_cast<const char*>(std::memchr(text + b, '\n', len - b));
        const size_t e = nl ? static_cast<size_t>(nl - text) : len;
        const size_t p = find_path_start(text, b, e);
        if (p == e) {
            put(text + b, e - b);
        } else {
            // Everything from the path's start to the last separator of the line goes, so folder
            // names with spaces vanish whole: "Cannot read /my games/a.cue: empty" becomes "Cannot
            // read a.cue: empty". Of two paths in one line only the last file name stays.
            size_t last = p;
            for (size_t i = p; i < e; ++i)
                if (text[i] == '/' || text[i] == '\\') last = i;
            put(text + b, p - b);
            put(text + last + 1, e - (last + 1));
        }
        if (nl) put("\n", 1);
        // Steps over the newline; after a last line without one this passes len and ends the loop.
        b = e + 1;
    }
    out[o] = 0;
}

void psx_start_refusal_set(const char* kind, const char* title, const char* message) {
    // The first refusal wins until psx_start_refusal_reset; later calls change nothing.
    if (!kind || !*kind || s_kind[0]) return;
    copy_cut(s_kind, sizeof s_kind, kind);
    psx_start_refusal_without_folders(s_title, sizeof s_title, title ? title : "");
    psx_start_refusal_without_folders(s_message, sizeof s_message, message ? message : "");
}

const char* psx_start_refusal_kind(void) { return s_kind[0] ? s_kind : nullptr; }

// Clears the launcher's notes too, but neither the player message nor a deferred warning.
void psx_start_refusal_reset(void) {
    s_kind[0] = s_title[0] = s_message[0] = s_row_bios[0] = s_row_disc[0] = 0;
}

void psx_start_note_launcher(const char* which, const char* text) {
    if (!which) return;
    char* row = nullptr;
    if (std::strcmp(which, "bios") == 0) row = s_row_bios;
    else if (std::strcmp(which, "disc") == 0) row = s_row_disc;
    if (!row) return;
    // 320 is the size of both row arrays and must change with them. A null text clears the row.
    psx_start_refusal_without_folders(row, 320, text ? text : "");
}

// Appends at *pos and moves it only on success. After a 0 the buffer may hold half a string, which
// the caller must discard. Each size check keeps one byte free, so the terminator fits.
int put_json_string(char* out, size_t size, size_t* pos, const char* text) {
    size_t p = *pos;
    if (p + 1 >= size) return 0;
    out[p++] = '"';
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    while (*s) {
        const unsigned char c = *s;
        if (c == '"' || c == '\\' || c == '\n') {
            if (p + 2 >= size) return 0;
            out[p++] = '\\';
            out[p++] = c == '\n' ? 'n' : static_cast<char>(c);
            ++s;
            continue;
        }
        if (c == '\r') {
            ++s;
            continue;
        }
        if (c < 0x80) {
            if (p + 1 >= size) return 0;
            // Control characters other than newline and carriage return, a tab for example, become
            // spaces.
            out[p++] = c < 0x20 ? ' ' : static_cast<char>(c);
            ++s;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here, 0 when it is not one.
        size_t n = 0;
        // The narrowed ranges refuse overlong forms, surrogates and values above U+10FFFF. The
        // tests stop at the first byte that does not fit, so a sequence cut off by the terminator
        // is never read past it.
        if (c >= 0xC2 && c <= 0xDF) {
            n = cont(s[1]) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            n = (s[1] >= lo && s[1] <= hi && cont(s[2])) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            n = (s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3])) ? 4 : 0;
        }
        if (n) {
            if (p + n >= size) return 0;
            std::memcpy(out + p, s, n);
            p += n;
            s += n;
        } else {
            if (p + 6 >= size) return 0;
            std::snprintf(out + p, 7, "\\u%04x", c);
            p += 6;
            ++s;
        }
    }
    if (p + 1 >= size) return 0;
    out[p++] = '"';
    out[p] = 0;
    *pos = p;
    return 1;
}

int psx_start_refusal_json(char* out, size_t size) {
    if (!out || size == 0) return 0;
    if (!s_kind[0] || size < 10) return write_null_or_empty(out, size);
    static const char* const keys[3] = {"kind", "title", "message"};
    const char* const vals[3] = {s_kind, s_title, s_message};
    return write_object(out, size, keys, vals, 3);
}

int psx_start_launcher_status_json(char* out, size_t size) {
    if (!out || size == 0) return 0;
    // One note is enough for an object; the other row then appears as an empty string.
    if ((!s_row_bios[0] && !s_row_disc[0]) || size < 10) return write_null_or_empty(out, size);
    static const char* const keys[2] = {"bios", "disc"};
    const char* const vals[2] = {s_row_bios, s_row_disc};
    return write_object(out, size, keys, vals, 2);
}

unsigned psx_host_player_message_seq(void) { return s_player_message_seq; }

void psx_host_player_message_note(const char* title, const char* text) {
    s_player_message_title = title ? title : "";
    s_player_message_text = text ? text : "";
    ++s_player_message_seq;
}

void psx_host_set_start_interactive(int on) { s_start_interactive = on ? 1 : 0; }
int psx_host_start_interactive(void) { return s_start_interactive; }

}  // extern "C"

// Returns 1 when the box was shown or none was called for, 0 when SDL could not show it. The
// message is printed and noted before the box, which blocks until it is closed.
int launcher_warning(const char* title, const char* text) {
    std::fprintf(stderr, "corvantix: %s: %s\n", title ? title : "", text ? text : "");
    psx_host_player_message_note(title, text);
    // A box only where a player can answer it: never headless, with a hidden window or in a
    // start that is not interactive (tests, scripted runs).
    if (g_headless || g_hidden_window || !s_start_interactive) return 1;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title ? title : "", text ? text : "", nullptr) == 0;
}

namespace {
bool s_deferred = false;
std::string s_deferred_title, s_deferred_text;
}  // namespace

// Holds one warning: a second call replaces the first. Nothing is printed or counted until it is
// taken or flushed.
void launcher_warning_defer(const char* title, const char* text) {
    s_deferred = true;
    s_deferred_title = title ? title : "";
    s_deferred_text = text ? text : "";
}

// Uses up the deferred warning without a box and returns it for the launcher to show; empty when
// there is none.
std::string launcher_warning_take() {
    if (!s_deferred) return {};
    s_deferred = false;
    std::fprintf(stderr, "corvantix: %s: %s\n", s_deferred_title.c_str(), s_deferred_text.c_str());
    psx_host_player_message_note(s_deferred_title.c_str(), s_deferred_text.c_str());
    // The box's blank lines between paragraphs would only push the launcher's views down.
    std::string line = s_deferred_title + ": ";
    // Drops a newline that follows another: "A.\n\nB." under the title "Disc" gives "Disc:
    // A.\nB.". The line already ends in ": ", so back() always has a character.
    for (char c : s_deferred_text)
        if (c != '\n' || line.back() != '\n') line += c;
    return line;
}

void launcher_warning_flush() {
    if (!s_deferred) return;
    s_deferred = false;
    launcher_warning(s_deferred_title.c_str(), s_deferred_text.c_str());
}

// message_seq is the value of psx_host_player_message_seq from before the attempt: read as 3 and
// now 4, a warning came in between. This only records and prints; the caller still has to end the
// start.
void refuse_start(const char* kind, const char* title, const char* text, unsigned message_seq) {
    if (s_player_message_seq != message_seq) {
        // The player has already seen a warning about this: record that one, no second box.
        psx_start_refusal_set(kind, s_player_message_title.c_str(), s_player_message_text.c_str());
    } else {
        // An interactive start also gets the text on stderr here; any other gets just the line
        // with the kind below.
        psx_start_refusal_set(kind, title, text);
        if (s_start_interactive) std::fprintf(stderr, "corvantix: %s: %s\n", title ? title : "", text ? text : "");
    }
    std::fprintf(stderr, "corvantix: start refused (%s)\n", kind ? kind : "");
    psx_crash_trace_set_exit_origin("start_refused");
}
