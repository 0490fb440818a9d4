// The function-entry trace: dispatch and stack rings, armed entries, the instruction-log freeze,
// the game-started marker, and the per-dispatch hooks it skips while they are idle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fstream>

#include "core/fntrace.h"
#include "core/fntrace_inline.h"
#include "core/bios_dispatch.h"
#include "machine/debug_hooks.h"
#include "machine/memory.h"
#include "mods/mod_plan_memory.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "present/text_xlate.h"
#include "support/machine_fixture.h"

namespace {

// Collects hook calls in the order they happen, so one string comparison checks which ran, how
// often and in what sequence.
std::string s_hook_log;
void entry_hook() { s_hook_log += "entry;"; }
void load_hook() { s_hook_log += "load;"; }

class Fntrace : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // The variables go before the reload, because the trace keeps what it read from the
        // environment until it is told to read again.
        unsetenv("PSX_FNTRACE_ALL");
        unsetenv("PSX_FNTRACE_ARM");
        fntrace_env_reload();
        fntrace_arm_clear();
        fntrace_clear();
        g_insn_log_frozen = 0;
        s_hook_log.clear();
    }
    // The hooks and the marker are globals that outlive the fixture. An entry PC of 0 leaves the
    // next test with no game start to wait for.
    void TearDown() override {
        g_fntrace_game_entry_hook = nullptr;
        g_fntrace_game_load_hook = nullptr;
        fntrace_arm_clear();
        fntrace_restore_game_started(0);
        fntrace_set_game_range(0, 0);
    }
    // The trace takes the stack pointer and return address from the CPU state, so they are placed
    // in registers 29 and 31, the MIPS sp and ra, before recording.
    void dispatch(uint32_t pc, uint32_t sp, uint32_t ra = 0) {
        cpu.gpr[29] = sp;
        cpu.gpr[31] = ra;
        fntrace_record(&cpu, pc);
    }
    CPUState cpu;
};

}  // namespace

TEST_F(Fntrace, DispatchTailAndStackRegionSwitches) {
    // Earlier tests in the same process may have advanced these counters, so the checks are
    // relative to the values found here.
    const uint64_t tail0 = g_disp_tail_seq;
    const bool fresh = g_spdom_seq == 0 && tail0 == 0;
    dispatch(0x80010000u, 0x801FFF00u, 0x80011000u);
    EXPECT_EQ(g_disp_tail_seq, tail0 + 1);
    // Record n of a ring sits at n modulo the ring size, so the value read before the dispatch
    // finds the record it wrote.
    const FntraceDispTail& t = g_disp_tail[tail0 % FNTRACE_DISP_TAIL];
    EXPECT_EQ(t.target, 0x80010000u);
    EXPECT_EQ(t.ra, 0x80011000u);
    EXPECT_EQ(t.sp, 0x801FFF00u);
    if (fresh) {
        EXPECT_EQ(g_spdom_seq, 0u);  // no previous stack pointer yet
    }
    const uint64_t sw0 = g_spdom_seq;

    // 0x801FFF00 and 0x801FF800 share the upper half 0x801F, so no switch is logged, though this
    // pointer still becomes the previous one reported below.
    dispatch(0x80010100u, 0x801FF800u);  // same 64 KiB region
    EXPECT_EQ(g_spdom_seq, sw0);

    // The current TCB is read through the kernel's process table.
    psx_write_word(0x108u, 0x80000200u);
    // The word at 0x108 points to 0x80000200, physical 0x200; the word stored there is the TCB the
    // switch record must show.
    psx_write_word(0x200u, 0x8000E000u);
    // The upper half goes from 0x801F to 0x1F80, which counts as a change of stack region.
    dispatch(0x80010200u, 0x1F8003F0u, 0x80010300u);
    ASSERT_EQ(g_spdom_seq, sw0 + 1);
    const FntraceSpdom& s = g_spdom_ring[sw0 % FNTRACE_SPDOM_RING];
    EXPECT_EQ(s.seq, sw0);
    EXPECT_EQ(s.prev_sp, 0x801FF800u);
    EXPECT_EQ(s.new_sp, 0x1F8003F0u);
    EXPECT_EQ(s.target, 0x80010200u);
    EXPECT_EQ(s.ra, 0x80010300u);
    EXPECT_EQ(s.tcb, 0x8000E000u);
    EXPECT_EQ(g_disp_tail_seq, tail0 + 3);
}

