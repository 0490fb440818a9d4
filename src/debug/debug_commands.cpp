// The command table: every command name a tool may send, in lookup order (first exact match
// wins).
#include "core/dispatch_miss.h"
#include "debug/capture_mark.h"
#include "debug/card_trace.h"
#include "debug/debug_card_cmds.h"
#include "debug/debug_cdrom_cmds.h"
#include "debug/debug_control_cmds.h"
#include "debug/debug_gpu_cmds.h"
#include "debug/debug_gte_cmds.h"
#include "debug/debug_history.h"
#include "debug/code_stats_cmds.h"
#include "debug/cpu_probes.h"
#include "debug/device_status_cmds.h"
#include "debug/function_trace_cmds.h"
#include "debug/interp_debug_cmds.h"
#include "debug/mmio_trace.h"
#include "debug/parity_trace.h"
#include "debug/thread_irq_traces.h"
#include "machine/watchpoints.h"
#include "debug/write_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_input.h"
#include "debug/debug_menu_cmds.h"
#include "debug/debug_memory_cmds.h"
#include "debug/debug_modder_cmds.h"
#include "debug/debug_overlay_cmds.h"
#include "debug/debug_pass_cmds.h"
#include "debug/debug_server.h"
#include "debug/debug_session.h"
#include "debug/debug_sound_cmds.h"
#include "debug/debug_status_cmds.h"
#include "debug/debug_telemetry_cmds.h"
#include "debug/debug_ws_cmds.h"
#include "debug/overlay_work_cmds.h"
#include "debug/display_ring.h"
#include "machine/dispatch_trace.h"
#include "debug/event_ring_cmds.h"
#include "machine/event_trace.h"
#include "debug/frame_record_cmds.h"
#include "debug/guest_cycle_profile.h"
#include "debug/headroom_counters.h"
#include "machine/host_profiler.h"
#include "debug/phase_sampler.h"
#include "debug/debug_render_cmds.h"
#include "debug/debug_request.h"
#include "gl/gl_renderer.h"
#include "present/text_xlate.h"

#include <cstdio>
#include <string>

#include "overlay/autocompile.h"
#include "overlay/overlay_autocapture.h"
#include <vector>

namespace {

// Binds command names to handler functions in one table and implements a few of those handlers
// itself: compile status, ping, quit, the translation report and the frame timings. A handler
// receives the request id and the raw request line, gathers numbers or text from other modules,
// and sends back a single JSON object that echoes the id. The handlers here stay in the anonymous
// namespace, so the table at the end of the file is the way to reach them from outside. Handlers
// that need no arguments leave the line parameter unnamed.
void handle_autocompile_status(int id, const char*) {
    // The values start at zero because the getters below return their results through pointers. A
    // field that a getter did not write would then print as 0 instead of as an indeterminate
    // value.
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int capture_active = 0, write_state = 0, write_pending = 0, provider_pending = 0;
    uint32_t write_attempts = 0, provider_attempts = 0;
    // These arguments are matched by position, and neighbours share a type, so a swapped pair
    // would compile and report wrong numbers. The order here is both pending flags and then both
    // attempt counts, while the reply groups each pending flag with its own attempts.
    overlay_autocapture_get_gates(&capture_active, &write_state, &write_pending, &provider_pending, &write_attempts,
                                  &provider_attempts);
    // Read once and kept, so that the wedged flag and ms_since_sample in the reply describe the
    // same moment. Wedged is 1 only when autocapture is enabled and more than 30000 ms have
    // passed: 30000 gives 0, 30001 gives 1, and a disabled autocapture gives 0 however long the
    // gap.
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // Room for the compile status's longest texts (escaped reason and output tail); a smaller
    // buffer would cut its JSON in the middle.
    static char compile[8192];
    // The result is treated like that of snprintf: zero or less means no text, and a value of at
    // least the buffer size means the text was cut. The longest text accepted is therefore 8191
    // characters plus the terminator. The buffer is static, so it takes no stack space, and every
    // call reuses it.
    const int n = autocompile_status_json(compile, sizeof compile);
    // The text goes into the reply unquoted, as the value of the compile key. An empty or cut text
    // would break the JSON of the whole reply, so an empty object takes its place and the
    // autocapture fields still arrive readable. The sign test comes first, so only positive
    // lengths reach the unsigned comparison.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof compile) std::snprintf(compile, sizeof compile, "{}");
    // The arguments must follow the order of the format, which differs from the order of the
    // getters: futile comes before backoff here, and write_attempts sits between write_pending and
    // provider_pending. The 64-bit counters are cast to unsigned long long because uint64_t is
    // plain unsigned long on some platforms and %llu would not match it. The compile text must
    // stay a complete JSON value, since %s copies it without quoting or escaping.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
        "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
        "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}",
        id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
        (unsigned long long)overlay_autocapture_last_insns_delta(), enabled && since > 30000 ? 1 : 0,
        overlay_autocapture_gate_name(), (unsigned long long)since, capture_active, write_state, write_pending,
        write_attempts, provider_pending, provider_attempts, compile);
}

