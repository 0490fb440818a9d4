// A fake host for the runtime UI tests: values and texts kept by item id, with counters of every
// callback, so a test sees exactly what the model asked of its host.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osd/tessil_runtime_ui.h"

namespace cvx::osd::test {

// A menu that is destroyed with its owner.
struct UiDeleter {
    // unique_ptr skips the deleter for a null pointer, so a failed create needs no special care.
    // Destroying an open menu still calls the visibility callback, so the host must be alive at
    // this point.
    void operator()(TessilRuntimeUi* ui) const { tessil_runtime_ui_destroy(ui); }
};
using UiPtr = std::unique_ptr<TessilRuntimeUi, UiDeleter>;

// The maps are keyed by item id. An id that is missing from values or texts reads as unavailable,
// while one missing from disabled counts as enabled.
struct FakeHost {
    std::map<std::string, int> values;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> disabled;
    std::vector<std::string> activated;
    std::vector<int> visibility;
    int changed = 0;
    bool refuse_writes = false;

    // Items without an id all share the empty key.
    static std::string key(const TessilRuntimeUiItem* it) { return it && it->id ? it->id : ""; }

    static int get_value(void* u, const TessilRuntimeUiItem* it, int* out) {
        auto* h = static_cast<FakeHost*>(u);
        auto found = h->values.find(key(it));
        // Looks up with find rather than [], so a read does not create an entry, and out stays
        // untouched on failure.
        if (found == h->values.end()) return 0;
        *out = found->second;
        return 1;
    }
    static int set_value(void* u, const TessilRuntimeUiItem* it, int v) {
        auto* h = static_cast<FakeHost*>(u);
        // A refused write returns 0 and leaves the stored value as it was.
        if (h->refuse_writes) return 0;
        h->values[key(it)] = v;
        return 1;
    }
    static int activate(void* u, const TessilRuntimeUiItem* it) {
        static_cast<FakeHost*>(u)->activated.push_back(key(it));
        return 1;
    }
    static int is_enabled(void* u, const TessilRuntimeUiItem* it) {
        auto* h = static_cast<FakeHost*>(u);
        auto found = h->disabled.find(key(it));
        return found == h->disabled.end() || !found->second;
    }
    static void on_changed(void* u) { static_cast<FakeHost*>(u)->changed++; }
    static void on_visibility(void* u, int open) { static_cast<FakeHost*>(u)->visibility.push_back(open); }
    static int get_text(void* u, const TessilRuntimeUiItem* it, char* buf, size_t size) {
        auto* h = static_cast<FakeHost*>(u);
        auto found = h->texts.find(key(it));
        if (found == h->texts.end()) return 0;
        // Cuts the text to size - 1 characters plus a terminator and still reports success.
        std::snprintf(buf, size, "%s", found->second.c_str());
        return 1;
    }
    static int set_text(void* u, const TessilRuntimeUiItem* it, const char* text) {
        static_cast<FakeHost*>(u)->texts[key(it)] = text ? text : "";
        return 1;
    }

    // Stores this as the callback pointer, so the host must not move or die while a menu uses the
    // descriptor. Flags and nav_flags stay zero for the caller to set.
    TessilRuntimeUiDesc desc(const TessilRuntimeUiItem* items, size_t count) {
        TessilRuntimeUiDesc d{};
        d.title = "Settings";
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get_value = get_value;
        d.set_value = set_value;
        d.activate = activate;
        d.is_enabled = is_enabled;
        d.changed = on_changed;
        d.visibility = on_visibility;
        d.get_text = get_text;
        d.set_text = set_text;
        d.theme_id = "psx";
        return d;
    }
};

// Keeps the pointers it is given, so the strings must outlive the item. Captions and values stay
// null until the caller sets them.
inline TessilRuntimeUiItem make_item(const char* id, const char* page, const char* label, int kind, int min = 0,
                                     int max = 1, int step = 1) {
    TessilRuntimeUiItem it{};
    it.id = id;
    it.page = page;
    it.label = label;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// Labels of the rows of the current view, folder rows marked with a trailing "/".
inline std::vector<std::string> view_labels(const TessilRuntimeUi* ui) {
    std::vector<std::string> out;
    const size_t n = tessil_runtime_ui_view_row_count(ui);
    for (size_t i = 0; i < n; ++i) {
        TessilRuntimeUiRow r;
        if (!tessil_runtime_ui_view_row(ui, i, &r)) break;
        // Rows of the section list have no item either, so in_section is checked to keep them from
        // being marked as folders.
        out.push_back(std::string(r.label) + (r.item || !ui->in_section ? "" : "/"));
    }
    return out;
}

}  // namespace cvx::osd::test
