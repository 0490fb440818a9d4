// The BIOS sector-read override driven resume point by resume point, with the kernel calls'
// results supplied by the test as the dispatcher would after running them.
#include <gtest/gtest.h>

#include <vector>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "machine/load_delay_slot.h"
#include "core/openbios_read_job.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {
std::vector<uint32_t> g_body_calls;  // pc at each call of the translated body
}

// The translated body is not linked into the test build; this one records its calls.
extern "C" void psx_lle_OpenBIOS_func_1FC03A78(CPUState* cpu) { g_body_calls.push_back(cpu->pc); }

namespace {

constexpr uint32_t kSp = 0x801FFE00u;
constexpr uint32_t kCaller = 0x80012340u;
enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T1 = 9, S0 = 16, S1 = 17, S2 = 18, SP = 29, RA = 31 };

struct Call {
    uint32_t vector, fn, ret;
};

class ReadJob : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        interrupts_init();
        g_body_calls.clear();
        for (uint32_t i = 0; i < 8; ++i) cpu.gpr[S0 + i] = 0x100u + i;
        cpu.gpr[SP] = kSp;
        cpu.gpr[RA] = kCaller;
        // Event handles the routine tests.
        psx_write_word(0x4BE0u, 0xF1000001u);
        psx_write_word(0x4BD4u, 0xF1000002u);
        psx_write_word(0x4BD8u, 0xF1000003u);
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    // Enters the routine (pc 0) with a0 sectors, a1 sector, a2 mode word.
    Call enter(uint32_t sectors, uint32_t lba, uint32_t a2 = 0x55u) {
        cpu.gpr[A0] = sectors;
        cpu.gpr[A1] = lba;
        cpu.gpr[A2] = a2;
        cpu.pc = 0;
        OpenBIOS_func_1FC03A78(&cpu);
        return made();
    }
    // Resumes where the dispatcher would: at the return point of the kernel call just made
    // (with its result in v0), or after a wait at the PC the wait left.
    Call resume(uint32_t v0) {
        cpu.gpr[V0] = v0;
        if (cpu.pc == 0xA0u || cpu.pc == 0xB0u) cpu.pc = cpu.gpr[RA];
        OpenBIOS_func_1FC03A78(&cpu);
        return made();
    }
    Call made() const { return {cpu.pc, cpu.gpr[T1], cpu.gpr[RA]}; }
    static void expect_call(const Call& c, uint32_t vector, uint32_t fn, uint32_t ret, const char* what) {
        EXPECT_EQ(c.vector, vector) << what;
        EXPECT_EQ(c.fn, fn) << what;
        EXPECT_EQ(c.ret, ret) << what;
    }
    void expect_finished(uint32_t result) {
        EXPECT_EQ(cpu.gpr[V0], result);
        EXPECT_EQ(cpu.pc, kCaller);
        EXPECT_EQ(cpu.gpr[RA], kCaller);
        EXPECT_EQ(cpu.gpr[SP], kSp);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(cpu.gpr[S0 + i], 0x100u + i) << "s" << i;
    }
    void install_stock_kernel() {
        const uint32_t vec[3] = {0x24082AA0u, 0x01000008u, 0};
        const uint32_t disp[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                                  0x8D4A0000u, 0x240800B0u, 0x01400008u, 0};
        for (uint32_t i = 0; i < 3; ++i) psx_write_word(0xB0u + 4 * i, vec[i]);
        psx_write_word(0x49F8u, 0xBFC0574Cu);
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x2AA0u + 4 * i, disp[i]);
    }
    // Runs a seek and a read start that succeed; leaves the routine polling the read.
    void to_read_poll() {
        enter(4, 16);
        resume(1);                  // seek accepted -> test the done event of the seek
        resume(1);                  // seek done -> start the read
        expect_call(made(), 0xA0u, 0x7Eu, 0xBFC03BC4u, "read start");
        resume(1);                  // read accepted -> test the done event
        expect_call(made(), 0xB0u, 0x0Bu, 0xBFC03BE8u, "read poll");
    }
    CPUState cpu;
};

