// The vsync-query replacement over a small guest memory layout, and its load horizon during a
// real CD-ROM read.
#include <gtest/gtest.h>

#include <string>

#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "disc/cdrom_test_fixture.h"
#include "machine/interrupts.h"
#include "machine/load_accel.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

// The four data words lie side by side from 0x80090010 to 0x8009001C. layout() fills them and both
// fixtures pass the same five addresses to the replacement, so a change here reaches both sides.
constexpr uint32_t kFunc = 0x80040000u;
constexpr uint32_t kCounter = 0x8009001Cu;
constexpr uint32_t kGpuPtr = 0x80090010u;
constexpr uint32_t kT1Ptr = 0x80090014u;
constexpr uint32_t kT1Cache = 0x80090018u;
constexpr uint32_t kSite = 0x80051234u;
constexpr uint32_t kSp = 0x801FFF00u;

// The returned length is used instead of a terminator search. A zero or negative result gives an
// empty string, for which field() answers ~0.
std::string stats() {
    char buf[1024];
    const int n = psx_vsync_query_hle_stats_json(buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
// One number of the statistics. They count for the whole process, so tests compare the change
// over their own run.
uint64_t field(const std::string& s, const std::string& name) {
    // The opening quote is part of the search key, so "horizon_hits" does not match inside
    // "extra_horizon_hits". The + 3 below skips the two quotes and the colon, and stoull stops at
    // the first character after the digits.
    const size_t at = s.find("\"" + name + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(s.substr(at + name.size() + 3));
}
// Takes a fresh statistics text at the moment of the call, so `before` must have been read ahead
// of the action under test.
uint64_t grew(const std::string& before, const std::string& name) { return field(stats(), name) - field(before, name); }

// The first two words must hold the addresses of the GPU status register and of root counter 1's
// value, otherwise the call is declined. The cached value 0x1234 and the count 77 differ so that a
// test can tell v1 from v0.
void layout() {
    psx_write_word(kGpuPtr, 0x1F801814u);
    psx_write_word(kT1Ptr, 0x1F801110u);
    psx_write_word(kT1Cache, 0x00001234u);
    psx_write_word(kCounter, 77u);
}

// Registers by MIPS convention: 4 is a0, 16 and 17 are s0 and s1, 29 is the stack pointer, 31 the
// return address. With pc at 0, a handled call shows as pc == kSite and a declined one leaves the
// 0. The default a0 is -1, the argument that the replacement answers.
void prepare_call(CPUState* cpu, uint32_t a0 = 0xFFFFFFFFu) {
    cpu->gpr[4] = a0;
    cpu->gpr[16] = 0x5050u;
    cpu->gpr[17] = 0x6060u;
    cpu->gpr[29] = kSp;
    cpu->gpr[31] = kSite;
    cpu->pc = 0;
}

class VsyncQuery : public ::testing::Test {
protected:
    // Memory comes first because layout() writes guest words, and the CPU record is initialised
    // before prepare_call() fills its registers. configure() is left to the tests, since one of
    // them needs the unconfigured state.
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        interrupts_init();
        layout();
        prepare_call(&cpu);
    }
    // The configuration belongs to the process and not to the fixture, so it is zeroed here.
    // Otherwise the test of unconfigured offers would depend on the order in which tests run.
    void TearDown() override {
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        psx_cycles_reset_for_boot();
    }
    void configure() { psx_vsync_query_hle_configure(kFunc, kCounter, kGpuPtr, kT1Ptr, kT1Cache); }
    CPUState cpu;
};

// Offering address 0 matters because 0 is also the function address that TearDown sets: a bare
// comparison would take it for a match. Offers for a foreign address must not raise "calls" even
// after configuration.
TEST_F(VsyncQuery, UnconfiguredOffersAreDeclinedUncounted) {
    const std::string s0 = stats();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, 0), 0);
    EXPECT_EQ(grew(s0, "calls"), 0u) << stats();
    configure();
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc + 4), 0) << "another function";
    EXPECT_EQ(grew(s0, "calls"), 0u) << stats();
}

TEST_F(VsyncQuery, ArgumentMinusOneReturnsTheCounterAsTheGuestCodeWould) {
    const std::string s0 = stats();
    configure();
    const uint64_t t0 = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_EQ(cpu.gpr[2], 77u) << "v0: the vblank counter";
    EXPECT_EQ(cpu.gpr[3], 0x1234u) << "v1: the cached counter-1 value";
    EXPECT_EQ(cpu.gpr[16], 0x5050u);
    EXPECT_EQ(cpu.gpr[17], 0x6060u);
    EXPECT_EQ(cpu.gpr[29], kSp);
    EXPECT_EQ(cpu.gpr[31], kSite);
    EXPECT_EQ(cpu.pc, kSite);
    // The frame the function builds below the stack pointer.
    EXPECT_EQ(psx_read_word(kSp - 32 + 24), kSite);
    // The frame is 32 bytes, with ra at +24, s1 at +20 and s0 at +16. For kSp = 0x801FFF00 the
    // saved ra is therefore at 0x801FFEF8, although the stack pointer itself is back at its old
    // value.
    EXPECT_EQ(psx_read_word(kSp - 32 + 20), 0x6060u);
    EXPECT_EQ(psx_read_word(kSp - 32 + 16), 0x5050u);
    // Twenty-odd instructions, four RAM loads, two I/O reads and the code fetches take time.
    const uint64_t spent = psx_get_cycle_count() - t0;
    EXPECT_GT(spent, 30u);
    EXPECT_LT(spent, 1000u);
    EXPECT_EQ(grew(s0, "calls"), 1u) << stats();
    EXPECT_EQ(grew(s0, "handled"), 1u) << stats();
    EXPECT_EQ(grew(s0, "horizon_hits"), 0u) << stats() << " (no disc load)";
}

// Five offers are declined and the three reason counters grow by 2 + 1 + 2 = 5, so no decline is
// lost or counted twice.
TEST_F(VsyncQuery, DeclinesAreCountedByReason) {
    const std::string s0 = stats();
    configure();
    prepare_call(&cpu, 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "argument 0";
    prepare_call(&cpu);
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "disabled";
    // The switch and the slice flag are process-wide, so both are put back at once. EXPECT goes on
    // after a failure, so the restoring lines still run.
    psx_vsync_query_hle_set_enabled(1);
    g_psx_precise_slice = 1;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "precise slicing";
    g_psx_precise_slice = 0;
    psx_write_word(kT1Ptr, 0x1F801120u);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "counter 2 instead of counter 1";
    // The counter pointer is repaired before the GPU pointer is spoiled, so the next decline has a
    // single cause.
    psx_write_word(kT1Ptr, 0x1F801110u);
    psx_write_word(kGpuPtr, 0x1F801810u);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 0) << "GP0 instead of the status";
    EXPECT_EQ(grew(s0, "calls"), 5u) << stats();
    EXPECT_EQ(grew(s0, "handled"), 0u) << stats();
    EXPECT_EQ(grew(s0, "fallback_mode"), 2u) << stats();
    EXPECT_EQ(grew(s0, "fallback_diagnostic"), 1u) << stats();
    EXPECT_EQ(grew(s0, "fallback_layout"), 2u) << stats();
    EXPECT_EQ(cpu.pc, 0u) << "a declined call leaves the record for the translated function";
    // The frame word still reads 0, which shows that a declined call has not saved ra to the guest
    // stack.
    EXPECT_EQ(psx_read_word(kSp - 32 + 24), 0u);
}

// The duplicate and the zero address are dropped, leaving one entry. The loop then offers 59 new
// sites, of which 47 fit.
TEST_F(VsyncQuery, HorizonSiteListsKeepUniqueEntriesUpTo48) {
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    psx_vsync_query_hle_add_event_horizon_site(0);
    EXPECT_TRUE(has(stats(), "\"horizon_sites\":1,")) << stats();
    // Steps of 8 from kSite never hit kSite + 4, which a horizon test below needs to be absent
    // from this list.
    for (uint32_t i = 1; i < 60; ++i) psx_vsync_query_hle_add_event_horizon_site(kSite + 8 * i);
    EXPECT_TRUE(has(stats(), "\"horizon_sites\":48,")) << stats();
    // Away from the sites the horizon tests list or leave unlisted: the lists last for the process,
    // so the extra list may hold another test's site already (this test's three are new to it).
    const std::string before_extra = stats();
    for (uint32_t i = 0; i < 3; ++i) psx_vsync_query_hle_add_extra_event_horizon_site(kSite + 0x1004 + 8 * i);
    EXPECT_EQ(grew(before_extra, "extra_horizon_sites"), 3u) << stats();
    // A JSON fragment that fits the buffer, or is cut at its end.
    char small[16];
    // Sixteen bytes hold 15 characters and the terminator. The result is the length after the cut,
    // which is why stats() can use it directly.
    EXPECT_EQ(psx_vsync_query_hle_stats_json(small, sizeof small), 15);
    EXPECT_EQ(std::string(small), std::string("\"enabled\":1,\"ho"));
}

// During a CD-ROM read the horizon moves guest time to the next device event first.
class VsyncHorizon : public cdrom_test::CdromTest {
protected:
    // The commands are Setmode (0x80, double speed), Setloc and ReadN, each answered by interrupt
    // 3. The Setloc bytes are BCD minute, second and frame: 00:02:10 is 2 * 75 + 10 - 150 = sector
    // 10. Data must be loading before a test starts, or there would be no drive event to place.
    void SetUp() override {
        CdromTest::SetUp();
        psx_cpu_state_init(&cpu);
        layout();
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpuPtr, kT1Ptr, kT1Cache);
        psx_vsync_query_hle_add_event_horizon_site(kSite);
        mount();
        ASSERT_EQ(exec(0x0E, {0x80}).code, 3);
        ASSERT_EQ(exec(0x02, {0x00, 0x02, 0x10}).code, 3);
        ASSERT_EQ(exec(0x06).code, 3);
        ASSERT_TRUE(cdrom_load_in_progress());
        i_mask = 1;  // vblank only: the drive's events count only through the fallback
    }
    void TearDown() override {
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        CdromTest::TearDown();
    }
    // Moves time so that the drive's next interrupt is `cd` cycles away, then puts the vblank
    // `vb` cycles away.
    void place(uint32_t cd, uint32_t vb) {
        // If the drive's interrupt is nearer than wanted, time steps one cycle past it and the
        // next pass acknowledges it and looks at the following one. If it is farther, time moves
        // by the difference and the next pass checks the result.
        for (int i = 0; i < 16; ++i) {
            ack();  // the drive holds its next sector until the last one is acknowledged
            psx_devices_mmio_sync();
            const uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
            if (d == cd) break;
            if (d < cd) {
                psx_advance_cycles(d + 1);
                continue;
            }
            psx_advance_cycles(d - cd);
        }
        ASSERT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), cd);
        // The vblank is set last because advancing time for the drive moves it too. Setting the
        // phase passes no time, so the events are rescheduled before the distance is read.
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - vb);
        psx_devices_reschedule();
        ASSERT_EQ(cycles_to_next_event(), vb) << "I_MASK leaves only the vblank";
    }
    uint64_t horizon_cycles() {
        uint64_t c = 0;
        psx_vsync_query_hle_horizon_totals(nullptr, &c);
        return c;
    }
    CPUState cpu;
};

// Two of the three calls skip, 70 and 1000 cycles, so the hits grow by 2 and the cycles by 1070.
// The middle call is still handled but counts as no hit.
TEST_F(VsyncHorizon, SkipsToTheNextEventWithinItsBounds) {
    struct Case {
        uint32_t vblank, cd;
        uint64_t skipped;
        const char* what;
    };
    const Case cases[] = {
        {50, 70, 70, "next event too near: the drive's event instead"},
        {50, 40, 0, "drive's event nearer still: no skip"},
        {1000, 5000, 1000, "the next event"},
    };
    uint64_t total = 0, hits0 = 0;
    psx_vsync_query_hle_horizon_totals(&hits0, nullptr);
    const uint64_t cycles0 = horizon_cycles();
    for (const Case& c : cases) {
        // The call before has moved guest time, so both distances are laid out anew for each case.
        place(c.cd, c.vblank);
        prepare_call(&cpu);
        const uint64_t before = horizon_cycles();
        ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1) << c.what;
        EXPECT_EQ(horizon_cycles() - before, c.skipped) << c.what;
        total += c.skipped;
    }
    uint64_t hits = 0;
    psx_vsync_query_hle_horizon_totals(&hits, nullptr);
    EXPECT_EQ(hits - hits0, 2u);
    EXPECT_EQ(horizon_cycles() - cycles0, total);
}

TEST_F(VsyncHorizon, OnlyListedSitesAndOnlyWhileEnabled) {
    const std::string s0 = stats();
    const uint64_t c0 = horizon_cycles();
    place(5000, 1000);
    prepare_call(&cpu);
    // The replacement knows its call site by the return address, so changing ra is enough to come
    // from another place.
    cpu.gpr[31] = kSite + 4;  // not listed
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_EQ(horizon_cycles(), c0);

    psx_vsync_query_hle_add_extra_event_horizon_site(kSite + 4);
    psx_vsync_query_hle_set_horizon_enabled(0);
    place(5000, 1000);
    prepare_call(&cpu);
    cpu.gpr[31] = kSite + 4;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    EXPECT_EQ(horizon_cycles(), c0) << "horizon off: not even the extra list";

    psx_vsync_query_hle_set_horizon_enabled(1);
    place(5000, 1000);
    prepare_call(&cpu);
    cpu.gpr[31] = kSite + 4;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    // c0 is still the reading from the start of the test, because neither of the two calls before
    // skipped anything. The totals behind horizon_cycles() cover both lists, while the statistics
    // below book the same 1000 cycles under the extra list alone.
    EXPECT_EQ(horizon_cycles() - c0, 1000u);
    EXPECT_EQ(grew(s0, "horizon_hits"), 0u) << stats();
    EXPECT_EQ(grew(s0, "horizon_cycles"), 0u) << stats();
    EXPECT_EQ(grew(s0, "extra_horizon_hits"), 1u) << stats();
    EXPECT_EQ(grew(s0, "extra_horizon_cycles"), 1000u) << stats();
}

}  // namespace
