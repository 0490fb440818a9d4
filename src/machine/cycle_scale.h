/* Guest cycle scale: lets the CPU run s times faster than the console while the devices keep
 * their real timing. Every charging routine scales through the one reciprocal and the one
 * carried fraction below, so fractional cycles are never lost across charges. */
#ifndef CVX_MACHINE_CYCLE_SCALE_H
#define CVX_MACHINE_CYCLE_SCALE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reciprocal of the live scale in 16.16 fixed point; 0x10000 at scale 1. */
extern uint32_t g_psx_gcs_recip_q16;
/* Carried fraction below one cycle (low 16 bits). */
extern uint32_t g_psx_gcs_frac;
/* Scaled charges may batch. */
extern int32_t g_psx_gcs_batch;

/* Scales a charge of n cycles with the shared fraction (only call while the reciprocal is not
 * 0x10000). A result of 0 means nothing is charged. */
static inline uint32_t psx_gcs_scale(uint32_t n) {
    uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
    return (uint32_t)(t >> 16);
}

typedef struct PsxGuestCycleScaleSnapshot {
    uint32_t frac;
    uint32_t mod_gate;
    uint32_t ram_gate;
} PsxGuestCycleScaleSnapshot;

#define PSX_GCS_SNAPSHOT_BYTES 12u

typedef uint32_t (*psx_gcs_ram_reader_fn)(uint32_t phys_addr, uint32_t size, uint32_t predicate_index, void* reserved);

void psx_guest_cycle_scale_set(uint32_t scale);
uint32_t psx_guest_cycle_scale_config(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_gate_open(int open);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_set_ram_reader(psx_gcs_ram_reader_fn reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_vblank(void);
void psx_guest_cycle_scale_apply(void);
void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out);
void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* in);
/* Little-endian section form of the snapshot (12 bytes); the reader answers 0 when the section
 * does not fit. */
void psx_guest_cycle_scale_snapshot_write(uint8_t out[12]);
int psx_guest_cycle_scale_snapshot_read(const uint8_t* data, uint32_t size);

/* The gate state saved and restored by the freeze window of guest time. */
int32_t psx_guest_cycle_scale_mod_gate(void);
int32_t psx_guest_cycle_scale_ram_gate(void);
void psx_guest_cycle_scale_set_gates(int32_t mod_gate, int32_t ram_gate);

/* Back to start-up values (scale 1, no gates, no predicates). */
void psx_guest_cycle_scale_reset(void);

#ifdef __cplusplus
}
#endif

#endif
