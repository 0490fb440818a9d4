/*
 * Builds one menu model from a fixed table of rows, answers its callbacks from the disc tray, the
 * rewind service and the host's settings record, and publishes its picture. The host record and
 * services are given first, then init chooses the rows, and open shows them. An input goes to the
 * model, which may call back into cb_set or cb_action; those change the tray, rewind or host, and
 * the picture is then drawn again. Row ids are the link: each callback tells rows apart by
 * comparing the id strings that init wrote.
 */
#include "osd/psx_runtime_menu.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "disc/cdrom_tray.h"
#include "osd/disc_drive_words.h"
#include "machine/host_polls.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu_image.h"

namespace {

constexpr int kW = 640, kH = 480;
// Opaque, since the top byte is alpha. publish_image fills the whole image with it before each
// render, so nothing of the previous picture stays behind.
constexpr uint32_t kBackdrop = 0xFF10151Cu;

const char* const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kScaleLabels[] = {"1x", "2x", "3x", "4x"};
const int32_t kScaleValues[] = {1, 2, 3, 4};

TessilRuntimeUi* s_ui = nullptr;
// Two disc rows, five host rows and Resume make exactly eight, so one more row in init needs a
// larger array.
TessilRuntimeUiItem s_items[8];
const char* const kOffOn[] = {"Off", "On"};
const int32_t kRewindDepths[] = {50, 100, 150, 200};
// The buffer sizes with what each costs in memory, filled when the menu is built.
char s_depth_text[4][32];
// These point into s_depth_text. Both have static storage because the rows refer to them long
// after init has returned.
const char* s_depth_labels[4];
char s_depth_desc[96];
// The disc chosen in the menu, counted from 1, which need not be the one in the drive; 0 until the
// menu is first opened.
int s_disc = 0;
char s_mounted[64] = "Paused";
char s_status[160] = "";  // the model's status holds 159 characters
bool s_have_host = false;
RuntimeMenuHost s_host{};
bool s_fallback_enabled = true;

// The published image: rendered on the main thread, copied out by the presenters.
std::mutex s_img_mu;
std::vector<uint32_t> s_image(static_cast<size_t>(kW) * kH);
bool s_image_open = false;
// Goes up with every publish, so a presenter thread can tell whether its own copy is out of date.
uint64_t s_image_seq = 0;

int real_disc_count() { return psx_disc_tray_disc_count(); }
int real_mounted() { return psx_disc_tray_mounted_disc(); }
int real_cycle(int disc, int origin) { return psx_disc_tray_cycle(disc, origin); }
int real_netplay() { return psx_netplay_active(); }
RuntimeMenuServices s_svc{real_disc_count, real_mounted, real_cycle, real_netplay};

bool netplay() { return s_svc.netplay_active() != 0; }
bool multi_disc() { return s_svc.disc_count() >= 2; }

// The subtitle: the drive's state for a set of discs, else that the game is paused.
void say_drive() {
    if (!disc_drive_words(s_svc.disc_count(), s_svc.mounted_disc(), s_mounted, sizeof s_mounted))
        std::snprintf(s_mounted, sizeof s_mounted, "Paused");
}

bool is(const TessilRuntimeUiItem* item, const char* id) { return item && item->id && !std::strcmp(item->id, id); }

// Rewind from the menu: on/off and the buffer take effect at once (the history starts afresh).
int rewind_apply(int enabled, int depth) {
    // A depth of 0 or less leaves the buffer size alone. The depth and the on/off flag are set
    // before the history is configured or shut down.
    if (depth > 0) psx_rewind_set_depth(static_cast<unsigned>(depth));
    psx_rewind_set_enabled(enabled);
    if (enabled) {
        uint32_t bios = 0, entry = 0;
        savestate_get_integrity(&bios, &entry);
        psx_rewind_configure(bios, entry);
    } else {
        psx_rewind_shutdown();
    }
    // PSX_REWIND, or a buffer past the memory budget, decides for this run.
    return psx_rewind_enabled() == (enabled ? 1 : 0) ? 1 : 0;
}

// Turns a row id into the setting number the host record uses. -1 means the row is not the host's,
// and the callbacks then treat it as a rewind, disc or action row.
int host_setting(const TessilRuntimeUiItem* item) {
    if (!item || !item->id) return -1;
    if (!std::strcmp(item->id, "display.fullscreen")) return 0;
    if (!std::strcmp(item->id, "display.window_scale")) return 1;
    if (!std::strcmp(item->id, "audio.volume")) return 2;
    return -1;
}

int cb_enabled(void*, const TessilRuntimeUiItem* item) {
    const int setting = host_setting(item);
    // Without a host, or with a host that gives no setting_enabled, the row counts as enabled;
    // cb_set tests for the host itself before it calls setting_set.
    if (setting >= 0) return !s_have_host || !s_host.setting_enabled ? 1 : s_host.setting_enabled(s_host.user, setting) != 0;
    if (item && item->id && !std::strncmp(item->id, "media.", 6)) return multi_disc() && !netplay();
    return 1;
}

int cb_get(void*, const TessilRuntimeUiItem* item, int* out) {
    if (!out) return 0;
    if (is(item, "system.rewind")) {
        *out = psx_rewind_enabled();
        return 1;
    }
    if (is(item, "system.rewind_depth")) {
        *out = static_cast<int>(psx_rewind_depth());
        return 1;
    }
    // The rewind rows are dealt with above and host rows go to the host, so what falls through is
    // the disc row, which shows the choice and not the mounted disc.
    const int setting = host_setting(item);
    if (setting >= 0) return s_have_host ? s_host.setting_get(s_host.user, setting, out) : 0;
    *out = s_disc;
    return 1;
}

// Called only after a rewind change took; null when nobody keeps the choice.
void (*s_rewind_keeper)(int enabled, int depth) = nullptr;

int cb_set(void*, const TessilRuntimeUiItem* item, int value) {
    // The two rewind rows share one setter, so each passes on what it does not change: the switch
    // sends depth 0 to keep the depth, and the depth row sends the present on/off state.
    if (is(item, "system.rewind")) return psx_runtime_menu_rewind_set(value != 0, 0);
    if (is(item, "system.rewind_depth")) return psx_runtime_menu_rewind_set(psx_rewind_enabled(), value);
    const int setting = host_setting(item);
    if (setting >= 0) {
        if (!s_have_host || !cb_enabled(nullptr, item)) return 0;
        const int ok = s_host.setting_set(s_host.user, setting, value);
        // The row keeps the mode in force; the player is told the change did not take.
        if (!ok && setting == 0 && s_ui) tessil_runtime_ui_set_status(s_ui, "Fullscreen change failed");
        return ok;
    }
    return psx_runtime_menu_select_disc(value);
}

int cb_action(void*, const TessilRuntimeUiItem* item) {
    // Every other action row, which today is Resume alone, just closes the menu.
    if (item && item->id && !std::strcmp(item->id, "media.insert")) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 1;
}

void publish_image() {
    // The lock is held through the render as well, so a presenter never copies a half-drawn
    // picture.
    std::lock_guard<std::mutex> lk(s_img_mu);
    ++s_image_seq;
    s_image_open = s_ui && tessil_runtime_ui_is_open(s_ui);
    // A closed menu keeps its last pixels, but the getter tests s_image_open first and does not
    // hand them out.
    if (!s_image_open) return;
    for (uint32_t& p : s_image) p = kBackdrop;
    tessil_runtime_ui_render_argb8888(s_ui, s_image.data(), kW, kH, kW * 4);
}

void set_item(int i, const char* id, const char* page, const char* label, const char* desc, int kind, int mn, int mx,
              int step, const char* const* labels, size_t nlabels, const int32_t* values) {
    s_items[i] = TessilRuntimeUiItem{id, page, label, desc, kind, mn, mx, step, labels, nlabels, values};
}

}  // namespace

