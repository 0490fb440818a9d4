/* Readers of two rings the memory-side traces fill: the GP1 command trace (`gp1_dump`) and the
 * per-frame write fingerprints (`frame_fingerprint`, which can also arm a fingerprint reset at
 * the next save-state load). */
#ifndef CVX_DEBUG_FRAME_RECORD_CMDS_H
#define CVX_DEBUG_FRAME_RECORD_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gp1_dump(int id, const char* line);
void handle_frame_fingerprint(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
