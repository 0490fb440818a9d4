// Interpreter diagnostics: the cross-call probe (watch list, frames, trip), the call/return
// ring on interpreted JALRs, the per-site frame counters and the instruction-log marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

// The cases drive the interpreter's diagnostic hooks directly, then read back the global rings,
// counters and JSON they fill. That state belongs to the process, so SetUp resets the probe and
// the frame number and TearDown disarms the call/return ring and precise mode. Probe cases can
// therefore compare sequence numbers with fixed values, while the call/return and instruction-log
// cases measure from the sequence they find at their start.
class Diag : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // No cycle count reaches this value, so no periodic service falls due in the middle of a
        // case.
        psx_next_service_cycle = UINT64_MAX;
        s_frame_count = 0;
        dirty_ram_xprobe_reset_for_test();  // each case starts as in a fresh process
    }
    void TearDown() override {
        s_frame_count = 0;
        g_callret_lo = g_callret_hi = 0;
        g_precise_mode = 0;
        // Must follow the writes above: each change to the armed range or precise mode in these
        // cases is followed by a refresh before the next instruction runs.
        psx_slow_features_refresh();
        // Drops a load still waiting out its delay slot, which could otherwise land in the next
        // case's registers.
        dirty_ram_ld_delay_discard();
    }
    // Each report overwrites the static buffer, so a copy is returned and two reports can be held
    // side by side. The call fills the buffer before the string constructor reads it.
    std::string xjson() {
        static char buf[1 << 16];
        return std::string(buf, dirty_ram_xprobe_json(buf, sizeof buf));
    }
    CPUState cpu;
};

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(Diag, WatchListComesFromTheEnvironmentOnce) {
    // Has to be set before the first call note, because that note is what reads the variable after
    // the reset in SetUp.
    setenv("PSX_XPROBE_WATCH", "0x8001A954, 0x80046264", 1);
    dirty_ram_xprobe_call_note(&cpu, 0x80010000u, 0, 0);
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2u);
    uint32_t pc = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &pc), 1);
    EXPECT_EQ(pc, 0x00046264u) << "kept as physical addresses";
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &pc), 0);
    EXPECT_EQ(g_xdet_seq, 0u) << "an unwatched target records nothing";
    unsetenv("PSX_XPROBE_WATCH");

    std::string many;
    // The numbers are written in decimal with semicolons, 256; to 384;, so this also covers a
    // second number format and separator. The count of 32 shows that a set replaces the two
    // earlier PCs and does not add to them.
    for (int i = 0; i < 33; ++i) many += std::to_string(0x100 + 4 * i) + ";";
    dirty_ram_xprobe_watch_set(many.c_str());
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32u) << "a 33rd PC is ignored";
    dirty_ram_xprobe_watch_set("0x10 0x20 junk 0x30");
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 2u) << "parsing stops at the first non-number";
    dirty_ram_xprobe_watch_set("0x10 0x100000000 0x30");
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 1u) << "and at a value beyond 32 bits (not wrapped to 0)";
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0u);
}

TEST_F(Diag, NothingWatchedNeverTrips) {
    dirty_ram_xprobe_watch_set(nullptr);
    // A limit of one crossing a frame would trip early in the loop below if the target were
    // watched; only the empty list prevents it.
    dirty_ram_xprobe_arm(1, 1, 0);
    for (int i = 0; i < 100; ++i) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, i & 1);
    EXPECT_EQ(g_xdet_seq, 0u);
}

TEST_F(Diag, FrameThresholdTripsAtTheEleventhCrossing) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    // Ten crossings a frame are allowed, and trips start at frame 3.
    dirty_ram_xprobe_arm(10, 0, 3);
    s_frame_count = 2;  // before the warm-up frame: no trip however many crossings
    for (int i = 0; i < 20; ++i) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 0);
    s_frame_count = 3;
    for (int i = 0; i < 10; ++i) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 0);
    // Crossings are recorded during the warm-up too: 20 in frame 2 and 10 in frame 3 make 30. The
    // limit is per frame, so those first 20 do not count towards frame 3's ten.
    EXPECT_EQ(g_xdet_seq, 30u);
    // The trip ends the process, so the eleventh crossing runs in a child process that gtest
    // starts for it.
    EXPECT_EXIT(dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 0), ::testing::ExitedWithCode(1), "");
}

