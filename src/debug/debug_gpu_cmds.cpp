// GPU command-ring, opcode, shaded-quad and HD-texture commands. They read the GPU's and the
// HD-texture layer's own state; hd_textures changes the pack only through the layer's setters.
#include "debug/debug_gpu_cmds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "widescreen/widescreen.h"
#include "hd/gpu_hd_textures.h"

extern "C" {

// The ring's interface gives the span as two 64-bit frame numbers, which go out narrowed to 32
// bits, while the total keeps its full width. Both ends start at 0, so they have a defined value
// whatever the span call writes.
void handle_gpu_ring_stats(int id, const char*) {
    uint64_t first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, static_cast<unsigned long long>(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(),
                          gpu_gp0_ring_max_words(), static_cast<unsigned>(first), static_cast<unsigned>(last));
}

// Builds a sparse object from the per-opcode counters: an opcode that was not counted is left out,
// and the counters are read without being cleared. If opcode 0x20 ran 3 times and 0x64 ran 5
// times, the member reads {"0x20":3,"0x64":5}.
void handle_gpu_opcodes(int id, const char*) {
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"opcodes\":{";
    bool first = true;
    for (int op = 0; op < 256; ++op) {
        if (!gp0_opcode_count[op]) continue;
        char b[40];
        // The longest entry is a comma, six characters of quoted key, a colon and ten digits, 18
        // in all, so the 40 bytes hold it and n is the true length.
        const int n = std::snprintf(b, sizeof b, "%s\"0x%02X\":%u", first ? "" : ",", op, gp0_opcode_count[op]);
        // The 2 stands for the closing braces added after the loop. Stopping before an entry that
        // would bring the text to 4096 characters, instead of cutting the text, keeps the reply
        // valid JSON; the opcodes lost are then the highest ones, since the loop runs upwards.
        if (out.size() + static_cast<size_t>(n) + 2 >= 4096) break;
        out += b;
        first = false;
    }
    out += "}}";
    debug_server_send_line(out.c_str());
}

// The default of -1 doubles as the mark of a missing key, so a negative frame gets the same
// refusal. Frame 0 is a valid request.
void handle_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        debug_server_send_error(id, "missing frame");
        return;
    }
    // The GPU keeps no command ring in this edition: its dump hands back no records, so the
    // entry list stays empty.
    const uint32_t n = gpu_gp0_ring_dump_frame(static_cast<uint64_t>(frame), nullptr, 0);
    // The count is the dump's own return value, while the entry list is a fixed empty array in the
    // format text. A dump that returned records would need a real buffer in the call above and a
    // loop here.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[]}", id,
                          static_cast<unsigned>(frame), static_cast<int>(n), gpu_gp0_ring_max_words());
}

