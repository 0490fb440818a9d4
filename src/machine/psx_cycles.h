// Defined in bus/psx_cycles.cpp: the declarations stay in machine/, below bus/ in the layers, for the callers there.
/* Guest time: the one 64-bit count of guest CPU cycles, the pending-cycle batch, the device
 * service deadline and the service step that brings every device up to the count.
 *
 * Devices never run on their own: whenever the count reaches `psx_next_service_cycle` (or the
 * bus is about to touch a device register) the service step advances them in a fixed order,
 * one event at a time. Everything here runs on the guest thread and is plain, unlocked state. */
#ifndef CVX_MACHINE_PSX_CYCLES_H
#define CVX_MACHINE_PSX_CYCLES_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deadline sources, in tie-break order. */
enum {
    PSX_DEADLINE_VBLANK = 0,
    PSX_DEADLINE_TIMERS = 1,
    PSX_DEADLINE_CDROM = 2,
    PSX_DEADLINE_DMA = 3,
    PSX_DEADLINE_SIO = 4,
    PSX_DEADLINE_SPU_SAMPLE = 5,
    PSX_DEADLINE_CAP = 6,
    PSX_DEADLINE_CYCLE_SAMPLE = 7,
    PSX_DEADLINE_NONE_YET = 8
};

/* Service request causes. */
enum {
    PSX_SERVICE_CAUSE_CHARGE = 0,
    PSX_SERVICE_CAUSE_GPU_LIST_STEP = 1,
    PSX_SERVICE_CAUSE_MMIO_SYNC = 2
};

#define PSX_SERVICE_CAP_CYCLES 16384u
#define PSX_NO_EVENT 0xFFFFFFFFu

extern uint64_t psx_cycle_count;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t* g_psx_cyc_local_acc;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint64_t g_psx_cycle_fast_limit;
extern int32_t g_event_step_conservative;

typedef void (*psx_cycle_sample_hook_fn)(uint64_t now, uint32_t periods, uint64_t next);
extern psx_cycle_sample_hook_fn psx_cycle_sample_hook;
extern uint32_t psx_cycle_sample_period;
extern uint64_t psx_next_cycle_sample;

/* Samples taken between the fast interpreter's runs: between begin and end (an interpreter
 * dispatch with the fast path on; begin answers what its end is given, so they nest, and a
 * reset for boot ends them) the sampler's point does not end the service
 * deadline, so no run or chain of runs is cut at it; the interpreter calls
 * psx_cycle_sample_between_runs at its transfers once the count has reached
 * psx_next_cycle_sample, which takes the sample (its weight counting the periods passed) without
 * a device service, and any service in between takes it too. A sample still owed at the end is
 * taken at the next charge. */
int32_t psx_cycle_samples_between_runs_begin(void);
void psx_cycle_samples_between_runs_end(int32_t was);
void psx_cycle_sample_between_runs(void);
static inline __attribute__((always_inline)) int psx_cycle_sample_due(void) {
    return psx_cycle_count >= psx_next_cycle_sample && psx_cycle_sample_period != 0;
}

/* Service statistics (headroom telemetry). */
extern uint64_t psx_device_service_calls;
/* The services among them that may have done more than move the devices on short of their next
 * event (an event reached, the devices asked again): a service that did not move this, such as a
 * polling read's sync, ran no device event and no host work (the cycle sampler's hook only
 * records where the guest is). */
extern uint64_t psx_device_services_moved;
extern uint64_t psx_hr_service_requests[4];
extern uint64_t psx_hr_service_deadlines[12];
extern uint32_t psx_hr_gpu_hold_depth;
extern uint64_t psx_hr_gpu_hold_implicit_services;
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

/* Frozen and uncharged windows. */
extern int32_t g_psx_guest_time_frozen;
extern int32_t g_psx_render_pass_active;

typedef struct PsxCycleTimeSave {
    uint64_t count;
    uint64_t deadline;
    uint64_t next_cycle_sample;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    int32_t in_service;
    int32_t bb_defer;
    uint32_t gcs_frac;
    int32_t gcs_mod_gate;
    int32_t gcs_ram_gate;
} PsxCycleTimeSave;