// Frames close into the summary ring; the JSON appends the open frame each time it is asked.
// The ring lasts for the process, so the case runs in a fresh one.
TEST(DiagIsolated, ProbeJsonSummarisesFrames) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("Diag.DISABLED_ProbeJsonSummarisesFrames", "", &out), 0) << out;
}

// The DISABLED_ prefix keeps an ordinary run from picking this case up; the isolated test above
// starts it by name.
TEST_F(Diag, DISABLED_ProbeJsonSummarisesFrames) {
    dirty_ram_xprobe_watch_set("0x8001A954 0x80046264");
    // With zero limits the crossings are recorded but never end the process.
    dirty_ram_xprobe_arm(0, 0, 0);
    cpu.gpr[4] = 0xA0A0u;
    cpu.gpr[2] = 0x2222u;
    s_frame_count = 7;
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 1);
    s_frame_count = 8;
    dirty_ram_xprobe_call_note(&cpu, 0x80046264u, 0x80010010u, 0);
    // The first crossing in frame 8 is what closes frame 7, with its call and its return both
    // counted.
    ASSERT_EQ(g_xsum_seq, 1u);
    EXPECT_EQ(g_xsum[0].frame, 7u);
    EXPECT_EQ(g_xsum[0].crossings, 2u);
    EXPECT_EQ(g_xsum[0].a954, 2u);

    const std::string a = xjson();
    const std::string b = xjson();
    EXPECT_EQ(g_xsum_seq, 3u) << "two reports in one frame append two summary entries";
    // Frame 8 appears twice because the first report's entry is already in the ring when the
    // second adds its own. Its one crossing went to 0x80046264, so a954 stays 0.
    EXPECT_EQ(count(b, "{\"f\":8,\"cr\":1,\"a954\":0"), 2u) << b;
    EXPECT_NE(b.find("\"ds\":\"0x0000A0A0\""), std::string::npos) << "a0 on a call";
    EXPECT_NE(b.find("\"ds\":\"0x00002222\""), std::string::npos) << "v0 on a return";
    EXPECT_NE(b.find("\"op\":\"RES\",\"site\":21"), std::string::npos) << b;
    EXPECT_NE(b.find("\"ist\":"), std::string::npos) << "the detail list carries I_STAT";
    EXPECT_EQ(b.rfind("{\n    \"tripped\": 0,", 0), 0u) << b;
    EXPECT_EQ(b.substr(b.size() - 5), "]\n  }");

    char small[300];
    const size_t n = dirty_ram_xprobe_json(small, sizeof small);
    EXPECT_LT(n, sizeof small) << "a short buffer is never overrun";
}

// An interpreted JALR inside the armed range is written to the ring with how its call ended.
TEST_F(Diag, CallRetRingRecordsArmedJalrs) {
    constexpr uint32_t kPc = 0x80100000u;
    // JALR through register 8, function code 9. The two words differ only in the link register,
    // bits 11 to 15: 31 (ra) or 10 (t2).
    const uint32_t JALR_RA = (8u << 21) | (31u << 11) | 9u, JALR_T2 = (8u << 21) | (10u << 11) | 9u;
    struct Case {
        uint32_t insn;
        int32_t precise;
        uint32_t end_code;
    } cases[] = {{JALR_T2, 0, 14}, {JALR_RA, 1, 1}};
    // An empty range, low and high both 0, counts as disarmed.
    EXPECT_EQ(callret_armed(), 0);
    uint64_t seq = g_callret_seq;
    for (const Case& c : cases) {
        g_callret_lo = kPc;
        g_callret_hi = kPc + 4u;
        g_precise_mode = c.precise;
        psx_slow_features_refresh();
        cpu.gpr[8] = 0x80104000u;
        cpu.gpr[29] = 0x801FFF00u;
        psx_write_word(kPc, c.insn);
        // A zero word is a NOP, here filling the jump's delay slot.
        psx_write_word(kPc + 4u, 0);
        uint32_t next;
        EXPECT_EQ(exec_one_fetched(&cpu, kPc, c.insn, &next), 1u);
        ASSERT_EQ(g_callret_seq, seq + 1);
        // The sequence is the number of the next entry, so its value before the call, taken modulo
        // the ring size, finds the one just written.
        const CallRetEntry& e = g_callret_ring[seq % CALLRET_RING_SIZE];
        EXPECT_EQ(e.jalr_pc, kPc);
        EXPECT_EQ(e.target, 0x80104000u);
        EXPECT_EQ(e.sp, 0x801FFF00u);
        EXPECT_EQ(e.end_code, c.end_code);
        EXPECT_EQ(e.end_pc, 0x80104000u);
        seq = g_callret_seq;
    }
    // The low end now lies above kPc, so the same JALR must leave the sequence alone.
    g_callret_lo = kPc + 4u;  // out of range now
    psx_slow_features_refresh();
    uint32_t next;
    exec_one_fetched(&cpu, kPc, JALR_T2, &next);
    EXPECT_EQ(g_callret_seq, seq);
}

TEST_F(Diag, SiteCountersKeepPerFrameHistory) {
    // The all-ones frame means none has been seen yet: the first note, in frame 4, closes nothing.
    // Frame 5 then closes frame 4 with 3 notes and frame 9 closes frame 5 with 1, which gives two
    // written entries while frame 9 stays open with 2.
    SiteCounter s = {{}, 0, 0, 0xFFFFFFFFu, 0};
    const uint32_t frames[] = {4, 4, 4, 5, 9, 9};
    for (uint32_t f : frames) site_counter_note(&s, f);
    EXPECT_EQ(s.cur_frame, 9u);
    EXPECT_EQ(s.cur_count, 2u);
    EXPECT_EQ(s.written, 2u);
    EXPECT_EQ(s.history[0].frame, 4u);
    EXPECT_EQ(s.history[0].count, 3u);
    EXPECT_EQ(s.max_per_frame, 3u);

    s_frame_count = 6;
    const uint64_t before = g_site_dd264.cur_count;
    dirty_ram_dispatch(&cpu, 0x80046264u, 0);  // not runnable here, but counted
    EXPECT_EQ(g_site_dd264.cur_frame, 6u);
    EXPECT_EQ(g_site_dd264.cur_count, before + 1);
    char buf[2048];
    const std::string j(buf, dirty_ram_re954_json(buf, sizeof buf));
    // The maximum is still 0 beside a current count of 1 because a frame enters it only when it
    // closes.
    EXPECT_NE(j.find("\"dispatch_80046264\": {\"max_per_frame\":0,\"cur_frame\":6,\"cur_count\":1,"), std::string::npos)
        << j;
}

TEST_F(Diag, LogMarkerAndFreeze) {
    g_insn_log_frozen = 0;
    s_frame_count = 3;
    // The sequence before the marker is the number its entry will carry.
    const uint64_t seq = g_dirty_ram_insn_log_seq;
    EXPECT_EQ(dirty_ram_log_marker(0x80010000u, 0x80020000u, 60), 0);
    EXPECT_EQ(g_dirty_ram_insn_log.seq, seq);
    EXPECT_EQ(g_dirty_ram_insn_log.target, 0x80020000u);
    EXPECT_EQ(g_dirty_ram_insn_log.frame, 3u);
    EXPECT_EQ(g_dirty_ram_insn_log.transferred, 4u);

    g_insn_freeze_addr = 0x00100000u;
    g_insn_freeze_nth = 2;
    // The hit count has to start from zero for the second hit to be the one that freezes.
    g_insn_freeze_count = 0;
    dirty_ram_insn_freeze_note(0x00100000u);
    // Another address does not count as a hit; otherwise the log would already be frozen here.
    dirty_ram_insn_freeze_note(0x00100004u);
    EXPECT_EQ(g_insn_log_frozen, 0);
    dirty_ram_insn_freeze_note(0x00100000u);
    EXPECT_EQ(g_insn_log_frozen, 1) << "frozen at the second dispatch of the address";
    EXPECT_EQ(dirty_ram_log_marker(1, 2, 60), 1);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, seq + 1) << "a frozen log takes no marker";
    // TearDown leaves the freeze settings alone, so they are cleared here before later cases log
    // anything.
    g_insn_log_frozen = 0;
    g_insn_freeze_addr = 0;
}
