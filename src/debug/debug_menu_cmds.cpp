/*
 * Answers two debug requests about the in-game menus. The first gathers settings and state from
 * the menu host, the overlay provider, the disc tray and the pause and input layers into one flat
 * list of JSON members, which the handler wraps with the request id. The second runs one operation
 * on the fallback runtime menu and then reads the menu and tray back, so its reply shows the state
 * after the operation. Neither keeps state of its own here.
 */
#include "debug/debug_menu_cmds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "debug/debug_request.h"
#include "debug/reply_text.h"
#include "debug/debug_server.h"
#include "disc/cdrom_tray.h"
#include "host/host_pause.h"
#include "host/host_pause_loops.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/pad_sampling.h"
#include "host/runtime_menu_host.h"
#include "osd/host_osd.h"
#include "osd/psx_runtime_menu.h"
#include "osd/tessil_runtime_ui.h"
#include "osd/tessil_ui_psx.h"

namespace {

const char* tf(int v) { return v ? "true" : "false"; }

constexpr int kCrossRow = 4;  // the cross row of the key bindings and of the button map

// Looks up the row with mask 0x4000 in player 1's map and gives the button index of that row's
// first source. The result is -1 when no row has the mask, the row has no sources, or its first
// source is not a button; a button bound as the second source is not looked for.
int p1_cross_button() {
    const ControllerMap& map = controller_map_for(g_players[0]);
    for (const PsxButtonMap& b : map)
        if (b.psx_mask == 0x4000) return !b.sources.empty() && b.sources[0].kind == kSourceButton ? b.sources[0].index : -1;
    return -1;
}

}  // namespace

std::string psx_debug_menu_host_json() {
    PsxHostVideoSettings v{};
    g_menu_host.video_get(&v);
    char name[96];
    // The name is copied, cut to 95 characters, because the loop below edits it in place. Quotes
    // and backslashes become apostrophes, so the text can go into the JSON string without
    // escaping.
    std::snprintf(name, sizeof name, "%s", tessil_overlay_provider_name());
    for (char* p = name; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    std::string out;
    reply_append(&out,
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"provider_open\":%d,\"paused\":%d,"
        "\"pause_depth\":%d,"
        "\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,\"render_thread\":%d,"
        "\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d,\"volume\":%d,\"p1_deadzone\":%d,"
        "\"p2_device\":%d,\"p1_cross_scancode\":%d,\"p1_cross_button\":%d",
        // "open": any in-game menu (F10's, or the provider's own) holds the game.
        name, tessil_overlay_attached(), g_menu_host.default_selection,
        tessil_overlay_menu_open() || psx_runtime_menu_is_open() ? 1 : 0, tessil_overlay_menu_open(),
        tessil_overlay_pause_held(), psx_host_pause_depth(), psx_host_ui_capture_active(), g_menu_host.netplay_active(),
        v.internal_resolution, v.fullscreen, v.render_thread, v.frame_generation, psx_disc_tray_disc_count(),
        psx_disc_tray_mounted_disc(), host_volume_get(), g_players[0].deadzone, g_players[1].kind,
        psx_keybinds_get_button(1, kCrossRow), p1_cross_button());
    // What the open menu says of the drive above its rows ("" with no menu open), whole: it can
    // name a disc's path.
    const std::string said = tessil_overlay_menu_open()   ? tui_psx::subtitle()
                             : psx_runtime_menu_is_open() ? std::string(psx_runtime_menu_subtitle())
                                                          : std::string();
    out += ",\"menu_subtitle\":\"" + json_escaped(said.c_str()) + "\"";
    // What the provider menu's session rows read (-1: no value), keyed by the session item.
    for (int item = 1; item <= 16; ++item) {
        int value = -1;
        // A getter that returns 0 has no value for the item, so whatever it left in the variable
        // is put back to -1.
        if (g_menu_host.session_get(item, &value) == 0) value = -1;
        // The separators build the object: item 1 opens it and item 16 closes it. The loop's
        // bounds and these two literals must change together, or the JSON loses a brace.
        reply_append(&out, "%s\"%d\":%d%s", item == 1 ? ",\"session\":{" : ",", item, value, item == 16 ? "}" : "");
    }
    return out;
}

extern "C" {

void handle_menu_host(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, psx_debug_menu_host_json().c_str());
}

void handle_runtime_menu(int id, const char* line) {
    char op[32] = "";
    json_get_str(line, "op", op);
    // Stays 1 for operations that return nothing, for "status" and for a missing op; an unknown op
    // sets it to 0 in the last branch.
    int ok = 1;
    if (!std::strcmp(op, "open")) ok = psx_runtime_menu_open();
    else if (!std::strcmp(op, "close")) psx_runtime_menu_close();
    else if (!std::strcmp(op, "select")) ok = psx_runtime_menu_select_disc(json_get_int(line, "n", 0));
    else if (!std::strcmp(op, "insert")) ok = psx_runtime_menu_insert();
    else if (!std::strcmp(op, "input")) psx_runtime_menu_input(json_get_int(line, "button", -1), 0);
    else if (op[0] && std::strcmp(op, "status") != 0) ok = 0;
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t events = psx_disc_tray_log(&ring);
    int last = 0;
    // The event count keeps growing while the ring has a fixed size, so the newest record is at
    // (events - 1) modulo that size. With a size of 8, for example, the tenth event would be in
    // slot 1. With no events the result stays 0.
    if (events > 0 && ring) last = ring[(events - 1) % PSX_DISC_TRAY_LOG_SIZE].result;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d,\"fallback_glyphs\":%llu}",
                          id, tf(ok), tf(psx_runtime_menu_is_open()), psx_runtime_menu_selected_disc(),
                          psx_disc_tray_mounted_disc(), static_cast<unsigned long long>(events), last,
                          static_cast<unsigned long long>(tessil_runtime_ui_fallback_glyphs()));
}

}  // extern "C"
