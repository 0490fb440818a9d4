/*
 * Carries the player's settings between the running host, the launcher's fixed-size record and
 * settings.toml. The snapshot step loads the file and collects the live values, the fill step
 * turns them into the record and keeps a copy in x.filled, and the apply step compares the
 * returned record with that copy to find the rows the player moved. The three share one
 * LauncherExchange and have to run in that order, because apply reads what both earlier steps left
 * in it. Closing the launcher ends apply early with a save; otherwise it goes on to netplay, the
 * session, the runtime switches and the cached path files, and saves last.
 */
#include "host/launcher_settings_exchange.h"
#include "platform/writable_folder.h"

#include "state/savestate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/controller_key_rewrite.h"
#include "host/bios_resolve.h"
#include "host/cmdline.h"
#include "host/launch_disc.h"
#include "host/launcher_bridge.h"
#include "host/launcher_settings_provider.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"
#include "host/runtime_files.h"
#include "host/video_options.h"
#include "gl/sw_present.h"
#include "launcher/launcher_netplay_table.h"
#include "osd/host_osd.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// Blanks go from both ends before any lowercasing, so " GunCon " becomes "guncon" with lower set
// and "GunCon" without it. A text of blanks alone gives an empty string, since a runs up to b. The
// unsigned char casts matter: the ctype calls are undefined for negative char values.
std::string trim_lower(const std::string& text, bool lower) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    std::string t = text.substr(a, b - a);
    if (lower)
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// N is deduced from the array, so the field's real size bounds the copy and a plain pointer does
// not compile. The result is terminated even when src is longer than the field.
template <size_t N>
void copy_text(char (&dst)[N], const std::string& src) {
    std::snprintf(dst, N, "%s", src.c_str());
}

// A player's setting the launcher's field cannot hold whole: cut, and said in one line.
template <size_t N>
void copy_setting(char (&dst)[N], const std::string& src, const char* name) {
    copy_text(dst, src);
    // A length equal to N is already too long, as one byte goes to the terminator: a field of 32
    // holds 31 bytes, and a text of 32 is reported.
    if (src.size() >= N)
        std::fprintf(stderr,
                     "corvantix: settings value %s is %zu bytes, more than the launcher's %zu: it is shown cut\n", name,
                     src.size(), N - 1);
}

// A path the launcher's field cannot hold whole is not handed to it: a cut path names another
// file, which the launcher would inspect and show. The field stays empty, so the path is not
// read back as changed and the host keeps it as it is; said in one line with the path.
template <size_t N>
void copy_path_setting(char (&dst)[N], const std::string& src, const char* name) {
    if (src.size() < N) {
        copy_text(dst, src);
        return;
    }
    dst[0] = '\0';
    std::fprintf(stderr,
                 "corvantix: settings value %s (%s) is %zu bytes, more than the launcher's %zu: the launcher does not "
                 "show it, and it is kept as it is\n",
                 name, src.c_str(), src.size(), N - 1);
}

// The scan stops at N, so a field filled to its last byte without a terminator is still read
// within its bounds.
template <size_t N>
std::string read_text(const char (&src)[N]) {
    return std::string(src, strnlen(src, N));
}

// A hotkey pad code the hotkey map accepts, else the title's default for that hotkey.
int valid_hotkey(long long code, int action) { return pad_hotkey_from_setting(code, action); }

// A resolved BIOS path in the form the snapshot keeps: weakly canonical, absolute on error.
fs::path bios_entry_form(const fs::path& resolved) {
    // The error-code overloads keep a filesystem failure from throwing. If absolute fails as well,
    // the returned path is empty.
    std::error_code ec;
    fs::path c = fs::weakly_canonical(resolved, ec);
    if (ec) c = fs::absolute(resolved, ec);
    return c;
}

// A projection scale text: a number above 0 and at most 8, blanks allowed after it.
bool projection_scale_parse(const char* text, double* out) {
    // strtod reports a range error only through errno, which therefore has to be zero beforehand.
    // "1.25 " is accepted; "1.25x" fails on the x, and "0", "9" and a text without a number fail
    // the test below. On failure *out is left alone, so the caller's value stands.
    char* end = nullptr;
    errno = 0;
    const double f = std::strtod(text, &end);
    bool ok = end != text && errno == 0 && std::isfinite(f) && f > 0.0 && f <= 8.0;
    while (ok && *end) ok = std::isspace(static_cast<unsigned char>(*end++)) != 0;
    if (ok) *out = f;
    return ok;
}

// Needs the lock and mode 2 on both ports. One port in another mode is enough to leave the
// multitap's analog setting to the player.
bool pads_forced_digital(const SessionSetup& st) {
    return st.controller_mode_locked && st.title_port_mode[0] == 2 && st.title_port_mode[1] == 2;
}

// Turns the stored mode into the launcher's choice, counted from 1; launcher_exchange_apply holds
// the inverse, and the two must change together. An unlisted mode is shown as choice 1 but is not
// turned into it unless the player moves the row.
int vsync_choice(int mode) {
    switch (mode) {
        case 1: return 1;
        case 0: return 2;
        case -1: return 3;
        case 2: return 4;
        default: return 1;
    }
}