extern "C" {

void psx_runtime_menu_set_services(const RuntimeMenuServices* services) {
    // Starts from the host's own functions each time, so an entry left null goes back to the
    // default and not to an earlier replacement.
    RuntimeMenuServices s{real_disc_count, real_mounted, real_cycle, real_netplay};
    if (services) {
        if (services->disc_count) s.disc_count = services->disc_count;
        if (services->mounted_disc) s.mounted_disc = services->mounted_disc;
        if (services->tray_cycle) s.tray_cycle = services->tray_cycle;
        if (services->netplay_active) s.netplay_active = services->netplay_active;
    }
    s_svc = s;
}

void psx_runtime_menu_set_rewind_keeper(void (*keep)(int enabled, int depth)) { s_rewind_keeper = keep; }

// A menu answers "Saved": a change that took is handed to the host to keep.
int psx_runtime_menu_rewind_set(int enabled, int depth) {
    const int ok = rewind_apply(enabled, depth);
    // The keeper gets the values read back from the rewind service, not the arguments: a call with
    // depth 0 still hands over the depth in force.
    if (ok && s_rewind_keeper) s_rewind_keeper(psx_rewind_enabled(), static_cast<int>(psx_rewind_depth()));
    return ok;
}

void psx_runtime_menu_set_host(const RuntimeMenuHost* host) {
    // A record lacking get or set also clears the one set before. An accepted record is copied, so
    // only what its user pointer leads to has to live on. Init decides on the host rows, so set
    // the host before calling it.
    if (!host || !host->setting_get || !host->setting_set) {
        s_have_host = false;
        s_host = RuntimeMenuHost{};
        return;
    }
    s_host = *host;
    s_have_host = true;
}

// Drops any earlier menu and builds a new one from the discs and host present now. The returned
// model stays owned here and is destroyed by the next init or by reset.
TessilRuntimeUi* psx_runtime_menu_init(void) {
    if (s_ui) {
        TessilRuntimeUi* old = s_ui;
        s_ui = nullptr;
        publish_image();  // presenters stop showing it before it goes
        tessil_runtime_ui_destroy(old);
    }
    s_disc = 0;
    s_fallback_enabled = true;
    const int discs = s_svc.disc_count();
    // With fewer than two discs and no host, Resume would be the only row, so there is no menu and
    // open will return 0.
    if (discs < 2 && !s_have_host) return nullptr;
    int n = 0;
    if (discs >= 2) {
        set_item(n++, "media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
                 TESSIL_RUNTIME_UI_RANGE, 1, discs, 1, nullptr, 0, nullptr);
        set_item(n++, "media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
                 TESSIL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr);
    }
    if (s_have_host) {
        set_item(n++, "display.fullscreen", "Display", "Fullscreen", "Windowed, borderless or exclusive fullscreen.",
                 TESSIL_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreenLabels, 3, nullptr);
        set_item(n++, "display.window_scale", "Display", "Window size",
                 "Window width in steps of 320 pixels; windowed mode only.", TESSIL_RUNTIME_UI_CHOICE, 1, 4, 1,
                 kScaleLabels, 4, kScaleValues);
        set_item(n++, "audio.volume", "Audio", "Volume", "Host output volume.", TESSIL_RUNTIME_UI_RANGE, 0, 100, 5,
                 nullptr, 0, nullptr);
        set_item(n++, "system.rewind", "Rewind", "Rewind", "F8 shows earlier moments to continue from; off clears them.",
                 TESSIL_RUNTIME_UI_CHOICE, 0, 1, 1, kOffOn, 2, nullptr);
        for (int i = 0; i < 4; ++i) {
            // Megabytes here are millions of bytes: a depth of 100 that takes 250,000,000 bytes
            // would read "100 (250 MB)".
            std::snprintf(s_depth_text[i], sizeof s_depth_text[i], "%d (%.0f MB)", kRewindDepths[i],
                          psx_rewind_depth_bytes(static_cast<uint32_t>(kRewindDepths[i])) / 1e6);
            s_depth_labels[i] = s_depth_text[i];
        }
        std::snprintf(s_depth_desc, sizeof s_depth_desc, "Moments kept; each takes about %.1f MB of memory.",
                      psx_rewind_entry_bytes() / 1e6);
        set_item(n++, "system.rewind_depth", "Rewind", "Rewind buffer", s_depth_desc, TESSIL_RUNTIME_UI_CHOICE, 50, 200,
                 50, s_depth_labels, 4, kRewindDepths);
    }
    set_item(n++, "system.resume", "Game", "Resume", "Return to your game without changing discs.",
             TESSIL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr);
    TessilRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_mounted;
    d.items = s_items;
    // Counts only the rows filled in: 3 for two discs without a host, 6 for one disc with a host,
    // 8 for both.
    d.item_count = static_cast<size_t>(n);
    d.get_value = cb_get;
    d.set_value = cb_set;
    d.activate = cb_action;
    d.is_enabled = cb_enabled;
    d.theme_id = "psx";
    d.accept_label = "Enter / Cross";
    d.back_label = "Esc / Circle";
    s_ui = tessil_runtime_ui_create(&d);
    return s_ui;
}

int psx_runtime_menu_open(void) {
    // Netplay refuses the menu altogether, as opening it stands for a paused game.
    if (!s_ui || !s_fallback_enabled || netplay()) return 0;
    s_disc = s_svc.mounted_disc();
    say_drive();
    // The disc row's range starts at 1, so when the tray reports no mounted disc the choice begins
    // at disc 1. The subtitle was written before this and still tells the drive's real state.
    if (s_disc < 1) s_disc = 1;
    s_status[0] = '\0';
    tessil_runtime_ui_open(s_ui);
    tessil_runtime_ui_set_status(s_ui, nullptr);
    publish_image();
    return 1;
}

void psx_runtime_menu_close(void) {
    if (s_ui) tessil_runtime_ui_close(s_ui);
    // Publishing after the close clears s_image_open, which is what makes presenters stop drawing
    // the menu.
    publish_image();
}

int psx_runtime_menu_is_open(void) { return s_ui && tessil_runtime_ui_is_open(s_ui) ? 1 : 0; }
TessilRuntimeUi* psx_runtime_menu_model(void) { return s_ui; }
int psx_runtime_menu_selected_disc(void) { return s_disc; }
const char* psx_runtime_menu_subtitle(void) { return s_mounted; }

void psx_runtime_menu_input(int input, int repeat) {
    if (!s_ui || input < 0 || input > 6) return;
    // The press may run cb_set or cb_action before it returns, and so may close the menu; the
    // publish below then shows whatever state resulted.
    tessil_runtime_ui_handle_input(s_ui, input, 1, repeat);
    publish_image();
}

// Moves the choice only; the tray is not touched until insert. With two discs, 1 and 2 are taken
// while 0 and 3 return 0 and leave the choice as it was.
int psx_runtime_menu_select_disc(int n) {
    if (!psx_runtime_menu_is_open() || netplay() || n < 1 || n > s_svc.disc_count()) return 0;
    s_disc = n;
    publish_image();
    return 1;
}

int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    // 0 means the tray took the change, and the menu closes to let the game go on. Any other
    // result keeps the menu open with a reason in the status line.
    const int r = s_svc.tray_cycle(s_disc, PSX_DISC_TRAY_ORIGIN_MENU);
    if (r == 0) {
        psx_runtime_menu_close();
        return 1;
    }
    say_drive();  // a change that did not happen left the drive as the tray says it is
    const char* refusal = psx_disc_tray_refusal();
    // A reason must fit whole, at most 159 characters and the terminator. A longer, empty or null
    // one gives way to the messages below and is never shown cut off.
    if (refusal && refusal[0] && std::strlen(refusal) < sizeof s_status)
        // The tray's whole reason: the on-screen note lies under the menu while it stays open.
        std::snprintf(s_status, sizeof s_status, "%s", refusal);
    else if (r == PSX_DISC_TRAY_REFUSED)
        std::snprintf(s_status, sizeof s_status, "Disc %d was not inserted: its image is cut short. The disc in the "
                      "drive stays.", s_disc);
    else
        std::snprintf(s_status, sizeof s_status, "%s",
                      r == 4 ? "Could not open that disc. Check its image files and try again."
                             : "Disc changes are unavailable in this game mode.");
    tessil_runtime_ui_set_status(s_ui, s_status);
    publish_image();
    return 0;
}

