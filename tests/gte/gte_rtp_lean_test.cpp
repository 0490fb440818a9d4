// The perspective transformation's lean path (every projection-level extension off) against the
// full path: the same registers and flags over random inputs, and commands that take the full
// path whenever an extension is on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "gte/gte_controls.h"
#include "gte/gte_correction.h"
#include "gte/gte_internal.h"
#include "gte/gte_views.h"
#include "gte/pgxp.h"

using namespace Corvantix::GTE;

namespace {

// Register values drawn so that every saturation and overflow is reached often: the limits,
// their neighbours, small values and anything at all.
struct Draw {
    // The fixed seed gives each new Draw the same sequence, so a failing case number can be
    // reached again by running the test unchanged.
    std::mt19937 rng{0x5EEDu};
    int16_t s16() {
        static const int16_t edges[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1000, -0x1000, 0x7FFE, -0x7FFF};
        // A quarter of the draws are edges, a quarter lie in -0x1000..0x1000 and half span the
        // full 16 bits. The cast to int comes before the subtraction so that a remainder of 0
        // gives -0x1000 and not a huge unsigned value.
        switch (rng() % 4) {
            case 0: return edges[rng() % (sizeof edges / sizeof edges[0])];
            case 1: return static_cast<int16_t>(static_cast<int>(rng() % 0x2001) - 0x1000);
            default: return static_cast<int16_t>(rng());
        }
    }
    int32_t s32() {
        static const int32_t edges[] = {0, 1, -1, INT32_MAX, INT32_MIN, 0x10000, -0x10000, 0x01000000, -0x01000000};
        switch (rng() % 4) {
            case 0: return edges[rng() % (sizeof edges / sizeof edges[0])];
            case 1: return static_cast<int32_t>(rng() % 0x20001) - 0x10000;
            default: return static_cast<int32_t>(rng());
        }
    }
    uint16_t h() {
        static const uint16_t edges[] = {0, 1, 0x100, 0x3E8, 0xFFFF};
        return rng() % 3 ? edges[rng() % 5] : static_cast<uint16_t>(rng());
    }
    GTEState state() {
        GTEState s;
        // The tests compare states with memcmp, so padding and fields not drawn below need known
        // bytes too. The tests copy states with memcpy for the same reason.
        std::memset(&s, 0, sizeof s);
        // Indexing from VX0, VX1 and VX2 relies on each vector's three components being adjacent
        // int16_t fields; the nine matrix entries from RT11 are filled the same way.
        for (int16_t* v : {&s.VX0, &s.VX1, &s.VX2})
            for (int i = 0; i < 3; ++i) v[i] = s16();
        // SXY2 and SXYP share one draw, so a state never starts with the two disagreeing.
        s.SXY0 = rng(), s.SXY1 = rng(), s.SXY2 = s.SXYP = rng();
        s.SZ0 = static_cast<uint16_t>(rng()), s.SZ1 = static_cast<uint16_t>(rng());
        s.SZ2 = static_cast<uint16_t>(rng()), s.SZ3 = static_cast<uint16_t>(rng());
        int16_t* rt = &s.RT11;
        for (int i = 0; i < 9; ++i) rt[i] = s16();
        s.TRX = s32(), s.TRY = s32(), s.TRZ = s32();
        s.OFX = s32(), s.OFY = s32();
        s.H = h();
        s.DQA = s16();
        s.DQB = s32();
        s.IR0 = s16(), s.IR1 = s16(), s.IR2 = s16(), s.IR3 = s16();
        s.MAC0 = s32(), s.MAC1 = s32(), s.MAC2 = s32(), s.MAC3 = s32();
        // One state in four may start with flags in bits 12 to 30, which shows whether a path
        // keeps or clears old flags just as the other does. Bit 31 always starts clear.
        s.FLAG = rng() % 4 ? 0u : rng() & 0x7FFFF000u;
        return s;
    }
    uint32_t command() {
        // 0x30 is RTPT and 0x01 is RTPS. Bit 19 selects the 12-bit shift of the sums and bit 10
        // clamps negative IR values to 0, giving eight possible commands.
        const uint32_t number = rng() % 2 ? 0x30u : 0x01u;
        return number | (rng() % 2 ? 1u << 19 : 0u) | (rng() % 2 ? 1u << 10 : 0u);
    }
};

// RTPT as the full path runs it, vertex by vertex.
void full_rtpt(GTEState* s, uint32_t cmd) {
    // Cleared once for the whole command, so the flags of all three vertices accumulate.
    s->FLAG = 0;
    gte_rtps_internal(s, &s->VX0, false, cmd);
    gte_rtps_internal(s, &s->VX1, false, cmd);
    // The vertices must run in this order because each one pushes the screen and depth FIFOs. Only
    // the last passes true, since the depth cue comes from V2 alone.
    gte_rtps_internal(s, &s->VX2, true, cmd);
    if (s->FLAG & kFlagErrorMask) s->FLAG |= 0x80000000u;
}

// Calls the lean path directly, bypassing the dispatcher's choice between paths, so it can serve
// as the baseline in the extension test.
void lean_rtpt(GTEState* s, uint32_t cmd) {
    s->FLAG = 0;
    gte_rtps_lean(s, &s->VX0, false, cmd);
    gte_rtps_lean(s, &s->VX1, false, cmd);
    gte_rtps_lean(s, &s->VX2, true, cmd);
    if (s->FLAG & kFlagErrorMask) s->FLAG |= 0x80000000u;
}

// Reports byte offsets into GTEState, to be matched against the struct's layout; equal states give
// an empty string.
std::string differing_fields(const GTEState& a, const GTEState& b) {
    std::string out;
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof a; ++i)
        if (pa[i] != pb[i]) out += " byte " + std::to_string(i);
    return out;
}

