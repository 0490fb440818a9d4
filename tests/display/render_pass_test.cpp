// Render passes end to end on the GL renderer: guest routines assembled by the cross assembler
// run by the interpreter inside stereo pairs and local pairs, and the machine (state hash, RAM,
// scratchpad, VRAM surfaces) is checked to be exactly as before every pass, whether it drew,
// declined, read a device or looped into the watchdog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "core/interp_iface.h"
#include "present/frame_trace.h"
#include "dma/dma.h"
#include "gl_session.h"
#include "gte/gte_views.h"
#include "host/speed_control.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "present/render_pass.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"

namespace {

// Cached guest address of the assembled routines. SetUp writes the words here, span() adds label
// offsets to it, and masking off the top three bits gives the physical address 0x00100000. It lies
// clear of the seeded data at 0x80020000 and of the stack pointer 0x801FFF00.
constexpr uint32_t kBase = 0x80100000u;

// Everything drawn lies inside the pass rectangle (0, 0, 320, 240).
const char* kGuest = R"(
    .set noreorder
    .set noat
draw:
    lui   $t0, 0x1F80
    li    $t1, 0xE3000000
    sw    $t1, 0x1810($t0)
    li    $t1, 0xE403BD3F
    sw    $t1, 0x1810($t0)
    li    $t1, 0xE5000000
    sw    $t1, 0x1810($t0)
    li    $t1, 0x0200FF00
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00100010
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00200040
    sw    $t1, 0x1810($t0)
    li    $t1, 0x600000FF
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00320064
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00140028
    sw    $t1, 0x1810($t0)
    lui   $t2, 0x8002
    li    $t3, 0x12345678
    sw    $t3, 0($t2)
    sb    $t3, 7($t2)
    sw    $t3, 0x10($t0)
draw_end:
    nop
device:
    lui   $t0, 0x1F80
    li    $t1, 0x3FFF
    sh    $t1, 0x1D80($t0)
    li    $t1, 0x03000001
    sw    $t1, 0x1814($t0)
    lui   $t2, 0x8002
    sw    $t1, 0x40($t2)
device_end:
    nop
sio:
    lui   $t0, 0x1F80
    lw    $t1, 0x1044($t0)
    nop
sio_end:
    nop
cd:
    lui   $t0, 0x1F80
    lbu   $t1, 0x1800($t0)
    nop
cd_end:
    nop
outside:
    lui   $t0, 0x1F80
    li    $t1, 0x020000FF
    sw    $t1, 0x1810($t0)
    li    $t1, 0x01000200
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00100010
    sw    $t1, 0x1810($t0)
outside_end:
    nop
loop:
    b     loop
    nop
loop_end:
    nop
)";

// The user pointer handed through the render calls to the draw functions: which guest code to run,
// and what happened while it ran. Nothing resets eyes_run between pairs, so a test that reuses a
// Span compares it with an earlier reading.
struct Span {
    uint32_t start, stop;
    uint64_t budget;  // instructions
    // Counted from one, and zero means that no eye declines: 1 refuses both eyes, 2 lets eye 0
    // draw and refuses eye 1.
    int declines = 0; // eyes from this one on decline
    int eyes_run = 0;
    // Filled by pose_draw alone, one entry per check, where 1 means the call answered as expected.
    std::vector<int> pose_results;
};

// The common draw function. Its result is the span runner's own, and 0 tells the pass that the eye
// did not draw. The eye is counted before it may decline, so eyes_run includes eyes that refused.
int eye_draw(CPUState* cpu, void* user, uint32_t eye) {
    auto* s = static_cast<Span*>(user);
    s->eyes_run += 1;
    if (s->declines && static_cast<int>(eye) + 1 >= s->declines) return 0;
    // A budget sends the span straight to the interpreter with an instruction limit. The loop
    // tests pass 100,000,000, far beyond the watchdog's limit in cycles, so it is the watchdog
    // that ends the run.
    if (s->budget) return dirty_ram_run_span(cpu, s->start, s->stop, s->budget);
    return psx_mod_run_guest_span(cpu, s->start, s->stop);
}

// For calls that draw single views: the view index is dropped and eye_draw is told eye 0, so both
// views of a capture run the same guest code in the same way.
int view_draw(CPUState* cpu, void* user, uint32_t) { return eye_draw(cpu, user, 0); }

// 4096 is 1.0 in the GTE's fixed-point matrices, so this is the unit matrix with no offset. The
// size field must be filled in, since a pose with another size is refused.
GteRenderPose identity_pose() {
    GteRenderPose p{};
    p.size = sizeof p;
    p.m[0] = p.m[4] = p.m[8] = 4096;
    return p;
}