fs::path settings_toml_of(const LauncherExchange& x) { return exe_dir_from_argv(x.argv0) / "settings.toml"; }

// x.before went through the same merge when the snapshot was made, so merging x.snap here keeps
// the two comparable and leaves only later changes as differences.
void save_snapshot(LauncherExchange& x) {
    player_settings_merge(x.snap);
    const fs::path path = settings_toml_of(x);
    // The file as the start loaded it, with what the launcher changed: a member it does not model
    // (the migration's mark) is never dropped.
    const UserSettings copy = user_settings_changed_over(path, x.loaded, x.before, x.snap);
    // A program folder that cannot take files was said at the start, once: the settings stay in
    // memory for this run without another line.
    if (cvx::platform::unkept_folder_holds(path.string())) return;
    // The warning needs both a failed save and kept still false; a failure that reports the
    // settings as kept prints nothing here.
    std::string why;
    bool kept = false;
    if (!save_user_settings(path, copy, &why, &kept) && !kept)
        std::fprintf(stderr, "corvantix: settings could not be saved to %s%s%s\n", path.string().c_str(),
                     why.empty() ? "" : ": ", why.c_str());
}

// The launch description travels as raw bytes inside the settings record. It is copied out with
// memcpy rather than cast, which avoids any demand on the field's alignment, and the host's own
// data is then copied out of it the same way. Without a netplay configuration nothing is changed.
void apply_netplay_launch(LauncherExchange& x, const TessilLauncherCSettings& s) {
    TessilLauncherCNetplayLaunch launch;
    static_assert(sizeof launch == sizeof s.netplay_launch, "the launch description fills the record's field");
    std::memcpy(&launch, s.netplay_launch, sizeof launch);
    PsxNetplayConfig* cfg = x.netplay;
    if (!cfg) return;
    // Without a valid launch the configuration keeps whatever it held before the launcher opened;
    // only the lobby mark is cleared.
    if (!launch.valid) {
        x.netplay_from_lobby = false;
        return;
    }
    LauncherNetplayLaunchData d;
    static_assert(sizeof d <= sizeof launch.host_data, "the host's launch data fits the description");
    std::memcpy(&d, launch.host_data, sizeof d);
    // Both texts arrived as raw bytes, and copy_text reads up to a terminator, so one is forced
    // into the last byte of each before they are used.
    d.bind[sizeof d.bind - 1] = d.peer[sizeof d.peer - 1] = '\0';
    cfg->enabled = 1;
    cfg->slot = launch.slot;
    cfg->input_player = d.input_player;
    copy_text(cfg->bind, d.bind);
    copy_text(cfg->peer, d.peer);
    cfg->delay = d.delay;
    cfg->session_id = launch.session;
    cfg->seat_mask = d.slot_mask;
    cfg->seat_map_valid = d.carries_seat_values ? 1 : 0;
    // When the data carries no seat values, each seat is set to -1 as well as the map being marked
    // invalid, so no seat from an earlier configuration remains.
    for (int i = 0; i < PSX_NETPLAY_SEAT_MAP_LEN; ++i) cfg->seat_map[i] = d.carries_seat_values ? d.seat_values[i] : -1;
    cfg->relay_hub = d.ice_hub ? 1 : 0;
    const int count =
        launcher_netplay_slot_count(launch.slot, d.requested_slots, d.player_hint, x.game_players, d.allow_third_slot != 0);
    cfg->slots = count;
    // A lobby hand-off that was already active when the launcher opened is not counted as one made
    // in the launcher.
    x.netplay_from_lobby = !x.lobby_handoff_active;
    std::printf("corvantix: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", cfg->slot,
                cfg->slots, cfg->seat_mask, cfg->bind, cfg->peer, cfg->session_id);
    std::fflush(stdout);
}

}  // namespace

// A request of two or more is used first and widened to reach the local slot: requested 2 with
// slot 2 gives 3 when a third slot is allowed. The cap is applied last, so a request of 8 ends as
// 3, or as 2 without the third slot.
int launcher_netplay_slot_count(int slot, int requested, int player_hint, int game_players, bool allow_third) {
    const int max = allow_third ? 3 : 2;
    int count;
    if (requested >= 2) {
        count = slot < requested ? requested : slot + 1;
    } else {
        // With no usable request, a hint of at least 2 comes before the game's own player count,
        // which is raised to 2 when lower. A one-player game with hint 0 and slot 0 therefore gets
        // 2 slots.
        count = player_hint >= 2 ? player_hint : std::max(game_players, 2);
        if (slot >= count) count = slot + 1;
    }
    return std::min(count, max);
}