// The GPU's registers and counters and the widescreen layer's debug record, read now. The
// status word is the one a guest read would see, taken without counting as a guest poll.
void handle_gpu_state(int id, const char*) {
    // The structures and out parameters in this handler start zeroed, so a field that its getter
    // leaves alone prints as 0 and not as stack garbage.
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, h1 = 0, h2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int area[6] = {};
    gpu_get_draw_area(area);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    WsDebugInfo w{};
    gpu_ws_get_debug(&w);
    using ull = unsigned long long;
    // Narrows a counter to the 32 bits that %u expects, whatever its own width or sign. A field
    // holding -1 therefore prints as 4294967295.
    const auto u32 = [](int64_t v) { return static_cast<unsigned>(static_cast<uint32_t>(v)); };
    std::vector<char> buf(8192);
    // The format and its arguments are matched by position alone. A new member needs its
    // conversion and its argument at the same place in both lists, with a 64-bit value cast to ull
    // for %llu; a slip shifts all the values after it. The depth goes out twice, as 24 or 15 bits
    // and as the raw depth24 flag.
    std::snprintf(
        buf.data(), buf.size(),
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
        "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},"
        "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,"
        "\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,\"cur_frame\":%llu,"
        "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
        "\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,"
        "\"candidates\":%llu,\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,"
        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
        "\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},"
        "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},"
        "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
        "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,\"evaluations\":%llu,"
        "\"short_frames\":%llu}}}",
        id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24, d.disabled,
        static_cast<unsigned>(x1), static_cast<unsigned>(x2), static_cast<unsigned>(y1), static_cast<unsigned>(y2),
        static_cast<unsigned>(h1), static_cast<unsigned>(h2), gpu_peek_gpustat(), (ull)gpu_get_gp0_count(), (ull)nop,
        (ull)fill, (ull)draw, (ull)env, (ull)copy, static_cast<unsigned>(area[0]), static_cast<unsigned>(area[1]),
        static_cast<unsigned>(area[2]), static_cast<unsigned>(area[3]), area[4], area[5], split, left_age, right_age,
        w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin, w.activation_margin, w.squash[0],
        w.squash[1], w.mode, w.nw_extra, w.view_anchor, w.view_left, w.view_right, w.view_shift, w.view_padding[0],
        w.view_padding[1], u32(static_cast<int64_t>(w.bg2d_generations)), (ull)w.cur_frame, u32(w.last_tag_frame),
        u32(w.last_3d_frame), u32(w.gte_verts), u32(w.last_world3d_frame), u32(w.ovh_prims), u32(w.last_ovh_frame),
        w.auto_ui.configured, w.auto_ui.in_place, w.auto_ui.dense, static_cast<unsigned>(w.auto_ui.ot_rank),
        (ull)w.auto_ui.candidates, (ull)w.auto_ui.transforms, (ull)w.aspect_cone.calls, (ull)w.aspect_cone.identity_43,
        (ull)w.aspect_cone.vanilla_keep, (ull)w.aspect_cone.visible_keep, (ull)w.aspect_cone.guard_keep,
        (ull)w.aspect_cone.hysteresis_keep, (ull)w.aspect_cone.outside_reject, (ull)w.aspect_cone.queue_reject,
        w.aspect_cone.queue_highwater[0], w.aspect_cone.queue_highwater[1], w.aspect_cone.queue_highwater[2],
        (ull)w.terrain_angle.calls, (ull)w.terrain_angle.identity_43, w.terrain_angle.max_vanilla,
        w.terrain_angle.max_widened, w.backdrop.veto, w.backdrop.eval_frame, w.backdrop.rects, w.backdrop.full,
        w.backdrop.short_, w.backdrop.x[0], w.backdrop.x[1], w.backdrop.reveal, w.backdrop.canon_pct,
        w.backdrop.left_pct, w.backdrop.right_pct, w.backdrop.last_short, (ull)w.backdrop.evaluations,
        (ull)w.backdrop.short_frames);
    debug_server_send_line(buf.data());
}

// Only arms the capture and answers at once, so the reply says nothing about quads being there
// yet. The tool fetches them with a later request to handle_get_quads.
void handle_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char*) {
    GpuShadedQuadCapture* quads = nullptr;
    int count = gpu_get_shaded_quad_capture(&quads);
    // The cap comes before the count is written into the reply, so the number the tool reads is
    // never above 32.
    if (count > 32) count = 32;
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"count\":" + std::to_string(count) + ",\"quads\":[";
    // The text limit is a backstop behind the cap of 32. An entry takes at most 154 characters
    // even with eleven for each coordinate, so 32 of them need 4928. A null array gives an empty
    // list.
    for (int i = 0; i < count && quads && out.size() < 7936; ++i) {
        const GpuShadedQuadCapture& q = quads[i];
        char b[256];
        // Each corner is an x,y pair in the capture's own vertex order, and the four colours
        // follow in that same order. The mask drops the top byte of a colour word, so 0x30FF8040
        // prints as 0xFF8040 and the field stays six digits wide.
        std::snprintf(b, sizeof b, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                      i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0] & 0xFFFFFFu,
                      q.color[1] & 0xFFFFFFu, q.color[2] & 0xFFFFFFu, q.color[3] & 0xFFFFFFu);
        out += b;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Answers nothing at all: the tool sees an empty reply.
void handle_synth_recurse(int, const char*) {}

// No Vulkan presenter in this edition: its performance list is always empty.
void handle_vk_perf(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":[]}", id); }

// The render thread's statistics and its recent holds (the OpenGL renderer's own JSON members).
void handle_render_thread(int id, const char*) {
    std::vector<char> buf(8192);
    int n = gl_renderer_render_thread_json(buf.data(), buf.size());
    // The renderer returns the length its text needs, so a result that reaches the buffer's size
    // means the text was cut. The terminator takes one byte, which is why 8192 characters do not
    // fit in 8192 bytes: the buffer grows to 8193 and the text is written again from the start.
    if (n >= static_cast<int>(buf.size())) {
        buf.resize(static_cast<size_t>(n) + 1);
        n = gl_renderer_render_thread_json(buf.data(), buf.size());
    }
    if (n < 0) buf[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf.data());
}
// No frame generation in this edition: its report is the empty form.
void handle_frame_gen(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":0}", id); }