// Tries a table of poses from inside the pass, then draws.
int pose_draw(CPUState* cpu, void* user, uint32_t eye) {
    // Each case changes one aspect of a valid pose, so a refusal can be pinned on that change.
    // Some pairs close in on a limit: with float_pose set, a matrix element of 1.001 passes and
    // 1.0015 does not.
    auto* s = static_cast<Span*>(user);
    struct Case {
        void (*edit)(GteRenderPose&);
        int expected;
    } cases[] = {
        {[](GteRenderPose&) {}, 1},
        {[](GteRenderPose& p) { p.size = 172; }, 0},
        {[](GteRenderPose& p) { p.m[3] = 4097; }, 0},
        {[](GteRenderPose& p) { p.vz = -65537; }, 0},
        {[](GteRenderPose& p) { p.projective = 1; }, 0},  // focal lengths must be positive
        {[](GteRenderPose& p) { p.projective = 1, p.fx = p.fy = 0x10000; }, 1},
        {[](GteRenderPose& p) { p.href = 0x10000; }, 0},
        {[](GteRenderPose& p) { p.float_pose = 1, p.d[0] = 1.0015; }, 0},
        {[](GteRenderPose& p) { p.float_pose = 1, p.d[0] = 1.001; }, 1},
        {[](GteRenderPose& p) { p.float_pose = 1, p.t[2] = NAN; }, 0},
        {[](GteRenderPose& p) { p.d[0] = NAN; }, 1},  // the doubles count only with float_pose
    };
    // Every case starts from a new identity pose, so an edit cannot carry over into the next one.
    // What is stored is whether the answer matched, not the answer itself, which lets the caller
    // expect 1 throughout, refusals included.
    for (const Case& c : cases) {
        GteRenderPose p = identity_pose();
        c.edit(p);
        s->pose_results.push_back(psx_mod_render_view(&p) == c.expected ? 1 : 0);
    }
    // Comes after the table so that this offset is the view left in force: -64 for the left eye
    // and 64 for the right, which the test reads back from eye_view. Its result is the twelfth
    // entry for the eye.
    s->pose_results.push_back(psx_mod_render_view_offset(eye ? 64 : -64, 0, 0));
    return eye_draw(cpu, user, eye);
}

// Gives each test a booted machine with a GL session, the guest routines in RAM and known patterns
// in the places they write. The usual course of a test is snap(), a pair or a single pass, then
// expect_unchanged() on that snapshot. The machine and the pass counters are globals that outlive
// the fixture, which is why SetUp builds them up again each time.
class RenderPass : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests count on this check being on: a good pair must report two verify_checks, and
        // the unbalanced nesting test fails its pair through it.
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        // Verified pairs on a software GL are slow: only the shedding test lets the policy shed.
        setenv("PSX_STEREO_SHED", "0", 1);
        // Memory comes first, since the guest words and patterns below are written through it. A
        // failed ASSERT in SetUp keeps the test body from running.
        cvx_test::boot_memory();
        ASSERT_EQ(gl.open(1), 1);
        dma_init();
        timers_init();
        interrupts_init();
        sio_init();
        spu_init();
        mdec_init();
        psx_cpu_state_init(&cpu);
        // Starts a new session after the switches above are set, so they are read afresh, and with
        // counters at zero, so tests can assert plain totals such as one pair or two passes.
        render_pass_reset_session();
        code = cvx_test::mips_assemble(kGuest);
        ASSERT_FALSE(code.words.empty());
        for (size_t i = 0; i < code.words.size(); ++i)
            psx_write_word(kBase + 4u * static_cast<uint32_t>(i), code.words[i]);
        // Takes a physical address and a length in bytes, hence the mask on kBase and the four
        // bytes per word.
        dirty_ram_mark_executable_range(kBase & 0x1FFFFFFFu, static_cast<uint32_t>(code.words.size() * 4));
        // Known words under the routines' stores, so that a store left behind shows. The draw
        // routine puts 0x12345678 over word 0 and the byte 0x78 over the top byte of word 1, which
        // is 0xA5 here; the device routine writes word 16.
        for (uint32_t i = 0; i < 64; ++i) psx_write_word(0x80020000u + 4 * i, 0xA5A50000u + i);
        // The draw routine stores a word at scratchpad offset 16, over the bytes 48, 51, 54 and 57
        // set here.
        for (uint32_t i = 0; i < 256; ++i) memory_get_scratchpad_ptr()[i] = static_cast<uint8_t>(i * 3);
        // Something on the VRAM surfaces the passes must not disturb.
        GlSession::gp0({0x02336699, 0x00000000, 0x01000200});
        // The fill just sent covers 512x256 from the origin, so the whole 320x240 pass rectangle
        // and a margin around it start out in a known colour.
        gl_renderer_flush_cpu_uploads();
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80001234u;
    }
    // The pending load is interpreter state held outside the fixture. Dropping it keeps a load
    // left in its delay slot from landing in the next test's registers.
    void TearDown() override { dirty_ram_ld_delay_discard(); }

    // The end label is the address at which the run stops. A budget of zero selects the ordinary
    // guest span call in eye_draw rather than the interpreter with a limit.
    Span span(const char* from, const char* to, uint64_t budget = 0) {
        return Span{kBase + code.labels.at(from), kBase + code.labels.at(to), budget};
    }
    // Returns a copy taken now, so a result that a test holds on to does not follow later passes.
    RenderPassStats stats() {
        RenderPassStats s;
        render_pass_get_stats(&s);
        return s;
    }
    RenderStereoStats stereo() {
        RenderStereoStats s;
        render_stereo_get_stats(&s);
        return s;
    }

    // Holds copies, not pointers, because a pass works on the live memory and puts it back. The
    // hash is the renderer's own view of the state; the separate buffers check that view
    // independently and show which memory differs.
    struct Snapshot {
        uint64_t hash;
        std::vector<uint8_t> ram, scratch, scaled;
        std::vector<uint16_t> cpu_vram;
        CPUState cpu;
    };
    // Brings the CPU and GPU copies of VRAM together before reading either. Uploads still queued
    // go out first, as the read-back would otherwise miss them.
    Snapshot snap() {
        gl_renderer_flush_cpu_uploads();
        gl_renderer_sync_cpu();  // the CPU copy as the GPU core would read it
        Snapshot s{render_pass_state_hash(&cpu),
                   std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes()),
                   std::vector<uint8_t>(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024),
                   GlSession::scaled(),
                   std::vector<uint16_t>(vram, vram + 1024 * 512),
                   cpu};
        return s;
    }
    // Takes its own snapshot, with the same flush and sync as the first, so that like is compared
    // with like. Of the CPU state it compares the general registers and the pc directly; other
    // fields count as far as the hash includes them.
    void expect_unchanged(const Snapshot& a) {
        const Snapshot b = snap();
        EXPECT_EQ(b.hash, a.hash);
        EXPECT_TRUE(b.ram == a.ram) << "RAM";
        EXPECT_TRUE(b.scratch == a.scratch) << "scratchpad";
        EXPECT_TRUE(b.cpu_vram == a.cpu_vram) << "CPU VRAM copy";
        EXPECT_TRUE(b.scaled == a.scaled) << "scaled VRAM surface";
        EXPECT_EQ(std::memcmp(b.cpu.gpr, a.cpu.gpr, sizeof a.cpu.gpr), 0) << "registers";
        EXPECT_EQ(b.cpu.pc, a.cpu.pc);
    }

    GlSession gl;
    CPUState cpu{};
    cvx_test::AsmResult code;
    // Struct size 16, period 1, then x, y, width and height. The size and the period are both
    // checked: 15 bytes is refused, and for a pair so are the periods 0 and 9.
    RenderPassRequest pair_req{16, 1, 0, 0, 320, 240};
};

