// Widening of world-space culls: immediate half-angles, scaled extents and the aspect cone with
// its hysteresis and object-queue guard. All of them take the margin on a 160-pixel half-width.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "widescreen/ws_cull_tables.h"
#include "widescreen/ws_internal.h"

namespace cvx_ws {
namespace {

// Site addresses are stored with the top three bits cleared and every lookup clears them from the
// pc too, so 0x80012340 and 0xA0012340 find the same entry.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr int kSlots = 512;

// Matches when both the address and the instruction word agree, so a site goes quiet if other code
// is loaded over it.
struct AngleSite {
    uint32_t address, expected;
};
// operand_rt is 0 or 1 and picks the compare operand to scale. An extent of zero or less leaves
// the compare unscaled.
struct ScaleSite {
    uint32_t address, expected;
    int32_t operand_rt, extent;
};
struct ConeSite {
    uint32_t address, expected;
    int32_t cosine;
    uint32_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t c[8];
};
// Indices into both counter arrays. Each call that finds its site adds one to kCalls and one to
// exactly one other entry, so kCalls equals the sum of the other seven.
enum { kCalls, kIdentity, kVanilla, kVisible, kGuard, kHysteresis, kOutside, kQueue };
// Last verdict for one object at one site. An object of 0 marks the slot free, so a null object
// never gets a remembered verdict.
struct Slot {
    uint32_t site, object, frame;
    uint8_t visible;
};

struct State {
    AngleSite angle[kListCap];
    int angle_n = 0;
    uint64_t angle_calls = 0, angle_identity = 0;
    uint32_t angle_max_vanilla = 0, angle_max_widened = 0;
    ScaleSite scale[kListCap];
    int scale_n = 0;
    ConeSite cone[kListCap];
    int cone_n = 0;
    uint32_t forward_addr = 0;
    int32_t forward_off[3] = {0, 2, 4};
    int32_t type_offset = 0, hysteresis = 0, reserve = 0;
    uint32_t queue_addr[3] = {}, queue_mask[3] = {};
    int32_t queue_cap[3] = {};
    Slot slots[kSlots] = {};
    int wide_latched = 0;
    uint64_t c[8] = {};
    uint32_t highwater[3] = {};
};
State* s_state = nullptr;

// Creates the state on first use. The per-instruction hooks test s_state themselves instead, so
// they cost no allocation while nothing has been configured.
State& st() {
    if (!s_state) s_state = new State();
    return *s_state;
}

// Converts pixels measured on a half-width of h to the 160-pixel half-width the formulas use,
// rounding to nearest for non-negative v: 43 on h = 256 gives (6880 + 128) / 256 = 27. h is a
// divisor and must not be zero.
int64_t to_320(int64_t v, int64_t h) { return h == 160 ? v : (v * 160 + h / 2) / h; }

int32_t m320() { return static_cast<int32_t>(to_320(psx_ws_x_margin(), ws_cull_half_width())); }

}  // namespace

int aspect_tables_nonempty() { return s_state && (s_state->angle_n || s_state->scale_n || s_state->cone_n); }

void aspect_tables_mark() {
    if (!s_state) return;
    for (int i = 0; i < s_state->angle_n; ++i) mark_site(s_state->angle[i].address);
    for (int i = 0; i < s_state->scale_n; ++i) mark_site(s_state->scale[i].address);
    for (int i = 0; i < s_state->cone_n; ++i) mark_site(s_state->cone[i].address);
}

void reset_aspect_tables() {
    // Overwrites in place, so the allocation and any State pointer stay valid.
    if (s_state) *s_state = State{};
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

// Replaces the whole list. A null array or n <= 0 leaves it empty, and entries past kListCap are
// dropped. The counters restart as well, so they describe the new list alone.
void gpu_ws_set_angle_sites(const uint32_t* a, const uint32_t* e, int n) {
    State& s = st();
    s.angle_n = 0;
    if (a && e && n > 0) {
        s.angle_n = std::min(n, kListCap);
        for (int i = 0; i < s.angle_n; ++i) s.angle[i] = AngleSite{a[i] & kPhys, e[i]};
    }
    s.angle_calls = s.angle_identity = 0;
    s.angle_max_vanilla = s.angle_max_widened = 0;
    refresh_interp_live();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* a, const uint32_t* e, const int32_t* op, const int32_t* ext, int n) {
    State& s = st();
    s.scale_n = 0;
    if (a && e && op && ext && n > 0) {
        s.scale_n = std::min(n, kListCap);
        for (int i = 0; i < s.scale_n; ++i) s.scale[i] = ScaleSite{a[i] & kPhys, e[i], op[i] != 0, ext[i]};
    }
    refresh_interp_live();
}

// The per-site arrays after the first two may be null. A null cos leaves the cosine at 0, which
// the cone test refuses, so such a site adds nothing to what the game keeps. A null guards array
// turns the queue guard on.
void gpu_ws_set_aspect_cone(const uint32_t* a, const uint32_t* e, const int32_t* cos, const int32_t* oreg,
                            const int32_t* xreg, const int32_t* zreg, const int32_t* yreg, const uint8_t* guards,
                            int n, uint32_t forward_addr, const int32_t* forward_offsets, int32_t type_offset,
                            int32_t hysteresis, int32_t reserve, const uint32_t* qaddr, const int32_t* qcap,
                            const uint32_t* qmask) {
    State& s = st();
    // The site table, slots, latch and counters start fresh; angle and scale sites stay.
    s.cone_n = 0;
    std::memset(s.slots, 0, sizeof s.slots);
    s.wide_latched = 0;
    std::memset(s.c, 0, sizeof s.c);
    std::memset(s.highwater, 0, sizeof s.highwater);
    if (a && e && n > 0) {
        s.cone_n = std::min(n, kListCap);
        for (int i = 0; i < s.cone_n; ++i) {
            ConeSite& c = s.cone[i];
            c = ConeSite{};
            c.address = a[i] & kPhys;
            c.expected = e[i];
            c.cosine = cos ? cos[i] : 0;
            c.object_reg = oreg ? static_cast<uint32_t>(oreg[i]) & 31u : 0;
            c.x_reg = xreg ? static_cast<uint32_t>(xreg[i]) & 31u : 0;
            c.z_reg = zreg ? static_cast<uint32_t>(zreg[i]) & 31u : 0;
            c.y_reg = yreg ? static_cast<uint32_t>(yreg[i]) & 31u : 0;
            c.queue_guard = guards ? (guards[i] != 0) : 1;
        }
    }
    s.forward_addr = forward_addr;
    // Without offsets the forward vector is read as three consecutive halfwords, in the order x,
    // z, y.
    for (int i = 0; i < 3; ++i) s.forward_off[i] = forward_offsets ? forward_offsets[i] : i * 2;
    s.type_offset = type_offset;
    s.hysteresis = hysteresis;
    s.reserve = reserve;
    for (int i = 0; i < 3; ++i) {
        s.queue_addr[i] = qaddr ? qaddr[i] : 0;
        s.queue_cap[i] = qcap ? qcap[i] : 0;
        s.queue_mask[i] = qmask ? qmask[i] : 0;
    }
    refresh_interp_live();
}

// Angles count 4096 to a turn. The widening acts on the tangent, because screen width grows with
// the tangent and not with the angle: a = 512 (45 degrees) with m = 80 gives atan(1.5), which is
// 641 and not 768. At 1024, a quarter turn, the tangent has no usable value, so such inputs become
// 1023.
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m) {
    if (m <= 0 || a == 0) return a;
    if (a >= 1024) return 1023;
    const double two_pi = 2.0 * M_PI;
    const double t = std::tan(a * two_pi / 4096.0) * (m + 160.0) / 160.0;
    const long r = std::lround(std::atan(t) * 4096.0 / two_pi);
    return static_cast<int32_t>(std::clamp<long>(r, 1, 1023));
}

static int32_t angle_apply(int32_t v) {
    State& s = st();
    s.angle_calls += 1;
    const int32_t m = m320();
    if (m <= 0) {
        s.angle_identity += 1;
        return v;
    }
    const int32_t r = psx_ws_widen_angle_q12(v, m);
    // The maxima cover widened calls alone; those made with no margin return earlier.
    s.angle_max_vanilla = std::max(s.angle_max_vanilla, static_cast<uint32_t>(v));
    s.angle_max_widened = std::max(s.angle_max_widened, static_cast<uint32_t>(r));
    return r;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
    if (!s_state) return 0;
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < s_state->angle_n; ++i) {
        if (s_state->angle[i].address != p || s_state->angle[i].expected != word) continue;
        // The low halfword of the instruction is its signed immediate. With a null out the call
        // merely tests for a site and leaves the counters alone.
        if (out) *out = static_cast<uint32_t>(angle_apply(static_cast<int16_t>(word & 0xFFFFu)));
        return 1;
    }
    return 0;
}

