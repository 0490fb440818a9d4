// GPU command-ring, opcode, shaded-quad and HD-texture commands. They read the GPU's and the
// HD-texture layer's own state; hd_textures changes the pack only through the layer's setters.
#include "debug/debug_gpu_cmds.h"

#include <cstdio>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "hd/gpu_hd_textures.h"

extern "C" {

void handle_gpu_ring_stats(int id, const char*) {
    uint64_t first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, static_cast<unsigned long long>(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(),
                          gpu_gp0_ring_max_words(), static_cast<unsigned>(first), static_cast<unsigned>(last));
}

void handle_gpu_opcodes(int id, const char*) {
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"opcodes\":{";
    bool first = true;
    for (int op = 0; op < 256; ++op) {
        if (!gp0_opcode_count[op]) continue;
        char b[40];
        const int n = std::snprintf(b, sizeof b, "%s\"0x%02X\":%u", first ? "" : ",", op, gp0_opcode_count[op]);
        if (out.size() + static_cast<size_t>(n) + 2 >= 4096) break;
        out += b;
        first = false;
    }
    out += "}}";
    debug_server_send_line(out.c_str());
}

void handle_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        debug_server_send_error(id, "missing frame");
        return;
    }
    // The GPU keeps no command ring in this edition: its dump hands back no records, so the
    // entry list stays empty.
    const uint32_t n = gpu_gp0_ring_dump_frame(static_cast<uint64_t>(frame), nullptr, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[]}", id,
                          static_cast<unsigned>(frame), static_cast<int>(n), gpu_gp0_ring_max_words());
}

void handle_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char*) {
    GpuShadedQuadCapture* quads = nullptr;
    int count = gpu_get_shaded_quad_capture(&quads);
    if (count > 32) count = 32;
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"count\":" + std::to_string(count) + ",\"quads\":[";
    for (int i = 0; i < count && quads && out.size() < 7936; ++i) {
        const GpuShadedQuadCapture& q = quads[i];
        char b[256];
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

// The OpenGL renderer runs without a render thread or frame generation here: their reports
// are the empty forms.
void handle_render_thread(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id); }
void handle_frame_gen(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":0}", id); }

void handle_hd_textures(int id, const char* line) {
    const int replacements = json_get_int(line, "replacements", -1);
    const int dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    GpuHdTexturesDiag d{};
    gpu_hd_textures_get_diag(&d);
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1) {
            debug_server_send_error(id, "replacements and dump must be 0 or 1");
            return;
        }
        if (!d.root || !d.root[0]) {
            debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
            return;
        }
        char err[512] = "";
        const std::string root = d.root;
        if (replacements == -1) {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(err, sizeof err)) {
                debug_server_send_error(id, err[0] ? err : "reload failed");
                return;
            }
        } else if (!gpu_hd_textures_configure(root.c_str(), replacements, dump == -1 ? static_cast<int>(d.dump) : dump, err,
                                              sizeof err)) {
            debug_server_send_error(id, err[0] ? err : "configure failed");
            return;
        }
        gpu_hd_textures_get_diag(&d);
    }
    char root[1100], diag[1100];
    json_escape_string(root, sizeof root, d.root ? d.root : "");
    json_escape_string(diag, sizeof diag, d.diagnostic ? d.diagnostic : "");
    const int backend = gr_backend();
    const char* name = backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
    auto tf = [](uint32_t v) { return v ? "true" : "false"; };
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,\"backend\":\"%s\","
        "\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,"
        "\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,"
        "\"composition_hits\":%llu,\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,"
        "\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root, tf(d.active), tf(d.replacements), tf(d.dump), static_cast<int>(d.format), name, tf(backend == 1),
        (ull)d.replacement_count, (ull)d.draw_queries, (ull)d.matched_draws, (ull)d.ready_draws, (ull)d.applied_draws,
        (ull)d.dumped_textures, (ull)d.pending_dump_sources, (ull)d.composition_hits, (ull)d.composition_builds,
        (ull)d.composition_pixels, (ull)d.gl_uploads, (ull)d.gl_evictions, (ull)d.decoded_images, (ull)d.decode_evictions,
        (ull)d.decoded_bytes, diag);
}

void handle_hd_uploads(int id, const char* line) {
    std::vector<char> text(16384, '\0');
    const int n = gpu_hd_textures_debug_uploads_at(json_get_int(line, "x", 0), json_get_int(line, "y", 0), text.data(),
                                                   text.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, n, text.data());
}

}  // extern "C"
