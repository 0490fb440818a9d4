/* Precision geometry (PGXP) as the GPU consults it: precise vertex positions for the words of a
 * drawing command, the counters the GPU feeds, and projective scopes that turn PGXP on for a
 * perspective-correct pass. */
#ifndef CVX_GTE_PGXP_GPU_H
#define CVX_GTE_PGXP_GPU_H

#include <stdint.h>

#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the GTE's geometry correction (gte/gte_correction.h); repeated here for the GPU. */
int gte_geometry_correction_enabled(void);
int gte_precision_load_word(uint32_t key, uint32_t word, int32_t* x, int32_t* y, uint16_t* depth);

/* Precise position of the vertex word `word` read from guest address `source` (0xFFFFFFFF:
 * unknown); x and y are the GPU's integer coordinates. 2: from the memory shadow, 1: from the
 * geometry-correction table, 0: none (fx, fy = x << 16, y << 16). */
int pgxp_get_precise_vertex(uint32_t source, uint32_t word, int x, int y, int32_t* fx, int32_t* fy,
                            uint16_t* depth);
/* The same decision without outputs or counting. */
int pgxp_probe_precise_vertex(uint32_t source, uint32_t word, int x, int y);
/* Raw shadow of a memory word: 1 with a position and depth. */
int pgxp_load_precise_word(uint32_t addr, uint32_t value, int32_t* x16, int32_t* y16, uint16_t* z);
float pgxp_get_unclamped_depth(uint32_t key, uint32_t word);
int pgxp_load_projection(uint32_t addr, uint32_t value, float record[4]);

typedef struct PgxpProjectiveScope {
    uint32_t enabled;   /* PGXP found on at begin */
    uint32_t cpu_mode;  /* CPU mode found at begin */
    uint32_t open;
} PgxpProjectiveScope;
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

#ifdef __cplusplus
}
#endif

#endif
