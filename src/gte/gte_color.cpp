// Lighting, colour, vector and depth commands: five shared steps and the commands built on
// them, with the console's FLAG bits and its two MVMVA quirks.
#include "gte/gte_internal.h"
#include "gte/pgxp.h"

namespace Corvantix::GTE {

namespace {

// Computes commands directly on a GTEState. The vector steps put their results in MAC1 to MAC3 and
// saturate IR1 to IR3 from them, so a later step works on the IR values an earlier one left.
// Colour commands finish by pushing MAC as a packed colour into the RGB0 to RGB2 queue. FLAG is
// cleared first, gathers bits through the steps and gets its summary bit last; the _internal forms
// leave both ends to their caller, so a triple command reports on three vertices together.
constexpr int64_t kMax44 = (int64_t{1} << 43) - 1;
constexpr int64_t kMin44 = -(int64_t{1} << 43);
// FLAG bits raised when IR1, IR2 or IR3 saturates, in that order.
constexpr uint32_t kIrBit[3] = {1u << 24, 1u << 23, 1u << 22};

// The unsigned left shift drops bits 44 and up, and the arithmetic shift back copies bit 43 into
// them, so 2^43 comes back as -2^43.
inline int64_t wrap44(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20; }

// Overflow sets bit 30, 29 or 28 for component 0, 1 or 2, and underflow bit 27, 26 or 25. Each
// partial sum is tested, so a total that leaves the range and returns still raises its bit; the
// order of the terms therefore matters.
inline int64_t add44(GTEState* s, int i, int64_t acc, int64_t term) {
    const int64_t v = acc + term;
    if (v > kMax44) s->FLAG |= 0x40000000u >> i;
    else if (v < kMin44) s->FLAG |= 0x08000000u >> i;
    return wrap44(v);
}

struct Op {
    // Command bit 19 selects the shift that drops 12 fraction bits from a product; without it they
    // stay in MAC.
    int sh;
    // Command bit 10 raises the lower limit of IR to 0, so negative results become 0 and are
    // flagged.
    int64_t lower;
    explicit Op(uint32_t cmd) : sh(((cmd >> 19) & 1u) ? 12 : 0), lower(((cmd >> 10) & 1u) ? 0 : -0x8000) {}
};

inline int16_t saturate(GTEState* s, int64_t v, int64_t lower, int i) {
    if (v < lower) { s->FLAG |= kIrBit[i]; return static_cast<int16_t>(lower); }
    if (v > 0x7FFF) { s->FLAG |= kIrBit[i]; return 0x7FFF; }
    return static_cast<int16_t>(v);
}

inline int16_t* ir(GTEState* s, int i) { return i == 0 ? &s->IR1 : (i == 1 ? &s->IR2 : &s->IR3); }
inline int32_t* mac(GTEState* s, int i) { return i == 0 ? &s->MAC1 : (i == 1 ? &s->MAC2 : &s->MAC3); }
inline int32_t far_colour(const GTEState* s, int i) { return i == 0 ? s->RFC : (i == 1 ? s->GFC : s->BFC); }
// Red is the low byte; the top byte of RGBC is the command code and is no colour component.
inline int32_t colour_byte(const GTEState* s, int i) { return static_cast<int32_t>((s->RGBC >> (8 * i)) & 0xFFu); }

inline void begin(GTEState* s) { s->FLAG = 0; }
// Has to run after the last step that can raise a flag, because bit 31 condenses the error bits
// gathered so far.
inline void summary(GTEState* s) {
    if (s->FLAG & kFlagErrorMask) s->FLAG |= 0x80000000u;
}

// IR saturates from MAC as the register holds it (32 bits): with sf clear a sum beyond 32 bits
// wraps first, and the console saturates the wrapped value, sign included.
void set_mac_ir(GTEState* s, int i, int64_t value, const Op& op) {
    *mac(s, i) = static_cast<int32_t>(value);
    *ir(s, i) = saturate(s, *mac(s, i), op.lower, i);
}

void light_transform(GTEState* s, const int16_t* v, const Op& op) {
    // Nine entries are read row by row from L11 on, which relies on GTEState keeping them
    // adjacent. Three 16-bit products sum to less than 2^32 in size, so no 44-bit check is needed.
    const int16_t* L = &s->L11;
    for (int i = 0; i < 3; ++i) {
        const int64_t sum = int64_t{L[i * 3]} * v[0] + int64_t{L[i * 3 + 1]} * v[1] + int64_t{L[i * 3 + 2]} * v[2];
        set_mac_ir(s, i, sum >> op.sh, op);
    }
}

void light_color(GTEState* s, const Op& op) {
    const int16_t* C = &s->LR1;
    const int32_t bk[3] = {s->RBK, s->GBK, s->BBK};
    // The inputs are copied because set_mac_ir writes its results to the same IR registers.
    const int64_t in[3] = {s->IR1, s->IR2, s->IR3};
    int64_t out[3];
    for (int i = 0; i < 3; ++i) {
        // The background colour is raised by 12 fraction bits to the scale of the matrix products
        // added to it.
        int64_t acc = int64_t{bk[i]} * 0x1000;
        acc = add44(s, i, acc, C[i * 3] * in[0]);
        acc = add44(s, i, acc, C[i * 3 + 1] * in[1]);
        acc = add44(s, i, acc, C[i * 3 + 2] * in[2]);
        out[i] = acc >> op.sh;
    }
    for (int i = 0; i < 3; ++i) set_mac_ir(s, i, out[i], op);
}

void color_multiply(GTEState* s, const Op& op) {
    // With the shift of 12, byte 0x80 and IR 0x1000 (1.0) give 0x800000 >> 12 = 0x800, which
    // push_rgb_from_mac brings back to 0x80.
    for (int i = 0; i < 3; ++i) set_mac_ir(s, i, ((int64_t{colour_byte(s, i)} * *ir(s, i)) << 4) >> op.sh, op);
}

// Blends a towards the far colour by IR0, where 0x1000 means all the way. With the shift of 12, a
// = 0x800000, far colour 0x1000 and IR0 0x800, the difference is 0x800, the sum 0xC00000 and MAC
// 0xC00, halfway between 0x800 and 0x1000.
void depth_cue_from_mac(GTEState* s, const int64_t a[3], const Op& op) {
    for (int i = 0; i < 3; ++i) {
        const int64_t t = add44(s, i, int64_t{far_colour(s, i)} * 0x1000, -a[i]);
        *ir(s, i) = saturate(s, static_cast<int32_t>(t >> op.sh), -0x8000, i);
        // The callers pass a of at most 2^27 in size and the product is at most 2^30, so this sum
        // stays inside 44 bits and needs no flag.
        const int64_t sum = wrap44(a[i] + int64_t{s->IR0} * *ir(s, i));
        set_mac_ir(s, i, sum >> op.sh, op);
    }
}

void push_rgb_from_mac(GTEState* s) {
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        // MAC carries four fraction bits below the colour byte. A value clamped to 0 or 255 raises
        // bit 21, 20 or 19 for red, green or blue.
        int32_t v = *mac(s, i) >> 4;
        if (v < 0) { v = 0; s->FLAG |= 1u << (21 - i); }
        else if (v > 255) { v = 255; s->FLAG |= 1u << (21 - i); }
        c[i] = static_cast<uint32_t>(v);
    }
    // The oldest colour drops out; shifting before storing keeps the other two. The new entry
    // takes its top byte from RGBC.
    s->RGB0 = s->RGB1;
    s->RGB1 = s->RGB2;
    s->RGB2 = (s->RGBC & 0xFF000000u) | (c[2] << 16) | (c[1] << 8) | c[0];
}

void colour_times_ir_cue(GTEState* s, const Op& op) {
    // The products are taken first because depth_cue_from_mac reuses IR1 to IR3 for the far-colour
    // difference.
    const int64_t a[3] = {(int64_t{colour_byte(s, 0)} * s->IR1) << 4, (int64_t{colour_byte(s, 1)} * s->IR2) << 4,
                          (int64_t{colour_byte(s, 2)} * s->IR3) << 4};
    depth_cue_from_mac(s, a, op);
}

void otz_from_mac0(GTEState* s, int64_t sum) {
    s->MAC0 = static_cast<int32_t>(sum);
    // The range tests use the 64-bit sum, since MAC0 keeps only its low 32 bits and could show the
    // wrong sign. Bits 16 and 15 report MAC0 overflow, bit 18 a saturated OTZ.
    if (sum > INT32_MAX) {
        s->FLAG |= (1u << 16) | (1u << 18);
        s->OTZ = 0xFFFF;
    } else if (sum < INT32_MIN) {
        s->FLAG |= (1u << 15) | (1u << 18);
        s->OTZ = 0;
    } else if (sum < 0) {
        s->FLAG |= 1u << 18;
        s->OTZ = 0;
    } else if (sum >= 0x10000000) {
        s->FLAG |= 1u << 18;
        s->OTZ = 0xFFFF;
    } else {
        s->OTZ = static_cast<uint16_t>(s->MAC0 >> 12);
    }
}

}  // namespace

