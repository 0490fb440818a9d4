// The cull margin, the evaluators, the NCLIP rescue and the aspect cone. Oracle numbers for the
// angle widening and the depth rounding come from python3's math module.
#include "ws_fixture.h"

using ws_test::WsTest;

// The settings pile up through the test: each step changes one of them and inherits the rest, so
// moving a step changes the numbers after it.
TEST_F(WsTest, MarginInEachMode) {
    EXPECT_EQ(psx_ws_x_margin(), 0) << "mode 0";
    projection_16_9();
    EXPECT_EQ(psx_ws_x_margin(), 53) << "(160 + 1) / 3";
    EXPECT_EQ(psx_ws_x_margin_320(), 53);
    gpu_ws_set_cull_guard_pixels(4);
    EXPECT_EQ(psx_ws_x_margin(), 57);
    // The activation guard comes on top of the cull guard: 53 + 4 + 3 = 60.
    gpu_ws_set_activation_guard_pixels(3);
    EXPECT_EQ(psx_ws_activation_margin(), 60);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    // A negative override hands the margin back to the calculation, while 0 is a real override
    // that forces no margin.
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_full_2d(0);  // presented at 4:3: the widening is suspended
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_cull_guard_pixels(0);
    EXPECT_EQ(psx_ws_x_margin(), 53) << "native wide: the offset, whatever the 4:3 decision";
    // Local-view-only without a scope silences every evaluator.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // The 368-pixel mode without a range: half width 184, M320 = (M * 160 + 92) / 184.
    gpu_ws_set_local_view_only(0);
    // Restores the widening that gpu_ws_set_full_2d(0) suspended above, before the wider mode is
    // chosen.
    projection_16_9();
    hres2 = 1;
    EXPECT_EQ(ws_cull_half_width(), 184);
    EXPECT_EQ(psx_ws_x_margin(), (184 + 1) / 3);
    // In numbers: (184 + 1) / 3 = 61 in the mode's own pixels, then (61 * 160 + 92) / 184 = 53 on
    // the 320-pixel scale. The 92 is half the divisor and rounds to the nearest pixel.
    EXPECT_EQ(psx_ws_x_margin_320(), ((184 + 1) / 3 * 160 + 92) / 184);
}