TEST_F(RenderPass, AStereoPairDrawsBothEyesAndRestoresEverything) {
    ASSERT_EQ(psx_mod_render_stereo_status(), 0u);
    const Snapshot before = snap();
    // Guest time has no field in the snapshot, so it is kept apart and compared by itself.
    const uint64_t cycle0 = psx_cycle_count;
    // The routine sets the drawing area to (0, 0)-(319, 239), fills 64x32 at (16, 16), draws a
    // 40x20 rectangle at (100, 50), then stores to RAM and scratchpad. It thus dirties each kind
    // of memory that the snapshot compares.
    Span s = span("draw", "draw_end");
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1) << stereo().last_failure;
    EXPECT_EQ(s.eyes_run, 2);
    expect_unchanged(before);
    EXPECT_EQ(psx_cycle_count, cycle0) << "guest time is exactly as before";

    const RenderPassStats st = stats();
    // Each eye is a pass of its own with one guest span and one verification, so a pair counts two
    // of each.
    EXPECT_EQ(st.passes, 2u);
    EXPECT_EQ(st.spans, 2u);
    EXPECT_EQ(st.verify_checks, 2u);
    EXPECT_EQ(st.verify_mismatch, 0u);
    EXPECT_EQ(st.aborted, 0u);
    EXPECT_GT(st.guest_cycles_last, 0u);
    const RenderStereoStats ss = stereo();
    EXPECT_EQ(ss.pairs, 1u);
    EXPECT_EQ(ss.last_pair_id, 1u);
    EXPECT_EQ(ss.last_guest_cycle, cycle0);
    // Both eyes run the same code from the same checkpoint, so they must take the same number of
    // cycles. A difference would mean that the left eye's run had leaked into the right eye's.
    EXPECT_EQ(ss.eye_cycles[0], ss.eye_cycles[1]);
    EXPECT_EQ(ss.eye_hashes[0], before.hash);
    EXPECT_EQ(ss.eye_hashes[1], before.hash);
    EXPECT_EQ(ss.checkpoint_saves, 1u);
    EXPECT_EQ(ss.checkpoint_reuses, 1u) << "the right eye reuses the left eye's checkpoint";
    EXPECT_EQ(ss.checkpoint_ram_bytes, memory_get_ram_bytes());
    // The expected budget holds for NTSC timing alone: 1000 / 60 is 16.667 ms, and 80 % of that is
    // 13.333.
    ASSERT_EQ(g_psx_vblank_cycles, PSX_VBLANK_CYCLES_NTSC);
    EXPECT_EQ(ss.budget_source, 0u);
    EXPECT_NEAR(ss.budget_ms, 13.333, 0.001) << "80 % of one NTSC frame";
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.pair_id, 1u);

    // A second pair over the same machine state succeeds the same way.
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1)
        << stereo().last_failure << " " << (stats().last_failure.reason ? stats().last_failure.reason : "");
    expect_unchanged(before);
}