int32_t psx_ws_angle_widen(int32_t a) { return angle_apply(a); }

// Multiplies before dividing, in 64 bits, so the fraction is not lost early. The quotient
// truncates toward zero and saturates at the 32-bit limits instead of wrapping. The callers make
// sure e is positive.
static int32_t scale_clamped(int64_t x, int64_t num, int64_t e) {
    const int64_t v = num * x / e;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Redoes the game's set-less-than with one operand scaled by (extent + margin) / extent: with
// extent 320 and margin 80, an operand of 1000 becomes 1250. With no margin the plain compare
// result is returned, so a matching site is handled either way.
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out) {
    if (!s_state) return 0;
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < s_state->scale_n; ++i) {
        const ScaleSite& site = s_state->scale[i];
        if (site.address != p || site.expected != word) continue;
        const int32_t m = m320();
        if (m > 0 && site.extent > 0) {
            // rs and rt are parameters, so scaling through this reference leaves the guest's
            // registers unchanged.
            uint32_t& x = site.operand_rt ? rt : rs;
            x = static_cast<uint32_t>(scale_clamped(static_cast<int32_t>(x), m + site.extent, site.extent));
        }
        // Function code 0x2A is the signed compare; others compare unsigned.
        const uint32_t r = (word & 63u) == 0x2A ? (static_cast<int32_t>(rs) < static_cast<int32_t>(rt)) : (rs < rt);
        if (out) *out = r;
        return 1;
    }
    return 0;
}

