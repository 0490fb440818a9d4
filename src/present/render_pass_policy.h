/* What a render pass may write and read: the device-write classes the memory bus counts dropped
 * writes under, the device reads that abort a pass, and the VRAM policy with its CPU-side
 * journal that the GL side keeps for writes outside the pass rectangle. The store routing itself
 * (render_pass_store_to) is declared with the bus's store context in machine/mod_memory.h, and
 * the read check (render_pass_mmio_read_allowed) in present/render_pass.h. Main thread only. */
#ifndef CVX_PRESENT_RENDER_PASS_POLICY_H
#define CVX_PRESENT_RENDER_PASS_POLICY_H

#include <stdint.h>

#include "gl/gl_pass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device-write classes: the index of the bus's dropped-write counters. */
enum {
    RENDER_PASS_WRITE_ALLOWED = -1,
    RENDER_PASS_CLASS_SPU = 0,
    RENDER_PASS_CLASS_CD = 1,
    RENDER_PASS_CLASS_TIMER = 2,
    RENDER_PASS_CLASS_DMA = 3,
    RENDER_PASS_CLASS_GPU = 4,
    RENDER_PASS_CLASS_OTHER = 5,
};

/* The class of a device write to physical I/O address `address`: -1 it goes to the device,
 * else the class of a dropped write. */
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);
/* 1 when a read of `address` (physical) would be refused during a pass: serial ports, CD-ROM,
 * MDEC and the sound unit hold state the checkpoint does not cover and reading it has effects. */
int render_pass_mmio_read_refused(uint32_t address);

enum { RENDER_PASS_VRAM_ALLOW = 0, RENDER_PASS_VRAM_JOURNAL = 1, RENDER_PASS_VRAM_REFUSE = 2 };

/* The VRAM policy (render_pass_vram_policy) and the CPU-side journal functions are declared with
 * the journal record in gl/gl_pass.h, beside the GL side that keeps the one journal. The policy
 * clips the rectangle to the VRAM in place and, for the last free entry, widens it to the whole
 * VRAM so that the journal never runs out. */

#ifdef __cplusplus
}
#endif

#endif
