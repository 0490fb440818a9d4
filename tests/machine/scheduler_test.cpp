// The scheduler loop and guest threads over a small BIOS table of hand-written functions that
// obey the translated-function contract: ChangeThread through the loop (HLE scheduler) and on
// host fibers, the loop's resume and lobby escapes, and thread switches made by an interrupt
// handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bios_dispatch.h"
#include "machine/bios_registry.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kPcb = 0x1000, kTable = 0x2000;
constexpr uint32_t kTcbA = kTable, kTcbB = kTable + 192, kTcbC = kTable + 2 * 192;
constexpr uint32_t kThreads = 3;

std::string s_log;
uint32_t s_target = 0;
int s_switch_again = 0;

void note(const char* what, uint32_t v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s:%08X;", what, v);
    s_log += buf;
}

// The kernel's ChangeThread as game code reaches it: a SYSCALL at `at` whose caller continues
// at `ra`. A result of 0 means the code after the SYSCALL runs (here: return to ra).
void change_thread(CPUState* cpu, uint32_t target, uint32_t at, uint32_t ra) {
    cpu->gpr[4] = 3;
    cpu->gpr[5] = target;
    cpu->gpr[31] = ra;
    cpu->pc = at;
    if (psx_syscall(cpu, 0) == 0) cpu->pc = cpu->gpr[31];
}

void leave(CPUState* cpu) {
    s_log += "leave;";
    cpu->pc = 0;
}
void thread_a(CPUState* cpu) {
    s_log += "a;";
    cpu->gpr[16] = 0xAAAA0001u;
    change_thread(cpu, kTcbB, 0xBFC02010u, 0xBFC02100u);
}
void a_after(CPUState* cpu) {
    note("a-after", cpu->gpr[16]);
    if (s_switch_again) {
        s_switch_again = 0;
        change_thread(cpu, kTcbB, 0xBFC02110u, 0xBFC02100u);
        return;
    }
    cpu->pc = 0;
}
void thread_b(CPUState* cpu) {
    note("b", cpu->gpr[16]);
    cpu->gpr[16] = 0xBBBB0002u;
    change_thread(cpu, kTcbA, 0xBFC03010u, 0xBFC03100u);
}
void b_after(CPUState* cpu) {
    note("b-after", cpu->gpr[16]);
    cpu->pc = 0;
}
void switch_to_target(CPUState* cpu) {
    s_log += "switch;";
    cpu->gpr[4] = 3;
    cpu->gpr[5] = s_target;
    cpu->gpr[31] = 0xBFC05100u;
    cpu->pc = 0xBFC05010u;
    if (psx_syscall(cpu, 0) == 1) {
        s_log += "refused;";
        cpu->pc = 0;
    }
}
void back(CPUState* cpu) {
    s_log += "back;";
    cpu->pc = 0;
}
void lobby(CPUState*) {
    s_log += "lobby;";
    psx_request_return_to_lobby();
    s_log += "not-reached;";
}

// Thread A's code is interrupted at a block end; the handler saves A at EPC and makes thread B
// current, as the kernel's scheduler does, and returns with RFE. A then reaches one more block
// end. B's code switches back to A, whose resume PC has no code: A's run ends there.
void interrupted(CPUState* cpu) {
    s_log += "a-block;";
    cpu->gpr[16] = 0xAAAA0003u;
    i_mask |= 1u;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(cpu, 0x80010000u);
    note("a-continues", cpu->gpr[16]);
    psx_check_interrupts_at(cpu, 0x80010004u);
    s_log += "a-end;";
    cpu->pc = 0;
}
void switching_handler(CPUState* cpu) {
    s_log += "handler;";
    i_stat = 0;
    psx_sched_save_context(cpu, kTcbA, cpu->cop0[14]);
    cpu->gpr[16] = 0xDEADu;
    psx_sched_set_current_tcb(cpu, kTcbB);
    const uint32_t sr = cpu->cop0[12];
    cpu->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[14];
}

// The handler calls ChangeThread itself (SYSCALL at 0xBFC07110); it is left through B's TCB.
void change_thread_handler(CPUState* cpu) {
    s_log += "handler-ct;";
    i_stat = 0;
    cpu->gpr[4] = 3;
    cpu->gpr[5] = kTcbB;
    cpu->pc = 0xBFC07110u;
    psx_syscall(cpu, 0);
    s_log += "not-reached;";
}

