/* Limits how fast the overall brightness of the picture may change between shown frames: a
 * frame whose channel averages jump by more than the limit is mixed with the last shown frame
 * so the visible step stays at the limit; alternating large steps (flashing) keep the guard
 * engaged for a while. In place on 32-bit pixels: bytes 0, 1 and 2 are colour, byte 3 is carried
 * through. */
#ifndef CVX_OSD_TESSIL_FLASH_GUARD_H
#define CVX_OSD_TESSIL_FLASH_GUARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TessilFlashGuard {
    uint32_t* history; /* last shown frame, width pixels per row */
    size_t capacity;
    int32_t width;
    int32_t height;
    int32_t valid;
    int32_t limit;             /* 0..255, default 12; 0 disables the guard */
    int32_t shown_average[3];  /* bytes 0, 1, 2 of the last shown frame */
    int32_t input_average[3];  /* of the last input frame */
    int32_t run;               /* consecutive limited frames */
    int32_t direction;         /* sign of the last large input step, 0 before the first */
    int32_t window;            /* frames left in the flashing window, 0 when closed */
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t flash_events;
    uint32_t max_delta;
} TessilFlashGuard;

typedef struct TessilFlashGuardStats {
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t flash_events;
    uint32_t max_delta;
    uint32_t window_open;
} TessilFlashGuardStats;

TessilFlashGuard* tessil_flash_guard_create(void);
void tessil_flash_guard_destroy(TessilFlashGuard* guard);
void tessil_flash_guard_set_limit(TessilFlashGuard* guard, int limit);
int tessil_flash_guard_get_limit(const TessilFlashGuard* guard);
/* Clears valid, run, direction and window; the statistics stay. */
void tessil_flash_guard_reset(TessilFlashGuard* guard);
/* 1 when the frame was changed. stride_bytes must be at least width * 4 and a multiple of 4. */
int tessil_flash_guard_apply(TessilFlashGuard* guard, uint32_t* pixels, int width, int height, int stride_bytes);
void tessil_flash_guard_get_stats(const TessilFlashGuard* guard, TessilFlashGuardStats* stats);

#ifdef __cplusplus
}
#endif

#endif
