// The catalogue fixes ids, pages, captions, hints, kinds and ranges; the host only answers the
// callbacks by id. The object created owns the item array, the view-mode captions and values
// and the confirmation prompts.
#include "osd/tessil_runtime_settings.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

using Item = TessilRuntimeUiItem;

// A caption's position is the value it stands for: these tables go with min 0 and no values array,
// so value 2 reads "Exclusive". Reordering one changes what the numbers exchanged with the host
// mean.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilter[] = {"Nearest", "Linear"};
const char* const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Says which rows take their maximum from the descriptor rather than the table; kViewModes also
// swaps in the captions and values built at creation.
enum Range { kFixed, kWindowScaleMax, kResolutionScaleMax, kStateSlotMax, kViewModes };

struct Entry {
    // Must equal the matching TESSIL_RUNTIME_SETTING_ number in the header, because rows are
    // picked by testing this bit. Two rows share bit 19, and the row count in
    // tessil_runtime_ui_create_standard allows for exactly that one pair.
    int bit;
    const char* id;
    const char* page;
    const char* label;
    int32_t kind;
    // For rows whose range is not kFixed, max is overwritten during creation.
    int32_t min, max, step;
    Range range;
    const char* const* labels;
    size_t label_count;
    // Null lets an action run on its first press. Otherwise the text is shown first, and only a
    // second press while it is still showing runs the action.
    const char* prompt;
    const char* hint;
};

constexpr int32_t T = TESSIL_RUNTIME_UI_TOGGLE, R = TESSIL_RUNTIME_UI_RANGE, C = TESSIL_RUNTIME_UI_CHOICE,
                  A = TESSIL_RUNTIME_UI_ACTION;

// In creation order, which is also the order on the pages.
const Entry kCatalogue[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, kFixed, kFullscreen, 3, nullptr,
     "Choose windowed or fullscreen output."},
    {1, "display.window_scale", "Display", "Window scale", R, 1, 8, 1, kWindowScaleMax, nullptr, 0, nullptr,
     "Resize the window in native-size steps."},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, kViewModes, nullptr, 0, nullptr,
     "Native, fixed widescreen, or live window aspect."},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Anchor status groups to widescreen edges."},
    {19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, kFixed, nullptr, 0, nullptr,
     "How dark the game gets behind a menu."},
    {19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, kFixed, nullptr, 0, nullptr,
     "How solid the menus' backgrounds are."},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Snap output to whole native-pixel multiples."},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Smooth the final game image."},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, kFixed, kTextureFilter, 2, nullptr,
     "Choose nearest or linear sampling."},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, kFixed, kFmvFilter, 4, nullptr,
     "Choose how full-motion video is scaled up."},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 8, 1, kResolutionScaleMax, nullptr, 0,
     nullptr, "Set the internal rendering resolution."},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Use display-aware handheld color correction."},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Simulate the original LCD response."},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, kFixed, nullptr, 0, nullptr, "Enable or mute game audio output."},
    {11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, kFixed, nullptr, 0, nullptr, "Set the in-game mixer volume."},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 0, kFixed, nullptr, 0, nullptr,
     "Close settings and return to the game."},
    {21, "system.state_slot", "System", "State slot", R, 1, 10, 1, kStateSlotMax, nullptr, 0, nullptr,
     "The slot Save state and Load state use."},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 0, kFixed, nullptr, 0, nullptr, "Save the current state."},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 0, kFixed, nullptr, 0, nullptr,
     "Load the current state slot."},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, kFixed, nullptr, 0, nullptr,
     "Hold the game while a menu is open."},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 0, kFixed, nullptr, 0, nullptr, "Reset the emulated machine."},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, kFixed, nullptr, 0,
     "Press again for the launcher", "Close the game, open the launcher. Press twice."},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 0, kFixed, nullptr, 0, "Press again to quit",
     "Close the game. Press twice."},
};

// Indexed by mode number, not by position in the list shown, so a mode that is left out does not
// shift the captions of the others.
const char* const kViewModeDefaults[3] = {"Native", "16:9 fixed", "Adaptive"};

bool has_bit(uint64_t options, int bit) { return (options >> bit) & 1u; }

}  // namespace

