/* Debug commands that steer and read the overlay loader: native execution, diff mode, the block
 * list, interrupt suppression, its rings and dumps, and the fingerprint file. */
#ifndef CVX_DEBUG_DEBUG_OVERLAY_CMDS_H
#define CVX_DEBUG_DEBUG_OVERLAY_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_rescan(int id, const char* line);
void handle_overlay_native_on(int id, const char* line);
void handle_overlay_native_off(int id, const char* line);
void handle_overlay_native_block(int id, const char* line);
void handle_overlay_diff_on(int id, const char* line);
void handle_overlay_diff_off(int id, const char* line);
void handle_overlay_irq_suppress_on(int id, const char* line);
void handle_overlay_irq_ratelimit(int id, const char* line);
void handle_overlay_irq_suppress_off(int id, const char* line);
void handle_overlay_candidates(int id, const char* line);
void handle_overlay_native_ring(int id, const char* line);
void handle_overlay_shadow_dump(int id, const char* line);
void handle_overlay_shadow_detail(int id, const char* line);
void handle_overlay_fp_dump(int id, const char* line);
void handle_overlay_static_entries(int id, const char* line);
void handle_overlay_loader_status(int id, const char* line);
void handle_overlay_cps_probe(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
