/* Dispatch-miss record: dispatches whose PC reached native code only through another
 * segment's address (0x000xxxxx entered where the code was translated as 0x800xxxxx, and the
 * like). A ring of the latest misses plus one counting slot per distinct PC; read by the debug
 * server and the crash report. Guest thread only. */
#ifndef CVX_CORE_DISPATCH_MISS_H
#define CVX_CORE_DISPATCH_MISS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SEGMENT_MISS_RING 4096u
#define PSX_SEGMENT_MISS_UNIQUE 1024u

enum { PSX_SEGMENT_MISS_GAME = 0, PSX_SEGMENT_MISS_BIOS = 1 };

typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc;    /* the PC dispatched */
    uint32_t home;  /* the address under which the native code exists */
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind;  /* 1 BIOS, 0 game */
} PsxSegmentMiss;

/* Predicate: is there a native entry at this exact guest address. */
typedef int (*psx_has_native_fn)(uint32_t addr);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
/* Records a game miss when pc itself has no native entry but another segment form of it has;
 * answers that form (0: none, or pc itself is native). */
uint32_t psx_segment_miss_note(uint32_t pc, psx_has_native_fn has_native, uint32_t ra, uint32_t sp,
                               uint32_t frame);
/* The same search without recording. */
uint32_t psx_segment_miss_home(uint32_t pc, psx_has_native_fn has_native);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
/* A copy of ring slot i modulo the ring size. */
PsxSegmentMiss psx_segment_miss_get(uint32_t i);
const char* psx_segment_miss_kind_name(uint32_t kind);
/* Up to n distinct PCs, most frequent first (ties: lower PC first); any output may be null. */
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n);
void psx_segment_miss_reset(void);

#ifdef __cplusplus
}
#endif

#endif