TEST_F(RenderPass, DevicesWritesAreDroppedByClassAndTheMachineIsRestored) {
    const Snapshot before = snap();
    // The drop counters are a global array with one entry per device class, so the test looks at
    // how far they move.
    uint64_t dropped0[6];
    std::memcpy(dropped0, g_render_pass_dropped_writes, sizeof dropped0);
    // The routine writes once to the sound register 0x1F801D80 and once to GP1 at 0x1F801814. Such
    // writes are discarded and the pair still succeeds, unlike device reads, which abort it. Its
    // last store goes to RAM, takes effect, and is rolled back.
    Span s = span("device", "device_end");
    ASSERT_EQ(psx_mod_render_local_pair(&cpu, &pair_req, eye_draw, &s), 1) << stereo().last_failure;
    expect_unchanged(before);
    EXPECT_EQ(g_render_pass_dropped_writes[0] - dropped0[0], 2u) << "the sound unit, once per eye";
    EXPECT_EQ(g_render_pass_dropped_writes[4] - dropped0[4], 2u) << "GP1 0x03, once per eye";
    EXPECT_EQ(stats().dropped[0], g_render_pass_dropped_writes[0]);
}

TEST_F(RenderPass, PosesAreCheckedWholeAndOnlyInsideAPass) {
    GteRenderPose p = identity_pose();
    EXPECT_EQ(psx_mod_render_view(&p), 0) << "outside a pass";
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, kBase, kBase + 4), 0);
    // The span call refused just above must not show up in either counter.
    EXPECT_EQ(stats().spans + stats().span_failures, 0u);
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, pose_draw, &s), 1);
    // Eleven table cases and the offset call make 12 entries per eye, 24 for the pair.
    ASSERT_EQ(s.pose_results.size(), 24u);
    for (size_t i = 0; i < s.pose_results.size(); ++i) EXPECT_EQ(s.pose_results[i], 1) << i;
    const RenderStereoStats ss = stereo();
    EXPECT_EQ(ss.eye_view[0][0], -64);
    EXPECT_EQ(ss.eye_view[1][0], 64);
    expect_unchanged(before);
    // Starts at 1 so that the zero expected below must have been written by the getter.
    int32_t v[3] = {1, 1, 1};
    gte_render_view_get(&v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 0) << "the pose is rolled back with the pass";
}

TEST_F(RenderPass, RefusalsTouchNothing) {
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    // One fault per request: a struct size one byte short, no draw function, and a height of zero.
    struct Case {
        RenderPassRequest req;
        RenderPassDrawFn fn;
    } cases[] = {
        {{15, 0, 0, 0, 320, 240}, view_draw},
        {{16, 0, 0, 0, 320, 240}, nullptr},
        {{16, 0, 0, 0, 320, 0}, view_draw},
    };
    // Statistics are read before and after each call, so every case must add exactly one refusal
    // of its own.
    for (const Case& c : cases) {
        const RenderPassStats a = stats();
        EXPECT_EQ(render_transaction(&cpu, &c.req, c.fn, &s, 0), 0);
        const RenderPassStats b = stats();
        EXPECT_EQ(b.argument_refused, a.argument_refused + 1);
        ASSERT_NE(b.last_failure.reason, nullptr);
        EXPECT_STREQ(b.last_failure.reason, "arguments");
        EXPECT_EQ(b.last_failure.struct_size, c.req.struct_size);
    }
    EXPECT_EQ(s.eyes_run, 0);
    // Pair arguments: period 0 and 9, and a rectangle past the VRAM.
    for (RenderPassRequest r : {RenderPassRequest{16, 0, 0, 0, 320, 240}, RenderPassRequest{16, 9, 0, 0, 320, 240},
                                RenderPassRequest{16, 1, 800, 0, 320, 240}}) {
        // The third rectangle is too wide for its place: 800 + 320 is 1120, past the 1024 columns
        // of VRAM.
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &r, eye_draw, &s), 0);
        EXPECT_STREQ(stereo().last_failure, "arguments");
    }
    // A capture buffer one byte short is refused before any guest code runs.
    std::vector<uint8_t> out(64 * 32 * 8);
    RenderPassRequest cap{16, 0, 0, 0, 64, 32};
    // Two views of 64x32 pixels at 4 bytes each need 16,384 bytes, and the call is told 16,383.
    // The period of 0 in this request is not the reason: ACaptureReadsBothViewsBack succeeds with
    // the same request and the full size.
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &cap, view_draw, &s, &s, out.data(),
                                               static_cast<uint32_t>(out.size() - 1)),
              0);
    EXPECT_EQ(s.eyes_run, 0);
    // The three attempts are the direct render_transaction calls above. The refused pairs and the
    // refused capture were turned away before any pass was attempted.
    EXPECT_EQ(stats().pass_attempts, 3u);
    // Local views belong to netplay, which is not active.
    EXPECT_EQ(psx_mod_render_local_view_status(), 4u);
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &cap, view_draw, &s), 0);
    EXPECT_EQ(stats().status_refused, 1u);
    expect_unchanged(before);

    // Fast forward: status 5.
    PsxSpeedInputs in{};
    in.ff_down = 1;
    in.ff_multiplier = 2.0;
    in.frame_period_ms = 16.0;
    uint64_t deadline = 0;
    // Fast forward is reached through the speed control's own frame step, with the key held down,
    // and not by setting a flag.
    psx_speed_frame(&in, &deadline);
    ASSERT_EQ(psx_presentation_fast_forward(), 1);
    EXPECT_EQ(transaction_status(1), 5u);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    EXPECT_STREQ(stereo().last_failure, "status");
    const RenderPassRequest one{16, 0, 0, 0, 320, 240};
    // Read after the pair's refusal, so the check covers the single pass alone, whatever the pair
    // added to the counter.
    const uint64_t refused0 = stats().status_refused;
    EXPECT_EQ(render_transaction(&cpu, &one, view_draw, &s, 0), 0);
    EXPECT_EQ(stats().status_refused, refused0 + 1);
    EXPECT_EQ(stats().last_failure.status, 5u);
    // Fast forward is global state. Unless it is switched off here, later tests in the same
    // process would have their passes refused with status 5.
    psx_speed_session_reset();
    in.ff_down = 0;
    psx_speed_frame(&in, &deadline);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
}