// Turns the launcher's source number into a device text: 1 is the keyboard, 2 a gamepad, 3 the
// mouse and 4 the GunCon. The current text matters where the number alone would lose something,
// such as a particular pad's key or a device that is not allowed here.
std::string launcher_device_from_source(int source, const std::string& current, bool allow_mouse, bool allow_guncon) {
    const std::string cur = trim_lower(current, true);
    if (source == 4 && allow_guncon) return "guncon";
    if (source == 3 && allow_mouse) return "mouse";
    // Where the GunCon is not allowed, a port already set to it keeps it: a source of 4, or of 0
    // and below, is not taken as a wish to remove it.
    if ((source == 4 || source <= 0) && !allow_guncon && cur == "guncon") return "guncon";
    if (source == 1 || source == 2 || source > 4) {
        // A current text that already stands for a gamepad is returned with its own letter case,
        // so a key naming one pad survives instead of becoming the general "gamepad".
        if (source != 1 && launcher_source_from_device(current, true, true) == 2) return trim_lower(current, false);
        return source == 1 ? "keyboard" : "gamepad";
    }
    // The mouse is treated like the GunCon above. Source 0 with current "Mouse" gives "none" where
    // the mouse is allowed, and "mouse" where it is not.
    if (allow_mouse) return "none";
    return cur == "mouse" ? "mouse" : "none";
}

// Must run before launcher_exchange_fill. It leaves three sets of settings: loaded, as the file
// has them; snap, which apply changes; and before, the starting point that save_snapshot compares
// snap against.
void launcher_exchange_snapshot(LauncherExchange& x) {
    x.loaded = load_user_settings(settings_toml_of(x));
    // A file that fails to parse counts as default settings, so values read before the error do
    // not enter the exchange.
    if (x.loaded.parse_failed) x.loaded = UserSettings();
    x.loaded.refused_values.clear();
    launcher_exchange_take(x);
    // The copy is made after the take, so the host's live values stand on both sides of the later
    // comparison and do not count as the player's changes, even though the take marks most of them
    // present.
    x.before = x.snap;
    player_settings_merge(x.before);
}

// Builds x.snap from the running host and the session, not from the file's entries; x.loaded is
// asked only whether the file named a window width. Besides filling the snapshot, it may write
// bios.cfg and replace the session's disc.
void launcher_exchange_take(LauncherExchange& x) {
    UserSettings& u = x.snap;
    SessionSetup& st = *x.setup;
    const HostVideoSwitches& v = host_video();
    // 1. The runtime's values.
    u.has_volume = true;
    u.volume = host_volume_get();
    u.has_vsync = true;
    u.vsync = v.vsync;
    u.has_renderer = true;
    u.renderer = v.renderer;
    u.has_render_thread = true;
    u.render_thread = v.render_thread;
    u.has_present_thread = true;
    u.present_thread = v.present_thread;
    u.has_frame_generation = true;
    u.frame_generation = v.frame_generation;
    u.auto_skip_fmv = v.auto_skip_fmv;  // never marked present
    u.has_frame_interpolation = true;
    u.frame_interpolation = v.frame_interpolation;
    u.has_frame_interpolation_fps = true;
    u.frame_interpolation_fps = v.frame_interpolation_fps;
    u.has_fullscreen = true;
    u.fullscreen = x.fullscreen;
    u.has_aspect_ratio = true;
    u.aspect_ratio_num = v.aspect_num;
    u.aspect_ratio_den = v.aspect_den;
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad = true;
    u.rewind_pad = static_cast<unsigned>(g_hotkey_pad_rewind);
    u.save_state_menu_pad = static_cast<unsigned>(g_hotkey_pad_save_state_menu);
    u.fast_forward_pad = static_cast<unsigned>(g_hotkey_pad_fast_forward);
    u.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    u.has_fast_forward_speed = true;
    u.fast_forward_speed = g_fast_forward_preference;
    u.has_fast_forward_toggle = true;
    u.fast_forward_toggle = g_fast_forward_toggle_mode != 0;
    // The window's width is shown as the session has it (game.toml's, or the player's), but is
    // the player's entry only when settings.toml named one: a width never chosen is not written.
    if (v.win_w > 0) {
        u.has_window_width = x.loaded.has_window_width;
        u.window_width = v.win_w;
    }
    // The mouse values are marked present only once something has set them, so a built-in default
    // is not recorded as a choice.
    if (g_mouse_sensitivity_set) {
        u.has_mouse_sensitivity = true;
        u.mouse_sensitivity = g_mouse_sensitivity;
    }
    if (g_mouse_capture_set) {
        u.has_mouse_capture = true;
        u.mouse_capture = g_mouse_capture_wanted != 0;
    }
    // 2. The session's values.
    u.has_skip_launcher = true;
    u.skip_launcher = st.skip_launcher;
    // An empty disc path stays unmarked. Apply rewrites disc.cfg and the session's disc only for a
    // marked entry, so "no disc" does not overwrite either of them.
    if (!st.mount_disc.empty()) {
        u.has_disc_path = true;
        u.disc_path = st.mount_disc;
    }
    u.has_memcard_dir = true;
    // The saves folder and the memory-card folder are one value: state_folder leaves here as
    // memcard_dir, and apply brings it back through the same entry.
    u.memcard_dir = st.state_folder;
    if (!st.card1_path.empty()) {
        u.has_memcard_card1 = true;
        u.memcard_card1 = st.card1_path;
    }
    if (!st.card2_path.empty()) {
        u.has_memcard_card2 = true;
        u.memcard_card2 = st.card2_path;
    }
    u.has_memcard_enable1 = u.has_memcard_enable2 = true;
    u.memcard_enable1 = st.card_enabled[0];
    u.memcard_enable2 = st.card_enabled[1];
    u.has_multitap = u.has_multitap_analog = true;
    u.multitap = st.multitap;
    u.multitap_analog = st.multitap_analog;
    u.has_language = true;
    u.language = st.language;
    for (int port = 0; port < 2; ++port) {
        u.has_pad_device[port] = u.has_pad_mode[port] = u.has_pad_deadzone[port] = true;
        u.pad_device[port] = st.port_sources[port];
        u.pad_mode[port] = st.port_mode[port];
        u.pad_deadzone[port] = st.port_deadzone[port];
    }
    // 3. BIOS seeding.
    u.has_bios_path = false;
    u.bios_path.clear();
    if (x.bios_offerable) {
        fs::path seed;
        // A BIOS given for this start comes before the one remembered in bios.cfg. Either is only
        // a candidate: it enters the snapshot if it resolves to a file that exists.
        if (x.bios_given && !x.bios_path.empty()) seed = x.bios_path;
        else seed = read_cached_path(x.argv0, "bios.cfg");
        if (!seed.empty()) {
            const std::string text = seed.string();
            const fs::path r = resolve_bios_path(text.c_str(), x.argv0);
            std::error_code ec;
            if (!r.empty() && fs::exists(r, ec)) {
                u.has_bios_path = true;
                u.bios_path = bios_entry_form(r);
            }
        }
        std::error_code ec;
        // The search near the program runs only while there is no bios.cfg. An existing one stops
        // it, even when the path it holds no longer resolves.
        if (!u.has_bios_path && !fs::exists(sidecar_cfg_path(x.argv0, "bios.cfg"), ec)) {
            const fs::path found = discover_retail_bios_near(x.argv0);
            if (!found.empty()) {
                u.has_bios_path = true;
                u.bios_path = found;
                // Written at once, because closing the launcher leaves apply before it reaches its
                // own write of bios.cfg.
                write_cached_path(x.argv0, "bios.cfg", found);
                std::fprintf(stderr, "corvantix: setup adopted retail BIOS %s\n", found.string().c_str());
            }
        }
    }
    // 4. The disc named on the command line replaces the one to mount when it exists.
    if (x.disc_path && *x.disc_path) {
        // The snapshot's disc_path was taken further up, so the command line's disc changes what
        // the launcher starts with but not the entry in the snapshot. A file that does not exist
        // leaves the earlier disc in place.
        const fs::path d = normalize_disc_path_for_launch(x.disc_path);
        std::error_code ec;
        if (fs::exists(d, ec)) st.mount_disc = d;
    }
}

