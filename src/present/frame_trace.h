/* The frame trace: one record per render attempt of the render passes (guest frame, stage times
 * in microseconds, primitives per eye, GPU timer and XR cadence, outcome), kept in static storage
 * and exported as JSON, CSV or Chrome trace events. Off unless PSX_FRAME_TRACE arms it;
 * PSX_FRAME_TRACE_CAP sets the ring's capacity (a power of two, 64..4096, default 2048).
 * Declared here with its writers, the render passes; defined in debug/frame_trace.cpp, which the
 * debug server reads. */
#ifndef CVX_PRESENT_FRAME_TRACE_H
#define CVX_PRESENT_FRAME_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRAME_TRACE_STAGES 33
#define FRAME_TRACE_MAX_CAPACITY 4096

enum {
    FRAME_TRACE_PUBLISHED = 1,
    FRAME_TRACE_STALE = 2,
    FRAME_TRACE_SHED = 4,
    FRAME_TRACE_FAILED = 8,
    FRAME_TRACE_XR_EMPTY = 16,
    FRAME_TRACE_SCENE = 32,
    FRAME_TRACE_IO = 64,
    FRAME_TRACE_NO_TELEMETRY = 128,
    FRAME_TRACE_BASELINE_REUSED = 256,
    FRAME_TRACE_XR_REPEAT = 512,
};

typedef struct FrameTraceRecord {
    uint64_t seq, open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages_us[FRAME_TRACE_STAGES];
    uint32_t shed, shed_ms, prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r, cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t gpu_scene_us, gpu_present_us, gpu_sample_age_frames, xr_display_delta_us, flags;
    int32_t eye_failed;
    uint8_t source, xr_submit_fresh;
    char note[24];
    char failure[24];
} FrameTraceRecord;

void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_clock(uint64_t (*clock)(void));
int psx_frame_trace_set_enabled(int on);
int psx_frame_trace_enabled(void);
void psx_frame_trace_reset(void);
void psx_frame_trace_session(const char* runtime, uint32_t target_period_us);

int psx_frame_trace_open(void);
void psx_frame_trace_add(int stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char* failure);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks);
void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames);
void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit(void);

int psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
int psx_frame_trace_read(FrameTraceRecord* out, int max);
const char* psx_frame_trace_stage_name(int index);
const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int len);
/* Each returns the length of the whole text even when less fitted (null out and len 0: the size
 * query); max 0 means every retained record. */
int psx_frame_trace_to_json(char* out, int len, int max);
int psx_frame_trace_to_csv(char* out, int len, int max);
int psx_frame_trace_to_chrome_json(char* out, int len, int max);
/* Tests: forget the environment decision (the next call configures again). */
void psx_frame_trace_unconfigure_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