// Runs one table of calls twice, with a margin of 53 and with none. An upper bound moves out by M,
// so 350 passes a limit of 320 + 53 = 373, and a lower bound moves down by M, so -40 no longer
// counts as left of 0 but -54 does. The plain column pins the guest's own result, which must come
// back whenever the margin is 0.
TEST_F(WsTest, EvaluatorsAt169AndAt43) {
    struct Case {
        const char* name;
        uint32_t wide, plain;  // M = 53, then M = 0
        // A plain function pointer, so each call is evaluated inside the loop below, under the
        // mode set there, and not while the table is built.
        uint32_t (*run)();
    } cases[] = {
        {"slti 12 < 0", 1, 0, [] { return psx_ws_cull_slti(12, 0); }},
        {"slti 350 < 320", 1, 0, [] { return psx_ws_cull_slti(350, 320); }},
        {"slti_lower -60 < 0", 1, 1, [] { return psx_ws_cull_slti_lower(static_cast<uint32_t>(-60), 0x28430000u); }},
        {"slti_lower -40 < 0", 0, 1, [] { return psx_ws_cull_slti_lower(static_cast<uint32_t>(-40), 0x28430000u); }},
        {"bltz -40", 0, 1, [] { return psx_ws_cull_bltz(static_cast<uint32_t>(-40)); }},
        {"bltz -54", 1, 1, [] { return psx_ws_cull_bltz(static_cast<uint32_t>(-54)); }},
        {"bgez -53", 1, 0, [] { return psx_ws_cull_bgez(static_cast<uint32_t>(-53)); }},
        {"bltz_hi -40 << 16", 0, 1, [] { return psx_ws_cull_bltz_hi(static_cast<uint32_t>(-40 * 65536)); }},
        {"bgez_hi -53 << 16", 1, 0, [] { return psx_ws_cull_bgez_hi(static_cast<uint32_t>(-53 * 65536)); }},
        {"sltiu -50 in [0, 320)", 1, 0, [] { return psx_ws_cull_sltiu(0x1234FFCEu, 320); }},
        {"sltiu uses the low half", 1, 1, [] { return psx_ws_cull_sltiu(0x12340005u, 320); }},
        {"vxrange 360 < 320", 1, 0, [] { return psx_ws_cull_vxrange(360, 0x2C430140u); }},
        {"sltu_band -100 < 320", 1, 0, [] { return psx_ws_cull_sltu_band(static_cast<uint32_t>(-100), 320); }},
        {"sltu_band -300 below -4M", 0, 0, [] { return psx_ws_cull_sltu_band(static_cast<uint32_t>(-300), 320); }},
        {"lui_hi 320", (320 + 53) << 16, 320 << 16, [] { return psx_ws_cull_lui_hi(0x3C010140u); }},
        {"lui_hi -1", static_cast<uint32_t>(-54) << 16, 0xFFFF0000u, [] { return psx_ws_cull_lui_hi(0x3C01FFFFu); }},
        {"screen_x_bound -64", static_cast<uint32_t>(-117), static_cast<uint32_t>(-64),
         [] { return static_cast<uint32_t>(psx_ws_screen_x_bound(-64)); }},
        {"screen_x_bound 0", 0, 0, [] { return static_cast<uint32_t>(psx_ws_screen_x_bound(0)); }},
        {"player_x_bound 160 << 16", 213u << 16, 160u << 16,
         [] { return static_cast<uint32_t>(psx_ws_player_x_bound(160 << 16)); }},
        {"clip_edge_x 320", 373, 320, [] { return static_cast<uint32_t>(psx_ws_clip_edge_x(320, 320)); }},
        {"clip_edge_x 0", static_cast<uint32_t>(-53), 0, [] { return static_cast<uint32_t>(psx_ws_clip_edge_x(0, 320)); }},
        {"clip_edge_x 100", 100, 100, [] { return static_cast<uint32_t>(psx_ws_clip_edge_x(100, 320)); }},
        {"xclip_bound", 0x7FFFFFFFu, 77, [] { return static_cast<uint32_t>(psx_ws_xclip_bound(77)); }},
        {"depth -7", static_cast<uint32_t>(-9), static_cast<uint32_t>(-7),
         [] { return static_cast<uint32_t>(psx_ws_depth_bound(-7)); }},
        {"depth 3", 4, 3, [] { return static_cast<uint32_t>(psx_ws_depth_bound(3)); }},
        {"depth 5", 7, 5, [] { return static_cast<uint32_t>(psx_ws_depth_bound(5)); }},
        {"plane_nx 1000 * 36/48", 750, 1000, [] { return static_cast<uint32_t>(psx_ws_plane_nx(1000)); }},
        {"sxy_and clears bit 15 within the margin", 0x7FD8, 0xFFD8,
         [] { return psx_ws_cull_sxy_and(0xFFFFu, static_cast<uint32_t>(-40) & 0xFFFFu) & 0xFFFFu; }},
        {"sxy_and keeps bit 15 beyond it", 0xFFC0, 0xFFC0,
         [] { return psx_ws_cull_sxy_and(0xFFFFu, static_cast<uint32_t>(-64) & 0xFFFFu) & 0xFFFFu; }},
        {"masked_reject", 0, 1, [] { return psx_ws_masked_reject(0x10, 0x0F); }},
        {"keep_result", 1, 0, [] { return psx_ws_cull_keep_result(0, 5); }},
    };
    for (const bool wide : {true, false}) {
        // Clears the 16:9 setup of the first pass; without it the second pass would still see a
        // margin of 53.
        gpu_ws_reset_all();
        if (wide) projection_16_9();
        EXPECT_EQ(psx_ws_x_margin(), wide ? 53 : 0);
        for (const Case& c : cases) EXPECT_EQ(c.run(), wide ? c.wide : c.plain) << c.name << (wide ? " at 16:9" : " at 4:3");
    }
}

