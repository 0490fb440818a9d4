/* Debug commands over the CD-ROM drive, the multi-disc tray and the loading accelerations, and
 * the dumps of the drive's and the CD-ROM DMA's diagnostic rings. */
#ifndef CVX_DEBUG_DEBUG_CDROM_CMDS_H
#define CVX_DEBUG_DEBUG_CDROM_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the handlers that the command table in debug_commands.cpp binds to command names. They
   share one shape, the request id and the raw request line, so that each fits a table entry. C
   linkage applies, so a definition compiled as C++ without this header's declarations would get a
   mangled name and fail to link. */
void handle_cdrom_state(int id, const char* line);
void handle_cdrom_timing(int id, const char* line);
void handle_cdrom_bursts(int id, const char* line);
void handle_cd_overwrite(int id, const char* line);
void handle_cdrom_instant_rate(int id, const char* line);
void handle_disc_select(int id, const char* line);
void handle_cd_reinsert(int id, const char* line);
void handle_disc_tray_log(int id, const char* line);
void handle_warm_cd_route(int id, const char* line);
void handle_turbo_loads(int id, const char* line);
void handle_turbo_audio_sink(int id, const char* line);
void handle_load_transitions(int id, const char* line);
void handle_vsync_query_hle(int id, const char* line);
void handle_idle_skip(int id, const char* line);

void handle_cdrom_trace_dump(int id, const char* line);
void handle_cdrom_command_history(int id, const char* line);
void handle_cdrom_sector_history(int id, const char* line);
void handle_dma_cdrom_history(int id, const char* line);
void handle_cdrom_timing_dump(int id, const char* line);
void handle_cd_read_log(int id, const char* line);
void handle_cdrom_sector_dump(int id, const char* line);
/* Only the trace, command history and sector history have a clear command here; the other dumps
   above have no counterpart. */
void handle_cdrom_trace_clear(int id, const char* line);
void handle_cdrom_command_history_clear(int id, const char* line);
void handle_cdrom_sector_history_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
