/* Precise geometry (PGXP): float-precision shadows of guest registers, GTE registers and memory
 * words, carried beside the integer machine state so the GPU can draw sub-pixel vertices.
 * The integer state stays authoritative: a shadow is believed only while the integer it was
 * made for is still the value in its register or word. Emulation thread only. */
#ifndef CVX_GTE_PGXP_H
#define CVX_GTE_PGXP_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/pgxp_shadow.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- value model ---- */

enum {
    PGXP_X_VALID = 0x01,
    PGXP_Y_VALID = 0x02,
    PGXP_Z_VALID = 0x04,
    PGXP_PROJECTION = 0x08,
    PGXP_X_FRACTION = 0x10,
    PGXP_Y_FRACTION = 0x20,
    PGXP_UNCLAMPED = 0x40
};

typedef struct PGXPValue {
    int32_t x;          /* low half, 16.16 */
    int32_t y;          /* high half, 16.16 */
    uint16_t z;         /* depth (with PGXP_Z_VALID; 0 means none) */
    uint16_t flags;
    uint32_t value;     /* the integer this shadow was made for */
    uint32_t gen;       /* current only while equal to the module's generation */
    float projection[4];
} PGXPValue;

typedef struct PGXPScalar {
    double value;
    uint32_t integer;
    uint32_t gen;
} PGXPScalar;

typedef struct PGXPMvmva {
    uint32_t mx, vx, cv, sf;
    int16_t matrix[9];
    int16_t vector[3];
    int64_t translation[3]; /* already scaled by 4096 */
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
} PGXPMvmva;

/* Active flag: the hooks do work only while this is non-zero. */
extern int g_pgxp_active;
extern int psx_pgxp_plain_enabled;
extern uint32_t psx_pgxp_plain_mask;
extern uint32_t psx_pgxp_plain_values[32];

/* ---- switches ---- */
void pgxp_set_enabled(int on);
int pgxp_set_source_tracking(int on);
void pgxp_set_projection_tracking(int on);
int pgxp_set_cpu_mode(int on);
int pgxp_set_culling(int on);
int pgxp_set_preserve_projection(int on);
int pgxp_set_position_fallback(int on);
void pgxp_set_tolerance(float tolerance);
int pgxp_enabled(void);
int pgxp_active(void);
int pgxp_cpu_mode(void);
int pgxp_projection_tracking(void);
float pgxp_tolerance(void);
int pgxp_position_fallback(void);
int pgxp_preserve_projection(void);
int pgxp_culling(void);

/* ---- invalidation and suppression ---- */
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
int pgxp_suppress_end(void);

/* ---- mod request ---- */
void pgxp_mod_request(int want, int cpu, int cull);
int pgxp_mod_request_take(int* cpu, int* cull);
int pgxp_mod_requested(int* cpu, int* cull);

/* ---- source tags ---- */
int pgxp_tag_word_source(uint32_t addr, uint32_t value, uint64_t tag);
uint64_t pgxp_load_source(uint32_t addr, uint32_t value);
void pgxp_write_owned(void);

/* ---- CPU-side hooks (interpreter, overlay shards) ---- */
void psx_pgxp_load(CPUState* ctx, uint32_t insn, uint32_t addr, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t insn, uint32_t addr, uint32_t value);
void psx_pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_cop2(CPUState* ctx, uint32_t insn, uint32_t value, uint32_t addr);
int psx_pgxp_load_delay_prepare(uint32_t reg);
uint32_t psx_pgxp_load_delay_arm(uint32_t reg);
void psx_pgxp_load_delay_begin(uint32_t reg);
void psx_pgxp_load_delay_end(uint32_t reg, int skip);
void psx_pgxp_load_delay_discard(void);

/* ---- GTE-side tracking (called by the GTE) ---- */
void pgxp_gte_op_end(uint32_t cmd);
void pgxp_gte_mvmva(const PGXPMvmva* record);
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2, int32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden, int32_t* x, int32_t* y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const float record[4]);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t addr, uint32_t reg);
int pgxp_store_flagged_gte_sxy(uint32_t addr, uint32_t reg, uint32_t sxy, uint32_t word);
int pgxp_get_gte_sxy(uint32_t i, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t value, int check, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(uint32_t i, uint32_t value, float record[4]);
int pgxp_tag_gte_source(uint32_t i, uint32_t value, uint64_t tag);
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* product);

/* ---- checkpoints ---- */
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

#ifdef __cplusplus
}
#endif

#endif
