// PGXP CPU-side hooks: carry shadows through loads, stores, the load-delay slot, ALU
// instructions, multiply and divide. The integer results are computed by the caller; a hook
// only rewrites shadows and returns at once while PGXP is inactive.
#include <math.h>
#include <string.h>

#include "gte/pgxp_internal.h"

namespace pgxp_detail {

namespace {

constexpr uint16_t kXY = PGXP_X_VALID | PGXP_Y_VALID;

inline uint32_t op_of(uint32_t i) { return i >> 26; }
inline uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t rd_of(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t funct_of(uint32_t i) { return i & 63u; }
inline int32_t simm_of(uint32_t i) { return (int16_t)(i & 0xFFFFu); }

inline bool fits_s16(uint32_t v) { return (int32_t)v >= -32768 && (int32_t)v <= 32767; }

// Scalar of a general register (register 0 has none and counts as 0).
bool gpr_scalar(uint32_t r, uint32_t value, double* out) {
    *out = (double)(int32_t)value;
    // At this point out holds the signed integer, so a false result still leaves a usable number.
    // Addition, subtraction, multiply and divide rely on that to combine one precise operand with
    // a plain one.
    if (r == 0) {
        *out = 0.0;
        return false;
    }
    double s;
    if (reg_scalar(s_gpr_s[r], s_gpr[r], value, &s)) {
        *out = s;
        return true;
    }
    return false;
}

// A usable precise half of an operand shadow validated against its value.
inline bool x_usable(const PGXPValue& v) {
    return current(v) && (v.flags & PGXP_X_VALID) && !(v.flags & PGXP_UNCLAMPED);
}
inline bool y_usable(const PGXPValue& v) {
    return current(v) && (v.flags & PGXP_Y_VALID) && !(v.flags & PGXP_UNCLAMPED);
}

// An operand's shadow as it stands for its integer (a copy; register shadows stay untouched).
PGXPValue operand(uint32_t r, uint32_t value) {
    PGXPValue v = s_gpr[r];
    if (r == 0 || !current(v)) {
        v = PGXPValue{};
        v.value = value;
        // Generation 0 makes x_usable and y_usable refuse the copy, so callers fall back on the
        // integer.
        v.gen = 0;
        return v;
    }
    // The same rule as validate, applied to the copy so that the register keeps its own flags.
    if (v.value != value) {
        v.flags &= (uint16_t)~(PGXP_PROJECTION | PGXP_UNCLAMPED);
        if ((v.flags & PGXP_X_VALID) && ((v.value ^ value) & 0xFFFFu))
            v.flags &= (uint16_t)~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_FRACTION);
        if ((v.flags & PGXP_Y_VALID) && ((v.value ^ value) & 0xFFFF0000u))
            v.flags &= (uint16_t)~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_FRACTION);
        v.value = value;
    }
    return v;
}

void set_gpr_plain(uint32_t r, uint32_t value) {
    make_plain(&s_gpr[r], value);
    gpr_written(r);
}

void move_gpr(uint32_t dst, uint32_t src, uint32_t result) {
    if (src == 0) set_gpr_plain(dst, result);
    else copy_validated(&s_gpr[dst], &s_gpr[src], result);
    gpr_written(dst);
}

inline bool has_depth(const PGXPValue& v) { return current(v) && (v.flags & PGXP_Z_VALID) && v.z != 0; }

// Carries a precise half through AND, OR, XOR and NOR when the operation left the half's low 11
// bits as they were in one operand. The two halves are traced separately and may come from
// different operands. Projection and tag are not carried, since the result is a new word.
void alu_bitwise(uint32_t dest, uint32_t rs, uint32_t a, const uint32_t* rt, uint32_t b, uint32_t result, bool ori,
                 int32_t imm) {
    PGXPValue ops[2];
    int n = 0;
    ops[n++] = operand(rs, a);
    if (rt) ops[n++] = operand(*rt, b);
    int order[2] = {0, 1};
    // The operand with a depth is tried first, so a vertex word wins over a mask or constant that
    // would match as well.
    if (n == 2 && !has_depth(ops[0]) && has_depth(ops[1])) {
        order[0] = 1;
        order[1] = 0;
    }
    PGXPValue d{};
    d.value = result;
    d.gen = s_gen;
    int from_x = -1, from_y = -1;
    const int16_t rlo = (int16_t)(result & 0xFFFFu), rhi = (int16_t)(result >> 16);
    for (int k = 0; k < n && from_x < 0; ++k) {
        const PGXPValue& o = ops[order[k]];
        const int16_t lo = (int16_t)(o.value & 0xFFFFu);
        if (!x_usable(o) || !consistent(o.x, lo, o.flags & PGXP_X_FRACTION)) continue;
        if (((o.value ^ result) & 0x7FFu) != 0) continue;
        // A change in the upper five bits is added as whole units, keeping the fraction: x = 5.25
        // with 0x0800 set goes from integer 5 to 2053, so x becomes 2053.25.
        d.x = (int32_t)((uint32_t)o.x + (uint32_t)((int32_t)rlo - (int32_t)lo) * 65536u);
        d.flags |= PGXP_X_VALID | (o.flags & PGXP_X_FRACTION);
        from_x = order[k];
    }
    // A low half masked to zero is known exactly even when neither operand supplied it. The high
    // half gets the same treatment below when the result is under 0x10000.
    if (from_x < 0 && (result & 0xFFFFu) == 0) {
        d.x = 0;
        d.flags |= PGXP_X_VALID;
    }
    for (int k = 0; k < n && from_y < 0; ++k) {
        const PGXPValue& o = ops[order[k]];
        const int16_t hi = (int16_t)(o.value >> 16);
        if (!y_usable(o) || !consistent(o.y, hi, o.flags & PGXP_Y_FRACTION)) continue;
        if (((o.value ^ result) & 0x07FF0000u) != 0) continue;
        d.y = (int32_t)((uint32_t)o.y + (uint32_t)((int32_t)rhi - (int32_t)hi) * 65536u);
        d.flags |= PGXP_Y_VALID | (o.flags & PGXP_Y_FRACTION);
        from_y = order[k];
    }
    if (from_y < 0 && result < 0x10000u) {
        d.y = 0;
        d.flags |= PGXP_Y_VALID;
    }
    // Depth describes a whole vertex, so it survives only if both halves came from one operand and
    // the other operand has no depth to compete with it.
    if (from_x >= 0 && from_x == from_y && has_depth(ops[from_x])) {
        const bool other_depth = n == 2 && has_depth(ops[1 - from_x]);
        if (!other_depth) {
            d.z = ops[from_x].z;
            d.flags |= PGXP_Z_VALID;
        }
    }
    // Completes a constant built by LUI and ORI: 0x00120000 with immediate 0x0034 changes low
    // bits, so the trace above finds no x, and x is set to exactly 0x34.
    if (ori && !(d.flags & PGXP_X_VALID) && (a & 0xFFFFu) == 0) {
        d.x = (int32_t)((uint32_t)(imm & 0xFFFF) << 16);
        d.flags |= PGXP_X_VALID;
    }
    s_gpr[dest] = d;
    tag_clear(&s_gpr[dest]);
    gpr_written(dest);
}

void alu_addsub(uint32_t funct, uint32_t dest, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result) {
    const bool add = funct == 0x20 || funct == 0x21;
    if (rt == 0) return move_gpr(dest, rs, result);
    // Holds for addition only; subtracting from register 0 negates and is no move.
    if (add && rs == 0) return move_gpr(dest, rt, result);
    if (!s_cpu_mode) return set_gpr_plain(dest, result);
    const uint32_t la = a & 0xFFFFu, lb = b & 0xFFFFu;
    // The halves are computed independently, which is right only if nothing crosses from the low
    // half into the high one. Adding 0xFFFF and 0x0001 carries, and 3 - 5 borrows, so both end up
    // plain.
    if (add ? (la + lb > 0xFFFFu) : (la < lb)) return set_gpr_plain(dest, result);
    const PGXPValue A = operand(rs, a), B = operand(rt, b);
    const bool ax = x_usable(A), ay = y_usable(A), bx = x_usable(B), by = y_usable(B);
    if (!(ax || ay || bx || by)) return set_gpr_plain(dest, result);
    // A half without precision contributes its integer bits: 10.25 plus a plain 3 gives 13.25. The
    // unsigned type lets the sums wrap without undefined behaviour.
    const uint32_t xa = ax ? (uint32_t)A.x : a << 16, ya = ay ? (uint32_t)A.y : a & 0xFFFF0000u;
    const uint32_t xb = bx ? (uint32_t)B.x : b << 16, yb = by ? (uint32_t)B.y : b & 0xFFFF0000u;
    PGXPValue d{};
    d.value = result;
    d.gen = s_gen;
    d.x = (int32_t)(add ? xa + xb : xa - xb);
    d.y = (int32_t)(add ? ya + yb : ya - yb);
    d.flags = kXY;
    if (ax) d.flags |= A.flags & PGXP_X_FRACTION;
    if (bx) d.flags |= B.flags & PGXP_X_FRACTION;
    if (ay) d.flags |= A.flags & PGXP_Y_FRACTION;
    if (by) d.flags |= B.flags & PGXP_Y_FRACTION;
    // Depth follows the first operand when it is precise in both halves; the second can supply it
    // only for an addition.
    if (ax && ay && has_depth(A)) {
        d.z = A.z;
        d.flags |= PGXP_Z_VALID;
    } else if (add && bx && by && has_depth(B)) {
        d.z = B.z;
        d.flags |= PGXP_Z_VALID;
    }
    s_gpr[dest] = d;
    tag_clear(&s_gpr[dest]);
    gpr_written(dest);
}

void alu_shift(uint32_t funct, uint32_t dest, uint32_t rt, uint32_t a, uint32_t n, uint32_t result) {
    set_gpr_plain(dest, result);
    // Only a shift by 16 moves a whole half into the other's place; other counts mix the halves
    // and leave the plain result. Fractions in those cases travel by alu_scalar.
    if (!s_cpu_mode || n != 16 || rt == 0 || !current(s_gpr[rt])) return;
    const PGXPValue R = operand(rt, a);
    PGXPValue& d = s_gpr[dest];
    const uint32_t kind = funct & 3u;  // 0 left, 2 logical right, 3 arithmetic right
    if (kind == 0) {
        if (!x_usable(R)) return;
        // The low half becomes the high one with its fraction, and the vacated low half is exactly
        // 0.
        d.y = R.x;
        d.x = 0;
        d.flags = kXY | ((R.flags & PGXP_X_FRACTION) ? PGXP_Y_FRACTION : 0);
    } else if (kind == 2 || kind == 3) {
        if (!y_usable(R)) return;
        d.x = R.y;
        // The new high half is pure sign or zero fill, taken from the result. With y = -4.5 and
        // integer 0xFFFB0000, an arithmetic shift gives 0xFFFFFFFB and x = -4.5, which reg_scalar
        // can read as a number.
        d.y = (int32_t)(result & 0xFFFF0000u);
        d.flags = kXY | ((R.flags & PGXP_Y_FRACTION) ? PGXP_X_FRACTION : 0);
    }
}

// Scalar of an ALU result; false when none follows.
bool alu_scalar(uint32_t insn, uint32_t result, uint32_t a, uint32_t b, double* out) {
    const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    double sa, sb;
    if (op == 0) {
        const uint32_t f = funct_of(insn);
        switch (f) {
        case 0x00: case 0x04: case 0x02: case 0x06: case 0x03: case 0x07: {
            const uint32_t n = b & 31u;
            if (!gpr_scalar(rt, a, &sa)) return false;
            if (f == 0x00 || f == 0x04) {
                // Refuses a shift that lost significant bits: 0x40000000 shifted by 1 means 2^31,
                // but the register reads as -2^31.
                if ((int64_t)(int32_t)a * ((int64_t)1 << n) != (int64_t)(int32_t)result) return false;
                *out = ldexp(sa, (int)n);
                return true;
            }
            // A logical shift brings zeros into a negative number, so it is no division. Otherwise
            // the fraction the integer drops is kept: 5 shifted right by 1 is 2, the scalar 2.5.
            if ((f == 0x02 || f == 0x06) && (int32_t)a < 0) return false;
            *out = ldexp(sa, -(int)n);
            return true;
        }
        case 0x10: case 0x12: {
            const PGXPScalar& s = s_gpr_s[f == 0x10 ? 32 : 33];
            if (!scalar_current(s) || s.integer != result) return false;
            *out = s.value;
            return true;
        }
        case 0x11: case 0x13:
            if (!gpr_scalar(rs, a, &sa)) return false;
            *out = sa;
            return true;
        case 0x20: case 0x21: case 0x22: case 0x23: {
            // One precise operand is enough, because gpr_scalar leaves the plain integer for the
            // other.
            const bool ra = gpr_scalar(rs, a, &sa), rb = gpr_scalar(rt, b, &sb);
            if (!ra && !rb) return false;
            const bool add = f <= 0x21;
            const int64_t exact = add ? (int64_t)(int32_t)a + (int32_t)b : (int64_t)(int32_t)a - (int32_t)b;
            // A wrapped 32-bit result, such as 0x7FFFFFFF + 1, no longer equals the precise sum.
            if (exact != (int64_t)(int32_t)result) return false;
            *out = add ? sa + sb : sa - sb;
            return true;
        }
        case 0x25:
            if (rs == 0 && gpr_scalar(rt, b, &sb)) { *out = sb; return true; }
            if (rt == 0 && gpr_scalar(rs, a, &sa)) { *out = sa; return true; }
            return false;
        default:
            return false;
        }
    }
    if (op == 0x08 || op == 0x09) {
        const int32_t imm = simm_of(insn);
        if (!gpr_scalar(rs, a, &sa)) return false;
        if ((int64_t)(int32_t)a + imm != (int64_t)(int32_t)result) return false;
        *out = sa + imm;
        return true;
    }
    return false;
}

}  // namespace

// Adds a signed immediate to the low half of a register shadow. An immediate of 0 is a move and
// works without CPU mode; everything else needs it.
void add_immediate_halves(PGXPValue* dest, const PGXPValue* src, uint32_t src_value, int32_t imm, uint32_t result) {
    if (imm == 0) {
        copy_validated(dest, src, result);
        return;
    }
    if (!s_cpu_mode || !current(*src) || result != src_value + (uint32_t)imm) return make_plain(dest, result);
    const int32_t low = (int32_t)(src_value & 0xFFFFu) + imm;
    // A carry or borrow would reach the high half: 0x0010FFFF + 1 ends up plain, while 0x00100005
    // + 3 goes on and turns x = 5.25 into 8.25.
    if (low < 0 || low > 0xFFFF) return make_plain(dest, result);
    PGXPValue s = *src;
    validate(&s, src_value);
    const bool lx = x_usable(s), hy = y_usable(s);
    if (!lx && !hy) return make_plain(dest, result);
    PGXPValue d{};
    d.value = result;
    d.gen = s_gen;
    d.x = (int32_t)(((uint32_t)imm << 16) + (lx ? (uint32_t)s.x : src_value << 16));
    d.y = hy ? s.y : (int32_t)(src_value & 0xFFFF0000u);
    d.flags = kXY;
    if (lx) d.flags |= s.flags & PGXP_X_FRACTION;
    if (hy) d.flags |= s.flags & PGXP_Y_FRACTION;
    if (lx && hy && has_depth(s)) {
        d.z = s.z;
        d.flags |= PGXP_Z_VALID;
    }
    *dest = d;
    tag_clear(dest);
}

// Puts a 16-bit store into one half of a word's shadow. The other half keeps its precision, but
// depth, projection and tag go because they described the old word. The scalar is preferred over
// the source's x.
void publish_half(PGXPValue* slot, uint32_t addr, uint16_t half, const PGXPValue* src, const double* scalar) {
    const uint32_t h = (addr >> 1) & 1u;
    const uint32_t shift = 16u * h;
    // The neighbouring half is unknown here, so its integer is taken as 0 and gets no valid flag;
    // validate corrects the value at the next whole-word load.
    if (!current(*slot)) {
        *slot = PGXPValue{};
        slot->gen = s_gen;
        slot->value = (uint32_t)half << shift;
    }
    slot->value = (slot->value & ~(0xFFFFu << shift)) | ((uint32_t)half << shift);
    const uint16_t valid = h ? PGXP_Y_VALID : PGXP_X_VALID, frac = h ? PGXP_Y_FRACTION : PGXP_X_FRACTION;
    slot->flags &= (uint16_t)~(PGXP_Z_VALID | PGXP_PROJECTION | PGXP_UNCLAMPED | valid | frac);
    slot->z = 0;
    tag_clear(slot);
    int32_t* target = h ? &slot->y : &slot->x;
    const int32_t sh = (int16_t)half;
    // The scalar may lie above the stored half minus 1 and below it plus 2, the window consistent
    // allows with a fraction flag. Storing 5 with scalar 6.5 is accepted and flagged, since floor
    // gives 6.
    if (s_cpu_mode && scalar && *scalar - sh > -1.0 && *scalar - sh < 2.0) {
        const double f = floor(*scalar * 65536.0);
        *target = (int32_t)f;
        slot->flags |= valid;
        if (floor(*scalar) != (double)sh) slot->flags |= frac;
        return;
    }
    // SH stores the register's low half, so the source is its x even when the target is the word's
    // high half.
    if (src && x_usable(*src) && (src->value & 0xFFFFu) == half) {
        *target = src->x;
        slot->flags |= valid;
        if (src->flags & PGXP_X_FRACTION) slot->flags |= frac;
    }
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void psx_pgxp_load(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats[H_LOAD];
    const uint32_t rt = rt_of(insn);
    if (rt == 0) return;
    // A load sets no scalar; reg_scalar can still derive one from the loaded halves when the value
    // fits 16 bits.
    scalar_invalidate(s_gpr_s[rt]);
    PGXPValue& d = s_gpr[rt];
    const uint32_t op = op_of(insn);
    // On this little-endian machine LWL at byte offset 3 and LWR at offset 0 fetch the complete
    // word and so count as LW.
    const bool whole = op == 0x23 || (op == 0x22 && (addr & 3u) == 3u) || (op == 0x26 && (addr & 3u) == 0u);
    PGXPValue* s = slot_of(addr);
    if (whole) {
        // validate below may strip flags from the slot, so its state is logged first.
        if (s) ck_note(s);
        if (s && current(*s)) {
            validate(s, value);
            copy(&d, s);
        } else {
            make_plain(&d, value);
        }
    } else if (op == 0x21 || op == 0x25) {
        make_plain(&d, value);
        // LH and LHU fill the high half by sign or zero extension, so y is exact without any
        // shadow. x comes from whichever half of the slot was addressed, provided its integer
        // still matches.
        d.y = (int32_t)(value & 0xFFFF0000u);
        d.flags = PGXP_Y_VALID;
        if (s && current(*s) && !(s->flags & PGXP_UNCLAMPED)) {
            const bool high = (addr & 2u) != 0;
            const uint16_t half = (uint16_t)(high ? s->value >> 16 : s->value);
            if ((s->flags & (high ? PGXP_Y_VALID : PGXP_X_VALID)) && half == (uint16_t)value) {
                d.x = high ? s->y : s->x;
                d.flags = kXY;
                if (s->flags & (high ? PGXP_Y_FRACTION : PGXP_X_FRACTION)) d.flags |= PGXP_X_FRACTION;
            }
        }
    } else {
        make_plain(&d, value);
    }
    gpr_written(rt);
}

void psx_pgxp_store(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats[H_STORE];
    PGXPValue* s = slot_of(addr);
    if (!s) return;
    ck_note(s);
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    // A byte changes only the half it lands in: at offset 2 the lane is 16, so y loses its
    // precision and x keeps it. A stale slot stays stale.
    if (op == 0x28) {  // SB
        if (!current(*s)) return;
        const uint32_t lane = (addr & 3u) * 8u;
        s->value = (s->value & ~(0xFFu << lane)) | ((value & 0xFFu) << lane);
        s->z = 0;
        tag_clear(s);
        const uint16_t half = lane < 16 ? (PGXP_X_VALID | PGXP_X_FRACTION) : (PGXP_Y_VALID | PGXP_Y_FRACTION);
        s->flags &= (uint16_t)~(PGXP_Z_VALID | PGXP_PROJECTION | PGXP_UNCLAMPED | half);
        return;
    }
    if (op == 0x29) {  // SH
        const PGXPValue src = s_gpr[rt];
        double sc = 0.0;
        const double* scp = nullptr;
        if (rt != 0 && scalar_current(s_gpr_s[rt]) && (s_gpr_s[rt].integer & 0xFFFFu) == (value & 0xFFFFu)) {
            sc = s_gpr_s[rt].value;
            scp = &sc;
        }
        PGXPValue srcv = rt ? src : PGXPValue{};
        // Validated on a copy, because the store must not alter the register's own shadow.
        if (rt) validate(&srcv, value);
        publish_half(s, addr, (uint16_t)value, rt ? &srcv : nullptr, scp);
        store_ring_note(addr, value, 41, (uint8_t)rt, rt ? &src : nullptr, s);
        return;
    }
    const bool whole = op == 0x2B || (op == 0x2A && (addr & 3u) == 3u) || (op == 0x2E && (addr & 3u) == 0u);
    if (!whole) {
        // A partial SWL or SWR mixes old and new bytes, so the word's shadow is dropped.
        s->gen = 0;
        return;
    }
    const PGXPValue before = s_gpr[rt];
    if (rt != 0 && current(s_gpr[rt])) copy_validated(s, &s_gpr[rt], value);
    else make_plain(s, value);
    // For a value that fits 16 signed bits, a scalar within the fraction window replaces the
    // copied halves. Storing 5 with scalar 5.75 gives x = 0x0005C000 and y = 0.
    if (s_cpu_mode && rt != 0) {
        const PGXPScalar& sc = s_gpr_s[rt];
        if (scalar_current(sc) && sc.integer == value && fits_s16(value) && sc.value - (int32_t)value > -1.0 &&
            sc.value - (int32_t)value < 2.0) {
            make_plain(s, value);
            s->x = (int32_t)floor(sc.value * 65536.0);
            s->y = (int32_t)(value & 0xFFFF0000u);
            s->flags = kXY;
            if (floor(sc.value) != (double)(int32_t)value) s->flags |= PGXP_X_FRACTION;
        }
    }
    store_ring_note(addr, value, 43, (uint8_t)rt, rt ? &before : nullptr, s);
}

void psx_pgxp_alu(CPUState*, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    ++s_hook_stats[H_ALU];
    const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const uint32_t f = funct_of(insn);
    uint32_t dest = op == 0 ? rd_of(insn) : rt;
    // MTHI and MTLO write HI or LO, whose shadows are entries 32 and 33, instead of rd.
    if (op == 0 && (f == 0x11 || f == 0x13)) dest = f == 0x11 ? 32 : 33;
    if (dest == 0) return;
    // The scalar must be worked out before the halves are written: the destination may also be a
    // source, and gpr_scalar can fall back on that register's halves.
    if (s_cpu_mode) {
        double s;
        if (alu_scalar(insn, result, a, b, &s)) scalar_set(s_gpr_s[dest], s, result);
        else scalar_invalidate(s_gpr_s[dest]);
    } else {
        scalar_invalidate(s_gpr_s[dest]);
    }
    if (op == 0) {
        switch (f) {
        case 0x11: case 0x13:
            if (s_cpu_mode && rs != 0 && current(s_gpr[rs])) copy_validated(&s_gpr[dest], &s_gpr[rs], result);
            else make_plain(&s_gpr[dest], result);
            return;
        case 0x10: case 0x12: {
            const PGXPValue& src = s_gpr[f == 0x10 ? 32 : 33];
            if (s_cpu_mode && current(src)) copy_validated(&s_gpr[dest], &src, result);
            else make_plain(&s_gpr[dest], result);
            gpr_written(dest);
            return;
        }
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
            return alu_shift(f, dest, rt, a, b & 31u, result);
        case 0x20: case 0x21: case 0x22: case 0x23:
            return alu_addsub(f, dest, rs, rt, a, b, result);
        case 0x25:
            // OR with register 0 is a move and keeps depth, projection and tag, which alu_bitwise
            // would partly or wholly drop.
            if (rs == 0) return move_gpr(dest, rt, result);
            if (rt == 0) return move_gpr(dest, rs, result);
            return alu_bitwise(dest, rs, a, &rt, b, result, false, 0);
        case 0x24: case 0x26: case 0x27:
            return alu_bitwise(dest, rs, a, &rt, b, result, false, 0);
        default:
            return set_gpr_plain(dest, result);
        }
    }
    switch (op) {
    case 0x08: case 0x09: {
        const PGXPValue src = rs ? s_gpr[rs] : PGXPValue{};
        add_immediate_halves(&s_gpr[dest], &src, a, simm_of(insn), result);
        gpr_written(dest);
        return;
    }
    case 0x0C: case 0x0E:
        return alu_bitwise(dest, rs, a, nullptr, 0, result, false, 0);
    case 0x0D:
        return alu_bitwise(dest, rs, a, nullptr, 0, result, true, (int32_t)(insn & 0xFFFFu));
    case 0x0F:
        make_exact(&s_gpr[dest], result);
        s_gpr[dest].x = 0;
        gpr_written(dest);
        return;
    default:
        return set_gpr_plain(dest, result);
    }
}

void psx_pgxp_muldiv(CPUState*, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats[H_MULDIV];
    make_plain(&s_gpr[32], hi);
    make_plain(&s_gpr[33], lo);
    scalar_invalidate(s_gpr_s[32]);
    scalar_invalidate(s_gpr_s[33]);
    if (!s_cpu_mode) return;
    const uint32_t f = funct_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const bool is_unsigned = f == 0x19 || f == 0x1B;
    // Scalars are read from signed integers, so an unsigned operation with a top bit set would use
    // the wrong number.
    if (is_unsigned && ((rs_value | rt_value) & 0x80000000u)) return;
    double sa, sb;
    const bool ra = gpr_scalar(rs, rs_value, &sa), rb = gpr_scalar(rt, rt_value, &sb);
    if (!ra && !rb) return;
    if (f == 0x18 || f == 0x19) {
        // The precise product stands for LO alone, so the whole product must fit there. 100.5 held
        // as 100, times 3, leaves 300 in LO and 301.5 as its scalar.
        const bool fits = f == 0x18 ? (int64_t)(int32_t)rs_value * (int32_t)rt_value == (int64_t)(int32_t)lo
                                    : (uint64_t)rs_value * rt_value == (uint64_t)lo;
        if (fits) scalar_set(s_gpr_s[33], sa * sb, lo);
    } else if (f == 0x1A || f == 0x1B) {
        // The precise divisor can be 0.0 although the integer is not, so both are tested before
        // dividing.
        if (sb == 0.0 || rt_value == 0) return;
        // The quotient 2^31 has no signed 32-bit form, so LO stays plain.
        if (f == 0x1A && rs_value == 0x80000000u && rt_value == 0xFFFFFFFFu) return;
        // Keeps what integer division drops: 7 / 2 leaves 3 in LO and 3.5 as its scalar. HI, the
        // remainder, stays plain.
        scalar_set(s_gpr_s[33], sa / sb, lo);
    }
}

// First step of the load-delay window: keeps the register's shadow, scalar and tag from before the
// load. Arm then accepts the saved record, begin puts it back for the instruction in the delay
// slot, and end installs the loaded one. Register 0 has nothing to save.
int psx_pgxp_load_delay_prepare(uint32_t reg) {
    LoadWindow& w = s_load_window;
    w.prepared_reg = 0;
    if (!g_pgxp_active || reg < 1 || reg > 31) return 0;
    w.prepared = LoadRegister{s_gpr[reg], s_gpr_s[reg], tag_get(&s_gpr[reg])};
    w.prepared_reg = reg;
    return 1;
}

uint32_t psx_pgxp_load_delay_arm(uint32_t reg) {
    LoadWindow& w = s_load_window;
    w.armed = 0;
    w.begun = 0;
    if (g_pgxp_active && reg != 0 && reg == w.prepared_reg) {
        w.old_rec = w.prepared;
        w.armed = 1;
        w.armed_reg = reg;
        w.prepared_reg = 0;
        // Remembered so that an invalidation inside the window keeps begin and end from writing
        // records of an older generation.
        w.armed_gen = s_gen;
    }
    return reg;
}

void psx_pgxp_load_delay_begin(uint32_t reg) {
    LoadWindow& w = s_load_window;
    if (!w.armed || w.armed_reg != reg || w.armed_gen != s_gen || !g_pgxp_active) return;
    // The loaded shadow is set aside before the old one goes back, since the instruction in the
    // delay slot still sees the old register value.
    w.new_rec = LoadRegister{s_gpr[reg], s_gpr_s[reg], tag_get(&s_gpr[reg])};
    s_gpr[reg] = w.old_rec.v;
    s_gpr_s[reg] = w.old_rec.s;
    tag_set(&s_gpr[reg], w.old_rec.tag);
    gpr_written(reg);
    w.begun = 1;
}

void psx_pgxp_load_delay_end(uint32_t reg, int skip) {
    LoadWindow& w = s_load_window;
    if (!w.armed || w.armed_reg != reg) return;
    // With skip set, the register keeps the shadow it has now and the loaded one is dropped. The
    // window closes either way, so a second end does nothing.
    if (w.begun && !skip && w.armed_gen == s_gen) {
        s_gpr[reg] = w.new_rec.v;
        s_gpr_s[reg] = w.new_rec.s;
        tag_set(&s_gpr[reg], w.new_rec.tag);
        gpr_written(reg);
    }
    w.armed = 0;
    w.begun = 0;
}

void psx_pgxp_load_delay_discard(void) { memset(&s_load_window, 0, sizeof s_load_window); }

}  // extern "C"
