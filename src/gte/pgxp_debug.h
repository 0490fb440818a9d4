/* PGXP statistics, event rings and the entry points that read or seed shadows directly (debug
 * server and tests). */
#ifndef CVX_GTE_PGXP_DEBUG_H
#define CVX_GTE_PGXP_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PGXP_HOOK_STAT_COUNT 17
#define PGXP_STAT_COUNT 27

typedef struct PGXPStoreRingEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t pc;
    uint32_t address;
    uint32_t value;
    uint8_t op;        /* 41 SH, 43 SW, 58 SWC2, 255 native publish */
    uint8_t reg;
    uint8_t src_live;
    uint8_t reserved;
    uint16_t src_flags;
    uint16_t dst_flags;
    int32_t x16;
    int32_t y16;
} PGXPStoreRingEntry;

typedef struct PGXPMissRingEntry {
    uint64_t seq;
    uint32_t addr;
    uint32_t packet;
    uint32_t shadow;
    uint8_t flags;
    uint8_t live;
    uint8_t reason;    /* 1 untracked, 2 mismatch, 3 partial, 4 no_z */
    uint8_t reserved;
} PGXPMissRingEntry;

/* One entry of the precise-triangle ring as pgxp_note_triangle_detail takes it (80 bytes; the
 * ring stamps seq and pass itself). */
typedef struct PGXPTriVertex {
    uint32_t word;     /* the vertex word of the packet */
    int16_t nx, ny;    /* native screen position */
    int32_t x16, y16;  /* precise position, 16.16 */
    uint16_t z;
    uint8_t index;     /* vertex index in the primitive */
    uint8_t precise;
} PGXPTriVertex;
typedef struct PGXPTriRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t address;  /* guest address of the vertex words */
    uint8_t op;
    uint8_t pass;
    uint8_t reserved[2];
    PGXPTriVertex v[3];
} PGXPTriRecord;

void pgxp_get_hook_stats(uint64_t out[PGXP_HOOK_STAT_COUNT]);
void pgxp_get_stats(uint64_t out[PGXP_STAT_COUNT]);
void pgxp_note_triangle(int count);
void pgxp_note_triangle_detail(const void* record80);
void pgxp_note_rect_bypass(int bypass);
void pgxp_note_nclip(int disagree, int corrected);
uint64_t pgxp_store_ring(const PGXPStoreRingEntry** base, uint32_t* capacity);
uint64_t pgxp_tri_ring(const uint8_t** base, uint32_t* capacity);
uint64_t pgxp_word_miss_ring(const PGXPMissRingEntry** base, uint32_t* capacity);
void pgxp_set_trace_sources(const uint32_t* pc, const uint64_t* frame);
int pgxp_debug_shadow(int space, uint32_t key, int* live, uint32_t* value, uint32_t* flags, int32_t* x16,
                      int32_t* y16, uint32_t* z);

void pgxp_test_seed_gte_sxy(uint32_t i, uint32_t value, int32_t x, int32_t y, uint16_t z, int live);
void pgxp_test_get_gte_sxy(uint32_t i, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* live);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t gen);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

#ifdef __cplusplus
}
static_assert(sizeof(PGXPTriRecord) == 80, "the precise-triangle ring keeps 80-byte entries");
#endif

#endif