// Answers with the frame counter and the dispatch miss counters, so a tool that polls it learns
// both that the server responds and whether frames advance: two replies with the same frame number
// mean that the counter did not move between them. No argument is read from the request.
void handle_ping(int id, const char*) {
    // The unique count is cast to int to match its %d, while the frame number and both totals go
    // out as 64-bit values. A change to one of these conversions needs the same change to its
    // argument, as the variadic call does not convert between them.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
        "\"segment_miss_total\":%llu}",
        id, (unsigned long long)s_frame_count, (unsigned long long)psx_unknown_dispatch_total(),
        static_cast<int>(s_unknown_unique_count), (unsigned long long)psx_segment_miss_total());
}

// Acknowledges the request first, then names the cause of the exit, and only then asks the server
// to quit. Keep that order: the client is waiting for its reply, and a reply sent after the quit
// request could lose the race against the shutdown.
void handle_quit(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    // Set before the quit is requested, so that the origin is already recorded when the shutdown
    // begins and the exit can be told apart from one with another cause.
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_request_quit_after_reply();
}

// The text translation's report; "sub" picks the view ("stats" when absent).
void handle_xlate(int id, const char* line) {
    char sub[64];
    // Points either at the local buffer or at the literal, so it is valid only inside this call.
    // The name is passed on unchecked, which leaves it to the translation module to decide what an
    // unknown view returns.
    const char* which = json_get_str(line, "sub", sub) ? sub : "stats";
    // One mebibyte, 1048576 bytes, taken from the heap because an array of that size could exhaust
    // a thread's stack. It is released when the handler returns, and its size fits in the int that
    // the report function takes.
    std::vector<char> report(1u << 20);
    // A zero first byte stands for "no report"; the code below tests it to choose the fallback.
    report[0] = '\0';
    text_xlate_debug_json(which, report.data(), static_cast<int>(report.size()));
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"xlate\":";
    // The report is appended as raw JSON up to its terminator, so it must be a complete value. For
    // id 7 and a report of {"a":1} the line becomes {"id":7,"ok":true,"xlate":{"a":1}}. With an
    // empty report the key would have no value and the line would not parse, hence the empty
    // object.
    out += report[0] ? report.data() : "{}";
    out += "}";
    // The finished string is sent as a line and not through the formatting call, so a percent sign
    // inside the report cannot be taken for a conversion.
    debug_server_send_line(out.c_str());
}

