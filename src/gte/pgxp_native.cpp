// PGXP interface for native code: word records, register imports and declarations, regions.
#include "gte/pgxp_native.h"

#include <math.h>
#include <string.h>

#include "gte/pgxp_internal.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"

using namespace pgxp_detail;

namespace {

// Moves precise shadow values between the tracker's tables and self-contained word records, so
// that native code can load, store and rewrite guest registers without dropping the precision
// attached to them. Records captured from memory slots go back to memory through the publish calls
// or into registers through the import calls, and both demand the live generation s_gen. Restoring
// is the exception: it works inside a checkpoint and demands the generation saved there. Where
// native code has no record for a register it has changed, it declares the register plain, exact
// or scalar, which overwrites the stale shadow.
constexpr uint32_t kRegHi = 33, kRegLo = 34, kRegGte = 67;

// An address below the arena makes the subtraction wrap to a huge offset, which the range test
// rejects. Testing o <= used first keeps used - o from wrapping. With used = 0x100, a word at
// offset 0xFC fits (4 bytes left) and one at 0x100 does not.
bool dma_contains(uint32_t address, uint32_t length) {
    const uint32_t used = mod_gpu_dma_memory_used;
    const uint32_t o = (address & 0x1FFFFFFFu) - 0x800000u;
    return length != 0 && used <= 0x800000u && o <= 0x7FFFFFu && o <= used && used - o >= length;
}

bool in_ram(uint32_t addr) { return (addr & 0x1FFFFFFFu) < 0x00800000u; }
bool in_scratch(uint32_t addr) { return (addr & 0x1FFFFC00u) == 0x1F800000u; }

// Folds the segment bits and, for RAM, the mirrors into one address, so that records of the same
// word compare equal. With a RAM mask of 0x1FFFFF, 0x80200010 becomes 0x10.
uint32_t canonical(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return in_ram(addr) ? (p & g_psx_ram_mask) : p;
}

// The align argument must be a power of two, since align - 1 serves as the bit mask.
bool target_ok(uint32_t addr, uint32_t align) {
    if ((addr & (align - 1)) || addr > 0xBFFFFFFFu) return false;
    return in_ram(addr) || in_scratch(addr) || dma_contains(addr & ~3u, 4);
}

// A record is usable only in the generation the caller names, and only if its address is already
// in canonical form. State 1 also needs s_enabled; a plain record passes without it.
bool record_ok(const PGXPWordRecord* r, uint32_t gen) {
    if (!r || r->state >= 2 || r->gen != gen) return false;
    if ((r->address & 3u) || r->address > 0xBFFFFFFFu || canonical(r->address) != r->address) return false;
    if (!in_ram(r->address) && !in_scratch(r->address) && !dma_contains(r->address, 4)) return false;
    return r->state == 0 || s_enabled;
}

// Stamps the live s_gen rather than the record's own generation, because restore passes in records
// from the checkpoint's generation. A state 0 record leaves coordinates and flags zero but still
// sets the value and the source tag.
void from_record(PGXPValue* v, const PGXPWordRecord* r) {
    *v = PGXPValue{};
    if (r->state == 1) {
        v->x = r->x;
        v->y = r->y;
        v->z = r->z;
        v->flags = r->flags;
        memcpy(v->projection, r->projection, sizeof v->projection);
    }
    v->value = r->value;
    v->gen = s_gen;
    tag_set(v, r->source_tag);
}

// Precision is copied only if the shadow is current and stands for the same integer as the
// caller's word; otherwise the record is plain. The source_tag field is not written here, so a
// caller that needs it must fill it in.
void capture(uint32_t addr, uint32_t value, PGXPWordRecord* out) {
    out->address = canonical(addr & ~3u);
    out->value = value;
    out->gen = s_gen;
    const PGXPValue* s = slot_of(addr);
    if (s_enabled && s && current(*s) && s->value == value) {
        out->state = 1;
        out->x = s->x;
        out->y = s->y;
        out->z = s->z;
        out->flags = s->flags;
        memcpy(out->projection, s->projection, sizeof out->projection);
    } else {
        out->state = 0;
        out->x = out->y = 0;
        out->z = out->flags = 0;
        memset(out->projection, 0, sizeof out->projection);
    }
}

int restore(uint32_t addr, uint32_t value, const PGXPWordRecord* r, bool relocated) {
    // Requires an open checkpoint that has logged everything so far, and a record from the
    // generation saved with it.
    if (s_ck_depth == 0 || s_ck_lossy || !target_ok(addr, 4) || !record_ok(r, ck_saved_gen())) return 0;
    if (!relocated && r->address != canonical(addr)) return 0;
    if (value != r->value) return 0;
    PGXPValue* s = slot_of(addr);
    // Without a slot there is nowhere to keep precision, so only a plain record counts as
    // restored.
    if (!s) return r->state == 0 ? 1 : 0;
    // The slot's old content must be logged before it is overwritten; if that fails, the slot
    // stays untouched.
    if (!ck_note_checked(s)) return 0;
    // A plain record empties the slot, generation included, instead of creating a current plain
    // value as from_record would.
    if (r->state == 0) {
        *s = PGXPValue{};
    } else {
        from_record(s, r);
    }
    tag_clear(s);
    return 1;
}

// Returns 1 without writing when tracking is inactive, so callers test g_pgxp_active again before
// touching scalars or counters.
int import(PGXPValue* v, const PGXPWordRecord* r) {
    if (!record_ok(r, s_gen)) return 0;
    if (!g_pgxp_active) return 1;
    from_record(v, r);
    return 1;
}

bool finite_ok(double scalar, int has_scalar) { return !has_scalar || isfinite(scalar); }

}  // namespace