TEST_F(ReadJob, EntryBuildsTheFrameAndSeeksToTheBcdPosition) {
    struct Case {
        uint32_t lba;
        uint8_t mm, ss, ff;
    };
    for (const Case& c : {Case{0, 0x00, 0x02, 0x00}, Case{16, 0x00, 0x02, 0x16}, Case{4500 * 12 + 75 * 34 + 56 - 150, 0x12, 0x34, 0x56}}) {
        SetUp();
        const Call call = enter(7, c.lba, 0xABCDu);
        expect_call(call, 0xA0u, 0x78u, 0xBFC03B78u, "seek");
        const uint32_t sp = kSp - 64;
        EXPECT_EQ(cpu.gpr[SP], sp);
        EXPECT_EQ(cpu.gpr[A0], sp + 16);
        EXPECT_EQ(psx_read_byte(sp + 16), c.mm) << c.lba;
        EXPECT_EQ(psx_read_byte(sp + 17), c.ss) << c.lba;
        EXPECT_EQ(psx_read_byte(sp + 18), c.ff) << c.lba;
        EXPECT_EQ(psx_read_word(sp + 60), kCaller);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(psx_read_word(sp + 28 + 4 * i), 0x100u + i);
        EXPECT_EQ(psx_read_word(sp + 72), 0xABCDu);
        EXPECT_EQ(cpu.gpr[S0], 7u);
        EXPECT_EQ(cpu.gpr[S1], 99999u);
        EXPECT_EQ(cpu.gpr[S2], 10u);
        EXPECT_EQ(cpu.gpr[19], 0xA0u);
        EXPECT_EQ(cpu.gpr[20], 0x10000u);
        EXPECT_TRUE(g_body_calls.empty());
        TearDown();
    }
}

TEST_F(ReadJob, SuccessfulReadReturnsTheSectorCount) {
    to_read_poll();
    expect_call(resume(0), 0xB0u, 0x0Bu, 0xBFC03BFCu, "error event");
    EXPECT_EQ(cpu.gpr[A0], 0xF1000002u);
    expect_call(resume(0), 0xB0u, 0x0Bu, 0xBFC03C10u, "read error event");
    EXPECT_EQ(cpu.gpr[A0], 0xF1000003u);
    resume(0);  // nothing fired: idle wait, then poll again
    EXPECT_EQ(cpu.pc, 0xBFC03BDCu);
    expect_call(resume(0), 0xB0u, 0x0Bu, 0xBFC03BE8u, "poll again");
    EXPECT_EQ(cpu.gpr[A0], 0xF1000001u);
    expect_call(made(), 0xB0u, 0x0Bu, 0xBFC03BE8u, "");
    resume(1);
    expect_finished(4);
    EXPECT_TRUE(g_body_calls.empty());
}

TEST_F(ReadJob, SeekFailing99999TimesReportsErrorB) {
    enter(1, 0);
    for (uint32_t i = 1; i < 99999; ++i) {
        const Call c = resume(0);
        if (c.fn != 0x78u) {
            ADD_FAILURE() << "gave up after " << i;
            break;
        }
    }
    expect_call(resume(0), 0xA0u, 0xA1u, 0xBFC03C38u, "error report");
    EXPECT_EQ(cpu.gpr[A0], 0x44u);
    EXPECT_EQ(cpu.gpr[A1], 0x0Bu);
    resume(0);
    expect_finished(0xFFFFFFFFu);
}

TEST_F(ReadJob, ReadErrorsRetryWithASeekTenTimesThenFail) {
    to_read_poll();
    for (int n = 1; n <= 10; ++n) {
        resume(0);                                                        // not done
        expect_call(resume(1), 0xA0u, 0xA1u, 0xBFC03CD0u, "error 0x16");  // error event fired
        EXPECT_EQ(cpu.gpr[A1], 0x16u);
        EXPECT_EQ(cpu.gpr[S2], static_cast<uint32_t>(10 - n));
        const Call after = resume(0);
        if (n < 10) {
            expect_call(after, 0xA0u, 0x78u, 0xBFC03B78u, "seek again");
            EXPECT_EQ(cpu.gpr[S1], 99999u);
            resume(1);
            resume(1);
            resume(1);
        } else {
            expect_call(after, 0xA0u, 0xA1u, 0xBFC03CE4u, "error 0x0C");
            EXPECT_EQ(cpu.gpr[A1], 0x0Cu);
        }
    }
    resume(0);
    expect_finished(0xFFFFFFFFu);
}

