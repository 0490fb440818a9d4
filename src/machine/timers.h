/* Root counters (0x1F801100..0x1F80112F): three 16-bit counters with a target, counted in whole
 * guest cycles by the device service, raising IRQ4..IRQ6. Beside them the video timing record
 * (NTSC/PAL frame geometry in cycles) that the vblank event and counter 1's hblank clock read. */
#ifndef CVX_MACHINE_TIMERS_H
#define CVX_MACHINE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Video timing: lines per frame and cycles per line (g_psx_vblank_cycles, the frame period,
 * lives with the interrupt controller). */
extern uint32_t g_psx_lines_per_frame;
extern uint32_t g_psx_hblank_cycles;
/* Raised counter interrupts per counter (diagnostics). */
extern uint64_t g_timer_irq_fired[3];

#define PSX_TIMERS_SNAPSHOT_BYTES 48

void timers_init(void);
uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t n);
/* timers_advance for cycles in which no counter event comes (the device service's step short of
 * every device's next event): counted when something next reads or changes the counters. */
void timers_advance_quiet(uint32_t n);
/* Frame-based stepping: counter 1 on hblank for one frame of lines, then `ticks` ticks of the
 * other clocks. Kept for callers that step by frames; the device service does not use it. */
void timers_tick(uint32_t ticks);

/* Snapshot arrays (three entries each). A saved mode holds the mode in bits 0-12, the one-shot
 * fired flag in bit 16 and the hold delay in bits 17-18. */
void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fracs[3]);
void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fracs[3]);
/* Any output may be null; a counter other than 0..2 fills nothing. */
void timers_get_debug(int counter, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* raise_count);

/* Returns 1 when the standard changed (0 NTSC, non-zero PAL), 0 when it already was that. */
int psx_video_timing_set_pal(int pal);
uint32_t psx_video_timing_is_pal(void);
/* GPU clock cycles per dot of the display's horizontal resolution (10 for 256, 8 for 320, 7 for
 * 368, 5 for 512, 4 for 640): counter 0's dot clock. */
void psx_video_timing_set_dot_divider(uint32_t gpu_cycles_per_dot);
uint32_t psx_video_timing_generation(void);

#ifdef __cplusplus
}
#endif

#endif