// The projection is wide here, yet the results are the plain ones: the margin in force decides,
// not the mode. 320 is the first value outside the limit of 320, and the clip bound stays 77 where
// a widened one becomes 0x7FFFFFFF.
TEST_F(WsTest, OverrideZeroKeepsThePlainTests) {
    projection_16_9();
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_slti(319, 320), 1u);
    EXPECT_EQ(psx_ws_cull_slti(320, 320), 0u);
    EXPECT_EQ(psx_ws_xclip_bound(77), 77);
    EXPECT_EQ(psx_ws_masked_reject(0x10, 0x0F), 1u);
}

// The return value only says that address and instruction word match the record; the result of the
// comparison goes to out. X sits in the high half of the register: 0xFFE0 is -32, and 0x0140 in rt
// is the limit 320. A margin of 32 just admits -32, because the lower edge is inclusive, and 31
// does not.
TEST_F(WsTest, PackedXSite) {
    const uint32_t a[] = {0x80060000u}, e[] = {0x0085102Bu};
    gpu_ws_set_packed_x_sites(a, e, 1);
    // Starts at a value that is neither 0 nor 1, so a call that leaves out unwritten cannot pass
    // by chance.
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x80060000u, 0x0085102Bu, 0, 0, nullptr), 1) << "a match without out";
    struct Case {
        int margin;
        uint32_t rs, rt, want;
    } cases[] = {
        {32, 0xFFE00000u, 0x01400000u, 1},  // x = -32 within [-M, 320 + M)
        {40, 0xFFE00000u, 0x01400000u, 1},
        {31, 0xFFE00000u, 0x01400000u, 0},
        {53, 0xFFE00000u, 0, 0},            // rt 0
        {53, 0xFFE00001u, 0x01400000u, 0},  // a low half: the plain unsigned compare
        {0, 0xFFE00000u, 0x01400000u, 0},
    };
    projection_16_9();
    for (const Case& c : cases) {
        gpu_ws_set_margin_override(c.margin);
        EXPECT_EQ(psx_ws_cull_packed_x_site(0x80060000u, 0x0085102Bu, c.rs, c.rt, &out), 1);
        EXPECT_EQ(out, c.want) << c.margin << " " << std::hex << c.rs;
    }
}

// The last argument is the decision already taken. It is passed as 1 and as 0 to show that both
// come back unchanged, and the rescue count of 0 confirms that nothing was overridden.
TEST_F(WsTest, NclipBranchAsksTheGteAndCountsRescues) {
    // The GTE has no native-wide NCLIP record: the sign query answers no and the decision stays.
    const uint32_t a[] = {0x80070000u}, w[] = {0x18400003u};  // blez $v0, +3
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(a, w, 1), 1);
    projection_16_9();
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(psx_ws_nclip_branch(0x80070000u, 0x18400003u, 5, 1), 1);
    EXPECT_EQ(psx_ws_nclip_branch(0x80070000u, 0x18400003u, 5, 0), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    // Switches the precise test off again, so the setting does not outlast this test.
    gpu_ws_set_precise_nclip(0);
}

// With a margin, the recorded mask replaces the decision passed in as the last argument. 0x10 &
// 0x0F is 0, which turns a 1 into 0, and 0x11 & 0x0F is 1, which turns a 0 into 1. Without a
// margin, or at an address that has no record, the passed decision is returned.
TEST_F(WsTest, MaskedRejectSite) {
    const uint32_t a[] = {0x80080000u}, e[] = {0x14400002u}, m[] = {0x0Fu};
    gpu_ws_set_masked_reject_sites(a, e, m, 1);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80080000u, 0x14400002u, 0x10, 1), 1) << "no margin: the guest's decision";
    projection_16_9();
    EXPECT_EQ(psx_ws_masked_reject_site(0x80080000u, 0x14400002u, 0x10, 1), 0);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80080000u, 0x14400002u, 0x11, 0), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80080004u, 0x14400002u, 0x10, 1), 1) << "no record";
}

