/* The guest-time charges translated code, the native kernel and the interrupt delivery make: the
 * per-block cycle charge, the batch fold and the block-end flush. Inline, so every copy of them
 * (translated sources and compiled overlay shards carry them through core/native_inline.h) behaves
 * identically because they are all this one. */
#ifndef CVX_MACHINE_CYCLE_CHARGE_H
#define CVX_MACHINE_CYCLE_CHARGE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cycle_scale.h"
#include "machine/lockstep.h"
#include "machine/psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif


static inline void psx_cyc_commit_inline(uint32_t n) {
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    const uint64_t count_now = psx_cycle_count + n;
    __atomic_store_n(&psx_cycle_count, count_now, __ATOMIC_RELAXED); /* the heartbeat reads it */
    if (!psx_in_device_service && count_now >= psx_next_service_cycle) psx_devices_service_to_now();
}

/* Folds an open batch into n (committing the batch alone when the sum would overflow). */
static inline uint32_t psx_cyc_fold_batch_inline(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b != 0) {
        uint32_t sum = b + n;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (sum >= b) return sum;
        const uint64_t count_now = psx_cycle_count + b;
        __atomic_store_n(&psx_cycle_count, count_now, __ATOMIC_RELAXED);
        if (!psx_in_device_service && count_now >= psx_next_service_cycle) psx_devices_service_to_now();
    }
    return n;
}

/* Charges one block's static cycle count. */
static inline void psx_cpu_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        n = psx_gcs_scale(n);
        if (n == 0) return;
    }
    n = psx_cyc_fold_batch_inline(n);
    psx_cyc_commit_inline(n);
}

/* Commits the local accumulator and the open batch before a block end's interrupt check. */
static inline void psx_cyc_batch_flush(void) {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = NULL; /* a charge made from the service step must not re-enter it */
        psx_cyc_commit_inline(psx_cyc_fold_batch_inline(v));
        g_psx_cyc_local_acc = acc;
    }
    if (g_psx_cyc_batch) {
        uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_commit_inline(b);
    }
}

/* Exit bookkeeping of a translated function. */
static inline void psx_cyc_bb_defer_end(void) {
    int32_t d = g_psx_cyc_bb_defer;
    if (d < 0) return;
    if (d > 0) g_psx_cyc_bb_defer = --d;
    if (d == 0) psx_cyc_batch_flush();
}

#ifdef __cplusplus
}
#endif

#endif
