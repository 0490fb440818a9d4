/* The freeze heartbeat: a watchdog thread that ten times a second samples the machine's progress
 * counters without stopping it, keeps the last 64 samples, rewrites psx_freeze_heartbeat.json
 * and classifies the newest window of samples into a kind of freeze ("wedge"); a classified
 * freeze asks the freeze-dump policy for a dump, and PSX_DUMP_AT_FRAME asks for one dump at a
 * frame.
 * The host's calls (start, pause) are declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_FREEZE_HEARTBEAT_H
#define CVX_DEBUG_FREEZE_HEARTBEAT_H

#include <stddef.h>
#include <stdint.h>

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    WEDGE_NONE = 0,
    WEDGE_HARD_FREEZE = 1,
    WEDGE_REENTRY_STORM = 2,
    WEDGE_SLOW_FRAMES = 3,
    WEDGE_FATAL = 4,
    WEDGE_SPIN_FREEZE = 5,
    WEDGE_REQUESTED = 6
};

typedef struct FreezeHeartbeatSample {
    uint64_t frame;
    uint64_t cycles;
    uint64_t exc_reentry;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t gcp_total;
    /* The guest's own progress: vblank interrupts it took, requests it made of the machine
     * (device register writes and kernel calls). The host's frame counter and the guest clock
     * keep moving around a hung guest; these do not. */
    uint64_t guest_frames;
    uint64_t guest_requests;
    /* Words the GPU took (commands and VRAM data, by port or DMA): a guest drawing with one
     * picture buffer and interrupts masked flips nothing and takes no vblank, yet draws. */
    uint64_t gpu_words;
    /* Reads of a root counter that found it moved: a guest waiting on a timer with interrupts
     * masked watches it and writes nothing. */
    uint64_t timer_reads;
} FreezeHeartbeatSample;

/* The classifier's view of one sample. The heartbeat fills frame with the guest's frames and
 * dirty_insns with its work (its requests, the GPU words it sent and its reads of a moving
 * counter): any counter that stands
 * still exactly while the guest spins. A window without a frame is a hard freeze only when the
 * work stood still too. */
typedef struct FreezeWindowSample {
    uint64_t frame;
    uint64_t exc_reentry;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
} FreezeWindowSample;

/* Everything one tick reads of the machine, read without locks (relaxed atomic loads). */
typedef struct FreezeMachineReading {
    int64_t wall;
    uint64_t frame, cycles, total_checks, exception_entries, exc_reentry;
    uint32_t cur_fn, store_pc, i_stat, i_mask, dispatch_count, cooldown;
    int32_t in_exception, sio_irq_pending, sio_irq_countdown, sio_card_active, mc_max_state, tx_writes;
    uint16_t sio_stat, sio_ctrl;
} FreezeMachineReading;

uint32_t freeze_wedge_classify(const FreezeWindowSample* window, uint32_t count, uint32_t diversity,
                               int (*mdec_recent)(uint32_t frames));
uint32_t freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                                    int (*sample)(uint64_t index, uint32_t* fn, uint32_t* in_exception));
int gcp_sample_fn(uint64_t index, uint32_t* fn, uint32_t* in_exception);
const char* freeze_wedge_kind_name(uint32_t kind);
/* The backend name of file names ("psx-runtime" unless the start named another). */
const char* freeze_heartbeat_backend(void);
/* The folder of the heartbeat file and the freeze dumps: the program's own folder. */
const char* freeze_files_folder(void);
/* Reads the machine's counters now (any thread). */
void freeze_machine_read(FreezeMachineReading* out);
/* The kind of the dump being written (set before freeze_dump_write). */
uint32_t freeze_heartbeat_last_wedge_kind(void);
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind);
/* Writes the held ring samples, oldest first, in the heartbeat file's sample form (the dump
 * reuses it). */
void freeze_heartbeat_write_ring(void* file);
/* The machine snapshot shared by the heartbeat file and the freeze dump: "cpu", "scratchpad"
 * and "ram_peeks" members. Returns the length written (buffer always terminated). */
size_t hb_format_cpu_scratchpad(char* buf, size_t size);
/* Parses PSX_DUMP_AT_FRAME text: the frame, or 0 when unset/empty (nothing printed) or invalid
 * (the refusal line printed). */
uint64_t freeze_requested_frame_from(const char* text);
/* One heartbeat tick (the thread's body calls it every 100 ms); exposed for tests. */
void freeze_heartbeat_tick(void);
/* Test seams: forget the ring and counters; the folder the heartbeat file goes to. */
void freeze_heartbeat_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
