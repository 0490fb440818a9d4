// The PS1 in-game menu: the provider table, the menu model's callbacks into the host table, SDL
// event translation and the ImGui drawing in a private context. Everything below runs under the
// provider's one mutex: the table slots and the hotkey entry take it, and the model's callbacks
// run inside those calls.
#include "osd/tessil_ui_psx.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "osd/disc_drive_words.h"
#include "osd/launcher_records.h"
#include "mods/launcher_mod_provider.h"
#include "osd/tessil_runtime_settings.h"
#include "osd/tessil_runtime_ui_imgui.h"

namespace tui_psx {
namespace {

using Item = TessilRuntimeUiItem;

constexpr int32_t kToggle = TESSIL_RUNTIME_UI_TOGGLE, kRange = TESSIL_RUNTIME_UI_RANGE,
                  kChoice = TESSIL_RUNTIME_UI_CHOICE, kAction = TESSIL_RUNTIME_UI_ACTION;

const char* const kRenderers[] = {"Software", "OpenGL", "Vulkan"};
// Values pair with captions by position and are what g_video.renderer holds. Captions supplied by
// the host are used with this same table, which is why attach_locked accepts at most three of
// them.
const int32_t kRendererValues[] = {0, 1, 2};
const char* const kVsync[] = {"Off", "On", "Adaptive", "VRR"};
// The fourth caption, VRR, stands last so that a label_count of 3 drops it without disturbing the
// others. The stored value is not the position: Adaptive is third but is kept as -1, and VRR is
// fourth but is kept as 2.
const int32_t kVsyncValues[] = {0, 1, -1, 2};
const char* const kPortChoices[] = {"Port 1", "Port 2"};
const char* const kIresChoices[] = {"1x (Native)", "2x", "3x", "4x", "5x", "6x", "8x"};
const char* const kAaChoices[] = {"Off", "FXAA", "FXAA (high quality)"};
const char* const kSmoothChoices[] = {"Game default", "Smooth", "Sharp"};
const char* const kTextureChoices[] = {"Game default", "Nearest", "Bilinear", "xBR"};
const char* const kDitherChoices[] = {"Off (true colour)", "Console", "Fine"};
const char* const kRewindDepthChoices[] = {"50 moments", "100 moments", "150 moments", "200 moments"};
// Matches the row's range of 50 to 200 in steps of 50: (200 - 50) / 50 + 1 gives four values, one
// for each caption.
const int32_t kRewindDepthValues[] = {50, 100, 150, 200};

// attach_locked copies these rows by position: 0 to 3 for every game, 4 and 5 only with two or
// more discs. It then patches copies 0 and 3, so reordering the table means changing that code
// too.
constexpr size_t kExtraCount = 6;
// Rows every attach considers; the renderer, VSync and disc ranges are patched per game.
const Item g_extra[kExtraCount] = {
    {"graphics.renderer", "Graphics", "Renderer", "Applies with a restart when the menu closes.", kChoice, 0, 1, 1,
     kRenderers, 2, kRendererValues},
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread for OpenGL; restarts when this menu closes.", kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.present_thread", "Graphics", "Present thread",
     "Present OpenGL frames on another thread. Requires Render thread; restarts when this menu closes.", kToggle, 0,
     1, 1, nullptr, 0, nullptr},
    {"graphics.vsync", "Graphics", "VSync", "Driver synchronization and variable-refresh presentation.", kChoice, 0,
     2, 1, kVsync, 3, kVsyncValues},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", kRange, 1, 1, 1, nullptr,
     0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.", kAction, 0, 0,
     0, nullptr, 0, nullptr},
};