TEST(GteRtpLean, LeanVerticesGiveTheFullPathsRegistersAndFlags) {
    Draw draw;
    uint32_t flags_seen = 0;
    for (int i = 0; i < 60000; ++i) {
        const GTEState start = draw.state();
        const uint32_t cmd = draw.command();
        const int vertex = static_cast<int>(draw.rng() % 3);
        // Drawn independently of the vertex, so the last-vertex step is both run and skipped for
        // V0, V1 and V2.
        const bool last = draw.rng() % 2;
        GTEState full, lean;
        std::memcpy(&full, &start, sizeof start);
        std::memcpy(&lean, &start, sizeof start);
        // The offset counts int16_t elements, so V1 and V2 must follow V0 without gaps. Each call
        // points into its own copy of the state.
        gte_rtps_internal(&full, &full.VX0 + 3 * vertex, last, cmd);
        gte_rtps_lean(&lean, &lean.VX0 + 3 * vertex, last, cmd);
        ASSERT_EQ(std::memcmp(&full, &lean, sizeof full), 0)
            << "case " << i << " cmd " << std::hex << cmd << ":" << differing_fields(full, lean);
        // Bits already set in the start state are masked out, so a drawn flag can't pass for one
        // the projection raised.
        flags_seen |= full.FLAG & ~start.FLAG;
    }
    // Every flag a projection can raise was raised by some case: MAC1-3 over and under 44 bits,
    // IR1-3, SZ3, the divide, MAC0 both ways, SX2/SY2 and IR0.
    const uint32_t projection_flags = 0x7E000000u | 7u << 22 | 1u << 18 | 1u << 17 | 3u << 15 | 3u << 13 | 1u << 12;
    // The mask covers bits 12 to 18 and 22 to 30. Bits 19 to 21 belong to colour saturation, which
    // a projection doesn't raise.
    EXPECT_EQ(flags_seen & projection_flags, projection_flags) << std::hex << flags_seen;
}

TEST(GteRtpLean, CommandsThroughTheDispatcherMatchTheFullPath) {
    Draw draw;
    for (int i = 0; i < 20000; ++i) {
        const GTEState start = draw.state();
        const uint32_t cmd = draw.command();
        GTEState full, run;
        std::memcpy(&full, &start, sizeof start);
        std::memcpy(&run, &start, sizeof start);
        if ((cmd & 0x3Fu) == 0x30u) {
            full_rtpt(&full, cmd);
        } else {
            // RTPS has a single vertex, which is therefore also the last. Clearing FLAG here means
            // the dispatcher must drop the drawn flags as well to match.
            full.FLAG = 0;
            gte_rtps_internal(&full, &full.VX0, true, cmd);
            if (full.FLAG & kFlagErrorMask) full.FLAG |= 0x80000000u;
        }
        ASSERT_TRUE(gte_run_command(&run, cmd));
        ASSERT_EQ(std::memcmp(&full, &run, sizeof full), 0)
            << "case " << i << " cmd " << std::hex << cmd << ":" << differing_fields(full, run);
    }
}

// Each extension switched on through its own setter: RTPT through the dispatcher gives what the
// full path gives, registers and the extension's own record, and (where the extension moves the
// registers) not what the lean path would.
struct Extension {
    const char* what;
    // These switch state that outlives a case, so off has to restore the defaults that later cases
    // and tests start from.
    std::function<void()> on, off;
    // The extension's record after a command (empty where the registers show it).
    std::function<std::vector<int64_t>(const GTEState&)> record;
    // When true, at least one case must differ from the lean result; when false, that difference
    // isn't checked.
    bool moves_registers;
};

