/* The SPU's save-state section (blob section 9). Sound RAM (section 10) is taken as it is
 * through spu_get_ram_ptr/spu_get_ram_bytes; the CD ring (section 21) is in spu_cd_mix.h. */
#ifndef CVX_SPU_SPU_SNAPSHOT_H
#define CVX_SPU_SPU_SNAPSHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_SNAPSHOT_SHORT 3316u
#define SPU_SNAPSHOT_LONG 6652u

typedef struct SpuSnapshotDigests {
    uint32_t regs;   /* CRC-32 of bytes 0..511 */
    uint32_t voices; /* bytes 512..3,247 */
    uint32_t rest;   /* everything after */
} SpuSnapshotDigests;

/* 3,316 bytes, or 6,652 while private voices are in use. */
uint32_t spu_snapshot_bytes(void);
/* 1 for 3,312, 3,316, 6,648 and 6,652 (the shorter forms lack the clock phase). */
int spu_snapshot_len_ok(uint32_t len);
/* Catches up, then writes spu_snapshot_bytes() bytes. */
void spu_snapshot_write(uint8_t* buf);
/* Restores a section; 1 on success. A section with any value out of range is refused whole and
 * nothing changes. */
int spu_snapshot_read(const uint8_t* buf, uint32_t len);
void spu_snapshot_part_digests(SpuSnapshotDigests* out);

/* Little-endian section helpers: they refuse to run past the end of the buffer (result 0). */
typedef struct PstCursor {
    uint8_t* wbuf;
    const uint8_t* rbuf;
    uint32_t len;
    uint32_t pos;
} PstCursor;
int pst_w_u32(PstCursor* c, uint32_t v);
int pst_r_u16(PstCursor* c, uint16_t* v);
int pst_r_u32(PstCursor* c, uint32_t* v);
int pst_r_bytes(PstCursor* c, void* dst, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
