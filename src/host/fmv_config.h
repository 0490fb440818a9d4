/* The full-motion-video values of the game configuration in use, as the host applied them at
 * session start, for the debug server's movie report. */
#ifndef CVX_HOST_FMV_CONFIG_H
#define CVX_HOST_FMV_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records the configuration's path (null: none) and its movie-skip values. */
void host_fmv_config_note(const char* config_path, int auto_skip_fmv, uint32_t skip_total_table,
                          uint32_t skip_movie_id, int no_xa_hold);
/* Stores each value whose pointer is not null; config_path gets "(null)" when none is set (it
 * stays valid until the next note). */
void debug_get_fmv_config(int* auto_skip_fmv, uint32_t* skip_total_table, uint32_t* skip_movie_id, int* no_xa_hold,
                          const char** config_path);

#ifdef __cplusplus
}
#endif

#endif
