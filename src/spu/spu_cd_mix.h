/* The sample loop's side of the CD input ring (its underflow count) and the ring's save-state
 * section. The ring itself (storage, push, reset, take, counters) is in spu_cd_input. */
#ifndef CVX_SPU_SPU_CD_MIX_H
#define CVX_SPU_SPU_CD_MIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Output frames that found the ring empty while CD input was enabled after a push. */
uint64_t spu_cd_audio_underflow(void);

/* Section 21: a 32-bit frame count then the queued frames, oldest first. */
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t* buf);
int spu_cd_snapshot_read(const uint8_t* buf, uint32_t len);
/* Set to 1 by a successful CD section restore. */
extern int32_t g_spu_cd_restored;

#ifdef __cplusplus
}
#endif

#endif