const PsxBiosDispatchEntry k_table[] = {
    {0x1FC01000u, 0, leave},          {0x1FC02000u, 0, thread_a},  {0x1FC02100u, 0, a_after},
    {0x1FC03000u, 0, thread_b},       {0x1FC03100u, 0, b_after},   {0x1FC05000u, 0, switch_to_target},
    {0x1FC05100u, 0, back},           {0x1FC05200u, 0, lobby},     {0x1FC06000u, 0, interrupted},
    {0x1FC07000u, 0, switching_handler}, {0x1FC07100u, 0, change_thread_handler},
};
PsxBiosDispatchConfig test_config() {
    PsxBiosDispatchConfig c = OpenBIOS_dispatch_config;
    c.table = k_table;
    c.count = sizeof k_table / sizeof k_table[0];
    return c;
}
const PsxBiosDispatchConfig k_config = test_config();
void test_dispatch(CPUState* cpu, uint32_t pc) { psx_bios_dispatch_run(&k_config, cpu, pc, 0); }
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_bios_dispatch_run(&k_config, cpu, pc, stop); }
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        s_log.clear();
        s_switch_again = 0;
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        psx_clear_return_to_lobby();
        psx_hle_scheduler_set_default(1);
    }
    // Kernel tables with three threads in use: A current (runs from `a_pc`), B parked at its
    // entry with s0 = 0xB0B0, C parked at `leave`. The kernel's main thread is the table's
    // first TCB: an idle one before A, or A itself when `a_is_main`.
    void install_threads(uint32_t a_pc, bool a_is_main = false) {
        psx_write_word(0x108, kPcb);
        psx_write_word(kPcb, kTcbA);
        psx_write_word(0x110, a_is_main ? kTable : kTable - 192);
        psx_write_word(0x114, (a_is_main ? kThreads : kThreads + 1) * 192);
        const uint32_t entry[kThreads] = {a_pc, 0xBFC03000u, 0xBFC01000u};
        for (uint32_t i = 0; i < kThreads; ++i) {
            const uint32_t t = kTable + 192 * i;
            psx_write_word(t + PSX_TCB_STATUS, PSX_TCB_STATUS_IN_USE);
            psx_write_word(t + PSX_TCB_PC, entry[i]);
            psx_write_word(t + PSX_TCB_SR, 0x404u);  // pushed form of IEc | IM2
        }
        psx_write_word(kTcbB + PSX_TCB_GPR(16), 0xB0B0u);
    }
    CPUState cpu;
};

}  // namespace

TEST_F(Scheduler, RunReturnsZeroWhenTheGuestLeavesPcZero) {
    cpu.pc = 0xBFC01000u;  // no kernel tables: the loop runs the CPU's own PC
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    EXPECT_EQ(s_log, "leave;");
    EXPECT_FALSE(psx_scheduler_loop_running());

    // A resume armed before the loop starts wins over the CPU's PC.
    s_log.clear();
    cpu.pc = 0xBFC05100u;
    EXPECT_FALSE(psx_scheduler_arm_resume(0));
    EXPECT_FALSE(psx_scheduler_arm_resume(PSX_EXC_SENTINEL));
    ASSERT_TRUE(psx_scheduler_arm_resume(0xBFC01000u));
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    EXPECT_EQ(s_log, "leave;");
    EXPECT_TRUE(psx_scheduler_top_level_resume_active());
}

TEST_F(Scheduler, LobbyRequestEndsTheLoopWithFour) {
    cpu.pc = 0xBFC05200u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 4u);
    EXPECT_EQ(s_log, "lobby;");
    EXPECT_TRUE(psx_return_to_lobby_requested()) << "left for the host to read";
    EXPECT_EQ(g_psx_dispatch_depth, 0) << "the abandoned dispatcher frames are forgotten";
}