// A full turn is 4096, so 512 is 45 degrees and 1024 a right angle. The tangent grows by (160 + m)
// / 160: for 512 and 53 that is 1.33, whose arc tangent is 53.1 degrees, or 604. An angle of 0 and
// a margin of 0 or less change nothing, and inputs of 1024 and more end at 1023.
TEST_F(WsTest, AngleWidening) {
    struct Case {
        int32_t a, m, want;
    } cases[] = {
        {512, 53, 604},  // round(atan2(213, 160) / (2 pi) * 4096)
        {100, 53, 132}, {1, 53, 1}, {1000, 53, 1006}, {1023, 53, 1023},
        {0, 53, 0}, {1024, 53, 1023}, {5000, 53, 1023}, {512, 0, 512}, {512, -4, 512},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.a, c.m), c.want) << c.a << " " << c.m;
    // The steps of 7 from 1 land exactly on 1023, so both ends are covered. At a margin of 200 the
    // factor is 2.25 and 1023 would widen to about 1023.56, which rounds to 1024; only the clamp
    // keeps the result below a right angle.
    for (int32_t a = 1; a < 1024; a += 7) {
        const int32_t r = psx_ws_widen_angle_q12(a, 200);
        EXPECT_GE(r, 1);
        EXPECT_LE(r, 1023);
    }
}

// Both kinds of site are looked up by address and instruction word, and the return value reports
// the match while out carries the result. The 4:3 call has to stay ahead of the projection change,
// since it supplies the one identity count expected below.
TEST_F(WsTest, AngleAndScaleSites) {
    const uint32_t aa[] = {0x80090000u}, ae[] = {0x24020200u};  // addiu $v0, $zero, 512
    gpu_ws_set_angle_sites(aa, ae, 1);
    uint32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(0x80090000u, 0x24020200u, &out), 1);
    EXPECT_EQ(out, 512u) << "4:3: the guest's angle";
    projection_16_9();
    EXPECT_EQ(psx_ws_angle_site(0x80090000u, 0x24020200u, &out), 1);
    EXPECT_EQ(out, 604u);
    uint64_t calls = 0, identity = 0;
    gpu_ws_angle_counters(&calls, &identity, nullptr, nullptr);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(identity, 1u);
    const uint32_t sa[] = {0x800A0000u}, se[] = {0x0085102Au};  // slt $v0, $a0, $a1
    const int32_t op[] = {0}, ext[] = {160};
    gpu_ws_set_cull_scale_sites(sa, se, op, ext, 1);
    // rs scaled by (53 + 160) / 160: 200 -> 266, which is not below 250.
    EXPECT_EQ(psx_ws_cull_scale_site(0x800A0000u, 0x0085102Au, 200, 250, &out), 1);
    // Unscaled, 200 is below 250 and the answer would be 1, so the 0 shows that rs was scaled
    // before the comparison.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_cull_scale(160, 160), 213);
    EXPECT_EQ(psx_ws_cull_scale(0x7FFFFFFF, 1), 0x7FFFFFFF) << "clamped";
}

// At a depth of 100 a 45-degree cone reaches 100 to the side, so 90 is inside and 120 is not. An
// extra of 53 stretches that reach by 213 / 160 to 133, which takes 120 in. A forward vector with
// no horizontal part, a cosine of 1024 and a negative extra each give 0, the last two even for a
// point straight ahead.
TEST_F(WsTest, AspectConeContainment) {
    // Forward along +z (fz = 4096), cosine 0.7071 (45 degrees): K = D.
    struct Case {
        const char* name;
        // Height comes last in both triples: x, z, y. Swapping y and z would still compile and
        // test another point.
        int32_t x, z, y, fx, fz, fy, cos, extra, want;
    } cases[] = {
        {"straight ahead", 0, 100, 0, 0, 4096, 0, 724, 0, 1},
        {"inside the edge", 90, 100, 0, 0, 4096, 0, 724, 0, 1},
        {"outside at 4:3", 120, 100, 0, 0, 4096, 0, 724, 0, 0},
        {"inside when widened by 53", 120, 100, 0, 0, 4096, 0, 724, 53, 1},
        {"behind", 0, -100, 0, 0, 4096, 0, 724, 53, 0},
        {"too high", 0, 100, 150, 0, 4096, 0, 724, 53, 0},
        {"looking straight up", 0, 100, 0, 0, 0, 4096, 724, 53, 0},
        {"cosine out of range", 0, 100, 0, 0, 4096, 0, 1024, 0, 0},
        {"negative extra", 0, 100, 0, 0, 4096, 0, 724, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.fx, c.fz, c.fy, c.cos, c.extra), c.want) << c.name;
}

