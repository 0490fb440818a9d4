// Least version of the precision-geometry services the GPU uses: there are no shadow tables
// yet, so nothing is ever tracked; only the on/off switches are remembered.
#include "gte/pgxp_gpu.h"

extern "C" {

static int s_enabled = 0;
static int s_projection = 0;

int gte_geometry_correction_enabled(void) { return 0; }
int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }

int pgxp_get_precise_vertex(uint32_t, uint32_t, int x, int y, int32_t* fx, int32_t* fy, uint16_t* depth) {
    if (fx) *fx = (int32_t)((uint32_t)x << 16);
    if (fy) *fy = (int32_t)((uint32_t)y << 16);
    if (depth) *depth = 0;
    return 0;
}

float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0.0f; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int, int) { return 0; }
void pgxp_note_rect_bypass(int) {}
void pgxp_note_triangle(int) {}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (!scope || scope->open) return 0;
    scope->open = 1;
    scope->prev_enabled = s_enabled;
    scope->prev_projection = s_projection;
    s_enabled = 1;
    s_projection = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->open) return;
    s_enabled = scope->prev_enabled;
    s_projection = scope->prev_projection;
    scope->open = 0;
}

void pgxp_set_enabled(int on) { s_enabled = on ? 1 : 0; }
int pgxp_enabled(void) { return s_enabled; }
void pgxp_set_projection_tracking(int on) { s_projection = on ? 1 : 0; }
int pgxp_projection_tracking(void) { return s_projection; }

}  // extern "C"