void gte_ncs_internal(GTEState* s, const int16_t* v, uint32_t cmd) {
    const Op op(cmd);
    light_transform(s, v, op);
    light_color(s, op);
    push_rgb_from_mac(s);
}

void gte_nccs_internal(GTEState* s, const int16_t* v, uint32_t cmd) {
    const Op op(cmd);
    light_transform(s, v, op);
    light_color(s, op);
    color_multiply(s, op);
    push_rgb_from_mac(s);
}

void gte_ncds_internal(GTEState* s, const int16_t* v, uint32_t cmd) {
    const Op op(cmd);
    light_transform(s, v, op);
    light_color(s, op);
    colour_times_ir_cue(s, op);
    push_rgb_from_mac(s);
}

void gte_ncs(GTEState* s, uint32_t cmd) { begin(s); gte_ncs_internal(s, &s->VX0, cmd); summary(s); }
void gte_nccs(GTEState* s, uint32_t cmd) { begin(s); gte_nccs_internal(s, &s->VX0, cmd); summary(s); }
void gte_ncds(GTEState* s, uint32_t cmd) { begin(s); gte_ncds_internal(s, &s->VX0, cmd); summary(s); }

// Three pushes fill the whole queue, so RGB0, RGB1 and RGB2 end up with the colours of vertices 0,
// 1 and 2, while MAC and IR keep the values of the last vertex.
void gte_nct(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_ncs_internal(s, &s->VX0, cmd);
    gte_ncs_internal(s, &s->VX1, cmd);
    gte_ncs_internal(s, &s->VX2, cmd);
    summary(s);
}