// Sizes g_items together with kExtraCount: 6 + 13 = 19 rows, the full set for a host with session
// slots and at least two discs. Row 0 is added apart from the others because it also needs a disc.
constexpr size_t kSessionRowCount = 13;
// Rows that exist only when the host answers the session slots ("media.reinsert" first).
const Item g_session_rows[kSessionRowCount] = {
    {"media.reinsert", "Disc", "Reinsert current disc", "Open and close the lid with the same disc.", kAction, 0, 0, 0,
     nullptr, 0, nullptr},
    {"input.controller_port", "Input", "Controller 1 port",
     "Move controller 1 to console port 2 or back, as if the plug were moved. Some games ask for it.", kChoice, 0, 1,
     1, kPortChoices, 2, nullptr},
    {"system.restart_game", "System", "Restart game",
     "Reset the console: the game starts again from its boot screen. Unsaved progress is lost.", kAction, 0, 0, 0,
     nullptr, 0, nullptr},
    {"graphics.internal_resolution", "Graphics", "Internal resolution",
     "Render the 3D picture at a higher scale. Higher is sharper and uses more GPU.", kChoice, 0, 6, 1, kIresChoices,
     7, nullptr},
    {"graphics.pgxp", "Graphics", "PGXP precision",
     "Steadier 3D: polygons stop wobbling and textures stop warping. Applies with a quick restart.", kToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {"graphics.antialiasing", "Graphics", "Antialiasing", "Smooth jagged edges of the finished picture.", kChoice, 0,
     2, 1, kAaChoices, 3, nullptr},
    {"graphics.crt_filter", "Graphics", "CRT filter",
     "A period TV look (colour and scanlines). Applies with a quick restart.", kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {"display.scanlines", "Display", "Scanlines", "Dark gaps between display lines, like a CRT. Uses the CRT filter.",
     kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {"display.smoothing", "Display", "Smoothing",
     "How the picture is scaled to the window: Smooth blends pixels, Sharp keeps hard edges.", kChoice, 0, 2, 1,
     kSmoothChoices, 3, nullptr},
    {"display.texture_filtering", "Display", "Texture filtering",
     "Nearest is the console's look; Bilinear softens; xBR rounds pixel-art edges.", kChoice, 0, 3, 1,
     kTextureChoices, 4, nullptr},
    {"display.dithering", "Display", "Dithering",
     "The console's dither pattern. Off shows true colour; Fine dithers at the internal resolution.", kChoice, 0, 2,
     1, kDitherChoices, 3, nullptr},
    {"system.rewind", "Rewind", "Rewind", "F8 shows earlier moments to continue from. Off clears them.", kToggle, 0, 1,
     1, nullptr, 0, nullptr},
    {"system.rewind_depth", "Rewind", "Rewind buffer", "How many earlier moments are kept. More takes more memory.",
     kChoice, 50, 200, 50, kRewindDepthChoices, 4, kRewindDepthValues},
};

// Ties a row id to the number the host's session_get, session_set and session_enabled slots take
// for it.
struct LookKey {
    const char* id;
    int key;
};
// Keys 1 to 4 are assigned in session_of, and cb_action uses 4 and 5 as literals, so a renumbering
// has to cover those places and the host as well. No key may be 0, which session_of returns for a
// row that is not a session row.
const LookKey kLook[] = {
    {"system.restart_game", 5},    {"graphics.internal_resolution", 6}, {"graphics.pgxp", 7},
    {"graphics.antialiasing", 9},  {"graphics.crt_filter", 8},          {"display.scanlines", 10},
    {"display.smoothing", 11},     {"display.texture_filtering", 12},   {"display.dithering", 14},
    {"system.rewind", 15},         {"system.rewind_depth", 16},
};

// Provider state (all under lock()).
TessilRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
// Working copy of the host's video settings. It is read afresh each time the menu opens, edited by
// cb_set and handed back whole through video_apply, so one changed row sends the other values
// along with it.
PsxHostVideoSettings g_video{};
int g_renderers = 2;
// The disc chosen in the menu, counted from 1. It may differ from the mounted one until
// "media.insert" hands it to the host.
int g_disc = 1;
int g_pause_in_menu = 1;
// True only while a pause this menu asked for, and the host granted, is in force. resume_now
// relies on it so as not to end a pause the menu did not start.
bool g_paused = false;
// Set by the first press of "Restart game"; the second press acts on it. Any other action, a
// reopened menu or a new attach clears it.
bool g_restart_armed = false;
// Restart wanted when the menu closes, as bits: the low three come from video_apply and bit 16
// from a session row. Any nonzero value makes cb_visibility ask the host for exit code 2.
unsigned g_restart = 0;
bool g_vsync_overridden = false;
// The model is given this buffer at attach, and cb_visibility rewrites its text at each open.
char g_subtitle[96] = "";
char g_status[TESSIL_RUNTIME_UI_STATUS_SIZE] = "";
Item g_items[kExtraCount + kSessionRowCount];
size_t g_item_count = 0;
// A message a callback posted during the current model call: the model writes its own "Saved" or
// "Done" after a successful change, which would hide a notice such as a pending restart, so the
// notice is put back once the model call returns.
bool g_note_pending = false;

// Input and drawing state.
unsigned g_pad_held = 0;
// Private ImGui context, created by the first draw and destroyed by release_gl_locked. Code that
// makes it current puts the caller's context back before returning.
ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;
uint64_t g_last_ns = 0;
bool (*g_backend_init_override)() = nullptr;
tui_psx::DrawnFrameForTest g_last_drawn{};

// The menu state an image is built from. Lock held.
void describe_state(tui_psx::DrawnFrameForTest& f) {
    tessil_runtime_ui_page_title(g_ui, f.title, sizeof f.title);
    f.rows = tessil_runtime_ui_view_row_count(g_ui);
    f.selected = tessil_runtime_ui_view_selected_row(g_ui);
    unsigned long long h = 1469598103934665603ull;
    TessilRuntimeUiRow row{};
    for (size_t i = 0; i < f.rows; ++i) {
        if (!tessil_runtime_ui_view_row(g_ui, i, &row)) continue;
        for (const char* s : {static_cast<const char*>(row.label), static_cast<const char*>(row.value)})
            for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
        // Closes each row with a byte that UTF-8 text never contains, so text moving between rows
        // changes the digest: rows "AB" and "C" do not hash like "A" and "BC".
        h = (h ^ 0xFFu) * 1099511628211ull;
    }
    // The status line, a text being edited and the toast are drawn too.
    const auto mix = [&h](const char* s) {
        for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
        // The end mark is mixed in even for an empty text, so a status "X" with no toast differs
        // from a toast title "X" with no status.
        h = (h ^ 0xFEu) * 1099511628211ull;
    };
    mix(g_ui->status_ttl != 0 ? g_ui->status : "");
    mix(g_ui->text_entry ? g_ui->edit_text : "");
    mix(tessil_runtime_ui_toast_visible(g_ui) ? g_ui->toast_title : "");
    mix(tessil_runtime_ui_toast_visible(g_ui) ? g_ui->toast_body : "");
    f.rows_digest = h;
}

// What the image just built was made of; only tests read it.
void note_drawn_frame(int vertices) {
    ++g_last_drawn.draws;
    describe_state(g_last_drawn);
    g_last_drawn.vertices = vertices;
}

// Null equals nothing here, not even another null, so a missing id matches no row.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
bool starts_with(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// All three slots are required together. The callbacks test this before using a session slot, and
// attach_locked uses the same test to decide whether the session rows exist.
bool session_host() {
    return g_host && g_host->session_get && g_host->session_set && g_host->session_enabled;
}

// Returns the host's key for a row, or 0 when the row is handled in this provider. The callbacks
// ask this first, so a session row never reaches their own id checks: "media.reinsert" gets key 4
// and skips the "media." rule in cb_enabled.
int session_of(const char* id) {
    if (!id) return 0;
    if (same(id, "display.window_scale")) return 1;
    if (same(id, "audio.volume")) return 2;
    if (same(id, "input.controller_port")) return 3;
    if (same(id, "media.reinsert")) return 4;
    for (const LookKey& k : kLook)
        if (same(id, k.id)) return k.key;
    return 0;
}

int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }
bool netplay() { return g_host && g_host->netplay_active && g_host->netplay_active() != 0; }

// Keeps its own copy in g_status so that settle_note can show it again after the model has written
// over it. Null becomes an empty text, a long one is cut to the buffer, and passing it through
// "%s" keeps a percent sign in the text literal.
void post(const char* text) {
    std::snprintf(g_status, sizeof g_status, "%s", text ? text : "");
    if (g_ui) tessil_runtime_ui_set_status(g_ui, g_status);
    g_note_pending = true;
}

// After a model call: puts a callback's notice back over the model's own confirmation text.
void settle_note() {
    // A notice is restored only if the menu is still open; one posted by an action that closed it
    // is dropped. The flag is cleared either way, so it cannot leak into the next model call.
    if (g_note_pending && g_ui && g_ui->open && g_status[0]) tessil_runtime_ui_set_status(g_ui, g_status);
    g_note_pending = false;
}

// The host's reason for the last refused disc change, taken once; null when none waits.
const char* taken_disc_refusal() {
    const char* why = g_host && g_host->disc_refusal ? g_host->disc_refusal() : nullptr;
    return why && *why ? why : nullptr;
}

// A disc change that did not happen, at the Disc section: "That disc could not be inserted." and,
// when the host knows it, why (the tray's refusal, told when asked or when the change was tried).
void say_disc_refused(const char* why) {
    if (g_ui) tessil_runtime_ui_open_section(g_ui, "Disc");
    char text[sizeof g_status];
    // Null must be replaced before it reaches "%s". Without a reason the sentence ends at its full
    // stop, with no trailing space.
    std::snprintf(text, sizeof text, "That disc could not be inserted.%s%s", why && *why ? " " : "", why ? why : "");
    post(text);
}

void close_menu() {
    if (g_ui) tessil_runtime_ui_close(g_ui);
}

void pause_now() {
    if (g_paused || !g_host || !g_host->set_paused) return;
    // The host may decline by returning 0. g_paused then stays false, the player is told the game
    // keeps running, and closing the menu sends no resume.
    g_paused = g_host->set_paused(1) != 0;
    if (!g_paused) post("Online: the game keeps running");
}

void resume_now() {
    if (!g_paused) return;
    if (g_host && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
}

// Opening refreshes what may have changed while the menu was closed, then pauses if that option is
// on. Closing ends the pause first and only then asks for a pending restart.
void cb_visibility(void*, int open) {
    if (!g_host) return;
    if (open) {
        if (g_ui) {
            tessil_runtime_ui_enter_section(g_ui, 0);
            tessil_runtime_ui_leave_section(g_ui);
        }
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart_armed = false;
        g_restart = 0;
        const int mounted = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        // With no disc mounted the row still needs a value inside its range, which starts at 1.
        // The subtitle below gets the unadjusted number.
        g_disc = mounted >= 1 ? mounted : 1;
        // The drive as it is, not the row's choice: after a change that did not happen the
        // drive may hold its disc, or none.
        disc_drive_words(disc_count(), mounted, g_subtitle, sizeof g_subtitle);
        // pause_now returns at once when this is already true, so it is cleared before the new
        // pause is requested.
        g_paused = false;
        if (g_pause_in_menu) pause_now();
        // Opened again by the host because the disc change it carried out failed: back at the
        // Disc section, with why.
        if (const char* why = taken_disc_refusal()) say_disc_refused(why);
        return;
    }
    resume_now();
    if (g_restart) {
        // Cleared before the host is called, so one pending restart gives one exit request.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

// Returns 1 with the value in out, or 0 for a row it does not know. Session rows are read live
// from the host, while most others come from the copies kept here.
int cb_get(void*, const Item* item, int* out) {
    if (!item || !out) return 0;
    const char* id = item->id;
    if (const int key = session_of(id)) return session_host() ? g_host->session_get(key, out) : 0;
    if (same(id, "display.fullscreen")) {
        // The window's mode as the host has it: a mode the display refused is not shown (nor
        // posted again with the next video change).
        if (g_host && g_host->video_get) {
            PsxHostVideoSettings now{};
            g_host->video_get(&now);
            g_video.fullscreen = now.fullscreen;
        }
        *out = g_video.fullscreen;
    }
    else if (same(id, "graphics.renderer")) *out = g_video.renderer;
    else if (same(id, "graphics.render_thread")) *out = g_video.render_thread;
    else if (same(id, "graphics.present_thread")) *out = g_video.present_thread;
    else if (same(id, "graphics.vsync")) *out = g_video.vsync;
    else if (same(id, "system.pause_in_menu")) *out = g_pause_in_menu;
    else if (same(id, "media.disc")) *out = g_disc;
    else return 0;
    return 1;
}

int cb_enabled(void*, const Item* item) {
    if (!item) return 0;
    const char* id = item->id;
    if (const int key = session_of(id)) return session_host() && g_host->session_enabled(key) != 0 ? 1 : 0;
    // Value 1 is OpenGL in kRendererValues. The thread rows form a chain: Render thread needs
    // OpenGL, and Present thread needs OpenGL with Render thread on.
    if (same(id, "graphics.render_thread")) return g_video.renderer == 1;
    if (same(id, "graphics.present_thread")) return g_video.renderer == 1 && g_video.render_thread != 0;
    if (same(id, "graphics.vsync")) return !g_vsync_overridden;
    // Reached by "media.disc" and "media.insert" only. Both need at least two discs and no netplay
    // session.
    if (starts_with(id, "media.")) return disc_count() >= 2 && !netplay();
    return 1;
}

const char* const kQuickRestart = "Applies with a quick restart when you close the menu";

// Returns 1 when the change was taken and 0 when it was refused. Session rows go straight to the
// host, video rows are edited in g_video and sent as a set, and the last two rows are plain
// provider state.
int cb_set(void*, const Item* item, int value) {
    if (!item) return 0;
    const char* id = item->id;
    if (const int key = session_of(id)) {
        if (session_host()) {
            // 0 means refused, 2 means accepted but needing a restart, and any other value means
            // accepted at once.
            const int r = g_host->session_set(key, value);
            if (r == 2) {
                g_restart |= 1u << 16;
                post(kQuickRestart);
            }
            if (r != 0) return 1;
        }
        if (netplay()) post("Unavailable online");
        return 0;
    }
    const bool video = same(id, "display.fullscreen") || same(id, "graphics.renderer") ||
                       same(id, "graphics.render_thread") || same(id, "graphics.present_thread") ||
                       same(id, "graphics.vsync");
    if (video) {
        if (same(id, "display.fullscreen")) {
            g_video.fullscreen = value;
        } else if (same(id, "graphics.renderer")) {
            // The limit is the count found at attach, not the size of the caption table: with two
            // renderers a value of 2 is refused before it reaches g_video.
            if (value < 0 || value >= g_renderers) return 0;
            g_video.renderer = value;
        } else if (same(id, "graphics.render_thread")) {
            g_video.render_thread = value != 0;
        } else if (same(id, "graphics.present_thread")) {
            g_video.present_thread = value != 0;
        } else {
            g_video.vsync = value;
        }
        if (g_host && g_host->video_apply) {
            const int r = g_host->video_apply(&g_video);
            // A negative result means the host holds the change back for now, so the pending
            // restart bits stay as they were.
            if (r < 0) {
                post("Applies after the match");
            } else {
                // The low bits are replaced, not added, so undoing a video change can withdraw its
                // restart, while bit 16 from a session row survives. With 0x10000 pending, a
                // result of 1 gives 0x10001, and a later 0 brings back 0x10000, which still
                // restarts.
                g_restart = (g_restart & (1u << 16)) | (static_cast<unsigned>(r) & 7u);
                if (g_restart) post(kQuickRestart);
            }
        }
        return 1;
    }
    if (same(id, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        // Takes effect at once in an open menu: turning the option off lets the game run behind
        // it, and turning it on pauses the game again.
        if (g_ui && g_ui->open) {
            if (g_pause_in_menu)
                pause_now();
            else
                resume_now();
        }
        return 1;
    }
    if (same(id, "media.disc")) {
        if (value < 1 || disc_count() < value) return 0;
        // Only records the choice; the drive is not touched until "media.insert" runs.
        g_disc = value;
        return 1;
    }
    return 0;
}

int cb_action(void*, const Item* item) {
    if (!g_host || !item) return 0;
    const char* id = item->id;
    if (same(id, "system.restart_game")) {
        // Checked again at the press itself, since the host's answer can change while the menu is
        // open.
        if (!session_host() || g_host->session_enabled(5) == 0) {
            post("Restart is unavailable online.");
            return 0;
        }
        if (g_restart_armed) {
            g_restart_armed = false;
            if (g_host->session_set(5, 1)) {
                // Must precede close_menu. Closing runs cb_visibility, which would see a pending
                // restart and request the exit itself, and the request below would then be a
                // second one.
                g_restart = 0;
                close_menu();
                return g_host->request_exit ? g_host->request_exit(2) : 0;
            }
            post("Restart is unavailable in this game mode.");
            return 0;
        }
        g_restart_armed = true;
        post("Press again to restart the game. Unsaved progress is lost.");
        return 0;
    }
    g_restart_armed = false;
    if (same(id, "system.resume")) {
        close_menu();
        return 0;
    }
    if (same(id, "system.return_to_launcher") || same(id, "system.quit")) {
        close_menu();
        // Exit codes passed to the host in this provider: 0 quits, 1 returns to the launcher, 2
        // restarts.
        const int code = same(id, "system.quit") ? 0 : 1;
        return g_host->request_exit ? g_host->request_exit(code) : 0;
    }
    if (same(id, "media.reinsert")) {
        if (session_host() && g_host->session_set(4, 1) != 0)
            close_menu();
        else
            post("Disc changes are unavailable in this game mode.");
        return 0;
    }
    if (same(id, "media.insert")) {
        // 0 means the change was accepted, so the menu closes, and 3 means this game mode does not
        // allow it. Any other result, including the -1 used when the host has no such slot, goes
        // to the Disc section with the host's reason if there is one.
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (r == 0)
            close_menu();
        else if (r == 3)
            post("Disc changes are unavailable in this game mode.");
        else
            say_disc_refused(taken_disc_refusal());
        return 0;
    }
    return 0;
}

// Whether an enabled mod feature takes VSync over (the row is then greyed).
bool mod_overrides_vsync(const TessilLauncherCModProvider* mp) {
    if (!mp || !mp->feature_count || !mp->feature_get) return false;
    const int32_t n = mp->feature_count(mp->user);
    for (int32_t i = 0; i < n; ++i) {
        static TessilLauncherCModFeature f;  // large; only touched under the provider mutex
        // Cleared for every feature, so a field the provider leaves unwritten reads as off and not
        // as the previous feature's value.
        std::memset(&f, 0, sizeof f);
        if (mp->feature_get(mp->user, i, &f) && f.enabled && f.vsync_off) return true;
    }
    return false;
}

// Builds the row list for one game and creates the model over it. A refusal by the first two
// checks leaves an earlier model and host untouched; past them the old model is gone whatever the
// outcome.
int attach_locked(const PsxMenuHost* host) {
    if (!host || host->version != 2) return 0;
    const int discs_for_default = host->disc_count ? host->disc_count() : 0;
    if (host->default_selection != 0 && discs_for_default < 2) return 0;

    // A previous model is closed against the host it was built for, so a pause it holds ends.
    if (g_ui) {
        // Destroyed while g_host still names the old host, because the callbacks it may run speak
        // to whatever g_host points at.
        tessil_runtime_ui_destroy(g_ui);
        g_ui = nullptr;
    }
    g_host = host;
    g_paused = false;
    g_restart = 0;
    g_restart_armed = false;

    const int d = host->disc_count ? host->disc_count() : 0;

    static TessilLauncherCGameInfo gi;  // large; only touched under the provider mutex
    std::memset(&gi, 0, sizeof gi);
    if (host->launcher_game_info) host->launcher_game_info(&gi);
    const char* const* renderer_captions = kRenderers;
    g_renderers = 2;
    // A count outside 1 to 3 falls back to the first two built-in renderers, since kRendererValues
    // has only three entries.
    if (host->launcher_game_info && gi.renderer_count >= 1 && gi.renderer_count <= 3) {
        g_renderers = gi.renderer_count;
        if (gi.renderer_labels) renderer_captions = gi.renderer_labels;
    }
    const bool vrr = host->launcher_game_info && gi.adaptive_vsync_offered;

    g_vsync_overridden = host->launcher_game_info && mod_overrides_vsync(gi.mod_provider);

    g_item_count = 0;
    for (size_t i = 0; i < 4; ++i) g_items[g_item_count++] = g_extra[i];
    Item& renderer = g_items[0];
    // Only the pointer to the captions is stored in g_items, not the texts. Count and maximum must
    // move together: three renderers give three captions and a maximum of 2.
    renderer.labels = renderer_captions;
    renderer.label_count = static_cast<size_t>(g_renderers);
    renderer.max = g_renderers - 1;
    Item& vsync = g_items[3];
    vsync.label_count = vrr ? 4 : 3;
    vsync.max = vrr ? 3 : 2;
    if (d >= 2) {
        g_items[g_item_count] = g_extra[4];
        g_items[g_item_count].max = d;
        ++g_item_count;
        g_items[g_item_count++] = g_extra[5];
    }
    if (session_host()) {
        // Reinserting needs just one disc, unlike the two rows above. A host with one disc and
        // session slots gets 4 + 13 = 17 rows, and one with no disc gets 16.
        if (d >= 1) g_items[g_item_count++] = g_session_rows[0];
        for (size_t i = 1; i < kSessionRowCount; ++i) g_items[g_item_count++] = g_session_rows[i];
    }

    TessilRuntimeUiStandardDesc desc{};
    desc.base.title = "Game menu";
    desc.base.subtitle = g_subtitle;
    desc.base.get_value = cb_get;
    desc.base.set_value = cb_set;
    desc.base.activate = cb_action;
    desc.base.is_enabled = cb_enabled;
    desc.base.visibility = cb_visibility;
    desc.base.theme_id = "psx";
    desc.base.accept_label = "Enter / Cross";
    desc.base.back_label = "Esc / Circle";
    uint64_t options = (1ull << TESSIL_RUNTIME_SETTING_FULLSCREEN) | (1ull << TESSIL_RUNTIME_SETTING_RESUME) |
                       (1ull << TESSIL_RUNTIME_SETTING_RETURN_TO_LAUNCHER) | (1ull << TESSIL_RUNTIME_SETTING_QUIT) |
                       (1ull << TESSIL_RUNTIME_SETTING_PAUSE_IN_MENU);
    // These two standard rows are answered through session keys 1 and 2, so without the session
    // slots they would have nothing behind them.
    if (session_host())
        options |= (1ull << TESSIL_RUNTIME_SETTING_WINDOW_SCALE) | (1ull << TESSIL_RUNTIME_SETTING_VOLUME);
    desc.options = options;
    desc.window_scale_max = 4;
    desc.extra_items = g_items;
    desc.extra_count = g_item_count;
    g_ui = tessil_runtime_ui_create_standard(&desc);
    if (!g_ui) {
        // With no model there must be no host either: the helpers and callbacks treat a null
        // g_host as nothing attached.
        g_host = nullptr;
        return 0;
    }
    return 1;
}

// The OpenGL 3 back end's start in the provider's context (tests may replace it).
bool backend_init() {
    if (g_backend_init_override) return g_backend_init_override();
    return ImGui_ImplOpenGL3_Init(nullptr);
}

// Does nothing without a context, so it may be called repeatedly. The OpenGL shutdown deletes GL
// objects, so the GL context they were made in must be current on the calling thread.
int release_gl_locked() {
    if (!g_ctx) return 0;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready && !g_backend_init_override) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    // If the caller's current context was the one just destroyed, null is set in its place so that
    // ImGui is not left pointing at freed memory.
    ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
    return 0;
}

// Table slots.
int p_attach(void*, void*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> hold(lock());
    return attach_locked(host);
}

// No lock is taken here because sdl_event takes it, and a std::mutex must not be locked twice by
// one thread. p_draw follows the same rule.
int p_event(void*, const void* event) { return sdl_event(event); }

int p_is_open(void*) {
    std::lock_guard<std::mutex> hold(lock());
    return tessil_runtime_ui_is_open(g_ui);
}

int p_set_open(void*, int open) {
    std::lock_guard<std::mutex> hold(lock());
    // The result tells whether a model exists, not whether the menu changed state.
    if (!g_ui) return 0;
    g_note_pending = false;
    if (open)
        tessil_runtime_ui_open(g_ui);
    else
        tessil_runtime_ui_close(g_ui);
    settle_note();
    return 1;
}

int p_draw(void*, int width, int height) { return draw(width, height); }

int p_detach(void*) {
    // Has to come before the guard below, as release_gl locks the same mutex itself.
    release_gl();
    std::lock_guard<std::mutex> hold(lock());
    if (g_ui) {
        // Closed while g_host is still set, so that cb_visibility can end a held pause. With
        // g_host cleared first, the callback would return at once and the game would stay paused.
        tessil_runtime_ui_close(g_ui);
        tessil_runtime_ui_destroy(g_ui);
    }
    g_ui = nullptr;
    g_host = nullptr;
    g_paused = false;
    return 1;
}

const PsxMenuProvider kProvider = {2,       "tessil-ui", nullptr,  p_attach, p_event,
                                   p_is_open, p_set_open, p_draw, p_detach};

bool toggle_key(const SDL_KeyboardEvent& k) {
    // Key repeat is ignored, otherwise holding the key down would open and close the menu over and
    // over.
    if (k.repeat) return false;
    if (k.keysym.sym == SDLK_F10) return true;
    return k.keysym.sym == SDLK_l && (k.keysym.mod & KMOD_CTRL) != 0;
}

int key_code(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return TESSIL_RUNTIME_UI_INPUT_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return TESSIL_RUNTIME_UI_INPUT_ACCEPT;
    case SDLK_UP:
        return TESSIL_RUNTIME_UI_INPUT_UP;
    case SDLK_DOWN:
        return TESSIL_RUNTIME_UI_INPUT_DOWN;
    case SDLK_LEFT:
        return TESSIL_RUNTIME_UI_INPUT_LEFT;
    case SDLK_RIGHT:
        return TESSIL_RUNTIME_UI_INPUT_RIGHT;
    default:
        // No menu meaning. The caller sends nothing to the model but still swallows the key while
        // the menu is open.
        return -1;
    }
}

int button_code(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return TESSIL_RUNTIME_UI_INPUT_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B:
        return TESSIL_RUNTIME_UI_INPUT_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return TESSIL_RUNTIME_UI_INPUT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return TESSIL_RUNTIME_UI_INPUT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return TESSIL_RUNTIME_UI_INPUT_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return TESSIL_RUNTIME_UI_INPUT_RIGHT;
    default:
        return -1;
    }
}

// Numbers outside 0 to 31 give an empty mask, because shifting a 32-bit value by 32 or more is
// undefined.
unsigned button_bit(int button) { return button >= 0 && button < 32 ? 1u << button : 0u; }

// Back and the left stick click held together open or close the menu from a controller.
constexpr unsigned kChord = (1u << SDL_CONTROLLER_BUTTON_BACK) | (1u << SDL_CONTROLLER_BUTTON_LEFTSTICK);

void toggle() { tessil_runtime_ui_handle_input(g_ui, TESSIL_RUNTIME_UI_INPUT_MENU, 1, 0); }

// Returns 1 when the menu takes the event and 0 when the game should still see it. The opening key
// and chord work with the menu closed; other input is taken only while it is open.
int sdl_event_locked(const SDL_Event& e) {
    const bool open = tessil_runtime_ui_is_open(g_ui) != 0;
    switch (e.type) {
    case SDL_KEYDOWN: {
        if (toggle_key(e.key)) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = key_code(e.key.keysym.sym);
        if (code >= 0) tessil_runtime_ui_handle_input(g_ui, code, 1, e.key.repeat ? 1 : 0);
        return 1;
    }
    case SDL_CONTROLLERBUTTONUP:
        // Releases are recorded with the menu closed too; otherwise a button would stay marked as
        // held and the chord could later fire from one press.
        g_pad_held &= ~button_bit(e.cbutton.button);
        return open ? 1 : 0;
    case SDL_CONTROLLERBUTTONDOWN: {
        const bool was_chord = (g_pad_held & kChord) == kChord;
        g_pad_held |= button_bit(e.cbutton.button);
        // Fires only on the press that completes the chord. With Back held, pressing the stick
        // toggles the menu; pressing A while both stay down finds was_chord true and is handled as
        // a plain Accept.
        if (!was_chord && (g_pad_held & kChord) == kChord) {
            toggle();
            return 1;
        }
        if (!open) return 0;
        const int code = button_code(e.cbutton.button);
        if (code >= 0) tessil_runtime_ui_handle_input(g_ui, code, 1, 0);
        return 1;
    }
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
        return open ? 1 : 0;
    // Everything else, such as quit and window events, passes through even while the menu is open.
    default:
        return 0;
    }
}

}  // namespace

std::mutex& lock() {
    // Never destroyed: a presenter thread may still call the draw slot while the process exits.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Takes no lock. Hold lock() for as long as the pointer is used, since attach and detach destroy
// the model.
TessilRuntimeUi* model() { return g_ui; }

// Returns a copy made under the lock, so the caller can keep it while the buffer is rewritten.
std::string subtitle() {
    std::lock_guard<std::mutex> hold(lock());
    return g_subtitle;
}

int sdl_event(const void* event) {
    if (!event) return 0;
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui) return 0;
    g_note_pending = false;
    const int r = sdl_event_locked(*static_cast<const SDL_Event*>(event));
    settle_note();
    return r;
}

// Unlike sdl_event, this expects the caller to hold lock() already, as tessil_ui_psx_menu_input
// does.
void input(int code) {
    if (!g_ui) return;
    g_note_pending = false;
    if (code == TESSIL_RUNTIME_UI_INPUT_MENU)
        toggle();
    else
        tessil_runtime_ui_handle_input(g_ui, code, 1, 0);
    settle_note();
}

// Draws one frame of an open menu into the GL context current on the calling thread, and returns 0
// whether or not anything was drawn. Later returns restore the ImGui context saved below.
int draw(int width, int height) {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui || !tessil_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return 0;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        // Null file names stop ImGui from writing its settings and log files to the working
        // directory.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready) {
        // A failed start leaves g_gl_ready false, so the next draw tries again with the same
        // context.
        if (!backend_init()) {
            ImGui::SetCurrentContext(caller);
            return 0;
        }
        g_gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // ImGui's convention for no mouse, so nothing in the menu is shown as hovered.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t freq = SDL_GetPerformanceFrequency();
    float dt = 1.0f / 60.0f;
    // Ticks divided by ticks per second give seconds: 160,000 ticks at 10,000,000 per second are
    // 0.016. The first frame, or a counter that has not advanced, uses 1/60, because ImGui expects
    // a time step above zero.
    if (g_last_ns != 0 && now > g_last_ns && freq > 0)
        dt = static_cast<float>(static_cast<double>(now - g_last_ns) / static_cast<double>(freq));
    io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
    g_last_ns = now;

    g_note_pending = false;
    if (!g_backend_init_override) {
        ImGui_ImplOpenGL3_NewFrame();
    } else if (!io.Fonts->IsBuilt()) {
        // A test back end draws nothing: only the font atlas must exist for a frame.
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ImGui::NewFrame();
    tessil_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    if (!g_backend_init_override) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    else note_drawn_frame(ImGui::GetDrawData()->TotalVtxCount);
    // Rendering is a model call as well, so a notice posted by a callback during it is put back
    // here.
    settle_note();
    ImGui::SetCurrentContext(caller);
    return 0;
}

int release_gl() {
    std::lock_guard<std::mutex> hold(lock());
    return release_gl_locked();
}

unsigned pad_held_for_test() {
    std::lock_guard<std::mutex> hold(lock());
    return g_pad_held;
}

void reset_input_for_test() {
    std::lock_guard<std::mutex> hold(lock());
    g_pad_held = 0;
    g_last_ns = 0;
}

// Describes the last image built with the test back end, which may be older than the menu's state.
// current_state_for_test reads the state now, and comparing the two digests shows whether the
// image is up to date.
DrawnFrameForTest last_draw_for_test() {
    std::lock_guard<std::mutex> hold(lock());
    return g_last_drawn;
}

DrawnFrameForTest current_state_for_test() {
    std::lock_guard<std::mutex> hold(lock());
    // Without a model the result stays all zero. The draw and vertex counts are zero in any case,
    // as describe_state does not fill them.
    DrawnFrameForTest f{};
    if (g_ui) describe_state(f);
    return f;
}

// Set it before the first draw: the same pointer decides how the back end is started, whether
// frames reach OpenGL and whether shutdown is called. Null brings back the OpenGL back end.
void set_backend_init_for_test(bool (*init)()) {
    std::lock_guard<std::mutex> hold(lock());
    g_backend_init_override = init;
}

}  // namespace tui_psx

extern "C" const PsxMenuProvider* tessil_ui_psx_menu_provider(void) { return &tui_psx::kProvider; }

// Takes the lock that input leaves to its caller, so it must not be called with lock() already
// held.
extern "C" int tessil_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    tui_psx::input(code);
    return 0;
}
