/* HD full-motion video: while the display shows a 24-bit picture (a movie decoded by the MDEC),
 * the presenter offers it here; a coarse luma signature recognises which frame of which known
 * movie is on screen, and the matching pre-rendered HD image is handed back to be shown instead.
 * Movies live in "fmv_hd" beside the program (PSX_FMV_HD_DIR names another folder, "0" turns the
 * feature off): "liste.txt" lists movie folders, each with "index.bin" and "frames/%06d.jpg|png".
 * Six worker threads decode the images ahead of the playback position. */
#ifndef CVX_HD_GPU_FMV_HD_H
#define CVX_HD_GPU_FMV_HD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FmvHdTimeline {
    uint64_t guest_cycle;
    uint64_t frame_count;
    uint64_t epoch;
    uint64_t stream_generation;
    int32_t stream_start_lba;
    int32_t delivered_lba;
    uint32_t decode_serial;
} FmvHdTimeline;

typedef struct FmvHdFrame {
    const uint8_t* pixels; /* RGBA8, rows top to bottom; valid until the next lookup or shutdown */
    uint32_t width;
    uint32_t height;
    uint64_t serial; /* changes whenever the pixels behind the pointer change */
} FmvHdFrame;

/* 1 with `out` filled when an HD image replaces the picture (32-bit words, red in bits 16-23). */
int gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t width, int32_t height, int32_t active,
                      const FmvHdTimeline* timeline, FmvHdFrame* out);
void gpu_fmv_hd_reset_tracking(void);
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
/* The diagnostic members (no enclosing braces); returns the formatted length. */
int gpu_fmv_hd_debug_json(char* buf, size_t size);

#ifdef __cplusplus
}
namespace cvx::hd {
/* The index.bin rules alone (fuzzing and tests): true when the bytes would load as a movie. */
bool fmv_index_acceptable(const uint8_t* data, size_t size);
}
#endif

#endif