void gte_ncct(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_nccs_internal(s, &s->VX0, cmd);
    gte_nccs_internal(s, &s->VX1, cmd);
    gte_nccs_internal(s, &s->VX2, cmd);
    summary(s);
}

void gte_ncdt(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_ncds_internal(s, &s->VX0, cmd);
    gte_ncds_internal(s, &s->VX1, cmd);
    gte_ncds_internal(s, &s->VX2, cmd);
    summary(s);
}

void gte_cc(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    // No light_transform runs here, so IR1 to IR3 must already hold the light intensities.
    light_color(s, op);
    color_multiply(s, op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_cdp(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    light_color(s, op);
    colour_times_ir_cue(s, op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_dpcs(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    // Shifting by 16 gives the scale colour_times_ir_cue reaches with IR at 0x1000: 0x80 becomes
    // 0x800000 either way.
    const int64_t a[3] = {int64_t{colour_byte(s, 0)} << 16, int64_t{colour_byte(s, 1)} << 16,
                          int64_t{colour_byte(s, 2)} << 16};
    depth_cue_from_mac(s, a, op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_dpcl(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    colour_times_ir_cue(s, op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_dpct(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    for (int k = 0; k < 3; ++k) {
        // Each push moves the queue on, so RGB0 is the next original colour in every pass. After
        // three passes the queue holds the blended colours in their former order.
        const uint32_t c = s->RGB0;
        const int64_t a[3] = {int64_t{c & 0xFF} << 16, int64_t{(c >> 8) & 0xFF} << 16, int64_t{(c >> 16) & 0xFF} << 16};
        depth_cue_from_mac(s, a, op);
        push_rgb_from_mac(s);
    }
    summary(s);
}

void gte_intpl(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    // IR is copied out at the scale of a before the blend overwrites it.
    const int64_t a[3] = {int64_t{s->IR1} << 12, int64_t{s->IR2} << 12, int64_t{s->IR3} << 12};
    depth_cue_from_mac(s, a, op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_sqr(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    for (int i = 0; i < 3; ++i) {
        const int64_t v = *ir(s, i);
        // The largest square, from -0x8000, is 2^30 and fits MAC even without the shift; only IR
        // can saturate.
        set_mac_ir(s, i, (v * v) >> op.sh, op);
    }
    summary(s);
}

void gte_op(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    // Cross product of the rotation matrix diagonal with IR. Copies are needed because the first
    // set_mac_ir replaces IR1, which the other components also use.
    const int64_t d1 = s->RT11, d2 = s->RT22, d3 = s->RT33;
    const int64_t i1 = s->IR1, i2 = s->IR2, i3 = s->IR3;
    const int64_t m1 = (d2 * i3 - d3 * i2) >> op.sh;
    const int64_t m2 = (d3 * i1 - d1 * i3) >> op.sh;
    const int64_t m3 = (d1 * i2 - d2 * i1) >> op.sh;
    set_mac_ir(s, 0, m1, op);
    set_mac_ir(s, 1, m2, op);
    set_mac_ir(s, 2, m3, op);
    summary(s);
}

void gte_gpf(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    int64_t m[3];
    for (int i = 0; i < 3; ++i) m[i] = (int64_t{s->IR0} * *ir(s, i)) >> op.sh;
    for (int i = 0; i < 3; ++i) set_mac_ir(s, i, m[i], op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_gpl(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    begin(s);
    int32_t m[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t add = static_cast<int32_t>((int64_t{s->IR0} * *ir(s, i)) >> op.sh);
        // The product is added to the MAC left by earlier commands. Unsigned addition makes a sum
        // beyond 32 bits wrap, where signed addition would be undefined.
        m[i] = static_cast<int32_t>(static_cast<uint32_t>(*mac(s, i)) + static_cast<uint32_t>(add));
    }
    for (int i = 0; i < 3; ++i) set_mac_ir(s, i, m[i], op);
    push_rgb_from_mac(s);
    summary(s);
}

void gte_avsz3(GTEState* s, uint32_t) {
    begin(s);
    // With ZSF3 at 0x555, about a third of 0x1000, three depths of 0x300 give 0x555 * 0x900 and an
    // OTZ of 0x2FF.
    otz_from_mac0(s, int64_t{s->ZSF3} * (int64_t{s->SZ1} + s->SZ2 + s->SZ3));
    summary(s);
}

void gte_avsz4(GTEState* s, uint32_t) {
    begin(s);
    otz_from_mac0(s, int64_t{s->ZSF4} * (int64_t{s->SZ0} + s->SZ1 + s->SZ2 + s->SZ3));
    summary(s);
}

void gte_mvmva(GTEState* s, uint32_t cmd) {
    const Op op(cmd);
    const uint32_t mx = (cmd >> 17) & 3u, vsel = (cmd >> 15) & 3u, cv = (cmd >> 13) & 3u;
    begin(s);

    int16_t m[9];
    if (mx == 3) {
        // The console's reserved matrix: what its datapath happens to read.
        const int16_t r = static_cast<int16_t>(colour_byte(s, 0) << 4);
        const int16_t sub[9] = {static_cast<int16_t>(-r), r, s->IR0, s->RT13, s->RT13, s->RT13, s->RT22, s->RT22, s->RT22};
        for (int i = 0; i < 9; ++i) m[i] = sub[i];
    } else {
        const int16_t* src = mx == 0 ? &s->RT11 : (mx == 1 ? &s->L11 : &s->LR1);
        for (int i = 0; i < 9; ++i) m[i] = src[i];
    }
    // The vector is copied because selection 3 takes it from IR, which the rows below overwrite
    // one by one; a late read would feed the first row's result into the second.
    int16_t v[3];
    if (vsel == 3) {
        v[0] = s->IR1; v[1] = s->IR2; v[2] = s->IR3;
    } else {
        const int16_t* src = vsel == 0 ? &s->VX0 : (vsel == 1 ? &s->VX1 : &s->VX2);
        v[0] = src[0]; v[1] = src[1]; v[2] = src[2];
    }
    // Selection 3 matches no case below and keeps this zero translation.
    int64_t t[3] = {0, 0, 0};
    if (cv == 0) { t[0] = s->TRX; t[1] = s->TRY; t[2] = s->TRZ; }
    else if (cv == 1) { t[0] = s->RBK; t[1] = s->GBK; t[2] = s->BBK; }
    else if (cv == 2) { t[0] = s->RFC; t[1] = s->GFC; t[2] = s->BFC; }

    if (cv != 2) {
        for (int i = 0; i < 3; ++i) {
            int64_t acc = t[i] * 0x1000;
            acc = add44(s, i, acc, int64_t{m[i * 3]} * v[0]);
            acc = add44(s, i, acc, int64_t{m[i * 3 + 1]} * v[1]);
            acc = add44(s, i, acc, int64_t{m[i * 3 + 2]} * v[2]);
            set_mac_ir(s, i, acc >> op.sh, op);
        }
    } else {
        // Far-colour quirk: the first column and FC only reach the flags.
        for (int i = 0; i < 3; ++i) {
            const int64_t first = add44(s, i, t[i] * 0x1000, int64_t{m[i * 3]} * v[0]);
            *ir(s, i) = saturate(s, first >> op.sh, -0x8000, i);
            const int64_t rest = int64_t{m[i * 3 + 1]} * v[1] + int64_t{m[i * 3 + 2]} * v[2];
            // Replaces the IR value written just above, so only the last two columns reach MAC and
            // IR.
            set_mac_ir(s, i, rest >> op.sh, op);
        }
    }
    summary(s);

    // Comes after summary so that the recorded FLAG includes bit 31. During a replay nothing is
    // handed over, which keeps a repeated command from being recorded again.
    if (!detail::s_gte_replay_sandbox) {
        PGXPMvmva rec{};
        rec.mx = mx;
        rec.vx = vsel;
        rec.cv = cv;
        // Holds the shift count, 0 or 12, not the command bit.
        rec.sf = static_cast<uint32_t>(op.sh);
        for (int i = 0; i < 9; ++i) rec.matrix[i] = m[i];
        for (int i = 0; i < 3; ++i) {
            rec.vector[i] = v[i];
            rec.translation[i] = cv == 3 ? 0 : t[i] * 0x1000;
            rec.mac[i] = *mac(s, i);
            rec.ir[i] = *ir(s, i);
        }
        rec.flag = s->FLAG;
        pgxp_gte_mvmva(&rec);
    }
}

}  // namespace Corvantix::GTE
