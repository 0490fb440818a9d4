/* PGXP for natively running translated code: self-contained word records that can be taken out
 * of and handed back to memory words and registers, register declarations (plain, exact,
 * scalar), and the region entry points of precision-demand code. Every operation validates its
 * addresses and records first and changes nothing when they are bad. */
#ifndef CVX_GTE_PGXP_NATIVE_H
#define CVX_GTE_PGXP_NATIVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PGXPWordRecord {
    uint32_t address; /* canonical physical address of the word */
    uint32_t value;
    uint32_t gen;
    uint32_t state;   /* 1 shadow valid, 0 known but plain, 2+ invalid */
    int32_t x, y;
    uint16_t z, flags;
    float projection[4];
    uint64_t source_tag;
} PGXPWordRecord;

typedef struct PGXPImmediate {
    uint8_t dest;
    uint8_t src;
    int16_t imm;
} PGXPImmediate;

int pgxp_capture_word_shadow(uint32_t addr, uint32_t value, PGXPWordRecord* out);
int pgxp_restore_word_shadow(uint32_t addr, uint32_t value, const PGXPWordRecord* record);
int pgxp_restore_relocated_word_shadow(uint32_t addr, uint32_t value, const PGXPWordRecord* record);
int pgxp_native_capture_words(const uint32_t* addrs, const uint32_t* values, PGXPWordRecord* out, uint32_t count);
int pgxp_native_capture_half(uint32_t addr, uint32_t value, int is_signed, PGXPWordRecord* out);
int pgxp_native_publish_words(const uint32_t* addrs, const PGXPWordRecord* records, uint32_t count);
int pgxp_native_publish_half(uint32_t addr, const PGXPWordRecord* record, double scalar, int has_scalar);
int pgxp_native_import_gpr(uint32_t r, const PGXPWordRecord* record);
int pgxp_native_import_sxy(uint32_t r, const PGXPWordRecord* record);
int pgxp_native_import_data(uint32_t r, const PGXPWordRecord* record);
int pgxp_native_import_control(uint32_t r, const PGXPWordRecord* record);
/* regs: the CPU record as words (general 0-31, HI 33, LO 34, GTE data 67-98). */
int pgxp_native_clobber(const uint32_t* regs, uint32_t gpr_mask, uint32_t gte_mask);
int pgxp_native_exact_gpr(const uint32_t* regs, uint32_t mask);
int pgxp_native_scalar_gpr(const uint32_t* regs, uint32_t r, double scalar, int has_scalar);
int pgxp_native_scalar_data(uint32_t r, uint32_t value, double scalar, int has_scalar);
int pgxp_native_gpr_scalar(uint32_t r, uint32_t value, uint64_t* bits);
int pgxp_native_gte_scalar(uint32_t r, uint32_t value, uint64_t* bits);
int pgxp_native_word_exact(uint32_t addr, uint32_t value);
void psx_pgxp_region_materialize(const uint32_t* regs, uint32_t mask, uint32_t low, uint32_t high, uint32_t low_cpu,
                                 uint32_t high_cpu);
void psx_pgxp_region_add_immediates(const uint32_t* regs, const PGXPImmediate* entries, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