int32_t psx_ws_cull_scale(int32_t x, int32_t e) {
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0 || e <= 0) return x;
    return scale_clamped(x, static_cast<int64_t>(e) + m, e);
}

// Tests the point against the view axes separately. The forward vector is in 1/4096 units, d is
// the depth along it and k the cone's radius at that depth. Height must stay within k, while the
// sideways limit grows by (extra + 160) / 160. Looking along z with cos_q10 = 724 (about 45
// degrees), a point at z = 1000, x = 1400 is outside with extra 0 and inside with extra 80, where
// the limit is about 1500.
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy, int32_t cos_q10,
                                int32_t extra) {
    // A cosine of 0 would divide by zero below.
    if (cos_q10 < 1 || cos_q10 > 1023 || extra < 0) return 0;
    const double r = std::hypot(static_cast<double>(fx), static_cast<double>(fz));
    // A view pointing straight up or down has no horizontal direction to measure sideways from.
    if (r < 1.0) return 0;
    const double d = (static_cast<double>(fx) * x + static_cast<double>(fz) * z + static_cast<double>(fy) * y) / 4096.0;
    if (d <= 0) return 0;
    const double c = cos_q10 / 1024.0;
    const double k = std::sqrt((1.0 - c * c) / (c * c)) * d;
    const double vert = std::fabs(static_cast<double>(fx) * fy * x + static_cast<double>(fy) * fz * z - r * r * y) / (4096.0 * r);
    if (vert > k) return 0;
    const double lat = std::fabs(static_cast<double>(fz) * x - static_cast<double>(fx) * z) / r;
    return (extra + 160.0) / 160.0 * k >= lat ? 1 : 0;
}

int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out) {
    if (!s_state) return 0;
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < s_state->cone_n; ++i) {
        const ConeSite& c = s_state->cone[i];
        // A word of 0 matches on the address alone.
        if (c.address != p || (word != 0 && c.expected != word)) continue;
        if (out && cpu) {
            *out = psx_ws_aspect_cone_result(pc, vanilla, cpu->gpr[c.object_reg], static_cast<int16_t>(cpu->gpr[c.x_reg]),
                                             static_cast<int16_t>(cpu->gpr[c.z_reg]),
                                             static_cast<int16_t>(cpu->gpr[c.y_reg]));
        }
        return 1;
    }
    return 0;
}