TEST_F(Fntrace, ArmedEntriesAndTheLogFreeze) {
    fntrace_arm(0x80010000u);
    fntrace_arm(0x80010000u);  // once only
    EXPECT_EQ(fntrace_arm_count(), 1u);
    // Registers 4 and 19 are a0 and s3 in the MIPS convention; an armed entry copies both.
    cpu.gpr[4] = 11;
    cpu.gpr[19] = 33;
    dispatch(0x80010000u, 0x801FFF00u, 0x80012000u);
    dispatch(0x80010004u, 0x801FFF00u);  // not armed
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_fntrace_ring[0].target, 0x80010000u);
    EXPECT_EQ(g_fntrace_ring[0].ra, 0x80012000u);
    EXPECT_EQ(g_fntrace_ring[0].a0, 11u);
    EXPECT_EQ(g_fntrace_ring[0].s3, 33u);

    // A jump into the first 64 bytes of a segment freezes the log: that entry still counts,
    // later ones do not.
    fntrace_arm(0xFFFFFFFFu);
    // Address 0x10 was never armed by itself; it is recorded because arming 0xFFFFFFFF switches on
    // record-all.
    dispatch(0x00000010u, 0x801FFF00u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    EXPECT_EQ(g_fntrace_seq, 2u);
    // This PC is armed and record-all is on, so only the freeze can hold the count at 2.
    dispatch(0x80010000u, 0x801FFF00u);
    EXPECT_EQ(g_fntrace_seq, 2u);
}

TEST_F(Fntrace, RecordAllFromTheEnvironment) {
    // No reload is needed here: the one in SetUp left the environment to be read at the next
    // dispatch, which comes after this line.
    setenv("PSX_FNTRACE_ALL", "1", 1);
    dispatch(0x80010000u, 0x801FFF00u);
    dispatch(0x80010008u, 0x801FFF00u);
    EXPECT_EQ(g_fntrace_seq, 2u);
    unsetenv("PSX_FNTRACE_ALL");
    fntrace_env_reload();
}

