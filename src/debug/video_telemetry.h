/* Video telemetry fed by every present path (swap results, the picture composition, the swap
 * cadence), and the display status providers the debug server's video commands read and set.
 * What the presenters feed is declared below them, in gl/video_telemetry_feed.h; the dynamic-
 * resolution summary the host frame reads, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_VIDEO_TELEMETRY_H
#define CVX_DEBUG_VIDEO_TELEMETRY_H

#include <stddef.h>
#include <stdint.h>

#include "gl/video_telemetry_feed.h"
#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VideoCadenceStats {
    int32_t valid;
    uint32_t swaps, mean_us, p50_us, p95_us, p99_us, max_us, hitches;
    double span_ms, fps;
} VideoCadenceStats;

typedef struct VideoTelemetrySnapshot {
    uint64_t presents, errors;
    int32_t composition_valid, mode, scale, status_available;
    int32_t source_w, source_h, output_w, output_h, picture_w, picture_h;
} VideoTelemetrySnapshot;

typedef struct VideoConfigTelemetry {
    uint8_t backend; /* 0 headless, 1 software window, 2 OpenGL, 3 Vulkan */
    int32_t internal_resolution;
    int32_t aspect_num, aspect_den;
    uint8_t widescreen;
} VideoConfigTelemetry;

#define VIDEO_CADENCE_RING 4096u

void psx_video_telemetry_present_at(int status, uint64_t time_us);
/* window_ms < 1: every held interval. reset != 0 restarts the cadence at the next swap. */
void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out);
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, size_t size);
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out);
/* Stages a picture of the next present at `path` (a file name the presenter opens): 0 for a
 * null, empty or 512-character path, or when the run has no present read-back. */
int psx_video_telemetry_capture(const char* path);

/* Fixed display aspect num:den (4:3 or wider, terms 1..99), or with adaptive != 0 the
 * adaptive view up to num:den. 1 accepted, 0 refused. */
int psx_debug_display_aspect(int num, int den, int adaptive);
/* 0 without a window or when a side lies outside 64..16384; else whether the size was taken. */
int psx_debug_window_size(int width, int height);
void psx_video_config_telemetry(VideoConfigTelemetry* out);

/* The display timing report as JSON members (no braces): the guest's video standard and rate,
 * the pacer's and the display's rates, vsync and swap interval, fast forward, the SPU's
 * high-quality shadow mix and the OpenGL window's swaps. Returns the length (snprintf's). */
int psx_display_timing_json(char* buffer, size_t size);

/* Tests: forget every swap, the composition and the cadence. */
void psx_video_telemetry_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
