/* Debug commands over the overlay work that runs beside the loader: the capture store, the
 * code provider (autocompile), data shards, and the dump of RAM pages written under watch. */
#ifndef CVX_DEBUG_OVERLAY_WORK_CMDS_H
#define CVX_DEBUG_OVERLAY_WORK_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_capture_dump(int id, const char* line);
void handle_autocompile_run(int id, const char* line);
void handle_data_shards(int id, const char* line);
void handle_overlay_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
