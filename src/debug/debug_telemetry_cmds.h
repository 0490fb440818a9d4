/* The debug server's frame-telemetry, presentation and video-setting commands: frame trace,
 * GPU timeline, latency and present cadence, the present rings, and the video settings, dynamic
 * resolution, window, display aspect and OpenXR commands. */
#ifndef CVX_DEBUG_DEBUG_TELEMETRY_CMDS_H
#define CVX_DEBUG_DEBUG_TELEMETRY_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_frame_trace(int id, const char* line);
void handle_gpu_timeline(int id, const char* line);
void handle_latency(int id, const char* line);
void handle_perf(int id, const char* line);
void handle_present_ring(int id, const char* line);
void handle_present_image_ring_stats(int id, const char* line);
void handle_present_image_ring_get(int id, const char* line);
void handle_gl_coh_ring(int id, const char* line);
void handle_gl_present_ring(int id, const char* line);
void handle_disp_ring(int id, const char* line);
void handle_sp_ring(int id, const char* line);

void handle_video_set(int id, const char* line);
void handle_dynres(int id, const char* line);
void handle_dynres_force(int id, const char* line);
void handle_dynres_check(int id, const char* line);
void handle_window_size(int id, const char* line);
void handle_display_aspect(int id, const char* line);
void handle_display_timing(int id, const char* line);
void handle_video_info(int id, const char* line);
void handle_openxr_stats(int id, const char* line);
void handle_openxr_views(int id, const char* line);
void handle_openxr_input(int id, const char* line);
void handle_openxr_hands(int id, const char* line);
void handle_openxr_control(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