namespace {

constexpr uint32_t kForward = 0x80001000u, kQueue = 0x80001010u, kObject = 0x80001100u;

// Installs a single cone site and the guest data it reads. Registers 4 to 7 name the object, x, z
// and y, and the three offsets locate the forward vector's x, z and y halves, here pointing along
// +z. The type byte 3 selects the first queue because bit 3 is set in its mask. The capacity is 10
// and the reserve 2, so the queue has room while its count is below 8.
void cone_setup(uint8_t guard) {
    const uint32_t a[] = {0x800B0000u}, e[] = {0x2842000Au};
    const int32_t cos[] = {724}, regs[] = {4}, x[] = {5}, z[] = {6}, y[] = {7};
    const uint8_t guards[] = {guard};
    const int32_t offs[] = {0, 2, 4};
    const uint32_t qaddr[] = {kQueue, 0, 0}, qmask[] = {1u << 3, 0, 0};
    const int32_t qcap[] = {10, 0, 0};
    gpu_ws_set_aspect_cone(a, e, cos, regs, x, z, y, guards, 1, kForward, offs, 0, 0, 2, qaddr, qcap, qmask);
    psx_write_half(kForward, 0);
    psx_write_half(kForward + 2, 4096);
    psx_write_half(kForward + 4, 0);
    psx_write_byte(kObject, 3);  // object type 3: queue 0
}

}  // namespace

// A result of 0 keeps the object and 1 rejects it, and an object the guest already keeps stays
// kept wherever it is, even at x = 500. At z = 100 the core cone reaches (160 + 13) * 100 / 160 =
// 108 and the guard band (160 + 93) * 100 / 160 = 158. So 135 lies in the band, where the queue
// decides, and 300 lies outside both.
TEST_F(WsTest, AspectConeKeepsGuardBandObjectsWhileTheQueueHasRoom) {
    cone_setup(1);
    // 4:3: the guest's decision, counted as identity.
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 1, kObject, 120, 100, 0), 1u);
    projection_16_9();
    gpu_ws_set_cull_guard_pixels(40);  // core cone 53 - 40 = 13 wide, guard band to 53 + 40
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 0, kObject, 500, 100, 0), 0u) << "vanilla keep";
    psx_write_half(kQueue, 7);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 1, kObject, 135, 100, 0), 0u) << "guard band, room";
    psx_write_half(kQueue, 8);  // capacity 10 - reserve 2
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 1, kObject, 135, 100, 0), 1u) << "guard band, queue full";
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 1, kObject, 300, 100, 0), 1u) << "outside";
    WsAspectConeSiteDebug d{};
    // The lookup uses the uncached alias 0xA00B0000 and still finds the record, which reports its
    // own address 0x800B0000.
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA00B0000u, &d), 1);
    EXPECT_EQ(d.address, 0x800B0000u);
    // Entry 0 counts all five calls above and entry 1 the single 4:3 call. Entry 5 counts
    // hysteresis keeps, and it is 0 because cone_setup passes no hysteresis. Another call placed
    // before this check would shift the numbers.
    const uint64_t want[8] = {5, 1, 1, 0, 1, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.counters[i], want[i]) << i;
    // Without the queue guard the guard band always keeps.
    cone_setup(0);
    projection_16_9();
    gpu_ws_set_cull_guard_pixels(40);
    // A count of 9 is past the room limit of 8, so a site that still looked at the queue would
    // reject here.
    psx_write_half(kQueue, 9);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x800B0000u, 1, kObject, 135, 100, 0), 0u);
}