extern "C" {

int pgxp_capture_word_shadow(uint32_t addr, uint32_t value, PGXPWordRecord* out) {
    if (!out || !target_ok(addr, 4)) return 0;
    capture(addr, value, out);
    return 1;
}

int pgxp_restore_word_shadow(uint32_t addr, uint32_t value, const PGXPWordRecord* record) {
    return restore(addr, value, record, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t addr, uint32_t value, const PGXPWordRecord* record) {
    return restore(addr, value, record, true);
}

int pgxp_native_capture_words(const uint32_t* addrs, const uint32_t* values, PGXPWordRecord* out, uint32_t count) {
    if (!addrs || !values || !out || count < 1 || count > 4) return 0;
    // Checks the whole batch before the first write, so a bad address leaves the output records
    // unchanged.
    for (uint32_t i = 0; i < count; ++i)
        if (!target_ok(addrs[i], 4)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        out[i].source_tag = 0;
        PGXPValue* s = slot_of(addrs[i]);
        if (g_pgxp_active && s) {
            // validate may change the slot, so the checkpoint has to note it first.
            ck_note(s);
            if (current(*s)) validate(s, values[i]);
        }
        capture(addrs[i], values[i], &out[i]);
        // The tag is taken even if the record came out plain, which happens when only source
        // tracking is on.
        if (s && current(*s) && s->value == values[i]) out[i].source_tag = tag_get(s);
    }
    if (g_pgxp_active) s_hook_stats[H_NATIVE_CAPTURED] += count;
    return 1;
}

// Builds the record of a register after a halfword load, so the loaded half always lands in x,
// whichever half of the word it came from. The upper half is pure sign or zero extension and
// therefore known exactly: a signed 0x8000 gives value 0xFFFF8000 and y = 0xFFFF0000.
int pgxp_native_capture_half(uint32_t addr, uint32_t value, int is_signed, PGXPWordRecord* out) {
    if (!out || (addr & 1u) || !target_ok(addr & ~3u, 4)) return 0;
    const uint16_t half = (uint16_t)value;
    *out = PGXPWordRecord{};
    out->address = canonical(addr & ~3u);
    out->value = is_signed ? (uint32_t)(int32_t)(int16_t)half : (uint32_t)half;
    out->gen = s_gen;
    out->state = s_enabled ? 1 : 0;
    out->y = (is_signed && (half & 0x8000u)) ? (int32_t)0xFFFF0000u : 0;
    out->flags = PGXP_Y_VALID;
    const PGXPValue* s = slot_of(addr);
    const bool high = (addr & 2u) != 0;
    // The slot's half is used only if it is valid, not unclamped and equal to the loaded bits.
    // Otherwise x stays invalid and only the extension in y is claimed.
    if (s && current(*s) && !(s->flags & PGXP_UNCLAMPED) && (s->flags & (high ? PGXP_Y_VALID : PGXP_X_VALID)) &&
        (uint16_t)(high ? s->value >> 16 : s->value) == half) {
        out->x = high ? s->y : s->x;
        out->flags = PGXP_X_VALID | PGXP_Y_VALID;
        if (s->flags & (high ? PGXP_Y_FRACTION : PGXP_X_FRACTION)) out->flags |= PGXP_X_FRACTION;
    }
    if (g_pgxp_active) ++s_hook_stats[H_NATIVE_CAPTURED];
    return 1;
}

int pgxp_native_publish_words(const uint32_t* addrs, const PGXPWordRecord* records, uint32_t count) {
    if (!addrs || !records || count < 1 || count > 4) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!target_ok(addrs[i], 4) || !record_ok(&records[i], s_gen)) return 0;
    if (!g_pgxp_active) return 1;
    // Runs only after the whole batch has passed, so a batch is never half published. Untracked
    // words are skipped but still counted.
    for (uint32_t i = 0; i < count; ++i) {
        PGXPValue* s = slot_of(addrs[i]);
        if (!s) continue;
        ck_note(s);
        from_record(s, &records[i]);
        store_ring_note(addrs[i], records[i].value, 255, 255, nullptr, s);
    }
    s_hook_stats[H_NATIVE_PUBLISHED] += count;
    return 1;
}

int pgxp_native_publish_half(uint32_t addr, const PGXPWordRecord* record, double scalar, int has_scalar) {
    if ((addr & 1u) || !target_ok(addr & ~3u, 4) || !record_ok(record, s_gen) || !finite_ok(scalar, has_scalar))
        return 0;
    PGXPValue* s = slot_of(addr);
    if (!g_pgxp_active || !s) return 1;
    ck_note(s);
    // The temporary source carries x, y and flags but no z or projection, since just one half of
    // the word is being stored.
    PGXPValue src{};
    if (record->state == 1) {
        src.x = record->x;
        src.y = record->y;
        src.flags = record->flags;
    }
    src.value = record->value;
    src.gen = s_gen;
    publish_half(s, addr, (uint16_t)record->value, &src, has_scalar ? &scalar : nullptr);
    store_ring_note(addr, record->value, 41, 255, &src, s);
    ++s_hook_stats[H_NATIVE_PUBLISHED];
    return 1;
}

int pgxp_native_import_gpr(uint32_t r, const PGXPWordRecord* record) {
    if (r < 1 || r > 31) return 0;
    if (!import(&s_gpr[r], record)) return 0;
    if (!g_pgxp_active) return 1;
    // A record holds no scalar, so the register's old one must go or it would describe the
    // previous value.
    scalar_invalidate(s_gpr_s[r]);
    gpr_written(r);
    ++s_hook_stats[H_NATIVE_GPR];
    return 1;
}

int pgxp_native_import_sxy(uint32_t r, const PGXPWordRecord* record) {
    if (r < 12 || r > 14) return 0;
    if (!import(&s_gte[r], record)) return 0;
    if (!g_pgxp_active) return 1;
    scalar_invalidate(s_gte_s[r]);
    // Register 15 mirrors 14 on the GTE, so its shadow has to follow.
    if (r == 14) copy(&s_gte[15], &s_gte[14]);
    ++s_hook_stats[H_NATIVE_SXY];
    return 1;
}

int pgxp_native_import_data(uint32_t r, const PGXPWordRecord* record) {
    // Registers 12 to 15 are refused here because the screen coordinates go through
    // pgxp_native_import_sxy, which keeps the mirror in step.
    if (r > 31 || (r >= 12 && r <= 15)) return 0;
    if (!import(&s_gte[r], record)) return 0;
    if (g_pgxp_active) scalar_invalidate(s_gte_s[r]);
    return 1;
}

int pgxp_native_import_control(uint32_t r, const PGXPWordRecord* record) {
    if (r > 31) return 0;
    if (!import(&s_gtc[r], record)) return 0;
    if (g_pgxp_active) scalar_invalidate(s_gtc_s[r]);
    return 1;
}

// Declares registers rewritten without precision: their shadows become plain values read from the
// CPU record. General register 0 and GTE data registers 12 to 15 are skipped even when their mask
// bits are set.
int pgxp_native_clobber(const uint32_t* regs, uint32_t gpr_mask, uint32_t gte_mask) {
    if (!g_pgxp_active) return 1;
    if (!regs) return 0;
    for (uint32_t i = 1; i < 32; ++i) {
        if (!(gpr_mask & (1u << i))) continue;
        make_plain(&s_gpr[i], regs[i]);
        scalar_invalidate(s_gpr_s[i]);
    }
    for (uint32_t i = 0; i < 32; ++i) {
        if (!(gte_mask & (1u << i)) || (i >= 12 && i <= 15)) continue;
        make_plain(&s_gte[i], regs[kRegGte + i]);
        scalar_invalidate(s_gte_s[i]);
    }
    // These shadows have just been rewritten, so their bits are dropped from the plain mask too.
    psx_pgxp_plain_mask &= ~gpr_mask;
    ++s_hook_stats[H_NATIVE_CLOBBERS];
    return 1;
}

int pgxp_native_exact_gpr(const uint32_t* regs, uint32_t mask) {
    if (!g_pgxp_active) return 1;
    if (!regs) return 0;
    for (uint32_t i = 1; i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        make_exact(&s_gpr[i], regs[i]);
        scalar_invalidate(s_gpr_s[i]);
    }
    psx_pgxp_plain_mask &= ~mask;
    ++s_hook_stats[H_NATIVE_CLOBBERS];
    return 1;
}

int pgxp_native_scalar_gpr(const uint32_t* regs, uint32_t r, double scalar, int has_scalar) {
    if (r < 1 || r > 33 || !finite_ok(scalar, has_scalar)) return 0;
    if (!g_pgxp_active) return 1;
    if (!regs) return 0;
    // The shadow tables keep HI and LO at 32 and 33, but the CPU record has them at 33 and 34, so
    // r = 32 reads regs[33].
    const uint32_t value = r <= 31 ? regs[r] : regs[r == 32 ? kRegHi : kRegLo];
    make_plain(&s_gpr[r], value);
    gpr_written(r);
    // The scalar is set after the shadow is made plain and is kept only in CPU mode; otherwise any
    // old one is invalidated.
    if (has_scalar && s_cpu_mode) scalar_set(s_gpr_s[r], scalar, value);
    else scalar_invalidate(s_gpr_s[r]);
    ++s_hook_stats[H_NATIVE_CLOBBERS];
    return 1;
}

int pgxp_native_scalar_data(uint32_t r, uint32_t value, double scalar, int has_scalar) {
    if (r > 31 || (r >= 12 && r <= 15) || !finite_ok(scalar, has_scalar)) return 0;
    if (!g_pgxp_active) return 1;
    make_plain(&s_gte[r], value);
    if (has_scalar && s_cpu_mode) scalar_set(s_gte_s[r], scalar, value);
    else scalar_invalidate(s_gte_s[r]);
    return 1;
}

// A scalar counts only while its stored integer equals the register's present value, which catches
// writes the tracker did not see. Passing null for bits just asks whether one exists.
static int scalar_bits(const PGXPScalar& s, uint32_t value, uint64_t* bits) {
    if (!g_pgxp_active || !s_cpu_mode || !scalar_current(s) || s.integer != value) return 0;
    if (bits) memcpy(bits, &s.value, sizeof *bits);
    return 1;
}

int pgxp_native_gpr_scalar(uint32_t r, uint32_t value, uint64_t* bits) {
    return (r >= 1 && r <= 33) ? scalar_bits(s_gpr_s[r], value, bits) : 0;
}

int pgxp_native_gte_scalar(uint32_t r, uint32_t value, uint64_t* bits) {
    return r <= 31 ? scalar_bits(s_gte_s[r], value, bits) : 0;
}

// Answers whether the integer alone says everything the shadow knows. Coordinates are 16.16, so
// for value 0x00050003 an x of 0x00030000 is exact, while 0x00038000 (3.5) returns 0. A half whose
// integer bits differ from the shadow's is stale and is ignored.
int pgxp_native_word_exact(uint32_t addr, uint32_t value) {
    if (!target_ok(addr, 4)) return 0;
    const PGXPValue* s = slot_of(addr);
    if (!s || !g_pgxp_active || !current(*s)) return 1;
    if (s->value == value && (s->flags & (PGXP_PROJECTION | PGXP_UNCLAMPED))) return 0;
    if ((s->flags & PGXP_X_VALID) && ((s->value ^ value) & 0xFFFFu) == 0 && s->x != (int32_t)(value << 16)) return 0;
    if ((s->flags & PGXP_Y_VALID) && ((s->value ^ value) & 0xFFFF0000u) == 0)
        return s->y == (int32_t)(value & 0xFFFF0000u) ? 1 : 0;
    return 1;
}

void psx_pgxp_region_materialize(const uint32_t* regs, uint32_t mask, uint32_t low, uint32_t high, uint32_t low_cpu,
                                 uint32_t high_cpu) {
    if (!g_pgxp_active || !regs || (mask & ~1u) == 0) return;
    const uint32_t lo = s_cpu_mode ? low_cpu : low, hi = s_cpu_mode ? high_cpu : high;
    for (uint32_t i = 1; i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        PGXPValue& v = s_gpr[i];
        make_plain(&v, regs[i]);
        scalar_invalidate(s_gpr_s[i]);
        // Marks the requested halves valid with no fraction: 0x00050003 gives x = 0x00030000 and y
        // = 0x00050000.
        if (lo & (1u << i)) {
            v.x = (int32_t)(regs[i] << 16);
            v.flags |= PGXP_X_VALID;
        }
        if (hi & (1u << i)) {
            v.y = (int32_t)(regs[i] & 0xFFFF0000u);
            v.flags |= PGXP_Y_VALID;
        }
    }
}

void psx_pgxp_region_add_immediates(const uint32_t* regs, const PGXPImmediate* entries, uint32_t count) {
    if (!g_pgxp_active || !regs || !entries || count < 1 || count > 31) return;
    // One bad entry rejects the whole batch before any shadow changes.
    for (uint32_t i = 0; i < count; ++i) {
        const PGXPImmediate& e = entries[i];
        if (e.dest < 1 || e.dest > 31 || e.src < 1 || e.src > 31 || e.imm == 0) return;
    }
    PGXPValue snap[31];
    PGXPScalar snap_s[31];
    // Sources are copied up front because an entry's destination may be a later entry's source.
    for (uint32_t i = 0; i < count; ++i) {
        snap[i] = s_gpr[entries[i].src];
        snap_s[i] = s_gpr_s[entries[i].src];
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PGXPImmediate& e = entries[i];
        const uint32_t result = regs[e.dest];
        // The registers already hold the results, so the source value is recovered by undoing the
        // add: result 0x10 with imm -4 gives 0x14. This works even if the source register has
        // since been overwritten.
        const uint32_t src_value = result - (uint32_t)(int32_t)e.imm;
        double s = 0.0;
        const bool have = s_cpu_mode && reg_scalar(snap_s[i], snap[i], src_value, &s);
        add_immediate_halves(&s_gpr[e.dest], &snap[i], src_value, e.imm, result);
        gpr_written(e.dest);
        // The scalar survives only if the 32-bit add did not wrap. 0x7FFFFFFF + 1 yields
        // 0x80000000, which is negative as a signed value, so it is dropped.
        if (have && (int64_t)(int32_t)src_value + e.imm == (int64_t)(int32_t)result)
            scalar_set(s_gpr_s[e.dest], s + e.imm, result);
        else
            scalar_invalidate(s_gpr_s[e.dest]);
    }
}

}  // extern "C"