TEST_F(ReadJob, WaitSkipsToTheNextEventOnlyWithTheStockKernel) {
    to_read_poll();
    resume(0);
    resume(0);
    uint64_t t0 = psx_get_cycle_count();
    resume(0);  // wait with a modified (here: empty) kernel
    EXPECT_EQ(cpu.pc, 0xBFC03BDCu);
    EXPECT_EQ(psx_get_cycle_count() - t0, 32u + 32u) << "the override's charge and one 32-cycle poll";

    install_stock_kernel();
    for (int i = 0; i < 3; ++i) resume(0);  // the three event tests after the wait
    t0 = psx_get_cycle_count();
    resume(0);
    EXPECT_EQ(cpu.pc, 0xBFC03BDCu);
    EXPECT_EQ(psx_get_cycle_count() - t0, 32u + 16384u) << "the vblank is far: one wait covers 16,384 cycles";

    // Near the vblank the wait ends exactly at it.
    psx_devices_mmio_sync();
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 500);
    psx_devices_reschedule();
    const uint64_t vblank_at = psx_get_cycle_count() + 500;
    for (int i = 0; i < 3; ++i) resume(0);
    resume(0);
    // The distance counts from the present cycle, the 128 cycles charged since the devices' last
    // sync included: the wait ends at the event itself.
    EXPECT_EQ(psx_get_cycle_count(), vblank_at);
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST_F(ReadJob, UnhandledEntriesRunTheTranslatedBody) {
    struct Case {
        uint32_t pc, a1;
    };
    for (const Case& c : {Case{0xBFC03A88u, 0}, Case{0x80003A88u, 0}, Case{0, 0x7FFFFF6Au}, Case{0xBFC03A78u, 0xFFFFFFFFu}}) {
        SetUp();
        cpu.pc = c.pc;
        cpu.gpr[A1] = c.a1;
        const uint64_t t0 = psx_get_cycle_count();
        OpenBIOS_func_1FC03A78(&cpu);
        ASSERT_EQ(g_body_calls.size(), 1u) << std::hex << c.pc;
        EXPECT_EQ(g_body_calls[0], c.pc) << "pc is passed on unchanged";
        EXPECT_EQ(cpu.gpr[SP], kSp) << "no frame built";
        EXPECT_EQ(psx_get_cycle_count() - t0, 32u);
        TearDown();
    }
    SetUp();
    enter(1, 0x7FFFFF69u);
    EXPECT_TRUE(g_body_calls.empty()) << "the largest sector the conversion takes";
}

// A native guest handler behind the vector: notes the EPC, acknowledges, returns from the
// exception.
uint32_t s_handler_epc = 0;
int s_handler_runs = 0;
void handler(CPUState* cpu) {
    ++s_handler_runs;
    s_handler_epc = cpu->cop0[14];
    i_stat = 0;
    const uint32_t sr = cpu->cop0[12];
    cpu->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[14];
}
const PsxBiosDispatchEntry k_table[] = {{0x1FC05000u, 0, handler}};
PsxBiosDispatchConfig test_config() {
    PsxBiosDispatchConfig c = OpenBIOS_dispatch_config;
    c.table = k_table;
    c.count = 1;
    return c;
}
const PsxBiosDispatchConfig k_config = test_config();
void test_dispatch(CPUState* cpu, uint32_t pc) { psx_bios_dispatch_run(&k_config, cpu, pc, 0); }
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_bios_dispatch_run(&k_config, cpu, pc, stop); }
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

TEST_F(ReadJob, ReadyInterruptIsTakenAtTheWaitWithoutCharging) {
    ASSERT_EQ(psx_bios_activate(&k_backend), 1);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    psx_write_word(0x80000080u, 0x3C1ABFC0u);  // lui k0, 0xBFC0
    psx_write_word(0x80000084u, 0x275A5000u);  // addiu k0, k0, 0x5000
    install_stock_kernel();
    to_read_poll();
    resume(0);
    resume(0);
    cpu.cop0[12] = 0x401u;  // IEc, IM2
    i_mask = 1;
    psx_irq_raise(0, 0);
    const uint64_t t0 = psx_get_cycle_count();
    resume(0);
    EXPECT_EQ(s_handler_runs, 1);
    EXPECT_EQ(s_handler_epc, 0xBFC03BDCu) << "taken with the resume key as the return PC";
    EXPECT_EQ(psx_get_cycle_count() - t0, 32u) << "the override's own charge only: no wait";
    EXPECT_EQ(cpu.pc, 0xBFC03BDCu);
}

}  // namespace