/* The OpenGL renderer's frame probes aggregated: all frames, native-wide and 4:3 ones. */
void handle_frame_perf(int id, const char*) {
    // The slots have fixed meanings, visible in the reply below: 0 frame count, 1 and 2 total
    // average and maximum, 3 emulation CPU, 4 present wall time, 5 and 6 scene GPU average and
    // maximum, 7 and 8 present GPU average and maximum, 9 primitives, 10 and 11 mirror GPU average
    // and maximum, 12 mirror passes, 13 CPU flush, 14 batches, 15 CPU wide, 16 wide sets, 17
    // framebuffer creations. Times are in milliseconds. Each array needs all 18 elements, as index
    // 17 is read.
    double all[18], wide[18], narrow[18];
    // The first argument selects the frames: -1 takes all of them, 1 the wide ones and 0 the 4:3
    // ones. Only this call's result is kept, because it covers both kinds and so decides whether
    // there is anything to report.
    const int n = gl_renderer_perf_aggregate(-1, all);
    gl_renderer_perf_aggregate(1, wide);
    gl_renderer_perf_aggregate(0, narrow);
    // Without samples the averages would mean nothing, so the client gets an error instead of a
    // row of numbers. The renderer's own reason is preferred; a null reason means it has none to
    // give, and the generic text is used.
    if (n <= 0) {
        const char* why = gl_renderer_perf_off_reason();
        debug_server_send_error(id, why ? why : "no OpenGL frame has been measured yet");
        return;
    }
    // The fraction comes back through the pointer and the call's return value is not used, so the
    // 0.0 set here is what prints if nothing is written.
    double tex_frac = 0.0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t diag[9] = {};
    gl_renderer_batch_diag(diag);
    // Average scene GPU time divided by average primitives, with the factor 1000 turning
    // milliseconds into microseconds. For example, 4 ms over 2000 primitives gives 1000 * 4 / 2000
    // = 2 us. With no primitives it returns 0, because a division by zero would print inf or nan,
    // which JSON does not allow.
    auto per_prim = [](const double* a) { return a[9] > 0 ? 1000.0 * a[5] / a[9] : 0.0; };
    // What remains of the wide scene's GPU time after the mirror share is taken out: 6.0 ms with
    // 2.5 ms of mirror work leaves 3.5 ms. If the mirror average is the larger one, as in 2.0
    // against 2.1, the result is held at 0 instead of going negative.
    const double canon = wide[5] - wide[10] > 0 ? wide[5] - wide[10] : 0.0;
    // Average cost of one mirror pass in microseconds: 2.5 ms spread over 10 passes gives 2.5 *
    // 1000 / 10 = 250 us. Frames without passes give 0, which again keeps the division by zero out
    // of the reply.
    const double mirror_pass_us = wide[12] > 0 ? wide[10] * 1000.0 / wide[12] : 0.0;
    // The whole reply, terminator included, has to fit in these 4096 bytes, because snprintf cuts
    // longer text and the closing braces would be lost. Enlarge the buffer when adding fields.
    std::vector<char> buf(4096);
    // Arguments follow the format strictly, and a few places are easy to misalign. The literal 0
    // after tex_frac fills ws_ablate, wide[0] is passed twice (for wide_frames and for n in the
    // wide group), and the wide group prints slot 15 before slot 14. The 4:3 group has no mirror,
    // wide set or framebuffer fields, so it jumps from per_prim to slots 13 and 14. Frame counts
    // are stored as doubles and need the cast to int for %d.
    std::snprintf(
        buf.data(), buf.size(),
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
        "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, n, static_cast<int>(wide[0]), static_cast<int>(narrow[0]), tex_frac, 0,
        (unsigned long long)diag[0], (unsigned long long)diag[1], (unsigned long long)diag[2],
        (unsigned long long)diag[3], (unsigned long long)diag[4], (unsigned long long)diag[5],
        (unsigned long long)diag[6], (unsigned long long)diag[7], (unsigned long long)diag[8], all[1], all[2], all[3],
        all[4], all[5], all[6], all[7], all[8], all[9], static_cast<int>(wide[0]), wide[1], wide[3], wide[5], wide[6],
        wide[7], wide[9], per_prim(wide), wide[10], wide[11], canon, wide[12], mirror_pass_us, wide[13], wide[15],
        wide[14], wide[16], wide[17], static_cast<int>(narrow[0]), narrow[1], narrow[3], narrow[5], narrow[6],
        narrow[7], narrow[9], per_prim(narrow), narrow[13], narrow[14]);
    debug_server_send_line(buf.data());
}

}  // namespace