// Turns x.snap into the launcher's record. Several fields are rounded or reduced to a short list
// of choices here, so the record cannot be copied straight back; apply depends on x.filled to tell
// such a loss from a choice.
void launcher_exchange_fill(LauncherExchange& x, TessilLauncherCSettings* s) {
    const UserSettings& u = x.snap;
    const SessionSetup& st = *x.setup;
    // Fields not set below, such as an unnamed pad key or an unknown BIOS path, stay zero here and
    // in x.filled, and so compare as unmoved when they come back untouched.
    std::memset(s, 0, sizeof *s);
    s->video_backend = 2;  // the record version
    // Whole multiples of 320, kept within 1 to 4: a width of 960 gives 3, 1920 gives 6 and is cut
    // to 4, and anything under 320 gives 1.
    s->window_scale = std::clamp(u.window_width / 320, 1, 4);
    s->fullscreen = u.fullscreen;
    const bool wide = u.aspect_ratio_num == 16 && u.aspect_ratio_den == 9;
    s->widescreen = s->widescreen_copy = wide ? 1 : 0;
    s->audio_flag = 1;
    s->audio_rate = 44100;
    s->volume = host_volume_get();
    for (int port = 0; port < 2; ++port) {
        const std::string& dev = u.pad_device[port];
        const int source = launcher_source_from_device(dev, true, true);
        s->player_source[port] = source;
        // Rounds to the nearest whole percent: 8000 becomes 816383 / 32767 = 24. Going back, 24
        // percent is 7864, not 8000, so an untouched row must not be converted back.
        s->player_deadzone[port] = (u.pad_deadzone[port] * 100 + 16383) / 32767;
        s->pad_mode[port] = u.pad_mode[port];
        const std::string t = trim_lower(dev, true);
        // Only a text naming a particular pad goes into the key field. The general names leave it
        // empty, since the source number already says everything they do.
        if (source == 2 && !t.empty() && t != "auto" && t != "gamepad" && t != "controller")
            copy_text(s->pad_key[port], dev);
    }
    s->skip_launcher = u.skip_launcher ? 1 : 0;
    copy_setting(s->netplay_name, u.has_player_name ? u.player_name : std::string(), "[netplay] player_name");
    // Cross-multiplying accepts 21:9 in reduced form too, as 7 * 9 equals 3 * 21. The 16:9 test
    // wants the exact pair, and every other ratio is shown as 0, which apply reads as 4:3 only if
    // the row is moved.
    s->aspect = u.aspect_ratio_num * 9 == u.aspect_ratio_den * 21 ? 2 : wide ? 1 : 0;
    // The row shows the size the game window opens with: the one decision the window's opening
    // makes (a width the session never named is the desktop's default, a wider one is cut).
    {
        int w = host_video().win_w > 0 ? u.window_width : 0, h = 0;
        clamp_window_aspect(&w, &h, u.aspect_ratio_num, u.aspect_ratio_den);
        s->window_width = w;
    }
    // Renderer 0 is shown only if the settings named it. Every other case is shown as 1, including
    // renderer 2, which the snapshot still holds and keeps while the row is untouched.
    s->renderer = (u.renderer == 0 && x.settings_named_renderer) ? 0 : 1;
    s->render_thread = u.render_thread ? 1 : 0;
    s->present_thread = u.present_thread ? 1 : 0;
    s->smooth_motion = u.frame_generation ? 1 : 0;
    s->vsync = vsync_choice(u.vsync);
    s->frame_interpolation = u.frame_interpolation ? 1 : 0;
    s->interpolation_fps = u.frame_interpolation_fps;
    s->assist_pad[0] = valid_hotkey(u.rewind_pad, kHotkeyRewind);
    s->assist_pad[1] = valid_hotkey(u.save_state_menu_pad, kHotkeySaveStateMenu);
    s->assist_pad[2] = valid_hotkey(u.fast_forward_pad, kHotkeyFastForward);
    s->assist_pad[3] = valid_hotkey(u.fast_forward_toggle_pad, kHotkeyFastForwardToggle);
    // Speed travels in tenths and is rounded, not cut: 4.0 becomes 40 and 2.46 becomes 25.
    s->fast_forward_speed = static_cast<int32_t>(std::lround(u.fast_forward_speed * 10.0));
    s->fast_forward_toggle = u.fast_forward_toggle ? 1 : 0;
    s->skip_fmv = u.auto_skip_fmv ? 1 : 0;
    s->turbo_loads = u.turbo_loads ? 1 : 0;
    s->language = 0;
    // The record holds an index into language_options. A language missing from the list is shown
    // as the first entry, but the stored one stays unless the player moves the row.
    for (size_t i = 0; i < st.language_options.size(); ++i)
        if (st.language_options[i].first == st.language) {
            s->language = static_cast<int32_t>(i);
            break;
        }
    if (u.has_bios_path) copy_path_setting(s->bios_path, u.bios_path.string(), "[bios] path");
    // A card without its own path is shown at its default place in the saves folder. Its entry
    // stays unmarked, so a path merely shown is not recorded as the player's.
    copy_path_setting(s->memcard_path[0], (u.has_memcard_card1 ? u.memcard_card1 : st.state_folder / "card1.mcd").string(),
                 "memory card 1");
    copy_path_setting(s->memcard_path[1], (u.has_memcard_card2 ? u.memcard_card2 : st.state_folder / "card2.mcd").string(),
                 "memory card 2");
    // Off is handed over as -1 rather than 0. Apply tests for values above 0, so either would be
    // read back as off.
    s->memcard_enabled[0] = u.memcard_enable1 ? 1 : -1;
    s->memcard_enabled[1] = u.memcard_enable2 ? 1 : -1;
    s->disc_number = st.selected_disc;
    s->multitap = u.multitap ? 1 : 0;
    s->multitap_analog = u.multitap_analog ? 1 : 0;
    // Has to be the last step: a field changed after this copy would look like a row the player
    // moved.
    x.filled = *s;
}

