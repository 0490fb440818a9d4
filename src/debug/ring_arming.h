/* The recorders a debug server arms only when a command needs them. A server nobody talks to
 * records nothing: the frame history, the write and MMIO traces, the all-writes ring, the display
 * ring's copy of VRAM, the serial port's traces and the phase sampler each cost the game time or memory at every
 * frame or store, so each starts with the first command that reads it (or with the environment
 * switch that asks for it at start-up). Clearing a recorder never arms one. Main thread only. */
#ifndef CVX_DEBUG_RING_ARMING_H
#define CVX_DEBUG_RING_ARMING_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_RING_HISTORY = 1u << 0,    /* the frame history ring, its snapshots, the fingerprints */
    DEBUG_RING_MEMORY = 1u << 1,     /* the write/MMIO history stores and the bus hooks filling them */
    DEBUG_RING_ALL_WRITES = 1u << 2, /* every store in one 128 MiB ring */
    DEBUG_RING_DISPLAY = 1u << 3,    /* a copy of VRAM at every vblank */
    DEBUG_RING_SIO = 1u << 4,        /* the serial port's control-register trace and burst statistics */
    DEBUG_RING_PHASE = 1u << 5,      /* the phase sampler's thread, a sample every millisecond */
};

/* The recorders command `name` reads (0 for a command that reads none, and for every clear). */
unsigned debug_rings_for_command(const char* name);
/* Arms `rings`; returns those that were not armed before. */
unsigned debug_rings_arm(unsigned rings);
unsigned debug_rings_armed(void);
/* At the server's start: arms what the environment's switches ask to record from the start
 * (PSX_DEBUG_RECORD_ALL=1 every recorder but the display ring and the phase sampler;
 * PSX_DUMP_AT_FRAME what the requested dump holds; PSX_RECORD_FRAME, PSX_READ_WATCH and
 * PSX_WTRACE_BOOT_RANGES the write and MMIO traces). */
void debug_rings_arm_from_env(void);
/* Tests: every recorder counts as never armed again (what they hold is left alone). */
void debug_rings_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