TEST_F(Scheduler, HleChangeThreadSavesAndRestoresBothThreads) {
    install_threads(0xBFC02000u);
    const uint32_t seq0 = g_sched_escape_seq;  // the ring is shared by every run of the process
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    // A switches to B, B back to A; when A's code ends the loop returns to B, which switched
    // to it, and B's code ends the run.
    EXPECT_EQ(s_log, "a;b:0000B0B0;a-after:AAAA0001;b-after:BBBB0002;");
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbB);
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_PC), 0xBFC02100u) << "A resumes after its ChangeThread call";
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_GPR(16)), 0xAAAA0001u);
    EXPECT_EQ(psx_read_word(kTcbB + PSX_TCB_PC), 0xBFC03100u);
    EXPECT_EQ(psx_read_word(kTcbB + PSX_TCB_GPR(16)), 0xBBBB0002u);
    EXPECT_EQ(cpu.gpr[26], 0xBFC03100u) << "k0 holds the resume PC, as the kernel's RFE path loads it";
    EXPECT_EQ(psx_scheduler_return_tcb(), 0u);
    const PsxSchedEscapeEntry& first = g_sched_escape_ring[seq0 % PSX_SCHED_ESCAPE_RING_SIZE];
    EXPECT_EQ(first.kind, 1u);
    EXPECT_EQ(first.a, kTcbA);
    EXPECT_EQ(first.b, kTcbB);
}

TEST_F(Scheduler, MainThreadsEndEndsTheRunAndAnEndedThreadIsNeverResumed) {
    {   // A is the main thread: A to B, B back to A, A's end ends the run; B is not replayed.
        install_threads(0xBFC02000u, true);
        s_log.clear();
        EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
        EXPECT_EQ(s_log, "a;b:0000B0B0;a-after:AAAA0001;");
        EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbA);
        EXPECT_EQ(psx_scheduler_return_tcb(), 0u);
    }
    {   // A (not main) switches to C, whose code ends: back to A, whose code then ends. A's
        // return thread is C, which has ended: the run ends rather than replay C.
        install_threads(0xBFC05000u);
        s_target = kTcbC;
        psx_scheduler_set_return_tcb(kTcbC);
        s_log.clear();
        EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
        EXPECT_EQ(s_log, "switch;leave;back;");
        EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbA);
    }
}

TEST_F(Scheduler, FiberChangeThreadSavesAndRestoresBothThreads) {
    // The host's default rather than the environment, which is read once per process.
    psx_hle_scheduler_set_default(0);
    ASSERT_FALSE(psx_hle_scheduler_enabled());
    install_threads(0xBFC02000u);
    s_switch_again = 1;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    // A starts B's fiber; B switches back, and A's switch returns after its SYSCALL. A's second
    // switch resumes B inside its own ChangeThread; B's code ends, and its fiber hands control
    // back to A, whose code ends the run.
    EXPECT_EQ(s_log, "a;b:0000B0B0;a-after:AAAA0001;b-after:BBBB0002;a-after:AAAA0001;");
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbA);
    EXPECT_EQ(g_pc0_reason, 2u) << "A resumed after a fiber switch";
    EXPECT_EQ(psx_read_word(kTcbB + PSX_TCB_PC), 0xBFC03100u);
}

TEST_F(Scheduler, TcbPastTheTableEndIsRefusedAndTheLastOneAccepted) {
    struct Case {
        uint32_t target;
        const char* log;
        uint32_t current_after;
    } cases[] = {
        {kTable + kThreads * 192, "switch;refused;", kTcbA},
        {kTable + kThreads * 192 - 192, "switch;leave;back;", kTcbA},
        {kTcbC + 191, "switch;refused;", kTcbA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        install_threads(0xBFC05000u);
        s_log.clear();
        s_target = c.target;
        EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
        EXPECT_EQ(s_log, c.log);
        EXPECT_EQ(psx_sched_current_tcb(&cpu), c.current_after);
    }
}

TEST_F(Scheduler, ChangeThreadToTheRunningThreadContinuesAfterTheSyscall) {
    install_threads(0xBFC02000u);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcbA;
    cpu.gpr[16] = 0x1234u;
    cpu.pc = 0xBFC02010u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[16], 0x1234u);
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_PC), 0xBFC02000u) << "nothing saved";
}

TEST_F(Scheduler, HandlerThatSwitchedThreadsDefersTheSwitchBelowNestedFrames) {
    install_threads(0xBFC06000u);
    psx_write_word(0x80000080u, 0x3C1ABFC0u);  // lui k0, 0xBFC0
    psx_write_word(0x80000084u, 0x275A7000u);  // addiu k0, k0, 0x7000
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    // A's frames finish their block in A with A's registers; the next check switches to B.
    EXPECT_EQ(s_log, "a-block;handler;a-continues:AAAA0003;b:0000B0B0;b-after:BBBB0002;");
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_PC), 0x80010004u) << "A saved at the switching check";
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_GPR(16)), 0xAAAA0003u);
    EXPECT_FALSE(psx_deferred_switch_is_pending());
}