TEST_F(RenderPass, ACaptureReadsBothViewsBack) {
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    // The 0xEE filling matters for the red check below: a buffer never written would hold 238
    // there and fail, while the green check alone would accept it.
    std::vector<uint8_t> out(64 * 32 * 8, 0xEE);
    RenderPassRequest cap{16, 0, 0, 0, 64, 32};
    ASSERT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &cap, view_draw, &s, &s, out.data(),
                                               static_cast<uint32_t>(out.size())),
              1);
    EXPECT_EQ(s.eyes_run, 2);
    // The fill (16, 16) 64x32 in 0x00FF00 shows green at (20, 20) in both views.
    for (int view = 0; view < 2; ++view) {
        // The views lie one after the other. For (20, 20) the byte offset is (20 * 64 + 20) * 4 =
        // 5200 in the first and (2048 + 1300) * 4 = 13392 in the second. Rows run from the top:
        // upside down, row 20 would be picture row 11, above the fill.
        const uint8_t* px = &out[(static_cast<size_t>(view) * 32 * 64 + 20 * 64 + 20) * 4];
        EXPECT_GT(px[1], 200) << view;
        EXPECT_LT(px[0], 50) << view;
    }
    expect_unchanged(before);
}

TEST_F(RenderPass, ADecliningEyeFailsThePairAndTheOtherEyeDoesNotRun) {
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    s.declines = 1;  // the left eye declines
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    EXPECT_EQ(s.eyes_run, 1);
    const RenderStereoStats ss = stereo();
    EXPECT_STREQ(ss.last_failure, "eye_refused_or_discarded");
    EXPECT_EQ(ss.last_failed_eye, 0);
    EXPECT_EQ(ss.failed, 1u);
    // A pass whose draw function returns 0 is discarded, which is counted apart from aborts.
    EXPECT_EQ(stats().discarded, 1u);
    EXPECT_EQ(stats().aborted, 0u) << "declining is not a fault";
    expect_unchanged(before);
}

