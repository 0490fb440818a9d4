// The runtime UI model: sections and folders are never stored, they are worked out from the
// items' page paths on every query, so a page always shows the current item array and folder
// path. Menus hold a few dozen items, so the linear (quadratic for folder de-duplication) walk
// costs nothing worth caching, and nothing is allocated after creation.
#include "osd/tessil_runtime_ui.h"
#include "osd/tessil_runtime_ui_internal.h"

#include "base/read_pace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Item = TessilRuntimeUiItem;

constexpr const char* kDefaultSection = "Settings";
// The least time a status stays (60ths of a second); a longer text stays as long as it takes to
// read (read_pace_ms), so a host's reason of two or three lines is not gone half read.
constexpr int kStatusLong = 180;  // prompts and host messages: 3 s
constexpr int kStatusShort = 90;  // "Saved" and "Done": 1.5 s

// Bounded copy: at most size - 1 bytes, always terminated.
void copy_text(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = 0;
    if (src) {
        while (n + 1 < size && src[n]) ++n;
        std::memcpy(dst, src, n);
    }
    // A null src leaves n at 0, so the result is an empty string rather than the previous text.
    dst[n] = 0;
}

// Null and empty pages both land in the default section, together with items whose page names it
// outright.
const char* page_of(const Item* it) { return (it->page && it->page[0]) ? it->page : kDefaultSection; }

// A malformed page path (leading, doubled or trailing "/") hides its item everywhere.
bool page_ignored(const Item* it) {
    const char* p = it->page;
    if (!p || !p[0]) return false;
    if (p[0] == '/') return true;
    if (std::strstr(p, "//")) return true;
    // The empty string was ruled out above, so strlen(p) - 1 cannot wrap.
    return p[std::strlen(p) - 1] == '/';
}