// PSX_DEFER_SWITCH is read once per process: the case runs in a fresh one with it set.
TEST(SchedulerSettings, HandlerThatSwitchedThreadsSwitchesAtOnceWithoutDeferral) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("Scheduler.DISABLED_HandlerSwitchWithDeferralOff", "PSX_DEFER_SWITCH=0", &out),
              0)
        << out;
}

TEST_F(Scheduler, DISABLED_HandlerSwitchWithDeferralOff) {
    install_threads(0xBFC06000u);
    psx_write_word(0x80000080u, 0x3C1ABFC0u);
    psx_write_word(0x80000084u, 0x275A7000u);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    EXPECT_EQ(s_log, "a-block;handler;b:0000B0B0;b-after:BBBB0002;");
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_PC), 0x80010000u) << "as the handler saved A";
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_GPR(16)), 0xAAAA0003u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
}

TEST_F(Scheduler, ChangeThreadInsideAHandlerLeavesThroughTheNewThread) {
    install_threads(0xBFC06000u);
    psx_write_word(0x80000080u, 0x3C1ABFC0u);
    psx_write_word(0x80000084u, 0x275A7100u);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    // The switch is taken at once (no deferral for a ChangeThread switch); B later switches
    // back to A, whose resume PC has no code, and the loop returns to B.
    EXPECT_EQ(s_log, "a-block;handler-ct;b:0000B0B0;b-after:BBBB0002;");
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_PC), 0xBFC07114u) << "A resumes after the SYSCALL";
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_GPR(2)), 1u) << "with v0 = 1";
    EXPECT_EQ(psx_read_word(kTcbA + PSX_TCB_CAUSE) & 0x7Cu, 0x20u) << "ExcCode 8, syscall";
    PsxChangeThreadInHandlerStats st;
    psx_changethread_in_handler_stats(&st);
    EXPECT_EQ(st.switches, 1u);
    EXPECT_EQ(st.first_target, kTcbB);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
}

// The setting is read once per process: each value is read by a fresh one.
TEST(SchedulerSettings, FiberStackSizeIsParsedWithRangeChecks) {
    struct Case {
        const char* value;
        uint64_t bytes;
    } cases[] = {
        {"100", 256u * 1024u},  {"4096", 4096u * 1024u}, {"", 1024u * 1024u}, {"-5", 256u * 1024u},
        {"12abc", 1024u * 1024u}, {"18014398509481984", 1024u * 1024u},  // 2^54 KiB: 2^64 bytes would wrap to 0
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(cvx_test::run_in_fresh_process("SchedulerSettings.DISABLED_PrintFiberStack",
                                                 std::string("PSX_FIBER_STACK_KB=") + c.value, &out),
                  0)
            << out;
        EXPECT_NE(out.find("fiber stack " + std::to_string(c.bytes) + "\n"), std::string::npos) << c.value << "\n" << out;
    }
}

TEST(SchedulerSettings, DISABLED_PrintFiberStack) {
    std::printf("fiber stack %zu\n", psx_fiber_stack_bytes());
}

TEST_F(Scheduler, FatalStopsWriteTheCrashFile) {
    struct Case {
        const char* text;
        void (*raise)(CPUState*);
    } cases[] = {
        {"savestate restore: non-dispatchable resume PC 0x80000048",
         [](CPUState*) { psx_scheduler_resume_at(PSX_EXC_SENTINEL); }},
        {"savestate restore: non-dispatchable resume PC 0x00000000", [](CPUState*) { psx_scheduler_resume_at(0); }},
        {"scheduler: TCB 0x00002000 has non-dispatchable resume PC 0x00000000",
         [](CPUState* c) {
             psx_write_word(kTcbA + PSX_TCB_PC, 0);
             psx_scheduler_run(c);
         }},
    };
    install_threads(0xBFC01000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cvx_test::TempDir dir;
        const std::string where = dir.path().string();
        EXPECT_EXIT(
            {
                if (chdir(where.c_str()) != 0) std::exit(2);
                c.raise(&cpu);
            },
            ::testing::ExitedWithCode(1), "");
        const auto bytes = cvx_test::read_file(dir / "psx_crash.txt");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(c.text) + "\n");
    }
}
