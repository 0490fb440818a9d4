// State and helpers shared by the PGXP module's source files (not for use outside src/gte/pgxp*).
#pragma once

#include <stdint.h>

#include "machine/slow_features.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"

namespace pgxp_detail {

constexpr uint32_t kRamSlots = 0x440000u;         // 8 MiB RAM + 8 MiB GPU-DMA arena + 1 MiB expansion, in words
constexpr uint32_t kScratchSlots = 256u;
constexpr uint32_t kTagScratch = 0x440000u;
constexpr uint32_t kTagGpr = 0x440100u;
constexpr uint32_t kTagGte = 0x440122u;
constexpr uint32_t kTagGtc = 0x440142u;
constexpr uint32_t kTagCount = 0x440162u;
constexpr uint32_t kCkBits = 0x440100u;
constexpr uint32_t kStoreRingSize = 0x40000u;

struct LoadRegister {
    PGXPValue v;
    PGXPScalar s;
    uint64_t tag;
};

struct LoadWindow {
    LoadRegister prepared, old_rec, new_rec;
    uint32_t prepared_reg, armed_reg, armed_gen;
    uint8_t armed, begun;
};

extern PGXPValue s_gpr[34];
extern PGXPScalar s_gpr_s[34];
extern PGXPValue s_gte[32];
extern PGXPScalar s_gte_s[32];
extern PGXPValue s_gtc[32];
extern PGXPScalar s_gtc_s[32];
extern PGXPValue s_scratch[kScratchSlots];
extern PGXPValue* s_ram;
extern uint64_t* s_sources;
extern LoadWindow s_load_window;

extern int s_enabled, s_source_tracking, s_suppress, s_deferred_invalidate;
extern uint32_t s_source_revision;
extern int s_cpu_mode, s_preserve_projection, s_culling, s_projection_tracking, s_position_fallback;
extern float s_tolerance;
extern uint32_t s_gen;
extern int s_mod_request, s_mod_request_cpu, s_mod_request_cull;

extern uint64_t s_hook_stats[17];
extern uint64_t s_stats[27];
extern PGXPStoreRingEntry* s_store_ring;
extern uint64_t s_store_seq;
extern const uint32_t* s_trace_pc;
extern const uint64_t* s_trace_frame;

extern uint32_t s_ck_depth;
extern int s_ck_lossy;

enum HookStat { H_ALU, H_LOAD, H_STORE, H_COP2, H_MULDIV, H_PLAIN_BATCHES, H_PLAIN_REGS, H_NATIVE_CAPTURED,
                H_NATIVE_PUBLISHED, H_NATIVE_SXY, H_NATIVE_CLOBBERS, H_NATIVE_GPR };
enum Stat { S_LOOKUPS, S_DATAFLOW_HIT, S_FALLBACK_HIT, S_NATIVE, S_VALUE_MISMATCH, S_TRUNC_REJECT, S_TOLERANCE_REJECT,
            S_DEPTH_ONLY, S_W_VALID, S_PRODUCED, S_SWC2_STORES, S_PPP_PRODUCED, S_PPP_WINDOW_FALLBACK, S_TRI_PRECISE,
            S_TRI_MIXED, S_TRI_NATIVE, S_RECT_BYPASS, S_RECT_PARTIAL, S_NCLIP_PRECISE, S_NCLIP_DISAGREE,
            S_NCLIP_CORRECTED, S_WORD_LOOKUPS, S_WORD_HIT, S_WORD_UNTRACKED, S_WORD_MISMATCH, S_WORD_PARTIAL,
            S_WORD_NO_Z };

inline bool current(const PGXPValue& v) { return v.gen == s_gen; }
inline bool scalar_current(const PGXPScalar& s) { return s.gen == s_gen; }
inline void scalar_invalidate(PGXPScalar& s) { s.gen = 0; }
inline void scalar_set(PGXPScalar& s, double value, uint32_t integer) { s = PGXPScalar{value, integer, s_gen}; }
inline void set_active() {
    g_pgxp_active = ((s_enabled || s_source_tracking) && s_suppress == 0) ? 1 : 0;
    psx_pgxp_plain_enabled = g_pgxp_active;
    psx_slow_feature_set(PSX_SLOW_PGXP, g_pgxp_active);
}

// Memory slot of a guest address (null: untracked).
PGXPValue* slot_of(uint32_t addr);
// Source-tag cell of a shadow record (null: no tag or tracking off).
uint64_t* tag_of(const PGXPValue* v);
void tag_clear(const PGXPValue* v);
uint64_t tag_get(const PGXPValue* v);
void tag_set(const PGXPValue* v, uint64_t tag);

void make_plain(PGXPValue* v, uint32_t value);
void make_exact(PGXPValue* v, uint32_t value);
void validate(PGXPValue* v, uint32_t a);
void copy(PGXPValue* dst, const PGXPValue* src);
// Copy of a current source made to stand for integer a; plain when the source is not current.
void copy_validated(PGXPValue* dst, const PGXPValue* src, uint32_t a);
void gpr_written(uint32_t r);
// Precise number for a register's shadow and value; false when only the integer is known.
bool reg_scalar(const PGXPScalar& s, const PGXPValue& v, uint32_t value, double* out);

bool consistent(int32_t p, int16_t h, bool fraction);
bool tolerable(int32_t p, int16_t h, bool fraction);

bool ensure_ram();
bool ensure_store_ring();
void store_ring_note(uint32_t addr, uint32_t value, uint8_t op, uint8_t reg, const PGXPValue* src, const PGXPValue* dst);
void miss_note(uint32_t addr, uint32_t packet, const PGXPValue* slot, uint8_t reason);
void ck_note(PGXPValue* slot);
// Returns false when the slot could not be logged (the checkpoint became lossy).
bool ck_note_checked(PGXPValue* slot);
uint32_t ck_saved_gen();
void clear_all_tables();
void enable_on();
void enable_off();

void publish_half(PGXPValue* slot, uint32_t addr, uint16_t half, const PGXPValue* src, const double* scalar);
void add_immediate_halves(PGXPValue* dest, const PGXPValue* src, uint32_t src_value, int32_t imm, uint32_t result);

}  // namespace pgxp_detail