// Counts the rows, allocates every array, fills the rows and only then creates the UI, so a
// failure at any stage can free everything and return null. Strings are not copied: the texts
// behind extra_items and view_mode_labels must outlive the UI.
extern "C" TessilRuntimeUi* tessil_runtime_ui_create_standard(const TessilRuntimeUiStandardDesc* desc) {
    if (!desc) return nullptr;
    // Only the catalogue's own bits make rows: a set bit past the catalogue would otherwise
    // become an empty, nameless toggle in a "Settings" section.
    const uint64_t options = desc->options & ((uint64_t{1} << TESSIL_RUNTIME_SETTING_CATALOGUE_BITS) - 1);
    // A null extra_items makes extra_count irrelevant.
    const size_t extra = desc->extra_items ? desc->extra_count : 0;
    // One row per set bit, plus one because the menu look bit has two entries: bits 0, 2 and 19
    // give 3 + 1 = 4 rows. This must agree with the fill loop below, which writes without checking
    // bounds.
    const size_t catalogue = static_cast<size_t>(std::popcount(options)) +
                             (has_bit(options, TESSIL_RUNTIME_SETTING_MENU_LOOK) ? 1 : 0);
    // Keeps count * sizeof(Item) from overflowing. The subtraction cannot wrap, since catalogue is
    // at most 23.
    if (extra > SIZE_MAX / sizeof(Item) - catalogue) return nullptr;
    const size_t count = catalogue + extra;
    if (count == 0) return nullptr;

    Item* items = static_cast<Item*>(std::calloc(count, sizeof(Item)));
    const char** prompts = nullptr;
    const char** captions = nullptr;
    int32_t* values = nullptr;
    bool ok = items != nullptr;
    if (ok && (has_bit(options, TESSIL_RUNTIME_SETTING_RETURN_TO_LAUNCHER) || has_bit(options, TESSIL_RUNTIME_SETTING_QUIT))) {
        // Sized for every item, not just the catalogue, because prompts are looked up by item
        // position. The zeroed tail means that the host's own items have no prompt.
        prompts = static_cast<const char**>(std::calloc(count, sizeof(const char*)));
        ok = prompts != nullptr;
    }
    size_t view_count = 0;
    if (ok && has_bit(options, TESSIL_RUNTIME_SETTING_VIEW_MODE)) {
        captions = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
        ok = captions && values;
        if (ok) {
            for (int32_t mode = 0; mode < 3; ++mode) {
                // Mode 0 is always offered. With view_modes = 4 only bit 2 is set, so modes 0 and
                // 2 remain: values becomes {0, 2} and view_count is 2.
                if (mode != 0 && !((desc->view_modes >> mode) & 1u)) continue;
                captions[view_count] = desc->view_mode_labels[mode] ? desc->view_mode_labels[mode] : kViewModeDefaults[mode];
                values[view_count] = mode;
                ++view_count;
            }
        }
    }
    // Pointers that were never allocated are still null here, and free accepts null.
    if (!ok) {
        std::free(items);
        std::free(prompts);
        std::free(captions);
        std::free(values);
        return nullptr;
    }

    size_t n = 0;
    for (const Entry& e : kCatalogue) {
        // Entries are visited in table order, so the order of the bits has no effect on the order
        // of the rows.
        if (!has_bit(options, e.bit)) continue;
        Item& it = items[n];
        it.id = e.id;
        it.page = e.page;
        it.label = e.label;
        it.description = e.hint;
        it.kind = e.kind;
        it.min = e.min;
        it.max = e.max;
        it.step = e.step;
        it.labels = e.labels;
        it.label_count = e.label_count;
        switch (e.range) {
        case kWindowScaleMax:
            it.max = desc->window_scale_max > 0 ? desc->window_scale_max : 8;
            break;
        case kResolutionScaleMax:
            it.max = desc->resolution_scale_max > 0 ? desc->resolution_scale_max : 8;
            break;
        case kStateSlotMax:
            it.max = desc->state_slot_max > 0 ? desc->state_slot_max : 10;
            break;
        case kViewModes:
            // The captions and values run in parallel, both view_count long, so a gap in the modes
            // still pairs each caption with its own number.
            it.labels = captions;
            it.label_count = view_count;
            it.values = values;
            // Mode 0 guarantees at least one element, and the modes were added in rising order, so
            // the last is the largest.
            it.max = values[view_count - 1];
            break;
        case kFixed:
            break;
        }
        if (prompts) prompts[n] = e.prompt;
        ++n;
    }
    // n equals the catalogue count here, so the host's items fill the rest of the array exactly.
    // This is a shallow copy: the strings and arrays they point to stay the host's.
    if (extra) std::memcpy(items + n, desc->extra_items, extra * sizeof(Item));

    // Works on a copy, so the caller's descriptor is left unchanged.
    TessilRuntimeUiDesc base = desc->base;
    base.items = items;
    base.item_count = count;
    TessilRuntimeUi* ui = tessil_runtime_ui_create(&base);
    // A failed creation does not take over the arrays, so they are still freed here.
    if (!ui) {
        std::free(items);
        std::free(prompts);
        std::free(captions);
        std::free(values);
        return nullptr;
    }
    // From here on the UI owns the four arrays and tessil_runtime_ui_destroy frees them. Only the
    // arrays are owned, not the strings they point to.
    ui->owned_items = items;
    ui->owned_labels = captions;
    ui->owned_values = values;
    ui->confirm_prompts = prompts;
    return ui;
}