// A namespace-scope const has internal linkage by default; extern "C" makes this one visible to
// other files. The pair of null pointers at the end marks where the table stops, as the array
// carries no length, so new entries must go above it. Some names are aliases that share a handler:
// dump_ram runs the read_ram handler, and wtrace_arm, wtrace_disarm and wtrace_reset run those of
// wtrace_add, wtrace_del and wtrace_clear. A change to such a handler therefore affects both
// names. An entry whose name repeats an earlier one would never be reached.
extern "C" const DebugCommand s_commands[] = {
    {"phase_profile", handle_phase_profile},
    {"starv_ring", handle_starv_ring},
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"phase_hot", handle_phase_hot},
    {"gcp_ring", handle_gcp_ring},
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"ping", handle_ping},
    {"xlate", handle_xlate},
    {"parity_dump", handle_parity_dump},
    {"parity_ctl", handle_parity_ctl},
    {"devtrace_dump", handle_devtrace_dump},
    {"devtrace_ctl", handle_devtrace_ctl},
    {"latency", handle_latency},
    {"vk_perf", handle_vk_perf},
    {"game_options", handle_game_options},
    {"stack_profile", handle_stack_profile},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"ce_profile", handle_ce_profile},
    {"frame", handle_frame},
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {"write_bulk", handle_write_bulk},
    {"gpu_state", handle_gpu_state},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    {"pgxp_tri_ring", handle_pgxp_tri_ring},
    {"pgxp_store_ring", handle_pgxp_store_ring},
    {"pgxp_shadow", handle_pgxp_shadow},
    {"host_profile", handle_host_profile},
    {"hr_profile_dump", handle_hr_profile_dump},
    {"static_call_stats", handle_static_call_stats},
    {"hr_counters", handle_hr_counters},
    {"direct_memory_stats", handle_direct_memory_stats},
    {"host_span_ring", handle_host_span_ring},
    {"frame_wall_ring", handle_frame_wall_ring},
    {"pgxp_miss_ring", handle_pgxp_miss_ring},
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_tag_stats", handle_ws_tag_stats},
    {"mod_counters", handle_mod_counters},
    {"mod_cmd", handle_mod_cmd},
    {"host_launch_timings", handle_host_launch_timings},
    {"resident_status", handle_resident_status},
    {"netplay_status", handle_netplay_status},
    {"resident_events", handle_resident_events},
    {"capture_mark", handle_capture_mark},
    {"present_image_ring_stats", handle_present_image_ring_stats},
    {"render_thread", handle_render_thread},
    {"frame_gen", handle_frame_gen},
    {"present_image_ring_get", handle_present_image_ring_get},
    {"kernel_bless", handle_kernel_bless},
    {"ws_aspect", handle_ws_aspect},
    {"display_aspect", handle_display_aspect},
    {"perf", handle_perf},
    {"hd_uploads", handle_hd_uploads},
    {"hd_draw_keys", handle_hd_draw_keys},
    {"gte_presentation", handle_gte_presentation},
    {"mod_sites", handle_mod_sites},
    {"fmv_hd", handle_fmv_hd},
    {"window_size", handle_window_size},
    {"ws_nw", handle_ws_nw},
    {"debug_key", handle_debug_key},
    {"host_pause", handle_host_pause},
    {"host_key", handle_host_key},
    {"host_button", handle_host_button},
    {"virtual_pad", handle_virtual_pad},
    {"menu_host", handle_menu_host},
    {"host_mouse", handle_host_mouse},
    {"scanline", handle_scanline},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_ui_groups", handle_ws_ui_groups},
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"ws_dome_probe", handle_ws_dome_probe},
    {"ws_census", handle_ws_census},
    {"kvx2_freshfix", handle_kvx2_freshfix},
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    {"func_override", handle_func_override},
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"gpu_timeline", handle_gpu_timeline},
    {"nclip_stats", handle_nclip_stats},
    {"frame_perf", handle_frame_perf},
    {"batch_sites", handle_batch_sites},
    {"gl_programs", handle_gl_programs},
    {"post_aa", handle_post_aa},
    {"post_shader", handle_post_shader},
    {"fmv_chroma", handle_fmv_chroma},
    {"texture_lod", handle_texture_lod},
    {"accurate_blending", handle_accurate_blending},
    {"texture_filter", handle_texture_filter},
    {"bloom", handle_bloom},
    {"dithering", handle_dithering},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_interp", handle_gl_interp},
    {"render_pass_stats", handle_render_pass_stats},
    {"openxr_stats", handle_openxr_stats},
    {"openxr_views", handle_openxr_views},
    {"openxr_control", handle_openxr_control},
    {"openxr_input", handle_openxr_input},
    {"openxr_hands", handle_openxr_hands},
    {"stereo_stats", handle_stereo_stats},
    {"frame_trace", handle_frame_trace},
    {"stereo_dump", handle_stereo_dump},
    {"render_pass_dump", handle_render_pass_dump},
    {"render_pass_refuse", handle_render_pass_refuse},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_texwin_batch", handle_gl_texwin_batch},
    {"synth_recurse", handle_synth_recurse},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_stats", handle_audio_stats},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"pace_state", handle_pace_state},
    {"chain_trace", handle_chain_trace},
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_pc_trace", handle_sio_pc_trace},
    {"sio_pc_window", handle_sio_pc_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_restore_trace_clear},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_thread_trace_clear},
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_sreg_trace_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_probe_clear},
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    {"fntrace_arm", handle_fntrace_arm},
    {"fntrace_arm_clear", handle_fntrace_arm_clear},
    {"fntrace_armed", handle_fntrace_armed},
    {"fntrace_clear", handle_fntrace_clear},
    {"fntrace_dump", handle_fntrace_dump},
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump},
    {"guest_tty_dump", handle_guest_tty_dump},
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    {"card_trace_dump", handle_card_trace_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_read_summary", handle_card_read_summary},
    {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},
    {"card_data_writes_reset", handle_card_data_writes_reset},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"sio_irq_window", handle_sio_irq_window},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"imask_trace", handle_imask_trace},
    {"card_handoff", handle_card_handoff},
    {"watch", handle_watch},
    {"unwatch", handle_unwatch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"wtrace_reset", handle_wtrace_clear},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_dump", handle_wtrace_dump},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"wtrace_stats", handle_wtrace_stats},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_boot_reset", handle_wtrace_boot_reset},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"wtrace_all_reset", handle_wtrace_all_reset},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_trans_reset", handle_wtrace_trans_reset},
    {"call_focus_dump", handle_call_focus_dump},
    {"call_focus_stats", handle_call_focus_stats},
    {"call_focus_reset", handle_call_focus_reset},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_add", handle_wtrace_add},
    {"wtrace_del", handle_wtrace_del},
    {"wtrace_clear", handle_wtrace_clear},
    {"freeze_check", handle_freeze_check},
    {"d44_ring", handle_d44_ring},
    {"irqctx_ring", handle_irqctx_ring},
    {"irq_exc_stats", handle_irq_exc_stats},
    {"dma_hold_stats", handle_dma_hold_stats},
    {"pgxp_hook_stats", handle_pgxp_hook_stats},
    {"dma_hold_ring", handle_dma_hold_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    {"cyc_watch", handle_cyc_watch},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"pc_probe_clear", handle_pc_probe_clear},
    {"mmio_dump", handle_mmio_dump},
    {"mmio_clear", handle_mmio_clear},
    {"capture_freeze", handle_capture_freeze},
    {"rtrace_dump", handle_rtrace_dump},
    {"rtrace_clear", handle_rtrace_clear},
    {"rtrace_arm", handle_rtrace_arm},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"rtrace_stats", handle_rtrace_stats},
    {"gp1_dump", handle_gp1_dump},
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"fmv_state", handle_fmv_state},
    {"mdec_trace_clear", handle_mdec_trace_clear},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"rewind_status", handle_rewind_status},
    {"overlay_status", handle_overlay_status},
    {"overlay_image", handle_overlay_image},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"snapshot_status", handle_snapshot_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"dirty_break_range", handle_dirty_break_range},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"dirty_break_state", handle_dirty_break_state},
    {"history", handle_history},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {"first_failure", handle_first_failure},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {"get_snapshots", handle_get_snapshots},
    {"screenshot", handle_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"host_osd_shot", handle_host_osd_shot},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"video_info", handle_video_info},
    {"video_set", handle_video_set},
    {"display_timing", handle_display_timing},
    {"hd_textures", handle_hd_textures},
    {"dynres", handle_dynres},
    {"dynres_force", handle_dynres_force},
    {"dynres_check", handle_dynres_check},
    {"screenshot_wide_hires", handle_screenshot_wide_hires},
    {"wide_shot", handle_wide_shot},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"gte_state", handle_gte_state},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    {"quit", handle_quit},
    {"dispatch_stats", handle_dispatch_stats},
    {"segment_misses", handle_segment_misses},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_card_mgr_clear},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    {"overlay_dump", handle_overlay_dump},
    {"cd_read_log", handle_cd_read_log},
    {"runtime_menu", handle_runtime_menu},
    {"disc_tray_log", handle_disc_tray_log},
    {"disc_select", handle_disc_select},
    {"cd_reinsert", handle_cd_reinsert},
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_static_entries", handle_overlay_static_entries},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {"overlay_diff_on", handle_overlay_diff_on},
    {"overlay_diff_off", handle_overlay_diff_off},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"insn_freeze", handle_insn_freeze},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"callret_watch", handle_callret_watch},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"ra_load_watch", handle_ra_load_watch},
    {"overlay_native_on", handle_overlay_native_on},
    {"overlay_native_off", handle_overlay_native_off},
    {"overlay_native_block", handle_overlay_native_block},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {"autocompile_status", handle_autocompile_status},
    {"autocompile_run", handle_autocompile_run},
    {"overlay_rescan", handle_overlay_rescan},
    {nullptr, nullptr},
};