TEST_F(RenderPass, BudgetsGeometryAndShedding) {
    Span s = span("draw", "draw_end");
    struct Case {
        const char* env;    // PSX_STEREO_SHED_BUDGET_MS (null: unset)
        double plugin;      // psx_mod_stereo_set_budget_ms
        uint32_t source;
        double budget;
    } cases[] = {
        {nullptr, 0.0, 0, 13.3333},
        {"1000", 0.0, 0, 13.3333},  // out of range: ignored
        {"1000", 12.5, 1, 12.5},
        {"8", 12.5, 2, 8.0},
    };
    // The table shows the order of precedence: a valid environment value beats the plugin's, which
    // beats the default. With "8" and 12.5 both set, 8 wins; with "1000" the environment drops out
    // and 12.5 is used.
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_STEREO_SHED_BUDGET_MS", c.env, 1);
        else unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        // Must come before the plugin call and the pair, or the environment value of the previous
        // case would still be in force.
        render_pass_reset_session();  // the switch is read once per session
        EXPECT_EQ(psx_mod_stereo_set_budget_ms(c.plugin), c.plugin);
        ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1) << (c.env ? c.env : "unset");
        EXPECT_EQ(stereo().budget_source, c.source) << (c.env ? c.env : "unset");
        EXPECT_NEAR(stereo().budget_ms, c.budget, 0.001) << (c.env ? c.env : "unset");
    }
    // The call returns the budget it accepted, so 1000, out of range, comes back as 0.
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000.0), 0.0);

    // Moving the rectangle keeps the policy; resizing it resets it once.
    const uint64_t resets = stereo().budget_resets;
    // The pair before this one was 320x240 at the origin. Only x changes here, so the measurements
    // made so far still apply.
    RenderPassRequest moved{16, 1, 64, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &moved, eye_draw, &s), 1);
    EXPECT_EQ(stereo().budget_resets, resets);
    RenderPassRequest resized{16, 1, 0, 0, 256, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &resized, eye_draw, &s), 1);
    EXPECT_EQ(stereo().budget_resets, resets + 1);

    // A budget no pair can meet: stereo pairs are shed, local pairs never.
    setenv("PSX_STEREO_SHED_BUDGET_MS", "0.0001", 1);
    // SetUp turned shedding off with this switch. The session reset below makes the change take
    // effect, and the next test's SetUp sets the switch again.
    unsetenv("PSX_STEREO_SHED");
    render_pass_reset_session();
    // Shedding goes by the measured time of earlier pairs, so the first pair of a session runs
    // whatever the budget. It provides the measurement that gets the next two shed.
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1) << "nothing measured yet";
    unsetenv("PSX_STEREO_SHED_BUDGET_MS");  // read once per session: the budget stays
    const int eyes = s.eyes_run;
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    EXPECT_EQ(s.eyes_run, eyes) << "a shed frame runs no guest code";
    EXPECT_EQ(stereo().shed, 2u);
    EXPECT_EQ(stereo().stale_frames, 2u);
    EXPECT_EQ(stereo().shed_streak, 2u);
    EXPECT_EQ(stereo().shedding, 1u);
    // Runs although the shedding streak is still on, and leaves the shed count at 2.
    EXPECT_EQ(psx_mod_render_local_pair(&cpu, &pair_req, eye_draw, &s), 1);
    EXPECT_EQ(stereo().shed, 2u);
    psx_mod_stereo_reset_budget();
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1) << "a reset forgets the streak";
}

TEST_F(RenderPass, PreparedLocalPairsAreCommittedOrCancelled) {
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    const uint64_t id = psx_mod_prepare_local_pair(&cpu, &pair_req, eye_draw, &s);
    ASSERT_NE(id, 0u) << stereo().last_failure;
    // Read after the preparation, which may count as an attempt itself, so that the refused stereo
    // pair is the only thing measured.
    const uint64_t attempts = stereo().attempts;
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0) << "refused while a pair is parked";
    EXPECT_EQ(stereo().attempts, attempts) << "and not counted";
    // A wrong id is refused without harm to the parked pair, as the commit with the right id on
    // the next line shows.
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(id + 1), 0);
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(id), 1);
    EXPECT_EQ(stereo().pairs, 1u);
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(id), 0) << "used up";
    expect_unchanged(before);

    // Five frames later the parked pair is stale: the commit cancels it.
    const uint64_t id2 = psx_mod_prepare_local_pair(&cpu, &pair_req, eye_draw, &s);
    ASSERT_NE(id2, 0u);
    // Ages the parked pair by moving guest time on five frames, without running the machine.
    psx_cycle_count += 5ull * g_psx_vblank_cycles;
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(id2), 0);
    // Guest time goes back before the second commit. The pair is no longer too old then, so this
    // refusal shows that the first commit cancelled it.
    psx_cycle_count -= 5ull * g_psx_vblank_cycles;
    EXPECT_EQ(psx_mod_commit_prepared_local_pair(id2), 0) << "cancelled";
    EXPECT_NE(psx_mod_prepare_local_pair(&cpu, &pair_req, eye_draw, &s), 0u) << "nothing parked any more";
}

// Raises the host call depth by one and never lowers it. The guest code still runs and reports
// success, so the verification after the pass is what has to notice.
int unbalanced_draw(CPUState* cpu, void* user, uint32_t eye) {
    psx_snapshot_host_call_begin();  // a host exit the draw function never takes
    return eye_draw(cpu, user, eye);
}

TEST_F(RenderPass, VerificationCatchesUnbalancedNestingAndTheBaselineCanBeSwitchedOff) {
    const Snapshot before = snap();
    Span s = span("draw", "draw_end");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, unbalanced_draw, &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(stats().verify_mismatch, 1u);
    // The left eye fails its verification, so the right eye is not started.
    EXPECT_EQ(s.eyes_run, 1);
    expect_unchanged(before);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0) << "the restore put the depth back";

    // Without the shared baseline each eye saves a checkpoint of its own: two saves and no reuse,
    // against one of each in an ordinary pair.
    setenv("PSX_STEREO_BASELINE", "0", 1);
    render_pass_reset_session();  // read again after a session reset
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1);
    EXPECT_EQ(stereo().checkpoint_saves, 2u);
    EXPECT_EQ(stereo().checkpoint_reuses, 0u);
    setenv("PSX_STEREO_BASELINE", "", 1);
    render_pass_reset_session();
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 1);
    EXPECT_EQ(stereo().checkpoint_reuses, 1u) << "an empty value keeps the baseline on";
    unsetenv("PSX_STEREO_BASELINE");
    expect_unchanged(before);
}