void psx_advance_cycles(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
/* The batching charger used by the bus load timing, the interpreter and the vsync-query
 * replacement (scaling, local accumulator, batch limit). */
void psx_charge_batched(uint32_t n);
/* The batching charger's common case, for callers that know it applies (unscaled, no replay or
 * conservative stepping, outside device service, no local accumulator): a sum that fits the
 * open (or deferred) batch, or opens a new one before the deadline, only updates the batch.
 * Answers 0, changing nothing, when psx_charge_batched must take the charge. */
#define PSX_CYC_BATCH_CAP 64u
static inline __attribute__((always_inline)) int psx_charge_batched_common(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    const uint32_t e = b + n;
    if (e < b) return 0;
    if (g_psx_cyc_bb_defer >= 1 || (b != 0 && e < g_psx_cyc_batch_limit)) {
        g_psx_cyc_batch = e;
        return 1;
    }
    if (b != 0) return 0;
    const uint64_t count = psx_cycle_count, deadline = psx_next_service_cycle;
    if (count >= deadline) return 0;
    const uint32_t limit = (deadline - count < PSX_CYC_BATCH_CAP) ? (uint32_t)(deadline - count) : PSX_CYC_BATCH_CAP;
    if (e >= limit) return 0;
    g_psx_cyc_batch = e;
    g_psx_cyc_batch_limit = limit;
    return 1;
}
/* Commits the local accumulator, then the batch. */
void psx_cycles_flush_pending(void);
/* Guest cycles charged but not yet in the count (what psx_cycles_flush_pending would commit). */
static inline __attribute__((always_inline)) int psx_cycles_pending(void) {
    const uint32_t* const acc = g_psx_cyc_local_acc;
    return (acc && *acc) || g_psx_cyc_batch;
}
/* Charge n unscaled cycles from inside a device access without servicing devices now: the
 * cycles join the pending batch and land at its next commit (inside device service the count
 * moves at once, as every charge there does). For costs a device reports while it is still
 * being driven (GPU drawing during a command list). */
void psx_charge_deferred(uint32_t n);
/* Charge n unscaled cycles, no batch folding (the last step of every charge path). */
void psx_cycles_commit(uint32_t n);

void psx_devices_service_to_now(void);
void psx_devices_service_to_now_cause(int32_t cause);
/* The sync before a device register access: the devices brought to now and the deadline taken
 * again. When time passed and the devices' last answer still holds (nothing since could have
 * moved an event, and it lies ahead) they are not asked again. */
void psx_devices_mmio_sync(void);
/* psx_devices_mmio_sync for a register whose value no device moves between its events but by
 * the passing of time, which the caller adds (it knows which register): the devices are brought
 * up to now only when an event is due by now. Answers the cycles they stand behind now, and in
 * *behind whether they were left behind (1) or brought up (0). */
uint32_t psx_devices_sync_for_event_bound_read(int* behind);
/* The cycles from now (the charges not yet committed counted) during which such a read still
 * leaves the devices behind (0: the next read brings them up), and in *behind how far behind
 * they stand now. */
uint64_t psx_devices_event_bound_cycles_left(uint64_t* behind);
/* A register read with side effects (a FIFO popped, a flag cleared) may have moved a device's
 * next event: the next sync asks the devices again. */
void psx_devices_schedule_touched(void);
/* A device register write may have scheduled an event nearer than the current deadline: take
 * the nearest event again (no service, no statistics). */
void psx_devices_reschedule(void);
uint64_t psx_get_cycle_count(void);
/* The same count without the call, for paths that read it at every dispatch. */
static inline uint64_t psx_get_cycle_count_inline(void) {
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0);
}
int32_t psx_deadline_source(void);
uint64_t psx_devices_synced_cycle(void);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* cpu);
void psx_event_step_conservative_env_init(void);

int psx_cycle_freeze_begin(PsxCycleTimeSave* save, uint64_t limit, void (*overrun)(void));
void psx_cycle_freeze_end(PsxCycleTimeSave* save);
void psx_cycle_freeze_tick(void);
int psx_cycle_uncharged_begin(PsxCycleTimeSave* save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleTimeSave* save);
int psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);

void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

#ifdef __cplusplus
}
#endif

#endif