// Query and change share this command. The value -1 means a key was not given, and a request with
// none of the three keys falls through to the report. The reload key has no such mark, as any
// non-zero value asks for a reload.
void handle_hd_textures(int id, const char* line) {
    const int replacements = json_get_int(line, "replacements", -1);
    const int dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    GpuHdTexturesDiag d{};
    // Read before any change, because the present root and dump setting are needed to carry one
    // out. A plain query reports this same reading.
    gpu_hd_textures_get_diag(&d);
    if (replacements != -1 || dump != -1 || reload != 0) {
        // Checked before the first setter runs, so a request refused here leaves the pack as it
        // was.
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1) {
            debug_server_send_error(id, "replacements and dump must be 0 or 1");
            return;
        }
        if (!d.root || !d.root[0]) {
            debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
            return;
        }
        char err[8192] = "";  // a reason that quotes the pack's path, whole
        // The path is copied because configure is handed the same root the layer reported. With
        // its own copy, the argument stays valid while the layer replaces its settings.
        const std::string root = d.root;
        // Without a replacements value, the dump switch and the reload are applied one by one, and
        // a dump change made first stays in force when the reload then fails. With one, a single
        // configure call sets root, replacements and dump together, taking the present dump
        // setting if none was given: {"replacements":1} while dumping is on passes 1 and 1.
        if (replacements == -1) {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(err, sizeof err)) {
                // The layer's own reason is preferred, and the fixed text covers a failure that
                // left the buffer empty.
                debug_server_send_error(id, err[0] ? err : "reload failed");
                return;
            }
        } else if (!gpu_hd_textures_configure(root.c_str(), replacements, dump == -1 ? static_cast<int>(d.dump) : dump, err,
                                              sizeof err)) {
            debug_server_send_error(id, err[0] ? err : "configure failed");
            return;
        }
        // Read again so that the report below shows the state after the change and not the one
        // taken on entry.
        gpu_hd_textures_get_diag(&d);
    }
    // Whole: the pack's folder sits inside the install, however deep that is.
    const std::string root = json_escaped(d.root), diag = json_escaped(d.diagnostic);
    // Any backend number other than 1 or 2 is reported as software. Number 1 is also the only one
    // for which the reply says that replacements are supported.
    const int backend = gr_backend();
    const char* name = backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
    // Gives the bare JSON words, which the format inserts without quotes.
    auto tf = [](uint32_t v) { return v ? "true" : "false"; };
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,\"backend\":\"%s\","
        "\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,"
        "\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,"
        "\"composition_hits\":%llu,\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,"
        "\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root.c_str(), tf(d.active), tf(d.replacements), tf(d.dump), static_cast<int>(d.format), name, tf(backend == 1),
        (ull)d.replacement_count, (ull)d.draw_queries, (ull)d.matched_draws, (ull)d.ready_draws, (ull)d.applied_draws,
        (ull)d.dumped_textures, (ull)d.pending_dump_sources, (ull)d.composition_hits, (ull)d.composition_builds,
        (ull)d.composition_pixels, (ull)d.gl_uploads, (ull)d.gl_evictions, (ull)d.decoded_images, (ull)d.decode_evictions,
        (ull)d.decoded_bytes, diag.c_str());
}

void handle_hd_uploads(int id, const char* line) {
    std::vector<char> text(16384, '\0');
    // Without a place, every tracked upload: how a pack maker learns the hashes its images are named by.
    const bool at = std::strstr(line, "\"x\"") || std::strstr(line, "\"y\"");
    // One coordinate is enough to ask about a place, since the other then counts as 0: {"x":640}
    // asks for 640,0. The pair -1,-1 is what selects the whole list. The buffer starts zeroed, so
    // it reads as an empty list if nothing is written to it.
    const int n = gpu_hd_textures_debug_uploads_at(at ? json_get_int(line, "x", 0) : -1, at ? json_get_int(line, "y", 0) : -1,
                                                   text.data(), text.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, n, text.data());
}

}  // extern "C"