// Times the guest run as stage 12 and adds two calls that must leave no mark. The test then
// expects stage 13 to read zero.
int traced_draw(CPUState* cpu, void* user, uint32_t eye) {
    psx_mod_frame_trace_stage_begin(12);
    const int r = eye_draw(cpu, user, eye);
    psx_mod_frame_trace_stage_end(12);
    psx_mod_frame_trace_stage_end(13);  // never begun: nothing
    psx_mod_frame_trace_stage_begin(33);  // no such stage: ignored
    return r;
}

TEST_F(RenderPass, TracedPairsRecordTheirEyesAndOutcome) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    // Makes the trace read its environment switch again, as it is set only now. The same step at
    // the end of the test, after the switch is removed, turns tracing off for the tests that
    // follow.
    psx_frame_trace_unconfigure_for_test();
    render_pass_reset_session();
    Span s = span("draw", "draw_end");
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, traced_draw, &s), 1);
    s.declines = 2;  // the right eye declines
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, traced_draw, &s), 0);
    FrameTraceRecord r[2] = {};
    // The records come oldest first: the published pair, then the one whose right eye declined.
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2);
    EXPECT_TRUE(r[0].flags & FRAME_TRACE_PUBLISHED);
    EXPECT_TRUE(r[0].flags & FRAME_TRACE_BASELINE_REUSED) << "the right eye reused the checkpoint";
    EXPECT_EQ(r[0].pair_id, 1u);
    EXPECT_GT(r[0].stages_us[1], 0u) << "pair_total";
    EXPECT_GT(r[0].cycles_l, 0u);
    EXPECT_EQ(r[0].cycles_l, r[0].cycles_r);
    EXPECT_EQ(r[0].stages_us[13], 0u);
    EXPECT_TRUE(r[1].flags & FRAME_TRACE_FAILED);
    EXPECT_EQ(r[1].eye_failed, 1);
    // Finding the recorded text at position 0 of the full reason is a prefix test, which accepts a
    // shortened reason.
    EXPECT_EQ(std::string("eye_refused_or_discarded").rfind(r[1].failure, 0), 0u) << r[1].failure;  // cut to fit
    EXPECT_GT(r[1].stages_us[0], 0u) << "guest_sim: the time since the previous pair began";
    unsetenv("PSX_FRAME_TRACE");
    psx_frame_trace_unconfigure_for_test();
    render_pass_reset_session();
}

// ---- faults: each runs in a process of its own, for the switches read once per process ----

TEST_F(RenderPass, DISABLED_SioReadAbortsThePass) {
    const Snapshot before = snap();
    Span s = span("sio", "sio_end");
    // The rollback report goes to standard output, so the capture has to start before the pair
    // runs.
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvantix: render pass device read=0x1F801044 pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix: render pass rolled back (read from an uncheckpointed device"), std::string::npos)
        << out;
    EXPECT_NE(out.find("restored skipped exits: "), std::string::npos) << out;
    const RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.last_device_read, 0x1F801044u);
    EXPECT_EQ(st.aborted, 1u);
    // The abort leaves the guest span without passing through its normal exits, so the restore has
    // to put the host nesting right. This is the repair that the message reports.
    EXPECT_EQ(st.nesting_repairs, 1u);
    EXPECT_NE(std::string(st.last_abort_detail).find("guest span"), std::string::npos) << st.last_abort_detail;
    EXPECT_STREQ(stereo().last_failure, "eye_abort");
    // The SIO read happens in the left eye, and the machine must be whole again although the
    // routine never reached its end.
    expect_unchanged(before);
    // The same read outside a pass proceeds.
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801044u, 4), 1);
    // A byte read of the CD-ROM index register aborts a local-pair eye the same way.
    Span c = span("cd", "cd_end");
    EXPECT_EQ(psx_mod_render_local_pair(&cpu, &pair_req, eye_draw, &c), 0);
    EXPECT_EQ(stats().last_device_read, 0x1F801800u);
    // The routine uses lbu, so the recorded width is one byte. The counters run on within the
    // session, which makes this the second abort.
    EXPECT_EQ(stats().last_device_read_width, 1u);
    EXPECT_EQ(stats().aborted, 2u);
    EXPECT_STREQ(stats().last_failure.reason, "device_read");
    expect_unchanged(before);
    // Nothing is left half-done: a clean pair runs right after.
    Span d = span("draw", "draw_end");
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &d), 1) << stereo().last_failure;
    expect_unchanged(before);
}