std::vector<int64_t> pgxp_record(const GTEState&) {
    std::vector<int64_t> out;
    for (uint32_t i = 0; i < 3; ++i) {
        int32_t x = 0, y = 0;
        // The return value is recorded beside the coordinates, so a failed lookup is told apart
        // from a vertex at 0, 0.
        out.push_back(pgxp_get_gte_sxy(i, &x, &y));
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

std::vector<int64_t> presentation_record(const GTEState&) {
    std::vector<int64_t> out;
    for (int i = 0; i < 3; ++i) {
        GtePresentationRecord r{};
        out.push_back(gte_presentation_record(i, &r));
        // Kept as an integer in units of 1/65536, so 1.5 becomes 98304 and smaller differences are
        // cut off.
        out.push_back(static_cast<int64_t>(r.x_focal * 65536.0));
        out.push_back(r.sxy);
        out.push_back(r.sz);
        out.push_back(r.valid);
    }
    return out;
}

std::vector<int64_t> correction_record(const GTEState& s) {
    std::vector<int64_t> out;
    // The lookup is keyed by the packed screen coordinates the command left behind, so this record
    // needs the state itself.
    for (uint32_t sxy : {s.SXY0, s.SXY1, s.SXY2}) {
        int32_t x = 0, y = 0;
        out.push_back(gte_geometry_correction_lookup_probe(sxy, &x, &y));
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

TEST(GteRtpLean, AnyExtensionOnTakesTheFullPath) {
    // A quarter turn about Z, with 4096 standing for 1.0.
    static const int32_t kTurn[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    const std::vector<Extension> extensions = {
        {"display aspect 16:9", [] { gte_set_display_aspect(16, 9); }, [] { gte_set_display_aspect(0, 0); }, nullptr, true},
        {"field-of-view scale", [] { gte_set_fov_scale(3, 2); }, [] { gte_set_fov_scale(1, 1); }, nullptr, true},
        {"render view offset", [] { gte_render_view_set(300, -200, 50); }, [] { gte_render_view_set(0, 0, 0); }, nullptr, true},
        {"render pose rotation",
         [] {
             GteRenderPose p{};
             p.size = sizeof p;
             std::memcpy(p.m, kTurn, sizeof kTurn);
             gte_render_pose_set(&p);
         },
         [] {
             GteRenderPose p{};
             gte_render_pose_set(&p);
         },
         nullptr, true},
        {"dome expansion",
         [] {
             gte_ws_set_dome_expand(1, 16, 9);
             // A depth equal to the threshold already counts as far, so 0 brings every vertex into
             // the dome's range.
             gte_ws_set_far_threshold(0);
         },
         [] {
             gte_ws_set_dome_expand(0, 0, 0);
             gte_ws_set_far_threshold(900);
             gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);  // the depths it counted, dropped
         },
         nullptr, true},
        {"precise vertices",
         [] {
             pgxp_set_enabled(1);
             pgxp_invalidate_all();
         },
         [] { pgxp_set_enabled(0); }, pgxp_record, false},
        {"presentation capture", [] { gte_presentation_capture(1); }, [] { gte_presentation_capture(0); },
         presentation_record, false},
        {"geometry correction",
         [] {
             pgxp_set_position_fallback(1);
             gte_geometry_correction_set(1);
         },
         [] { gte_geometry_correction_set(0); }, correction_record, false},
    };
    for (const Extension& e : extensions) {
        // A new Draw per extension gives all of them the same 300 start states.
        Draw draw;
        int lean_differs = 0;
        for (int i = 0; i < 300; ++i) {
            GTEState start = draw.state();
            // Depths in front of the projection plane, so the extensions have something to scale.
            start.TRZ = 2000 + static_cast<int32_t>(draw.rng() % 20000);
            start.TRX = static_cast<int32_t>(draw.rng() % 2001) - 1000;
            start.TRY = static_cast<int32_t>(draw.rng() % 2001) - 1000;
            // With H at 1000 and TRZ at least 2000, the translation alone stays well inside the
            // screen clamps: TRX = 1000 at depth 2000 lands on x = 500, and a 3/4 aspect scale
            // moves it visibly to 375.
            start.H = 1000;
            start.OFX = start.OFY = 0;
            const uint32_t cmd = 0x30u | 1u << 19;
            GTEState full, run, lean;
            std::memcpy(&full, &start, sizeof start);
            std::memcpy(&run, &start, sizeof start);
            std::memcpy(&lean, &start, sizeof start);

            e.on();
            full_rtpt(&full, cmd);
            // Read before the extension is switched off, while its record still belongs to this
            // command.
            const std::vector<int64_t> full_record = e.record ? e.record(full) : std::vector<int64_t>{};
            // Switching off and on again between the runs keeps the second from starting with the
            // setup the first left behind.
            e.off();
            e.on();
            ASSERT_TRUE(gte_run_command(&run, cmd));
            const std::vector<int64_t> run_record = e.record ? e.record(run) : std::vector<int64_t>{};
            e.off();
            lean_rtpt(&lean, cmd);

            // Compared once the extension is off, so a mismatch that ends the test here doesn't
            // leave it on for the next one.
            ASSERT_EQ(std::memcmp(&full, &run, sizeof full), 0) << e.what << " case " << i << ":" << differing_fields(full, run);
            EXPECT_EQ(run_record, full_record) << e.what << " case " << i;
            lean_differs += std::memcmp(&full, &lean, sizeof full) != 0;
        }
        if (e.moves_registers) {
            // Counted over all 300 cases because rounding or clamping can make single cases agree
            // by chance.
            EXPECT_GT(lean_differs, 0) << e.what << ": the cases never reach the extension";
        }
    }
}

}  // namespace
