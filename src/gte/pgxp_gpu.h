/* Precision geometry (PGXP) as the GPU consults it for each primitive. This is the least
 * version of those services: geometry correction is off and no vertex has a precise position,
 * so every primitive is drawn from its integer coordinates. The switches are kept as plain
 * state so the GPU's enable rules can be exercised. */
#ifndef CVX_GTE_PGXP_GPU_H
#define CVX_GTE_PGXP_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gte_geometry_correction_enabled(void);
/* Exact data of a stored vertex word: none here (returns 0). */
int gte_precision_load_word(uint32_t key, uint32_t word, int32_t* x, int32_t* y, uint16_t* depth);
/* Exact position of the vertex word at `source`: none here; fx, fy keep x << 16 and y << 16. */
int pgxp_get_precise_vertex(uint32_t source, uint32_t word, int x, int y, int32_t* fx, int32_t* fy,
                            uint16_t* depth);
float pgxp_get_unclamped_depth(uint32_t key, uint32_t word);
int pgxp_probe_precise_vertex(uint32_t source, uint32_t word, int x, int y);
void pgxp_note_rect_bypass(int all);
void pgxp_note_triangle(int count);

typedef struct PgxpProjectiveScope {
    int open;
    int prev_enabled;
    int prev_projection;
} PgxpProjectiveScope;
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);
void pgxp_set_enabled(int on);
int pgxp_enabled(void);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);

#ifdef __cplusplus
}
#endif

#endif