// A fill outside the pass rectangle is journaled; when its journal entry cannot be made the
// write is dropped and the pass fails as a leak, leaving the machine as it was.
TEST_F(RenderPass, AnUnjournaledWriteOutsideThePassFailsItAsALeak) {
    const Snapshot before = snap();
    // The routine fills 16x16 at (512, 256), well outside the 320x240 pass rectangle. This first
    // run shows that such a write is no fault as long as it can be journaled and undone.
    Span ok = span("outside", "outside_end");
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &ok), 1) << stereo().last_failure;
    expect_unchanged(before);
    EXPECT_EQ(stats().vram_leaks, 0u);

    gl_renderer_testing_pass_fail_journal(1);
    testing::internal::CaptureStdout();
    Span s = span("outside", "outside_end");
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The switch is global in the renderer, so it is cleared right after the pair, before the
    // results are looked at.
    gl_renderer_testing_pass_fail_journal(0);
    // (The refused write's own line is said a few times per process, so it is not looked for.)
    EXPECT_NE(out.find("corvantix: render pass rolled back (VRAM write outside the pass rect"), std::string::npos)
        << out;
    EXPECT_GT(stats().vram_leaks, 0u);
    EXPECT_EQ(stats().aborted, 1u);
    expect_unchanged(before);
}

TEST_F(RenderPass, DISABLED_LoopRunsIntoTheWatchdog) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const Snapshot before = snap();
    // The routine branches to itself and never reaches loop_end, so something other than the stop
    // address has to end it.
    Span s = span("loop", "loop_end", 100000000ull);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix: render pass watchdog lowered to 2000000 guest cycles (PSX_RENDER_PASS_WATCHDOG)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("corvantix: render pass watchdog pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix: render pass rolled back (guest-cycle watchdog; restored skipped exits: "),
              std::string::npos)
        << out;
    const RenderPassStats st = stats();
    EXPECT_EQ(st.watchdog, 1u);
    EXPECT_GT(st.guest_cycles_last, 2000000u);
    // The limit is checked at intervals, so a run may overshoot it: at most 2,000,000 + 16,384 +
    // 64 = 2,016,448 cycles are accepted.
    EXPECT_LE(st.guest_cycles_last, 2000000u + 16384u + 64u) << "within one watchdog period past the limit";
    expect_unchanged(before);
}

// Run with PSX_RENDER_PASS_WATCHDOG outside 1000..7,999,999: the default limit, no message.
TEST_F(RenderPass, DISABLED_WatchdogStaysAtTheDefault) {
    testing::internal::CaptureStderr();
    Span s = span("loop", "loop_end", 100000000ull);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("watchdog lowered"), std::string::npos) << err;
    // Without a valid setting the limit is 8,000,000 cycles, and the same allowance for overshoot
    // applies.
    EXPECT_GT(stats().guest_cycles_last, 8000000u);
    EXPECT_LE(stats().guest_cycles_last, 8000000u + 16384u + 64u);
}

TEST_F(RenderPass, DISABLED_EightFaultsDisablePassesUntilTheSessionResets) {
    const Snapshot before = snap();
    Span s = span("sio", "sio_end");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0) << i;
        expect_unchanged(before);
    }
    // The ninth pair is refused before any guest code runs. Each of the eight before it stopped in
    // its left eye, which is why eyes_run is 8 below, and not 9 or 16.
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &s), 0);
    EXPECT_EQ(transaction_status(1), 3u);
    EXPECT_EQ(psx_mod_render_stereo_status(), 3u);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "corvantix: render passes disabled for this session after 8 faults\n";
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "written once";
    size_t rolled = 0;
    // Counts the reports by searching on from one character past the last hit. Eight faults must
    // yield four reports.
    for (size_t p = out.find("rolled back"); p != std::string::npos; p = out.find("rolled back", p + 1)) ++rolled;
    EXPECT_EQ(rolled, 4u) << "reported the first four times";
    EXPECT_EQ(stats().aborted, 8u);
    EXPECT_EQ(s.eyes_run, 8);
    // A session reset lifts the ban, and the clean pair below proves that passes really run again.
    render_pass_reset_session();
    EXPECT_EQ(transaction_status(1), 0u);
    Span d = span("draw", "draw_end");
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair_req, eye_draw, &d), 1);
}

// Runs the tests marked DISABLED, which an ordinary run skips, each in a new process with its own
// environment. The default watchdog test runs twice, with a value on either side of the accepted
// range: 500 and 9,000,000.
TEST(RenderPassFaults, EachFaultRollsBackInAProcessOfItsOwn) {
    const struct {
        const char* test;
        const char* env;
    } runs[] = {
        {"RenderPass.DISABLED_SioReadAbortsThePass", ""},
        {"RenderPass.DISABLED_LoopRunsIntoTheWatchdog", "PSX_RENDER_PASS_WATCHDOG=2000000"},
        {"RenderPass.DISABLED_EightFaultsDisablePassesUntilTheSessionResets", ""},
        {"RenderPass.DISABLED_WatchdogStaysAtTheDefault", "PSX_RENDER_PASS_WATCHDOG=500"},
        {"RenderPass.DISABLED_WatchdogStaysAtTheDefault", "PSX_RENDER_PASS_WATCHDOG=9000000"},
    };
    for (const auto& r : runs) {
        std::string out;
        // A result of 0 means that the child process passed. Its output is attached to the failure
        // message, since its own expectations are reported there.
        EXPECT_EQ(cvx_test::run_in_fresh_process(r.test, r.env, &out), 0) << r.test << "\n" << out;
    }
}

}  // namespace
