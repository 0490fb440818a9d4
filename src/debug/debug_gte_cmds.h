/* Debug commands over the geometry coprocessor and the precision-geometry (PGXP) machinery:
 * registers, switches and counters, float shadows, the triangle, store and word-miss rings,
 * correction counters and the exact-NCLIP statistics. */
#ifndef CVX_DEBUG_DEBUG_GTE_CMDS_H
#define CVX_DEBUG_DEBUG_GTE_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gte_state(int id, const char* line);
void handle_gte_ring_dump(int id, const char* line);
void handle_gte_intpl_dump(int id, const char* line);
void handle_gte_frame_stats(int id, const char* line);
void handle_gte_latch_dump(int id, const char* line);
void handle_pgxp(int id, const char* line);
void handle_pgxp_shadow(int id, const char* line);
void handle_pgxp_hook_stats(int id, const char* line);
void handle_pgxp_tri_ring(int id, const char* line);
void handle_pgxp_store_ring(int id, const char* line);
void handle_pgxp_miss_ring(int id, const char* line);
void handle_geom_correction(int id, const char* line);
void handle_nclip_stats(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
