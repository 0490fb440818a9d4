/* The SPU's CD input ring: the CD-ROM drive pushes decoded XA and CD-DA audio here (interleaved
 * signed 16-bit stereo frames at 44,100 Hz).
 *
 * The ring keeps the frames and its counters; the sample loop drains it with spu_cd_audio_take.
 * Pushes are not fed to the audio trace. */
#ifndef CVX_SPU_SPU_CD_INPUT_H
#define CVX_SPU_SPU_CD_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_CD_RING_FRAMES 352800

/* Appends n frames; when the ring would overflow the oldest queued frames are dropped. */
void spu_cd_audio_push(const int16_t* frames, int n);
/* Empties the ring and zeroes its counters. */
void spu_cd_audio_reset(void);
/* Frames queued, and the counters of frames pushed and dropped to overflow. */
uint32_t spu_cd_audio_queued(void);
uint64_t spu_cd_audio_pushed(void);
uint64_t spu_cd_audio_overflow(void);
/* Called by the CD-ROM drive before it pushes frames or empties the ring: renders the output
 * frames due up to the last sample boundary the machine core has passed while the SPU's
 * interrupt is on (psx_spu_sample_rendered_to), so the frames before it take the ring's frames as
 * they stood then, whenever the SPU renders them. */
void spu_cd_input_catch_up(void);
/* Called by the CD-ROM drive before it pushes a sector's frames: renders the output frames that
 * end before the guest cycle at which the sector plays (its read, or its CD-DA sector time), no
 * further than spu_cd_input_catch_up would while the sample pump runs. The sector's first frame is
 * then the first output frame after that cycle, as on the console, whenever the SPU renders next:
 * without it a lazily rendered SPU plays the ring's frames from its last render on and runs dry
 * before the next sector arrives. */
void spu_cd_input_catch_up_to(uint64_t cycle);
/* Removes up to max oldest frames, copying them to out (interleaved left, right); returns the
 * count. The sample loop's consumer side. */
uint32_t spu_cd_audio_take(int16_t* out, uint32_t max);
/* Copies up to max queued frames, oldest first, without removing them; returns the count. */
uint32_t spu_cd_audio_peek(int16_t* out, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif
