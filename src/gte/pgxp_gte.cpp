// PGXP GTE-side tracking: COP2 register transfers, command ends, MVMVA, the precise projection
// and SXY FIFO, stores of GTE registers, readers for the GTE and precise NCLIP.
#include <math.h>
#include <string.h>

#include "gte/pgxp_internal.h"

namespace pgxp_detail {
namespace {

// Carries precise values alongside the GTE's integer registers: s_gte and s_gtc shadow the data
// and control registers, while s_gte_s and s_gtc_s hold doubles for single scalars. Register moves
// pass shadows between memory, CPU and GTE, and fall back to plain integers when the source has
// nothing usable. Projected vertices enter a FIFO in registers 12-14, with 15 mirroring 14.
// Marking a vertex unclamped or attaching its projection changes the newest entry, so both must
// follow its push. Precise NCLIP and the checked readers compare the stored integer with the
// caller's before they use a shadow.
constexpr uint16_t kXY = PGXP_X_VALID | PGXP_Y_VALID;

inline bool fits_s16(uint32_t v) { return (int32_t)v >= -32768 && (int32_t)v <= 32767; }

// Registers 14 and 15 both stand for the newest screen position, so a write to one is copied to
// the other.
void sxy_mirror(uint32_t reg) {
    if (reg == 14) copy(&s_gte[15], &s_gte[14]);
    else if (reg == 15) copy(&s_gte[14], &s_gte[15]);
}

// Register 12 must take 13 before 13 is overwritten. Entry 14 keeps its old contents until the
// caller replaces it.
void fifo_shift() {
    copy(&s_gte[12], &s_gte[13]);
    copy(&s_gte[13], &s_gte[14]);
}

// Precise value of a 16-bit matrix or vector element kept in one half of a register shadow.
bool element_precise(const PGXPValue& v, bool high, int16_t element, double* out) {
    if (!current(v)) return false;
    const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID, frac = high ? PGXP_Y_FRACTION : PGXP_X_FRACTION;
    if (!(v.flags & valid)) return false;
    // The integer in the register half must still be the element the GTE used, or the precise
    // value belongs to something else.
    if ((int16_t)(high ? v.value >> 16 : v.value) != element) return false;
    const int32_t p = high ? v.y : v.x;
    const double d = p / 65536.0;
    if (v.flags & frac) {
        // For element 100 this accepts values strictly between 99 and 102. Without a fraction flag
        // the whole part must be exactly 100.
        if (!(d - element > -1.0 && d - element < 2.0)) return false;
    } else if ((p >> 16) != element) {
        return false;
    }
    *out = d;
    return true;
}

// Unclamped values skip the consistency test while projection is preserved, but the tolerance test
// applies to them as well.
bool half_ok(int32_t p, int16_t h, bool fraction, bool unclamped) {
    if (!(s_preserve_projection && unclamped) && !consistent(p, h, fraction)) return false;
    return tolerable(p, h, fraction);
}

}  // namespace
}  // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void psx_pgxp_cop2(CPUState*, uint32_t insn, uint32_t value, uint32_t addr) {
    if (!g_pgxp_active) return;
    ++s_hook_stats[H_COP2];
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    if (op == 0x32) {  // LWC2
        PGXPValue* s = slot_of(addr);
        if (s) ck_note(s);
        if (s && current(*s)) {
            // The slot is validated against the word really loaded before the register copies it.
            validate(s, value);
            copy(&s_gte[rt], s);
        } else {
            make_plain(&s_gte[rt], value);
        }
        // Memory slots bring no scalar along, so the one from the register's previous contents has
        // to go.
        scalar_invalidate(s_gte_s[rt]);
        sxy_mirror(rt);
        return;
    }
    if (op == 0x3A) {  // SWC2
        PGXPValue* s = slot_of(addr);
        if (!s) return;
        ck_note(s);
        // Saved before the copy, so that the ring entry describes the source register as it was
        // when the store began.
        const PGXPValue before = s_gte[rt];
        copy_validated(s, &s_gte[rt], value);
        store_ring_note(addr, value, 58, (uint8_t)rt, &before, s);
        return;
    }
    if (op != 0x12) return;
    switch ((insn >> 21) & 31u) {
    case 0:  // MFC2
        // CPU register 0 is hardwired to zero and must not receive a shadow.
        if (rt == 0) return;
        copy_validated(&s_gpr[rt], &s_gte[rd], value);
        gpr_written(rt);
        // The scalar follows only if its integer equals the value moved. Otherwise the
        // destination's old scalar is dropped, so that it can't be paired with the new integer.
        if (s_cpu_mode && scalar_current(s_gte_s[rd]) && s_gte_s[rd].integer == value) s_gpr_s[rt] = s_gte_s[rd];
        else scalar_invalidate(s_gpr_s[rt]);
        return;
    case 2:  // CFC2
        if (rt == 0) return;
        // Control registers pass on precise values only in CPU mode. Outside it both directions
        // leave a plain integer.
        if (s_cpu_mode) {
            copy_validated(&s_gpr[rt], &s_gtc[rd], value);
            if (scalar_current(s_gtc_s[rd]) && s_gtc_s[rd].integer == value) s_gpr_s[rt] = s_gtc_s[rd];
            else scalar_invalidate(s_gpr_s[rt]);
        } else {
            make_plain(&s_gpr[rt], value);
            scalar_invalidate(s_gpr_s[rt]);
        }
        gpr_written(rt);
        return;
    case 4:  // MTC2
        if (rt != 0 && current(s_gpr[rt])) copy_validated(&s_gte[rd], &s_gpr[rt], value);
        else make_plain(&s_gte[rd], value);
        scalar_invalidate(s_gte_s[rd]);
        // Only the 16-bit registers IR0-IR3 take a scalar here, and only if the value fits 16
        // bits. A wider one would not survive the register write unchanged.
        if (s_cpu_mode && rt != 0 && rd >= 8 && rd <= 11 && scalar_current(s_gpr_s[rt]) &&
            s_gpr_s[rt].integer == value && fits_s16(value))
            s_gte_s[rd] = s_gpr_s[rt];
        sxy_mirror(rd);
        return;
    case 6:  // CTC2
        if (s_cpu_mode && rt != 0) {
            copy_validated(&s_gtc[rd], &s_gpr[rt], value);
            if (scalar_current(s_gpr_s[rt]) && s_gpr_s[rt].integer == value) s_gtc_s[rd] = s_gpr_s[rt];
            else scalar_invalidate(s_gtc_s[rd]);
        } else {
            make_plain(&s_gtc[rd], value);
            scalar_invalidate(s_gtc_s[rd]);
        }
        return;
    default:
        return;
    }
}

// Drops scalars that the finished command may have made stale. NCLIP (6), AVSZ3 (45) and AVSZ4
// (46) leave IR and MAC1-3 alone, and MVMVA (18) sets its own scalars in pgxp_gte_mvmva, so for
// these four only MAC0 in register 24 is cleared.
void pgxp_gte_op_end(uint32_t cmd) {
    scalar_invalidate(s_gte_s[24]);
    if (cmd == 6 || cmd == 18 || cmd == 45 || cmd == 46) return;
    for (int r = 8; r <= 11; ++r) scalar_invalidate(s_gte_s[r]);
    for (int r = 25; r <= 27; ++r) scalar_invalidate(s_gte_s[r]);
}

// Records the integer results first, then repeats the matrix product in doubles and attaches a
// scalar to each row whose integer result can be reproduced.
void pgxp_gte_mvmva(const PGXPMvmva* m) {
    if (!g_pgxp_active || !m) return;
    for (int k = 0; k < 3; ++k) {
        make_plain(&s_gte[25 + k], (uint32_t)m->mac[k]);
        make_plain(&s_gte[9 + k], (uint32_t)m->ir[k]);
        scalar_invalidate(s_gte_s[25 + k]);
        scalar_invalidate(s_gte_s[9 + k]);
    }
    // Matrix selector 3 has no register base here, and with translation selector 2 the hardware
    // does not compute the plain sum used below.
    if (!s_cpu_mode || m->mx >= 3 || m->cv == 2) return;
    static const uint32_t kBase[3] = {0, 8, 16};
    bool any = false;
    double M[9], V[3], T[3];
    for (int i = 0; i < 9; ++i) {
        M[i] = m->matrix[i];
        // Two elements share a register, the even one in the low half. Element 5 of matrix 1 is
        // the high half of control register 8 + 2 = 10.
        any |= element_precise(s_gtc[kBase[m->mx] + i / 2], (i & 1) != 0, m->matrix[i], &M[i]);
    }
    for (int k = 0; k < 3; ++k) {
        V[k] = m->vector[k];
        if (m->vx < 3) {
            // Vector n keeps x and y in the halves of register 2n and z in the low half of 2n + 1.
            const PGXPValue& r = s_gte[2 * m->vx + (k == 2 ? 1 : 0)];
            any |= element_precise(r, k == 1, m->vector[k], &V[k]);
        } else {
            const PGXPScalar& s = s_gte_s[9 + k];
            const PGXPValue& v = s_gte[9 + k];
            if (scalar_current(s) && (int32_t)s.integer == m->vector[k]) {
                V[k] = s.value;
                any = true;
            } else if (current(v) && (int32_t)v.value == m->vector[k] && (v.flags & kXY) == kXY &&
                       (v.y == 0 || (uint32_t)v.y == 0xFFFF0000u)) {
                V[k] = v.x / 65536.0;
                any = true;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        T[k] = (double)m->translation[k];
        if (m->cv == 3) continue;
        const uint32_t r = (m->cv == 0 ? 5u : 13u) + (uint32_t)k;
        // The translation comes in scaled by 4096 to line up with the matrix products. For 40960
        // the register holds 10, and a scalar of 10.25 gives 41984.
        const uint32_t integer = (uint32_t)(int32_t)(m->translation[k] / 4096);
        double s;
        if (scalar_current(s_gtc_s[r]) && s_gtc_s[r].integer == integer) {
            T[k] = 4096.0 * s_gtc_s[r].value;
            any = true;
        } else if (reg_scalar(PGXPScalar{}, s_gtc[r], integer, &s)) {
            T[k] = 4096.0 * s;
            any = true;
        }
    }
    // With no precise input the doubles would add nothing to the integers, so the scalars stay
    // invalid.
    if (!any) return;
    static const uint32_t kMacOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
    static const uint32_t kIrSat[3] = {1u << 24, 1u << 23, 1u << 22};
    for (int k = 0; k < 3; ++k) {
        if (m->flag & kMacOverflow[k]) continue;
        // The row is redone in integers and must equal the MAC the GTE reported, which shows that
        // the double formula describes the same calculation.
        const int64_t exact = (m->translation[k] + (int64_t)m->matrix[3 * k] * m->vector[0] +
                               (int64_t)m->matrix[3 * k + 1] * m->vector[1] + (int64_t)m->matrix[3 * k + 2] * m->vector[2]) >>
                              m->sf;
        if (exact != (int64_t)m->mac[k]) continue;
        double p = M[3 * k] * V[0] + T[k] + M[3 * k + 1] * V[1] + M[3 * k + 2] * V[2];
        // A raw sum of 6144 with a shift of 12 gives MAC 1 and the scalar 1.5.
        if (m->sf == 12) p /= 4096.0;
        scalar_set(s_gte_s[25 + k], p, (uint32_t)m->mac[k]);
        // A saturated IR no longer equals MAC, so the unclamped scalar would misstate it.
        if (!(m->flag & kIrSat[k]) && m->ir[k] == m->mac[k]) scalar_set(s_gte_s[9 + k], p, (uint32_t)m->ir[k]);
    }
}

// Returns 1 if the GTE registers hold the unclamped results, 2 if clamping explains the difference
// and projection is preserved, and 0 if no precise position can be given. The MAC inputs carry 12
// fraction bits.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2, int32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden, int32_t* x, int32_t* y) {
    if (shift != 12 || xden <= 0 || mac3 < 4096) return 0;
    int result = 0;
    // 0x10000000 >> 12 is 0x10000, the first depth that no longer fits the 16-bit SZ register.
    if (ir1 == (mac1 >> 12) && ir2 == (mac2 >> 12) && mac3 < 0x10000000) {
        if (sz3 != (mac3 >> 12)) return 0;
        result = 1;
    } else {
        if (!s_preserve_projection) return 0;
        // The GTE accumulates in 44 signed bits, so values outside that range would have wrapped
        // and can't be used.
        const int64_t lim = (int64_t)1 << 43;
        auto in44 = [&](int64_t v) { return v >= -lim && v < lim; };
        if (!in44(mac1) || !in44(mac2) || !in44(mac3)) return 0;
        auto sat = [](int64_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; };
        // IR and SZ must be exactly what clamping these MAC values yields. Any other difference
        // means that the inputs don't belong together.
        if (ir1 != sat(mac1 >> 12) || ir2 != sat(mac2 >> 12)) return 0;
        if (sz3 != (mac3 < 0x10000000 ? (int32_t)(mac3 >> 12) : 0xFFFF)) return 0;
        result = 2;
    }
    if ((int64_t)h >= 2 * (mac3 >> 12)) return 0;  // the hardware divide would saturate
    // The fraction bits of mac1 and mac3 cancel out, and 65536 makes the result 16.16. With mac1 =
    // 40960 (10), mac3 = 1638400 (400) and h = 200, k is 8 and the product 327680, or 5.0 pixels.
    const double k = (double)h * 65536.0 / (double)mac3;
    auto clampfix = [](double v) -> int32_t {
        // The negated comparison also catches NaN, which ends up at the lower limit of -4096
        // pixels.
        if (!(v >= -268435456.0)) return -0x10000000;
        const double f = floor(v);
        return f > 268435455.0 ? 0x0FFFFFFF : (int32_t)f;
    };
    // The ratio xnum / xden scales x alone, before the offset is added, so the screen centre stays
    // in place.
    const double px = (double)mac1 * k * (double)xnum / (double)xden + ofx;
    const double py = (double)mac2 * k + ofy;
    if (x) *x = clampfix(px);
    if (y) *y = clampfix(py);
    return result;
}

// Decides whether a precise position may stand for the packed integer sxy. Both halves must pass,
// and each call counts as either produced or fallen back.
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    auto pass = [](int32_t p, int16_t i) {
        // Inside the clamp limits a preserved projection may differ by just under 4 pixels
        // downward or 5 upward. At -1024 and 1023, or without preservation, the whole pixel must
        // match.
        if (s_preserve_projection && i >= -1023 && i <= 1022) {
            const int64_t d = (int64_t)p - (int64_t)i * 65536;
            return d >= -0x3FFFF && d <= 0x4FFFF;
        }
        return (p >> 16) == i;
    };
    const bool ok = pass(x, (int16_t)(sxy & 0xFFFFu)) && pass(y, (int16_t)(sxy >> 16));
    ++s_stats[ok ? S_PPP_PRODUCED : S_PPP_WINDOW_FALLBACK];
    return ok ? 1 : 0;
}

// Adds a projected vertex as the newest FIFO entry. A z of 0 means no depth, so the depth flag
// stays off.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy) {
    if (!g_pgxp_active) return;
    ++s_stats[S_PRODUCED];
    fifo_shift();
    PGXPValue& s2 = s_gte[14];
    s2 = PGXPValue{};
    s2.x = x;
    s2.y = y;
    s2.z = z;
    s2.flags = kXY | (z ? PGXP_Z_VALID : 0);
    // Later readers compare this integer with the live register to tell whether the entry still
    // applies.
    s2.value = sxy;
    s2.gen = s_gen;
    tag_clear(&s2);
    copy(&s_gte[15], &s2);
}

void pgxp_gte_mark_unclamped(uint32_t depth) {
    if (!g_pgxp_active) return;
    s_gte[14].flags |= PGXP_UNCLAMPED;
    // The projection array doubles as storage for the depth. A later pgxp_gte_set_projection
    // replaces it with the third float of its record.
    s_gte[14].projection[2] = (float)depth;
    copy(&s_gte[15], &s_gte[14]);
}

void pgxp_gte_set_projection(const float record[4]) {
    if (!g_pgxp_active || !s_projection_tracking || !record) return;
    s_gte[14].flags |= PGXP_PROJECTION;
    memcpy(s_gte[14].projection, record, sizeof s_gte[14].projection);
    copy(&s_gte[15], &s_gte[14]);
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (s_suppress || reg > 31) return;
    // Writing register 15 pushes onto the FIFO, while writing 14 replaces the newest entry in
    // place.
    if (reg == 15) {
        fifo_shift();
        make_plain(&s_gte[14], value);
    } else {
        make_plain(&s_gte[reg], value);
    }
    if (reg == 14 || reg == 15) copy(&s_gte[15], &s_gte[14]);
}

void pgxp_store_gte_reg(uint32_t addr, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue* s = slot_of(addr);
    if (!s) return;
    ck_note(s);
    const PGXPValue& r = s_gte[reg & 31u];
    if (!current(r)) return;
    // No stored word is passed in, so the slot takes over the register shadow's own integer along
    // with the precise position.
    copy(s, &r);
    ++s_stats[S_SWC2_STORES];
}

// Handles a screen position stored with extra bits above its 11-bit coordinates. The word may
// differ from sxy only in those bits, and the register needs a full position with nonzero depth.
int pgxp_store_flagged_gte_sxy(uint32_t addr, uint32_t reg, uint32_t sxy, uint32_t word) {
    if (!g_pgxp_active || reg < 12 || reg > 15 || (addr & 3u)) return 0;
    if (((word ^ sxy) & 0x07FF07FFu) != 0) return 0;
    const PGXPValue& r = s_gte[reg];
    if (!current(r) || r.value != sxy || r.z == 0 ||
        (r.flags & (kXY | PGXP_Z_VALID)) != (kXY | PGXP_Z_VALID))
        return 0;
    // The position moves by the same whole pixels as the signed half: 5 stored as 0x1005 reads as
    // 4101, so x grows by 4096. The GPU lookup takes this offset off again in adjust_11bit.
    const int64_t nx = (int64_t)r.x + ((int64_t)(int16_t)word - (int16_t)sxy) * 65536;
    const int64_t ny = (int64_t)r.y + ((int64_t)(int16_t)(word >> 16) - (int16_t)(sxy >> 16)) * 65536;
    // Checked in 64 bits before the slot is touched, so a position that doesn't fit 16.16 leaves
    // memory's shadow unchanged.
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) return 0;
    PGXPValue* s = slot_of(addr);
    if (!s) return 0;
    ck_note(s);
    copy(s, &r);
    // These overwrite fields that the copy has just filled, so they have to come after it.
    s->value = word;
    s->x = (int32_t)nx;
    s->y = (int32_t)ny;
    if (word != sxy) tag_clear(s);
    return 1;
}

// Index 0-2 reads the FIFO from oldest to newest, and 3 reads the mirror. With check at 0 the
// value is ignored.
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t value, int check, int32_t* x, int32_t* y) {
    if (i > 3) return 0;
    const PGXPValue& r = s_gte[12 + i];
    if (!current(r) || (r.flags & kXY) != kXY) return 0;
    if (check && r.value != value) return 0;
    if (x) *x = r.x;
    if (y) *y = r.y;
    return 1;
}

int pgxp_get_gte_sxy(uint32_t i, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(i, 0, 0, x, y); }

int pgxp_get_gte_projection(uint32_t i, uint32_t value, float record[4]) {
    if (i > 3 || !s_enabled || !s_projection_tracking) return 0;
    const PGXPValue& r = s_gte[12 + i];
    const uint16_t need = kXY | PGXP_PROJECTION;
    if (!current(r) || r.value != value || (r.flags & need) != need) return 0;
    if (record) memcpy(record, r.projection, sizeof r.projection);
    return 1;
}

// Index 3 is refused because the mirror gets its tag through entry 2, which keeps the two equal.
int pgxp_tag_gte_source(uint32_t i, uint32_t value, uint64_t tag) {
    if (!g_pgxp_active || !s_source_tracking || i > 2) return 0;
    PGXPValue& r = s_gte[12 + i];
    if (!current(r) || r.value != value || (r.flags & kXY) != kXY) return 0;
    tag_set(&r, tag);
    if (i == 2) copy(&s_gte[15], &s_gte[14]);
    return 1;
}

// All three vertices must be precise and match the given integers. A single failure returns 0 and
// leaves product untouched, so precise and integer corners are never mixed.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* product) {
    if (!g_pgxp_active || !s_enabled || !sxy) return 0;
    int64_t px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& r = s_gte[12 + i];
        if (!current(r) || (r.flags & kXY) != kXY || r.value != sxy[i]) return 0;
        const bool unclamped = (r.flags & PGXP_UNCLAMPED) != 0;
        if (!half_ok(r.x, (int16_t)(sxy[i] & 0xFFFFu), r.flags & PGXP_X_FRACTION, unclamped)) return 0;
        if (!half_ok(r.y, (int16_t)(sxy[i] >> 16), r.flags & PGXP_Y_FRACTION, unclamped)) return 0;
        px[i] = r.x;
        py[i] = r.y;
    }
    ++s_stats[S_NCLIP_PRECISE];
    // Both factors are 16.16, so the result is 2^32 times the integer NCLIP: the triangle (0,0),
    // (1,0), (0,1) gives 65536 * 65536 where the integer form gives 1.
    if (product) *product = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    return 1;
}

}  // extern "C"