// The point comes from the registers named in the record. 120 at depth 100 is outside the plain
// cone but within the widened reach of 133, so the guest's rejection becomes a keep. An
// instruction word that differs from the recorded one gives 0, no match, except for word 0.
TEST_F(WsTest, AspectConeSiteReadsTheGuestRegisters) {
    cone_setup(0);
    projection_16_9();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.gpr[4] = kObject;
    cpu.gpr[5] = 0x12340000u | 120u;  // the low half is the x
    cpu.gpr[6] = 100;
    uint32_t out = 9;
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0x800B0000u, 0x2842000Au, 1, &out), 1);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0x800B0000u, 0, 1, nullptr), 1) << "word 0 matches on the address";
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0x800B0000u, 0x2842000Bu, 1, &out), 0);
}

// An object that was visible stays kept inside the hysteresis band; one never seen visible is
// rejected there. Nine objects in one probe window: the ninth takes the least recently used
// slot, so the first object forgets that it was visible.
TEST_F(WsTest, AspectConeHysteresisAndSlotReplacement) {
    const uint32_t a[] = {0x800C0000u}, e[] = {0x2842000Au};
    const int32_t cos[] = {724}, regs[] = {0};
    const uint8_t guards[] = {0};
    const int32_t offs[] = {0, 2, 4};
    gpu_ws_set_aspect_cone(a, e, cos, regs, regs, regs, regs, guards, 1, 0x80001000u, offs, 0, 40, 0, nullptr,
                           nullptr, nullptr);
    psx_write_half(0x80001002u, 4096);  // forward +z
    projection_16_9();                  // m320 = 53: the cone reaches 133 at z = 100, hysteresis to 158
    // Objects whose keys share one probe window (slot index of the layer's hash).
    auto slot = [](uint32_t object) {
        return (((object >> 2) * 0x9E3779B1u) ^ ((0x000C0000u >> 2) * 0x85EBCA77u)) % 512u;
    };
    std::vector<uint32_t> objects;
    const uint32_t target = slot(0x80020000u);
    // Only the low nine bits of the word number affect the slot, so the matches lie 0x800 bytes
    // apart: 0x80020000, 0x80020800 and so on up to 0x80024000.
    for (uint32_t o = 0x80020000u; objects.size() < 9; o += 4)
        if (slot(o) == target) objects.push_back(o);
    const uint32_t pc = 0x800C0000u;
    // One word further on is always another hash slot, so this object does not start from the one
    // the nine share.
    const uint32_t never_seen = objects[8] + 4;
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, never_seen, 145, 100, 0), 1u) << "in the band, never visible";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(psx_ws_aspect_cone_result(pc, 0, objects[i], 0, 100, 0), 0u);  // the guest keeps it: visible
        // Each object is seen in a frame of its own, which gives the slots distinct ages and makes
        // objects[0] the oldest.
        next_frame();
    }
    // x = 145 lies between the cone's edge at 133 and the hysteresis edge at 158, so only the
    // memory of having been visible can keep the object.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[1], 145, 100, 0), 0u) << "visible before: hysteresis keeps";
    next_frame();
    // Even a rejected object far outside claims a slot. All eight in the window are taken, so
    // objects[0], the one unused for longest, gives way.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[8], 500, 100, 0), 1u) << "the ninth takes a slot";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[0], 145, 100, 0), 1u) << "the oldest slot was replaced";
    // objects[0] came back into the least recently used slot, objects[2]'s.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[3], 145, 100, 0), 0u) << "the others are remembered";
    uint64_t c[8];
    gpu_ws_aspect_cone_counters(c);
    // The two are objects[1] and objects[3]; the rejected calls in between add nothing.
    EXPECT_EQ(c[5], 2u) << "hysteresis keeps";
    // The widening switches off: the guest's result, counted as identity, and the slots forgotten.
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[3], 145, 100, 0), 1u);
    gpu_ws_aspect_cone_counters(c);
    EXPECT_EQ(c[1], 1u);
    projection_16_9();
    // The same object at the same place was kept before the switch-off, so the rejection shows
    // that its slot was cleared and not merely ignored while the widening was off.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, objects[3], 145, 100, 0), 1u) << "forgotten";
}
