/* Debug commands that look into the sound side (SPU registers, voices, sound RAM and events,
 * the audio trace and host output) and the movie side (MDEC state and events, the host's movie
 * settings, HD movie replacement and chroma smoothing). */
#ifndef CVX_DEBUG_DEBUG_SOUND_CMDS_H
#define CVX_DEBUG_DEBUG_SOUND_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_spu_status(int id, const char* line);
void handle_spu_voices(int id, const char* line);
void handle_spu_ram(int id, const char* line);
void handle_spu_events(int id, const char* line);
void handle_spu_events_reset(int id, const char* line);
void handle_audio_stats(int id, const char* line);
void handle_audio_wav(int id, const char* line);
void handle_audio_events(int id, const char* line);
void handle_mdec_state(int id, const char* line);
void handle_mdec_trace(int id, const char* line);
void handle_mdec_trace_clear(int id, const char* line);
void handle_fmv_state(int id, const char* line);
void handle_fmv_hd(int id, const char* line);
void handle_fmv_chroma(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
