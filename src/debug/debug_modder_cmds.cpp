/*
 * Answers three requests that help in making mods, each by polling another layer and formatting
 * what it holds as JSON. The texture key request also takes part in the recording it reports,
 * while the projection and site requests only read. Lists of varying length are joined as text
 * first and then placed inside the reply's brackets.
 */
#include "debug/debug_modder_cmds.h"

#include <cstdio>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gte/gte_views.h"
#include "hd/gpu_hd_textures.h"
#include "mods/mod_patch_sites.h"

extern "C" {

// The keys the open Hashes.ini pack looks the drawn textures up with. The first request starts
// the recording (its answer is usually empty); later ones list every key drawn since.
void handle_hd_draw_keys(int id, const char* line) {
    std::vector<char> text(65536, '\0');
    int was_armed = 0;
    uint64_t dropped = 0;
    const int n = gpu_hd_textures_debug_draw_keys(json_get_int(line, "clear", 0), text.data(), text.size(), &was_armed,
                                                  &dropped);
    // Only a negative count means that no pack is open. Zero is a normal answer and gives an empty
    // "keys" list.
    if (n < 0) {
        debug_server_send_error(id, "no Hashes.ini texture pack is open");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"recording_since_before\":%s,\"count\":%d,\"dropped\":%llu,"
                          "\"keys\":[%s]}",
                          id, was_armed ? "true" : "false", n, static_cast<unsigned long long>(dropped), text.data());
}

void handle_gte_presentation(int id, const char*) {
    std::string records;
    // The capture flag is tested again before each of the three records, so with capture off the
    // list is empty and the reply is still valid JSON.
    for (int i = 0; i < 3 && gte_presentation_capturing(); ++i) {
        GtePresentationRecord r;
        gte_presentation_record(i, &r);
        char one[320];
        // The packed screen position holds two signed 16-bit halves, x in the low one and y in the
        // high one. The int16_t casts bring back the sign: 0xFFF60140 prints sx 320 and sy -10.
        std::snprintf(one, sizeof one,
                      "%s{\"x_focal\":%.6f,\"focal\":%.6f,\"ofx\":%.6f,\"ofy\":%.6f,\"near\":%.6f,\"sx\":%d,\"sy\":%d,"
                      "\"sz\":%u,\"valid\":%d}",
                      i ? "," : "", r.x_focal, r.focal, r.ofx, r.ofy, r.near_plane, int(int16_t(r.sxy & 0xFFFF)),
                      int(int16_t(r.sxy >> 16)), r.sz, r.valid);
        records += one;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture\":%d,\"records\":[%s]}", id, gte_presentation_capturing(),
                          records.c_str());
}

void handle_mod_sites(int id, const char*) {
    std::string selectors;
    for (uint32_t g = 0; g < PSX_MOD_IMMEDIATE_GROUPS; ++g) {
        const int s = psx_mod_immediate_selector(g);
        // Groups with selector 0 are left out, so a group missing from the reply has selector 0.
        // That is why each entry carries its own group number.
        if (!s) continue;
        // The comma depends on whether an entry was already written, not on the group number,
        // because group 0 may have been skipped.
        selectors += (selectors.empty() ? "" : ",") + std::string("{\"group\":") + std::to_string(g) +
                     ",\"selector\":" + std::to_string(s) + "}";
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"clamp\":{\"enabled\":%d,\"live\":%d,\"sites\":%d},"
                          "\"immediate\":{\"live\":%d,\"sites\":%d,\"selectors\":[%s]}}",
                          id, psx_mod_draw_distance_clamp_enabled(), g_psx_draw_distance_clamp_live ? 1 : 0,
                          psx_draw_distance_clamp_site_count(), g_psx_mod_immediate_live ? 1 : 0,
                          psx_mod_immediate_site_count(), selectors.c_str());
}

}  // extern "C"
