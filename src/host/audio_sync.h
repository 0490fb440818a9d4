/* Audio sync: whether the host paces to its audio buffer, the buffer length it aims for
 * (milliseconds, 20 to 180 in steps of 5, 70 until set) and whether the host frame prints the
 * buffer's statistics. Main thread; plain values. */
#ifndef CVX_HOST_AUDIO_SYNC_H
#define CVX_HOST_AUDIO_SYNC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Turning sync off also puts the target back to 70 and the diagnostics off. */
void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
/* 1 and stored for 20 <= ms <= 180 with ms a multiple of 5; else 0 and the old value stays. */
int psx_audio_sync_set_target(unsigned ms);
/* The target while sync is on, else `fallback`. */
int psx_audio_sync_target(int fallback);
void psx_audio_sync_set_diagnostics(int on);
/* 1 only while sync is on and diagnostics were asked for. */
int psx_audio_sync_diagnostics(void);

#ifdef __cplusplus
}
#endif

#endif
