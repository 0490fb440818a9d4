/* The drive's XA-ADPCM decoder as its own routines, so that a sector's decoded PCM can be
 * checked on its own. */
#ifndef CVX_DISC_CDROM_AUDIO_H
#define CVX_DISC_CDROM_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the 18 sound groups of a 2352-byte raw XA sector into interleaved stereo frames
 * (mono is written to both channels); the histories carry over. Returns the frame count
 * (2016 stereo, 4032 mono). */
int cdrom_xa_decode_sector(const uint8_t* raw, int stereo, int32_t hist_l[2], int32_t hist_r[2], int16_t* out);
/* Linear resampling of n stereo frames at rate to 44,100 Hz, at most 9408 frames out. */
int cdrom_xa_resample(const int16_t* in, int n, int rate, int16_t* out);

#ifdef __cplusplus
}
#endif

#endif