void psx_runtime_menu_set_fallback_enabled(int on) {
    s_fallback_enabled = on != 0;
    // Switching off closes an open menu at once; switching on again does not reopen it.
    if (!s_fallback_enabled) psx_runtime_menu_close();
}

int psx_runtime_menu_fallback_enabled(void) { return s_fallback_enabled ? 1 : 0; }

void psx_runtime_menu_tick(uint32_t host_frame) {
    // A closed menu costs nothing per frame: no countdown, no render and no new sequence number.
    if (!psx_runtime_menu_is_open()) return;
    tessil_runtime_ui_frame_tick(s_ui, host_frame);
    publish_image();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    thread_local std::vector<uint32_t> copy;
    // Starts at a value s_image_seq does not begin with, so a thread's first call on an open menu
    // makes a copy.
    thread_local uint64_t copy_seq = ~0ull;
    {
        std::lock_guard<std::mutex> lk(s_img_mu);
        if (!s_image_open) return 0;
        // Copying 1,228,800 bytes is skipped while nothing was published since this thread's last
        // call. The caller gets the thread's own copy, so it can read it after the lock is
        // released.
        if (copy_seq != s_image_seq) {
            copy = s_image;
            copy_seq = s_image_seq;
        }
    }
    if (pixels) *pixels = copy.data();
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

void psx_runtime_menu_reset(void) {
    if (s_ui) {
        TessilRuntimeUi* old = s_ui;
        // Cleared and published before the destroy, so neither the presenters nor the functions
        // here can reach a model that is going away.
        s_ui = nullptr;
        publish_image();
        tessil_runtime_ui_destroy(old);
    }
    publish_image();
    s_disc = 0;
    std::snprintf(s_mounted, sizeof s_mounted, "Paused");
    s_status[0] = '\0';
    s_have_host = false;
    s_host = RuntimeMenuHost{};
    s_fallback_enabled = true;
    psx_runtime_menu_set_services(nullptr);
}

}  // extern "C"