TEST_F(Fntrace, ArmingFromText) {
    setenv("PSX_FNTRACE_ARM", "0x80010000,all", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    // "all" switches on record-all without taking a place in the list, so one address is counted
    // and index 1 reads as 0.
    EXPECT_EQ(fntrace_arm_count(), 1u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 0u);
    dispatch(0x80099990u, 0x801FFF00u);  // record-all is on
    EXPECT_EQ(g_fntrace_seq, 1u);

    fntrace_arm_from_text(" 0 ");  // clears the list and record-all
    EXPECT_EQ(fntrace_arm_count(), 0u);
    dispatch(0x80099990u, 0x801FFF00u);
    EXPECT_EQ(g_fntrace_seq, 1u);

    // Minus one has the same 32 bits as 0xFFFFFFFF, the record-all value, so an address that is
    // not in the list is recorded again.
    fntrace_arm_from_text("-1");
    dispatch(0x80099990u, 0x801FFF00u);
    EXPECT_EQ(g_fntrace_seq, 2u);
    fntrace_arm_clear();

    // Semicolons, spaces, tabs and newlines separate items as the comma does. "junk" and "ALLx"
    // add no address, and the items after them are still read.
    fntrace_arm_from_text("junk;0x80000100 ;\t012\nALLx 0x80000200");
    ASSERT_EQ(fntrace_arm_count(), 3u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80000100u);
    EXPECT_EQ(fntrace_arm_get(1), 10u);  // leading 0: octal
    EXPECT_EQ(fntrace_arm_get(2), 0x80000200u);

    fntrace_arm_clear();
    // The list holds 32 addresses and the 33rd is dropped, so the last one kept is 0x80000000 + 4
    // * 32 = 0x80000080.
    for (uint32_t i = 1; i <= 33; ++i) fntrace_arm(0x80000000u + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80000080u);
}

TEST_F(Fntrace, GameStartsAtTheFirstDispatchOfItsEntry) {
    g_fntrace_game_entry_hook = entry_hook;
    g_fntrace_game_load_hook = load_hook;
    fntrace_set_game_range(0x80010000u, 0);
    // Neither this PC nor the one four bytes past the entry is the entry itself, so the marker
    // stays clear.
    dispatch(0xBFC00000u, 0x801FFF00u);
    dispatch(0x80010004u, 0x801FFF00u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    // 0x00010000 and 0x80010000 share physical address 0x10000, and the comparison ignores the
    // segment.
    dispatch(0x00010000u, 0x801FFF00u);  // any segment of the entry
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(s_hook_log, "entry;load;");
    dispatch(0x80010000u, 0x801FFF00u);
    EXPECT_EQ(s_hook_log, "entry;load;");  // once per boot

    fntrace_set_game_range(0x80010000u, 0);  // a new boot clears the marker
    EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(Fntrace, NoEntryPcMeansNoMarking) {
    dispatch(0x80010000u, 0x801FFF00u);
    // With the entry PC at 0 the check declines even when called directly; only the unconditional
    // mark below sets the flag.
    fntrace_maybe_mark_game_started(&cpu, 0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_mark_game_started(&cpu);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

TEST_F(Fntrace, RestoreRunsOnlyTheLoadHook) {
    g_fntrace_game_entry_hook = entry_hook;
    g_fntrace_game_load_hook = load_hook;
    // Restoring brings back the marker without a real game entry, so the entry hook must stay
    // silent. Any nonzero argument gives 1, as the 5 below shows.
    EXPECT_EQ(fntrace_restore_game_started(1), 1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(s_hook_log, "load;");
    EXPECT_EQ(fntrace_restore_game_started(5), 1);  // already set: no hook
    EXPECT_EQ(s_hook_log, "load;");
    EXPECT_EQ(fntrace_restore_game_started(0), 0);
    EXPECT_EQ(s_hook_log, "load;");
}

// The mod plan's entry writes and the text translation are skipped by a one-word test while idle:
// switched on (or moved) between two dispatches, each is honoured at the very next one.
TEST_F(Fntrace, IdleDispatchHooksArmedBetweenDispatchesRunAtTheNext) {
    using namespace CorvantixV4;
    cvx_test::TempDir dir;
    std::string error;
    // The runtime starts with entry 0x80010000, so that moving the entry later can be told apart
    // from never having set one.
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", 0x80010000u, {}, &error)) << error;
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'd');
    ModResolution::Write w;
    w.address = 0x80020000u;
    w.expected = {1, 2};
    w.bytes = {7, 8};
    plan.writes = {w};
    ASSERT_TRUE(mod_runtime_install_plan(std::move(plan), false, &error)) << error;
    // Memory gets the bytes the plan expects to find, 1 and 2; a later 7 and 8 then shows that the
    // writes were applied.
    psx_host_write_byte(0x80020000u, 1);
    psx_host_write_byte(0x80020001u, 2);

    // The entry moves before the game reaches it: the old entry no longer applies the writes.
    mod_runtime_set_entry_address(0x80030000u);
    dispatch(0x80010000u, 0x801FFF00u);
    EXPECT_EQ(psx_read_byte(0x80020000u), 1u);
    testing::internal::CaptureStdout();
    // 0xA0030000 is the uncached alias of 0x80030000, so it must match the moved entry.
    dispatch(0xA0030000u, 0x801FFF00u);  // the new entry, through another segment
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_read_byte(0x80020000u), 7u);
    EXPECT_EQ(psx_read_byte(0x80020001u), 8u);
    EXPECT_TRUE(mod_runtime_state().entry_writes_done);

    // A translation table loaded mid-run replaces a known string at the next dispatch.
    cvx::xlate::testing_reset();
    // Settings from the surrounding shell must not reach the translation step, whose idle state is
    // checked first.
    unsetenv("PSX_LANG");
    unsetenv("PSX_XLATE_CAPTURE");
    const uint32_t text = 0x80100200u;
    // Four bytes are copied so that the terminating zero of "ABC" goes with the text.
    for (uint32_t i = 0; i < 4; ++i) psx_host_write_byte(text + i, "ABC"[i]);
    cpu.gpr[6] = text;
    dispatch(0x80040000u, 0x801FFF00u);
    EXPECT_EQ(cpu.gpr[6], text) << "nothing armed: nothing replaced";
    std::filesystem::create_directories(dir / "translations");
    // 414243 is "ABC" in ASCII hex. The stream is a temporary, closed at the end of this
    // statement, so the table is complete on disk before it is loaded.
    std::ofstream(dir / "translations" / "t.toml") << "[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi!\"\n";
    testing::internal::CaptureStderr();
    text_xlate_init(dir.path().c_str(), "en");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(text_xlate_dispatch_armed());
    dispatch(0x80040000u, 0x801FFF00u);
    // The check is on the pointer in register 6: a replaced string shows up as a different address
    // there.
    EXPECT_NE(cpu.gpr[6], text) << "the table's string is replaced at the next dispatch";
    cvx::xlate::testing_reset();
    EXPECT_FALSE(text_xlate_dispatch_armed());
    // The mod runtime's state is shared by the whole process, so the entry, the plan and the
    // initialized flag are put back by hand.
    mod_runtime_set_entry_address(0);
    mod_runtime_state().committed = ModResolution();
    mod_runtime_state().initialized = false;
}

// The inline trace answers "quiet" (rings only) exactly when no step beyond the rings had work,
// and every switch flipped between two dispatches is seen at the second.
TEST_F(Fntrace, InlineTraceIsQuietOnlyWhileNothingIsArmed) {
    // Each row changes one condition through arm, then dispatches pc once. entries is the exact
    // entry count afterwards, while stack_moves is added to the count from before.
    struct Case {
        const char* name;
        void (*arm)();
        uint32_t pc;
        bool quiet;
        uint64_t entries, stack_moves;
    };
    // Quiet is not the same as "no entry recorded". Another armed PC, an awaited game start or an
    // unwound bail each give a non-quiet answer with 0 entries, because a step beyond the rings
    // had to look. A jump to 0x10 stays quiet even though it freezes the log.
    const Case cases[] = {
        {"nothing armed", [] {}, 0x80010000u, true, 0, 0},
        {"this PC armed", [] { fntrace_arm(0x80010000u); }, 0x80010000u, false, 1, 0},
        {"another PC armed", [] { fntrace_arm(0x80010004u); }, 0x80010000u, false, 0, 0},
        {"armed, then the list cleared", [] { fntrace_arm(0x80010000u); fntrace_arm(0); }, 0x80010000u, true, 0, 0},
        {"record-all", [] { fntrace_arm(0xFFFFFFFFu); }, 0x80010000u, false, 1, 0},
        {"record-all from text", [] { fntrace_arm_from_text("all"); }, 0x80010000u, false, 1, 0},
        {"record-all, then cleared", [] { fntrace_arm(0xFFFFFFFFu); fntrace_arm_clear(); }, 0x80010000u, true, 0, 0},
        {"record-all from the environment",
         [] {
             // The dispatch that sets up the case has already read the environment, so a reload is
             // needed for the new value to be seen.
             setenv("PSX_FNTRACE_ALL", "1", 1);
             fntrace_env_reload();
         },
         0x80010000u, false, 1, 0},
        {"record-all while the log is frozen",
         [] {
             // A frozen log takes no entries, so record-all has no work left and the answer is
             // quiet.
             fntrace_arm(0xFFFFFFFFu);
             g_insn_log_frozen = 1;
         },
         0x80010000u, true, 0, 0},
        {"a jump into a segment's first bytes", [] {}, 0x00000010u, true, 0, 0},
        {"game start awaited", [] { fntrace_set_game_range(0x80050000u, 0); }, 0x80010000u, false, 0, 0},
        {"a call bail unwound", [] { ++g_psx_bail_flattened; }, 0x80010000u, false, 0, 0},
        {"the stack moved", [] { g_fntrace_spdom_prev_sp = 0x800F0000u; }, 0x80010000u, false, 0, 1},
        {"the first stack pointer", [] { g_fntrace_spdom_prev_sp = 0; }, 0x80010000u, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsetenv("PSX_FNTRACE_ALL");
        fntrace_env_reload();
        fntrace_arm_clear();
        g_insn_log_frozen = 0;
        cpu.gpr[29] = 0x801FFF00u;
        // Runs before arm so that first-dispatch work is not charged to the case. It leaves
        // 0x801FFF00 as the previous stack pointer, which the last two rows then overwrite.
        fntrace_record(&cpu, 0x80010008u);  // reads the environment; the stack reference is set
        // Cleared after the setup dispatch, so the entry count starts at 0 for the case.
        fntrace_clear();
        const uint64_t tail = g_disp_tail_seq, moves = g_spdom_seq;
        c.arm();
        EXPECT_EQ(fntrace_record_inline(&cpu, c.pc), c.quiet);
        EXPECT_EQ(g_disp_tail_seq, tail + 1);
        EXPECT_EQ(g_disp_tail[tail % FNTRACE_DISP_TAIL].target, c.pc);
        EXPECT_EQ(g_fntrace_seq, c.entries);
        EXPECT_EQ(g_spdom_seq, moves + c.stack_moves);
        // Whatever arm put there, 0x800F0000 and 0 included, the dispatch must leave its own stack
        // pointer as the reference for the next one.
        EXPECT_EQ(g_fntrace_spdom_prev_sp, 0x801FFF00u);
        // The flag must be 1 in these two rows and 0 in the rest. Building a std::string makes the
        // comparison one of text, not of pointers.
        EXPECT_EQ(g_insn_log_frozen, c.name == std::string("a jump into a segment's first bytes") ||
                                         c.name == std::string("record-all while the log is frozen"));
        EXPECT_EQ(g_fntrace_last_flat, g_psx_bail_flattened) << "the unwound bail is recorded once";
        // Back to no entry PC, or the following rows would also be waiting for a game start and
        // never be quiet.
        fntrace_set_game_range(0, 0);
    }
    // TearDown leaves the environment and the freeze flag alone, so both are restored here.
    unsetenv("PSX_FNTRACE_ALL");
    fntrace_env_reload();
    fntrace_arm_clear();
    g_insn_log_frozen = 0;
}