// Takes the record back after the window closes, with code 0 for Play and 1 for a closed launcher.
// Moved rows go into x.snap first, some also straight into the session. After the early return for
// code 1, the snapshot is merged with the player-settings provider and written out to the session
// and runtime, so the later steps see the merged values.
void launcher_exchange_apply(LauncherExchange& x, const TessilLauncherCSettings& s, int code, const char* out_path) {
    UserSettings& u = x.snap;
    SessionSetup& st = *x.setup;
    HostVideoSwitches& v = host_video();
    const TessilLauncherCSettings& was = x.filled;
    // A row the player moved: its field differs from what the host filled. Every other row keeps
    // the snapshot's entry as taken, so a value the record rounds (a deadzone in whole percent, a
    // speed in tenths, a width off the list) is neither changed nor written for the player.
#define CVX_MOVED(field) (std::memcmp(&s.field, &was.field, sizeof s.field) != 0)
// Texts are compared only up to their terminator, because leftover bytes behind it may differ
// while the text is the same.
#define CVX_MOVED_TEXT(field) (read_text(s.field) != read_text(was.field))
    // 1-2.
    if (CVX_MOVED_TEXT(netplay_name)) {
        u.has_player_name = true;
        u.player_name = read_text(s.netplay_name);
    }
    // The disc and its number are taken only on Play; closing the launcher does not keep a disc
    // picked there.
    if (code == 0) {
        if (out_path && *out_path) {
            u.has_disc_path = true;
            u.disc_path = out_path;
        }
        if (st.program_discs.size() > 1 && s.disc_number >= 1) {
            st.selected_disc = s.disc_number;
            u.has_disc_selected = true;
            u.disc_selected = s.disc_number;
        }
    }
    // 3.
    if (CVX_MOVED(fullscreen)) {
        u.has_fullscreen = true;
        u.fullscreen = s.fullscreen;
    }
    if (CVX_MOVED(skip_launcher)) {
        u.has_skip_launcher = true;
        u.skip_launcher = s.skip_launcher != 0;
    }
    if (CVX_MOVED(aspect)) {
        u.has_aspect_ratio = true;
        u.aspect_ratio_num = s.aspect == 1 ? 16 : s.aspect == 2 ? 21 : 4;
        u.aspect_ratio_den = s.aspect == 1 ? 9 : s.aspect == 2 ? 9 : 3;
    }
    // 4. Ports.
    for (int port = 0; port < 2; ++port) {
        const int source = s.player_source[port];
        // This is a reference into the session's own entry, which is overwritten further down in
        // the loop. It must be read before that assignment to mean the device from before the
        // launcher.
        const std::string& cur = st.port_sources[port];
        std::string dev = u.pad_device[port];
        if (CVX_MOVED(player_source[port]) || CVX_MOVED_TEXT(pad_key[port])) {
            if (source == 4) dev = "guncon";
            else if (source == 3) dev = "mouse";
            else if (source == 1) dev = "keyboard";
            else if (source == 0) dev = launcher_device_from_source(0, cur, true, true);
            else {
                const std::string name = read_text(s.pad_key[port]);
                if (!name.empty()) dev = name;
                else if (launcher_source_from_device(cur, true, true) >= 2) dev = cur;
                else dev = "gamepad";
            }
            g_players[port].gamepad = -1;
            u.has_pad_device[port] = true;
        }
        // A mode set by a mod (0 or above) beats the title's lock, and the lock beats the player's
        // row. The entry is marked present only if the result differs from the snapshot.
        int mode = CVX_MOVED(pad_mode[port]) ? s.pad_mode[port] : u.pad_mode[port];
        if (x.mod_port_mode[port] >= 0) mode = x.mod_port_mode[port];
        else if (st.controller_mode_locked) mode = st.title_port_mode[port];
        if (mode != u.pad_mode[port]) u.has_pad_mode[port] = true;
        int deadzone = u.pad_deadzone[port];
        if (CVX_MOVED(player_deadzone[port])) {
            // The division cuts: 25 percent becomes 8191. Filling the row again from 8191 shows
            // 25, so a chosen percentage is stable.
            deadzone = s.player_deadzone[port] * 32767 / 100;
            u.has_pad_deadzone[port] = true;
            // The first port's deadzone doubles as the general one, which reaches the session's
            // stick_deadzone near the end.
            if (port == 0) {
                u.has_deadzone = true;
                u.deadzone = deadzone;
            }
        }
        st.port_sources[port] = dev;
        st.port_mode[port] = mode;
        st.port_deadzone[port] = deadzone;
        u.pad_device[port] = dev;
        u.pad_mode[port] = mode;
        u.pad_deadzone[port] = deadzone;
    }
    // 5-6.
    if (CVX_MOVED(render_thread)) {
        u.has_render_thread = true;
        u.render_thread = s.render_thread != 0;
    }
    if (CVX_MOVED(present_thread)) {
        u.has_present_thread = true;
        u.present_thread = s.present_thread != 0;
    }
    if (CVX_MOVED(smooth_motion)) {
        u.has_frame_generation = true;
        u.frame_generation = s.smooth_motion != 0;
    }
    // A width the player picked is the one the window opens with and the one kept; an untouched
    // row leaves the session's own (or the desktop's default when it named none).
    if (CVX_MOVED(window_width) && s.window_width > 0) {
        u.has_window_width = true;
        u.window_width = s.window_width;
    }
    if (CVX_MOVED(renderer)) {
        u.has_renderer = true;
        u.renderer = s.renderer;
    }
    // The inverse of vsync_choice: 1, 2, 3 and 4 become modes 1, 0, -1 and 2. A number outside
    // that range is ignored and the current mode stays.
    if (CVX_MOVED(vsync) && s.vsync >= 1 && s.vsync <= 4) {
        const int mode = s.vsync == 1 ? 1 : s.vsync == 2 ? 0 : s.vsync == 3 ? -1 : 2;
        v.vsync = mode;
        u.has_vsync = true;
        u.vsync = mode;
    }
    // 7-8.
    if (CVX_MOVED(frame_interpolation)) {
        u.has_frame_interpolation = true;
        u.frame_interpolation = s.frame_interpolation != 0;
    }
    if (CVX_MOVED(interpolation_fps)) {
        u.has_frame_interpolation_fps = true;
        u.frame_interpolation_fps = s.interpolation_fps;
    }
    if (CVX_MOVED(assist_pad[0])) {
        u.has_rewind_pad = true;
        u.rewind_pad = static_cast<unsigned>(valid_hotkey(s.assist_pad[0], kHotkeyRewind));
    }
    if (CVX_MOVED(assist_pad[1])) {
        u.has_save_state_menu_pad = true;
        u.save_state_menu_pad = static_cast<unsigned>(valid_hotkey(s.assist_pad[1], kHotkeySaveStateMenu));
    }
    if (CVX_MOVED(assist_pad[2])) {
        u.has_fast_forward_pad = true;
        u.fast_forward_pad = static_cast<unsigned>(valid_hotkey(s.assist_pad[2], kHotkeyFastForward));
    }
    if (CVX_MOVED(assist_pad[3])) {
        u.has_fast_forward_toggle_pad = true;
        u.fast_forward_toggle_pad = valid_hotkey(s.assist_pad[3], kHotkeyFastForwardToggle);
    }
    if (CVX_MOVED(fast_forward_speed)) {
        const double speed = s.fast_forward_speed / 10.0;
        u.has_fast_forward_speed = true;
        u.fast_forward_speed = std::isfinite(speed) ? psx_fast_forward_preference(speed) : 4.0;
    }
    if (CVX_MOVED(fast_forward_toggle)) {
        u.has_fast_forward_toggle = true;
        u.fast_forward_toggle = s.fast_forward_toggle != 0;
    }
    u.auto_skip_fmv = s.skip_fmv != 0;
    u.turbo_loads = s.turbo_loads != 0;
    // 9.
    if (CVX_MOVED(volume)) {
        // Takes effect at once, before the code is looked at, so a volume set in the launcher
        // holds even when it is then closed.
        host_volume_set(s.volume);
        u.has_volume = true;
        u.volume = s.volume;
    }
    // 10. BIOS.
    if (CVX_MOVED_TEXT(bios_path)) {
        const std::string bios = read_text(s.bios_path);
        // A path that does not resolve to an existing file is kept as the player entered it
        // instead of being dropped. An emptied field, or a BIOS that is not offered, removes the
        // entry.
        if (x.bios_offerable && !bios.empty()) {
            const fs::path r = resolve_bios_path(bios.c_str(), x.argv0);
            std::error_code ec;
            u.has_bios_path = true;
            u.bios_path = (!r.empty() && fs::exists(r, ec)) ? bios_entry_form(r) : fs::path(bios);
        } else {
            u.has_bios_path = false;
            u.bios_path.clear();
        }
    }
    // 11-12. Cards and the multitap.
    if (CVX_MOVED(memcard_enabled[0])) {
        u.has_memcard_enable1 = true;
        u.memcard_enable1 = s.memcard_enabled[0] > 0;
    }
    if (CVX_MOVED(memcard_enabled[1])) {
        u.has_memcard_enable2 = true;
        u.memcard_enable2 = s.memcard_enabled[1] > 0;
    }
    // Set whether or not the rows moved, so the session and the snapshot agree from here on.
    st.card_enabled[0] = u.memcard_enable1;
    st.card_enabled[1] = u.memcard_enable2;
    if (CVX_MOVED(multitap)) {
        u.has_multitap = true;
        u.multitap = s.multitap != 0;
    }
    st.multitap = u.multitap;
    st.offline_pad_count = std::clamp(st.offline_pad_count, 1, 2);
    // The choice is the player's, kept in settings.toml (which game.toml's value gives way to): the
    // game configuration named on the command line is the game's file, never written here.
    const bool digital = pads_forced_digital(st);
    if (CVX_MOVED(multitap_analog)) {
        u.has_multitap_analog = true;
        u.multitap_analog = s.multitap_analog != 0;
    }
    // Comes after the player's row on purpose: two ports locked to digital override the choice in
    // the snapshot, the session and the serial port alike.
    if (digital) u.multitap_analog = false;
    st.multitap_analog = u.multitap_analog;
    sio_set_multitap_analog(u.multitap_analog ? 1 : 0);
    // An emptied card field is not a choice; the earlier path stays.
    if (CVX_MOVED_TEXT(memcard_path[0]) && s.memcard_path[0][0]) {
        u.has_memcard_card1 = true;
        u.memcard_card1 = read_text(s.memcard_path[0]);
    }
    if (CVX_MOVED_TEXT(memcard_path[1]) && s.memcard_path[1][0]) {
        u.has_memcard_card2 = true;
        u.memcard_card2 = read_text(s.memcard_path[1]);
    }
    // 13. Language.
    if (CVX_MOVED(language) && !st.language_options.empty() && s.language >= 0 &&
        static_cast<size_t>(s.language) < st.language_options.size()) {
        // The first member is the language's stored name and the second its label for display, so
        // the first is what gets kept.
        u.has_language = true;
        u.language = st.language_options[static_cast<size_t>(s.language)].first;
    }
#undef CVX_MOVED
#undef CVX_MOVED_TEXT
    // A closed launcher keeps the moved rows in settings.toml and stops here. Netplay, the runtime
    // switches and the cached BIOS and disc paths belong to Play alone.
    if (code == 1) {
        save_snapshot(x);
        return;
    }
    // 14. A settled netplay match.
    apply_netplay_launch(x, s);
    // 15.
    player_settings_merge(u);
    {
        bool keep_intro = st.bios_hle_keep_intro;
        int buffer_ms = st.audio_buffer_ms;
        apply_extra_player_settings(u, keep_intro, buffer_ms);
        st.bios_hle_keep_intro = keep_intro;
        st.audio_buffer_ms = buffer_ms;
    }
    // 16. Field of view.
    if (u.has_fov_scale && std::isfinite(u.fov_scale) && u.fov_scale > 0.0 && u.fov_scale <= 8.0) x.fov_scale = u.fov_scale;
    // The environment variable beats the settings because it is read after them. A value that does
    // not parse leaves the scale as it was.
    if (const char* e = std::getenv("PSX_GTE_FOV_SCALE")) {
        double f = 0.0;
        if (projection_scale_parse(e, &f)) x.fov_scale = f;
    }
    // 17.
    if (u.has_low_latency_input) v.low_latency_input = u.low_latency_input;
    if (u.has_mouse_sensitivity) {
        g_mouse_sensitivity = u.mouse_sensitivity;
        g_mouse_sensitivity_set = 1;
    }
    if (u.has_mouse_capture) {
        g_mouse_capture_wanted = u.mouse_capture ? 1 : 0;
        g_mouse_capture_set = 1;
    }
    // A card folder named on the command line stays in force for this run; the settings' folder is
    // used only without one.
    if (u.has_memcard_dir && !u.memcard_dir.empty() && !x.memcard_dir_given) {
        // The saves folder follows at the hand-off (launcher_handoff_apply_choices).
        st.state_folder = anchor_card_path(x.argv0, u.memcard_dir);
    }
    // 18. Runtime switches.
    v.renderer = u.renderer;
    v.render_thread = u.render_thread;
    v.present_thread = u.present_thread;
    v.vsync = u.vsync;
    x.fullscreen = u.fullscreen;
    v.frame_interpolation_fps = u.frame_interpolation_fps;
    v.aspect_num = u.aspect_ratio_num;
    v.aspect_den = u.aspect_ratio_den;
    v.frame_generation = false;
    v.auto_skip_fmv = false;
    v.frame_interpolation = false;
    // An untouched row keeps the snapshot's code, which the hotkey map still has to accept.
    g_hotkey_pad_rewind = u.has_rewind_pad ? valid_hotkey(u.rewind_pad, kHotkeyRewind) : pad_hotkey_default(kHotkeyRewind);
    g_hotkey_pad_save_state_menu = u.has_save_state_menu_pad ? valid_hotkey(u.save_state_menu_pad, kHotkeySaveStateMenu)
                                                             : pad_hotkey_default(kHotkeySaveStateMenu);
    g_hotkey_pad_fast_forward = u.has_fast_forward_pad ? valid_hotkey(u.fast_forward_pad, kHotkeyFastForward)
                                                       : pad_hotkey_default(kHotkeyFastForward);
    g_hotkey_pad_fast_forward_toggle = u.has_fast_forward_toggle_pad
                                           ? valid_hotkey(u.fast_forward_toggle_pad, kHotkeyFastForwardToggle)
                                           : pad_hotkey_default(kHotkeyFastForwardToggle);
    g_fast_forward_preference = u.fast_forward_speed;
    g_fast_forward_toggle_mode = u.fast_forward_toggle ? 1 : 0;
    // 19. Sidecars and session.
    if (u.has_bios_path) {
        x.bios_path = u.bios_path.string();
        x.bios_given = true;
        write_cached_path(x.argv0, "bios.cfg", u.bios_path);
    } else {
        write_cached_path(x.argv0, "bios.cfg", fs::path());
        x.bios_path = PSX_DEFAULT_BIOS_PATH;
        x.bios_given = false;
    }
    if (u.has_disc_path) {
        st.mount_disc = normalize_disc_path_for_launch(u.disc_path);
        write_cached_path(x.argv0, "disc.cfg", st.mount_disc);
    }
    // The session receives the anchored path, while the snapshot, and so the saved settings, keep
    // the entry as it was written.
    if (u.has_memcard_card1) st.card1_path = anchor_card_path(x.argv0, u.memcard_card1);
    if (u.has_memcard_card2) st.card2_path = anchor_card_path(x.argv0, u.memcard_card2);
    if (u.has_language) st.language = u.language;
    // The ports were already copied to the session in the loop above. They are copied again
    // because the merge ran in between, and the merged snapshot has the last word.
    for (int port = 0; port < 2; ++port) {
        if (u.has_pad_device[port]) st.port_sources[port] = u.pad_device[port];
        if (u.has_pad_mode[port]) st.port_mode[port] = u.pad_mode[port];
        if (u.has_pad_deadzone[port]) st.port_deadzone[port] = u.pad_deadzone[port];
    }
    if (u.has_deadzone) st.stick_deadzone = u.deadzone;
    // An unmarked width leaves win_w as the session had it, so a width the player never chose does
    // not become the window's through this path.
    if (u.has_window_width) v.win_w = u.window_width;
    // 20.
    save_snapshot(x);
}

}  // namespace CorvantixV4