// A null id compares as an empty one.
bool ids_equal(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// Must hold before sections[section] is read; it fails when there are no sections, for example
// when every item has a malformed page.
bool section_valid(const TessilRuntimeUi* ui) { return ui->section < ui->section_count; }

enum PagePlace { kNotOnPage = 0, kItemRow = 1, kFolderRow = 2 };

// Where a page path lies relative to the current page (section, then the open folder path).
// Compared in place rather than through a formatted prefix, so no length of section name or
// path can cut the comparison short. For a folder, `name`/`len` give the next path component.
PagePlace place_on_page(const TessilRuntimeUi* ui, const char* page, const char** name, size_t* len) {
    // With section "Display" and no open folder, "Display" is an item row, "Display/Colour/Extra"
    // is a folder row named "Colour" with length 6, and "Displays" is not on the page because the
    // prefix must be followed by the end or a slash.
    const char* sec = ui->sections[ui->section];
    const size_t sec_len = std::strlen(sec);
    if (std::strncmp(page, sec, sec_len) != 0) return kNotOnPage;
    const char* p = page + sec_len;
    const size_t path_len = std::strlen(ui->path);
    if (path_len) {
        // With a folder open, the item must lie below the section, so an item placed directly on
        // the section's page is left out.
        if (*p != '/') return kNotOnPage;
        ++p;
        if (std::strncmp(p, ui->path, path_len) != 0) return kNotOnPage;
        p += path_len;
    }
    if (*p == 0) return kItemRow;
    // The slash test also rejects partial names: with path "Col", the page "Display/Colour" stops
    // at "our" and does not match.
    if (*p != '/' || p[1] == 0) return kNotOnPage;
    ++p;
    // Only the next component is wanted; deeper ones show up once this folder is entered.
    const char* end = std::strchr(p, '/');
    *name = p;
    *len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    return kFolderRow;
}

struct PageRow {
    const Item* item = nullptr;  // null: a folder row
    // Points into an item's page text and is not terminated at folder_len, so it must be copied by
    // length and is valid only as long as that text.
    const char* folder = nullptr;
    size_t folder_len = 0;
};

// The page walk: counts the rows of the current page and, when `want` is reached, fills `out`.
// Returns the row count when `want` is past the end; otherwise stops at `want`.
size_t page_walk(const TessilRuntimeUi* ui, size_t want, PageRow* out, bool* found) {
    if (found) *found = false;
    if (!section_valid(ui)) return 0;
    const Item* items = ui->desc.items;
    const size_t n = ui->desc.item_count;
    size_t rows = 0;
    for (size_t i = 0; i < n; ++i) {
        const Item* it = &items[i];
        if (page_ignored(it)) continue;
        const char* name = nullptr;
        size_t len = 0;
        const PagePlace place = place_on_page(ui, page_of(it), &name, &len);
        if (place == kNotOnPage) continue;
        if (place == kFolderRow) {
            // Shown once, at the first item naming this folder at this level.
            bool seen = false;
            // Looks for an earlier item that already gave this folder its row. Pages "A/B", "A"
            // and "A/B/C" in section "A" give two rows: folder "B" and the plain item. Ignored
            // items are passed over here too, or a folder could be taken as shown when it never
            // was.
            for (size_t j = 0; j < i && !seen; ++j) {
                if (page_ignored(&items[j])) continue;
                const char* other = nullptr;
                size_t other_len = 0;
                if (place_on_page(ui, page_of(&items[j]), &other, &other_len) == kFolderRow && other_len == len &&
                    std::memcmp(other, name, len) == 0)
                    seen = true;
            }
            if (seen) continue;
        }
        // Tested before counting, so want is a zero-based row. Callers that need the total pass
        // SIZE_MAX, which no row number reaches.
        if (rows == want) {
            if (out) {
                out->item = place == kItemRow ? it : nullptr;
                out->folder = place == kFolderRow ? name : nullptr;
                out->folder_len = place == kFolderRow ? len : 0;
            }
            if (found) *found = true;
            return rows;
        }
        ++rows;
    }
    return rows;
}

bool page_row(const TessilRuntimeUi* ui, size_t row, PageRow* out) {
    bool found = false;
    page_walk(ui, row, out, &found);
    return found;
}

// Does not touch pending_confirm. Callers set or clear it themselves, since a confirmation may
// only stay pending while its own prompt is the text on show.
void put_status(TessilRuntimeUi* ui, const char* text, int least) {
    copy_text(ui->status, sizeof ui->status, text);
    // Milliseconds to 60ths of a second, rounded up: 4000 ms gives 240999 / 1000 = 240, which
    // beats a least time of 180. The 64-bit product avoids overflow.
    const int reading = static_cast<int>((static_cast<uint64_t>(read_pace_ms(ui->status)) * 60u + 999u) / 1000u);
    // Empty text gets no time at all, which is_pending also reads as expired.
    ui->status_ttl = ui->status[0] ? (reading > least ? reading : least) : 0;
    ui->status_carry = 0.0f;
}

void drop_status(TessilRuntimeUi* ui) {
    ui->pending_confirm = nullptr;
    ui->status[0] = 0;
    ui->status_ttl = 0;
    ui->status_carry = 0.0f;
}

void clear_latch(TessilRuntimeUi* ui) {
    ui->pointer_down = 0;
    ui->pointer_target = 0;
    ui->pointer_row = 0;
}

// Prompts are stored by item position, so the item must point into the UI's own item array; any
// other pointer yields no prompt.
const char* confirm_prompt(const TessilRuntimeUi* ui, const Item* item) {
    if (!ui->confirm_prompts || !item) return nullptr;
    const Item* base = ui->desc.items;
    if (item < base || item >= base + ui->desc.item_count) return nullptr;
    return ui->confirm_prompts[item - base];
}

// Once the prompt's time has run out the next press counts as a first press again. Items are
// matched by id, not by address.
bool is_pending(const TessilRuntimeUi* ui, const Item* item) {
    return ui->pending_confirm && ui->status_ttl > 0 && ids_equal(ui->pending_confirm->id, item->id);
}

// Puts the selection at the top of a newly entered page. With the skip flag it moves on to the
// first folder or enabled item, and stays at 0 if the page has neither.
void first_row_rule(TessilRuntimeUi* ui) {
    ui->row = 0;
    if (!(ui->desc.nav_flags & TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED)) return;
    const size_t n = page_walk(ui, SIZE_MAX, nullptr, nullptr);
    for (size_t r = 0; r < n; ++r) {
        PageRow pr;
        if (!page_row(ui, r, &pr)) break;
        if (!pr.item || tessil_runtime_ui_item_enabled(ui, pr.item)) {
            ui->row = r;
            return;
        }
    }
}

// Returns to the section list but keeps ui->section, so the last section used stays selected.
void reset_view(TessilRuntimeUi* ui) {
    ui->in_section = 0;
    ui->row = 0;
    ui->path[0] = 0;
    ui->depth = 0;
}

void close_menu(TessilRuntimeUi* ui) {
    // The text edit and the status are dropped even when the menu is already closed; the
    // visibility callback below runs only on a real change.
    ui->text_entry = nullptr;
    drop_status(ui);
    if (!ui->open) return;
    ui->path[0] = 0;
    clear_latch(ui);
    ui->open = 0;
    ui->in_section = 0;
    ui->depth = 0;
    // Called last, so a host that queries the UI from the callback already finds it closed.
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

void open_menu(TessilRuntimeUi* ui) {
    // Runs even when the menu is open, so opening it again leads back to the section list without
    // a second visibility call.
    reset_view(ui);
    if (ui->open) return;
    clear_latch(ui);
    ui->open = 1;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
}

// Folder rows can always be selected; items only while enabled.
bool row_stops_selection(const TessilRuntimeUi* ui, size_t row) {
    PageRow pr;
    if (!page_row(ui, row, &pr)) return false;
    return !pr.item || tessil_runtime_ui_item_enabled(ui, pr.item);
}

void move_selection(TessilRuntimeUi* ui, bool down) {
    if (!ui->in_section) {
        const size_t n = ui->section_count;
        if (n == 0) {
            ui->section = 0;
            return;
        }
        size_t s = ui->section < n ? ui->section : n - 1;
        // Wraps at both ends. Adding n before subtracting keeps the unsigned value from going
        // below zero: with n = 4 and s = 0, up gives (0 + 3) % 4 = 3.
        ui->section = down ? (s + 1) % n : (s + n - 1) % n;
        return;
    }
    const size_t n = page_walk(ui, SIZE_MAX, nullptr, nullptr);
    if (n == 0) return;
    // The page can have shrunk since the row was chosen, so a stale row is first brought back to
    // the last one.
    size_t r = ui->row < n ? ui->row : n - 1;
    const bool skip = ui->desc.nav_flags & TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED;
    // At most n moves, which ends the search when nothing can be selected; the row then stays as
    // it was. The last move comes back to the starting row.
    for (size_t moves = 0; moves < n; ++moves) {
        r = down ? (r + 1) % n : (r + n - 1) % n;
        if (!skip || row_stops_selection(ui, r)) {
            ui->row = r;
            return;
        }
    }
}

// The remainder in C++ takes the sign of a, so -1 % 3 is -1; adding n makes it 2, which wraps a
// step back from the first choice to the last. n must be positive.
int64_t positive_mod(int64_t a, int64_t n) {
    const int64_t m = a % n;
    return m < 0 ? m + n : m;
}

}  // namespace

namespace cvx::osd {

void runtime_ui_value_text(const TessilRuntimeUi* ui, const Item* item, char* buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    if (item->kind == TESSIL_RUNTIME_UI_ACTION) {
        copy_text(buf, size, ">");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_TEXT) {
        tessil_runtime_ui_current_text(ui, item, buf, size);
        return;
    }
    int v = 0;
    // Shows "?" when the host has no value for the item, so an unknown setting is not mistaken for
    // 0.
    if (!ui->desc.get_value || !ui->desc.get_value(ui->desc.user, item, &v)) {
        copy_text(buf, size, "?");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_TOGGLE) {
        copy_text(buf, size, v ? "On" : "Off");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_CHOICE && item->labels) {
        const char* caption = nullptr;
        if (item->values) {
            // With a values array the host's number is searched for, not used as an index: values
            // {0, 2} and v = 2 select the second caption.
            for (size_t i = 0; i < item->label_count; ++i)
                if (item->values[i] == v) {
                    caption = item->labels[i];
                    break;
                }
        } else {
            // Widened to 64 bits so that v - min cannot overflow before the range check.
            const int64_t idx = static_cast<int64_t>(v) - item->min;
            if (idx >= 0 && static_cast<uint64_t>(idx) < item->label_count) caption = item->labels[idx];
        }
        if (!caption) {
            copy_text(buf, size, "?");
            return;
        }
        copy_text(buf, size, caption);
        return;
    }
    // Reached by ranges and by choices without captions, which show their plain number.
    std::snprintf(buf, size, "%d", v);
}

void runtime_ui_clear_latch(TessilRuntimeUi* ui) { clear_latch(ui); }

void runtime_ui_close_from_pointer(TessilRuntimeUi* ui) { close_menu(ui); }

void runtime_ui_select_row(TessilRuntimeUi* ui, size_t row) { ui->row = row; }

}  // namespace cvx::osd

extern "C" {

// Copies the descriptor but not the items, which must outlive the UI. Section names are copied, in
// order of first appearance, and are not worked out again later, so a new top-level page in the
// item array would get no section.
TessilRuntimeUi* tessil_runtime_ui_create(const TessilRuntimeUiDesc* desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto* ui = static_cast<TessilRuntimeUi*>(std::calloc(1, sizeof(TessilRuntimeUi)));
    if (!ui) return nullptr;
    ui->desc = *desc;
    ui->backdrop_dim = 150.0f / 255.0f;
    ui->panel_opacity = 1.0f;
    // Each item adds at most one section, so item_count slots are enough.
    ui->sections = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (size_t i = 0; i < desc->item_count; ++i) {
        const Item* it = &desc->items[i];
        if (page_ignored(it)) continue;
        const char* page = page_of(it);
        const char* slash = std::strchr(page, '/');
        // Only the part before the first slash names the section: "Graphics/Advanced" yields
        // "Graphics", length 8.
        const size_t len = slash ? static_cast<size_t>(slash - page) : std::strlen(page);
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; ++s)
            known = std::strlen(ui->sections[s]) == len && std::memcmp(ui->sections[s], page, len) == 0;
        if (known) continue;
        char* name = static_cast<char*>(std::malloc(len + 1));
        if (!name) {
            // The item array still belongs to the caller on failure, so destroy must not free it.
            ui->owned_items = nullptr;
            tessil_runtime_ui_destroy(ui);
            return nullptr;
        }
        std::memcpy(name, page, len);
        name[len] = 0;
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void tessil_runtime_ui_destroy(TessilRuntimeUi* ui) {
    if (!ui) return;
    // A host that was told the menu opened is told it closed before the UI goes away.
    if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    for (size_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    // These four are null unless tessil_runtime_ui_create_standard attached its arrays; a UI made
    // directly leaves the host's items alone.
    std::free(ui->owned_items);
    std::free(ui->owned_labels);
    std::free(ui->owned_values);
    std::free(ui->confirm_prompts);
    std::free(ui);
}

int tessil_runtime_ui_is_open(const TessilRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void tessil_runtime_ui_open(TessilRuntimeUi* ui) {
    if (ui) open_menu(ui);
}

void tessil_runtime_ui_close(TessilRuntimeUi* ui) {
    if (ui) close_menu(ui);
}

void tessil_runtime_ui_enter_section(TessilRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->path[0] = 0;
    ui->depth = 0;
    // Has to come after the section and path are set, because it walks the page they select.
    first_row_rule(ui);
}

int tessil_runtime_ui_open_section(TessilRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (size_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Opening resets the view to the section list, so it must come before entering the
        // section. An unknown name returns 0 without opening anything.
        open_menu(ui);
        tessil_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void tessil_runtime_ui_leave_section(TessilRuntimeUi* ui) {
    if (ui) reset_view(ui);
}

size_t tessil_runtime_ui_section_item_count(const TessilRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const Item* it = &ui->desc.items[i];
        // Counts items whose page is exactly the section name; those inside its folders are not
        // included.
        if (it->page && std::strcmp(it->page, ui->sections[section]) == 0) ++count;
    }
    return count;
}

const TessilRuntimeUiItem* tessil_runtime_ui_section_item(const TessilRuntimeUi* ui, size_t section, size_t k) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const Item* it = &ui->desc.items[i];
        // The short-circuit means k drops only on matching items: with k = 1 the first match
        // lowers it to 0 and the second is returned.
        if (it->page && std::strcmp(it->page, ui->sections[section]) == 0 && k-- == 0) return it;
    }
    return nullptr;
}

size_t tessil_runtime_ui_page_entry_count(const TessilRuntimeUi* ui) {
    return ui ? page_walk(ui, SIZE_MAX, nullptr, nullptr) : 0;
}

const TessilRuntimeUiItem* tessil_runtime_ui_page_entry(const TessilRuntimeUi* ui, size_t row, char* name, size_t size) {
    // A null result with a name means a folder; a null result with an empty name means there is no
    // such row.
    if (name && size) name[0] = 0;
    if (!ui) return nullptr;
    PageRow pr;
    if (!page_row(ui, row, &pr)) return nullptr;
    if (!pr.item && name && size) {
        const size_t n = pr.folder_len < size - 1 ? pr.folder_len : size - 1;
        std::memcpy(name, pr.folder, n);
        name[n] = 0;
    }
    return pr.item;
}

int tessil_runtime_ui_enter_folder(TessilRuntimeUi* ui, size_t row) {
    // The depth limit also keeps row_stack from being written past its end.
    if (!ui || ui->depth >= TESSIL_RUNTIME_UI_MAX_DEPTH || !section_valid(ui)) return 0;
    PageRow pr;
    if (!page_row(ui, row, &pr) || pr.item) return 0;
    const size_t have = std::strlen(ui->path);
    // Length of the new path without its terminator: inside "Video", entering "Colour" needs 5 + 1
    // + 6 = 12. A path that does not fit is refused whole, before any state changes, since a cut
    // path would match other pages.
    const size_t need = have + (have ? 1 : 0) + pr.folder_len;
    if (need > TESSIL_RUNTIME_UI_PATH_SIZE - 1) return 0;
    // Remembers the row so that leaving the folder selects it again.
    ui->row_stack[ui->depth++] = row;
    size_t pos = have;
    if (have) ui->path[pos++] = '/';
    std::memcpy(ui->path + pos, pr.folder, pr.folder_len);
    ui->path[need] = 0;
    first_row_rule(ui);
    return 1;
}

int tessil_runtime_ui_leave_folder(TessilRuntimeUi* ui) {
    if (!ui || ui->depth <= 0 || !ui->path[0]) return 0;
    // Cuts the last component; a path without a slash was one level deep and becomes empty.
    char* slash = std::strrchr(ui->path, '/');
    if (slash)
        *slash = 0;
    else
        ui->path[0] = 0;
    ui->depth--;
    // Restores the saved row directly instead of applying first_row_rule, so the user returns to
    // the folder just left.
    ui->row = ui->row_stack[ui->depth];
    return 1;
}

void tessil_runtime_ui_page_title(const TessilRuntimeUi* ui, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!ui || !section_valid(ui)) return;
    size_t pos = 0;
    auto put = [&](const char* piece, size_t len) {
        // Requires 5 free bytes whatever the piece, enough for the 3-byte separator and the
        // terminator. pos never passes size, so the unsigned subtraction cannot wrap. A title that
        // is too long just ends early.
        if (size - pos < 5) return false;
        std::memcpy(out + pos, piece, len);
        pos += len;
        out[pos] = 0;
        return true;
    };
    for (const char* p = ui->sections[ui->section]; *p; ++p)
        if (!put(p, 1)) return;
    if (!ui->path[0]) return;
    if (!put(" > ", 3)) return;
    for (const char* p = ui->path; *p; ++p) {
        // Folder slashes become separators: section "Display" with path "A/B" reads "Display > A >
        // B".
        if (*p == '/') {
            if (!put(" > ", 3)) return;
        } else if (!put(p, 1)) {
            return;
        }
    }
}

int tessil_runtime_ui_item_enabled(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item) {
    if (!ui || !item) return 0;
    // Window scale is disabled while fullscreen holds a nonzero value. The rule goes by id, so it
    // applies to any item array that uses these two ids and comes before the host's own
    // is_enabled. If the fullscreen value cannot be read, is_enabled decides.
    if (item->id && std::strcmp(item->id, "display.window_scale") == 0 && ui->desc.get_value) {
        for (size_t i = 0; i < ui->desc.item_count; ++i) {
            const Item* it = &ui->desc.items[i];
            if (!it->id || std::strcmp(it->id, "display.fullscreen") != 0) continue;
            int v = 0;
            if (ui->desc.get_value(ui->desc.user, it, &v) && v != 0) return 0;
            break;
        }
    }
    // Without a callback every item counts as enabled.
    return ui->desc.is_enabled ? (ui->desc.is_enabled(ui->desc.user, item) ? 1 : 0) : 1;
}

int tessil_runtime_ui_current_value(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, int* out) {
    if (!ui || !out || !ui->desc.get_value) return 0;
    return ui->desc.get_value(ui->desc.user, item, out);
}

void tessil_runtime_ui_current_text(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, char* buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    // A refused read may have left partial text, so the buffer is emptied again.
    if (ui && ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buf, size)) buf[0] = 0;
    // Ends the text even if the callback filled the whole buffer.
    buf[size - 1] = 0;
}

int tessil_runtime_ui_commit_text(TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, const char* text) {
    if (!ui || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text)) return 0;
    put_status(ui, "Saved", kStatusShort);
    // "Saved" has replaced whatever prompt was showing, so a confirmation must not stay pending
    // behind it.
    ui->pending_confirm = nullptr;
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
    return 1;
}

int tessil_runtime_ui_wants_text_input(const TessilRuntimeUi* ui) { return ui && ui->open && ui->text_entry ? 1 : 0; }

// Acts on the selected row. Accept arrives with delta 1, so it also steps choices and ranges
// upwards; folders, actions and text items respond only to a fresh accept, not to left, right or a
// held key.
void tessil_runtime_ui_adjust_current(TessilRuntimeUi* ui, int delta, int accept, int repeat) {
    if (!ui || !section_valid(ui)) return;
    PageRow pr;
    if (!page_row(ui, ui->row, &pr)) return;
    const bool fresh_accept = accept && !repeat;
    if (!pr.item) {
        if (fresh_accept) tessil_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    const Item* item = pr.item;
    if (!tessil_runtime_ui_item_enabled(ui, item)) return;
    const TessilRuntimeUiDesc& d = ui->desc;
    if (item->kind == TESSIL_RUNTIME_UI_ACTION) {
        if (!fresh_accept || !d.activate) return;
        if (const char* prompt = confirm_prompt(ui, item)) {
            // The first press only shows the prompt and arms the item; the second, while the
            // prompt lasts, falls through to activate.
            if (!is_pending(ui, item)) {
                put_status(ui, prompt, kStatusLong);
                ui->pending_confirm = item;
                return;
            }
            ui->pending_confirm = nullptr;
        }
        // On failure neither the status nor pending_confirm is touched, so a host that calls
        // tessil_runtime_ui_confirm or set_status inside activate and returns 0 keeps its message.
        if (d.activate(d.user, item)) {
            put_status(ui, "Done", kStatusShort);
            ui->pending_confirm = nullptr;
        }
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_TEXT) {
        if (!fresh_accept) return;
        // The edit starts from the current text, copied before text_entry marks it as begun.
        tessil_runtime_ui_current_text(ui, item, ui->edit_text, sizeof ui->edit_text);
        ui->text_entry = item;
        return;
    }
    if (!d.set_value || !d.get_value) return;
    int old = 0;
    if (!d.get_value(d.user, item, &old)) return;
    int64_t next = old;
    if (item->kind == TESSIL_RUNTIME_UI_TOGGLE) {
        // A held key would otherwise flip the setting back and forth.
        if (repeat) return;
        next = old == 0 ? 1 : 0;
    } else if (item->kind == TESSIL_RUNTIME_UI_CHOICE) {
        // The caption and value arrays are label_count long; a choice without captions spans
        // min..max (its values array, if any, is still bounded by label_count).
        int64_t n = item->labels ? static_cast<int64_t>(item->label_count)
                                 : static_cast<int64_t>(item->max) - item->min + 1;
        if (item->values && n > static_cast<int64_t>(item->label_count)) n = static_cast<int64_t>(item->label_count);
        if (n < 1) return;
        if (item->values) {
            // A value missing from the array counts as index 0, so the step right from it goes to
            // the second entry.
            int64_t idx = 0;
            for (int64_t i = 0; i < n; ++i)
                if (item->values[i] == old) {
                    idx = i;
                    break;
                }
            idx = positive_mod(idx + (delta < 0 ? -1 : 1), n);
            next = item->values[idx];
        } else {
            // Steps by offset from min: with min 1, n = 3 and old = 1, left gives 1 + (0 + 3 - 1)
            // % 3 = 3.
            next = item->min + positive_mod(static_cast<int64_t>(old) - item->min + n + (delta < 0 ? -1 : 1), n);
        }
    } else {
        const int64_t step = item->step < 1 ? 1 : item->step;
        // Computed in 64 bits and then clamped, so a step near the int limits cannot overflow:
        // volume 98 with step 5 goes to 103 and ends at 100. A value already out of range is
        // pulled back in too.
        next = static_cast<int64_t>(old) + (delta < 0 ? -step : step);
        if (next > item->max) next = item->max;
        if (next < item->min) next = item->min;
    }
    // At the end of a range nothing changes, so the host is not called and no "Saved" appears.
    if (next == old) return;
    if (!d.set_value(d.user, item, static_cast<int>(next))) return;
    put_status(ui, "Saved", kStatusShort);
    ui->pending_confirm = nullptr;
    if (d.changed) d.changed(d.user);
}

void tessil_runtime_ui_set_status(TessilRuntimeUi* ui, const char* text) {
    if (!ui) return;
    put_status(ui, text, kStatusLong);
    ui->pending_confirm = nullptr;
}

int tessil_runtime_ui_confirm(TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, const char* prompt) {
    if (!ui) return 0;
    // For use inside a host's own handler: 0 means the prompt was just shown, 1 means this is the
    // second press in time. A null item never confirms. The pointer is kept, so the item must stay
    // alive while pending.
    if (ui->pending_confirm && ui->status_ttl > 0 && item &&
        ids_equal(ui->pending_confirm->id, item->id)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    put_status(ui, prompt ? prompt : "Press again to confirm", kStatusLong);
    ui->pending_confirm = item;
    return 0;
}

void tessil_runtime_ui_set_toast(TessilRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    // Both texts together decide visibility; passing null or empty for both hides the toast. It
    // has no timer here.
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int tessil_runtime_ui_toast_visible(const TessilRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void tessil_runtime_ui_set_backdrop(TessilRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    // NaN fails both comparisons and would reach the renderer's integer conversions: treat as 0.
    auto clamp01 = [](float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; };
    ui->backdrop_dim = clamp01(dim);
    ui->panel_opacity = clamp01(opacity);
}

// Returns 1 when the menu takes the event. While open it takes everything, including releases and
// unknown codes; while closed it takes only a fresh press of the menu key.
int tessil_runtime_ui_handle_input(TessilRuntimeUi* ui, int code, int pressed, int repeat) {
    if (!ui) return 0;
    // Any key event resets the pointer latch, even one that is otherwise ignored.
    clear_latch(ui);
    if (!ui->open) {
        if (code != TESSIL_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        ui->row = 0;
        ui->path[0] = 0;
        ui->depth = 0;
        ui->open = 1;
        ui->in_section = 0;
        if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
        return 1;
    }
    if (!pressed || code < 0 || code > TESSIL_RUNTIME_UI_INPUT_ACCEPT) return 1;
    switch (code) {
    case TESSIL_RUNTIME_UI_INPUT_MENU:
        if (!repeat) close_menu(ui);
        break;
    case TESSIL_RUNTIME_UI_INPUT_BACK:
        if (repeat) break;
        if (ui->in_section) {
            // Back climbs one level at a time: folder, section page, section list, then closes the
            // menu. Repeats are ignored so that a held key does not run through all of them.
            if (ui->depth > 0 && ui->path[0]) {
                tessil_runtime_ui_leave_folder(ui);
            } else {
                ui->in_section = 0;
                ui->row = 0;
                ui->depth = 0;
                ui->path[0] = 0;
            }
        } else {
            close_menu(ui);
        }
        break;
    case TESSIL_RUNTIME_UI_INPUT_UP:
    case TESSIL_RUNTIME_UI_INPUT_DOWN:
        move_selection(ui, code == TESSIL_RUNTIME_UI_INPUT_DOWN);
        break;
    case TESSIL_RUNTIME_UI_INPUT_LEFT:
    case TESSIL_RUNTIME_UI_INPUT_RIGHT:
        // Left and right do nothing in the section list, where there is no value to change.
        if (ui->in_section) tessil_runtime_ui_adjust_current(ui, code == TESSIL_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case TESSIL_RUNTIME_UI_INPUT_ACCEPT:
        if (ui->in_section)
            tessil_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && section_valid(ui))
            tessil_runtime_ui_enter_section(ui, ui->section);
        break;
    default:
        break;
    }
    return 1;
}

size_t tessil_runtime_ui_view_row_count(const TessilRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? page_walk(ui, SIZE_MAX, nullptr, nullptr) : ui->section_count;
}

size_t tessil_runtime_ui_view_selected_row(const TessilRuntimeUi* ui) {
    if (!ui) return 0;
    // The section list and a page keep separate selections, so the section is still known on the
    // way back.
    return ui->in_section ? ui->row : ui->section;
}

int tessil_runtime_ui_view_row(const TessilRuntimeUi* ui, size_t index, TessilRuntimeUiRow* out) {
    if (!ui || !out) return 0;
    *out = TessilRuntimeUiRow{};
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        copy_text(out->label, sizeof out->label, ui->sections[index]);
        out->enabled = 1;
        return 1;
    }
    PageRow pr;
    if (!page_row(ui, index, &pr)) return 0;
    if (!pr.item) {
        const size_t n = pr.folder_len < sizeof out->label - 1 ? pr.folder_len : sizeof out->label - 1;
        std::memcpy(out->label, pr.folder, n);
        out->label[n] = 0;
        // Section and folder rows carry no item and no value and are always enabled; a null item
        // tells the caller so.
        out->enabled = 1;
        return 1;
    }
    out->item = pr.item;
    copy_text(out->label, sizeof out->label, pr.item->label);
    out->enabled = tessil_runtime_ui_item_enabled(ui, pr.item);
    cvx::osd::runtime_ui_value_text(ui, pr.item, out->value, sizeof out->value);
    return 1;
}

void tessil_runtime_ui_frame_tick(TessilRuntimeUi* ui, uint32_t host_frame) {
    if (!ui) return;
    if (ui->status_frame_seen) {
        // The unsigned difference read as signed survives the counter wrapping: from 0xFFFFFFFE to
        // 1 is 3 frames.
        const int32_t passed = static_cast<int32_t>(host_frame - ui->status_frame);
        if (passed <= 0) return;  // the same frame again (or an older one): no time passed
        // Stops at 0, which also lapses a pending confirmation. The first call has no earlier
        // frame to compare with, so it only records the number.
        ui->status_ttl = passed >= ui->status_ttl ? 0 : ui->status_ttl - passed;
    }
    ui->status_frame = host_frame;
    ui->status_frame_seen = 1;
}

}  // extern "C"