// Returns 0 to keep the object and 1 to cull it. The game's own "keep" is never overturned;
// widening can just rescue objects the game would drop.
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y) {
    if (!s_state) return vanilla;
    State& s = *s_state;
    const uint32_t p = pc & kPhys;
    ConeSite* site = nullptr;
    for (int i = 0; i < s.cone_n && !site; ++i)
        if (s.cone[i].address == p) site = &s.cone[i];
    if (!site) return vanilla;
    auto count = [&](int k) {
        s.c[k] += 1;
        site->c[k] += 1;
    };
    count(kCalls);
    const int32_t h = ws_cull_half_width();
    const int32_t m = static_cast<int32_t>(to_320(psx_ws_x_margin(), h));
    if (m <= 0) {
        count(kIdentity);
        // The latch makes the slots get cleared once, on the first call after the margin goes
        // away, so old verdicts cannot feed hysteresis when it returns.
        if (s.wide_latched) {
            s.wide_latched = 0;
            std::memset(s.slots, 0, sizeof s.slots);
        }
        return vanilla;
    }
    s.wide_latched = 1;
    for (int q = 0; q < 3; ++q)
        if (s.queue_addr[q]) s.highwater[q] = std::max<uint32_t>(s.highwater[q], peek_half(s.queue_addr[q]));

    const uint32_t now = static_cast<uint32_t>(frame_now());
    const uint32_t hash = ((object >> 2) * 0x9E3779B1u) ^ ((site->address >> 2) * 0x85EBCA77u);
    Slot* slot = nullptr;
    // The whole window is searched before any slot is claimed, since a free or aged-out slot can
    // lie ahead of the live one, and taking it would lose the remembered verdict.
    for (uint32_t k = 0; k < 8 && !slot; ++k) {
        Slot& sl = s.slots[(hash + k) % kSlots];
        if (sl.object != 0 && sl.site == site->address && sl.object == object) {
            sl.frame = now;
            slot = &sl;
        }
    }
    if (!slot) {
        // A free or aged-out slot, else the least recently used one of the window.
        Slot* oldest = nullptr;
        for (uint32_t k = 0; k < 8 && !slot; ++k) {
            Slot& sl = s.slots[(hash + k) % kSlots];
            // Unsigned subtraction keeps the age right when the frame counter wraps. A slot last
            // seen 120 frames ago is still held; at 121 it may be reused.
            if (sl.object == 0 || now - sl.frame > 120u) slot = &sl;
            else if (!oldest || sl.frame < oldest->frame) oldest = &sl;
        }
        if (!slot) slot = oldest;
        *slot = Slot{site->address, object, now, 0};
    }

    if (vanilla == 0) {
        count(kVanilla);
        // Recorded as visible so hysteresis can hold the object once the game starts culling it.
        slot->visible = 1;
        return 0;
    }
    const int32_t fx = static_cast<int16_t>(peek_half(s.forward_addr + s.forward_off[0]));
    const int32_t fz = static_cast<int16_t>(peek_half(s.forward_addr + s.forward_off[1]));
    const int32_t fy = static_cast<int16_t>(peek_half(s.forward_addr + s.forward_off[2]));
    const int32_t g = static_cast<int32_t>(to_320(g_cull_guard_pixels, h));
    const int32_t hy = static_cast<int32_t>(to_320(s.hysteresis, h));
    // Splits the margin into a core and a guard band: m = 80 and g = 16 give a core of 64, and 64
    // to 80 is the band. A guard as wide as the margin leaves a core of 0.
    const int32_t core = g < m ? m - g : 0;
    const int32_t cos = site->cosine;
    auto keep = [&](int k) -> uint32_t {
        count(k);
        slot->visible = 1;
        return 0;
    };
    // Lets a borderline object in when the queue for its type has room. With a capacity of 40 and
    // a reserve of 8, a live count of 31 passes and 32 is culled. Types above 31, or with no
    // configured queue, are kept. A refusal clears visible, so hysteresis cannot bring the object
    // back.
    auto queue_check = [&](int keep_kind) -> uint32_t {
        if (object == 0) {
            count(kQueue);
            slot->visible = 0;
            return 1;
        }
        const uint32_t type = peek_byte(object + static_cast<uint32_t>(s.type_offset));
        int q = -1;
        if (type <= 31)
            for (int i = 0; i < 3 && q < 0; ++i)
                if (s.queue_mask[i] & (1u << type)) q = i;
        if (q < 0 || s.queue_cap[q] == 0 || s.queue_addr[q] == 0) return keep(keep_kind);
        const int32_t live = peek_half(s.queue_addr[q]);
        if (s.reserve >= s.queue_cap[q] || live >= s.queue_cap[q] - s.reserve) {
            count(kQueue);
            slot->visible = 0;
            return 1;
        }
        return keep(keep_kind);
    };
    // The tests go from narrow to wide, so the counter names the band the object fell in. The core
    // skips the queue check, and the widest test applies just to objects visible last time, which
    // stops flicker at the edge.
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, core)) return keep(kVisible);
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, m))
        return site->queue_guard ? queue_check(kGuard) : keep(kGuard);
    if (slot->visible && psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, m + hy))
        return site->queue_guard ? queue_check(kHysteresis) : keep(kHysteresis);
    count(kOutside);
    slot->visible = 0;
    return 1;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out) {
    if (!s_state || !out) return 0;
    const uint32_t p = address & kPhys;
    for (int i = 0; i < s_state->cone_n; ++i) {
        if (s_state->cone[i].address != p) continue;
        // Reported in the cached-segment form, whichever form the caller passed.
        out->address = p | 0x80000000u;
        std::memcpy(out->counters, s_state->cone[i].c, sizeof out->counters);
        return 1;
    }
    return 0;
}

void gpu_ws_aspect_cone_counters(uint64_t out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = s_state ? s_state->c[i] : 0;
}

void gpu_ws_aspect_cone_queue_highwater(uint32_t out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = s_state ? s_state->highwater[i] : 0;
}

// Each output pointer may be null.
void gpu_ws_angle_counters(uint64_t* calls, uint64_t* identity, uint32_t* max_vanilla, uint32_t* max_widened) {
    State& s = st();
    if (calls) *calls = s.angle_calls;
    if (identity) *identity = s.angle_identity;
    if (max_vanilla) *max_vanilla = s.angle_max_vanilla;
    if (max_widened) *max_widened = s.angle_max_widened;
}

}  // extern "C"
