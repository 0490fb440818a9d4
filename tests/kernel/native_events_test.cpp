// Native kernel events, the dispatch hook's routing and the call ring, driven by direct calls
// after a native boot of a tiny executable (no disc, no BIOS code: the ROM image is zeros).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "disc/disc_boot_image.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_kernel_events.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kTable = 0x80030000u;  // a hand-made event table
constexpr uint32_t kHandler = 0x80020000u;
constexpr uint32_t kCount = 0x80100010u;

uint32_t w(uint32_t a) { return psx_read_word(a); }
void put(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }

class NativeEvents : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::TempDir dir;
        const auto path = dir / "zero_bios.bin";
        cvx_test::write_file(path, std::vector<uint8_t>(512u * 1024u, 0));
        psx_ram_reset_size_request();
        memory_init(path.c_str());
        psx_cycles_reset_for_boot();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        PsxDiscBootHeader h;
        h.initial_pc = h.text_addr = 0x80010000u;
        h.text_size = 8;
        PsxDiscSystemConfig cnf;  // TCB 4, EVENT 16
        const std::vector<uint8_t> text(8, 0);
        std::string err;
        ASSERT_TRUE(psx_native_bios_boot_from(cpu, h, cnf, text.data(), 8, err)) << err;
        psx_bios_hle_configure_native();
        // A guest routine that counts its calls: *kCount += 1; return.
        const uint32_t code[] = {0x3C088010u, 0x8D090010u, 0, 0x25290001u, 0xAD090010u, 0x03E00008u, 0};
        for (uint32_t i = 0; i < 7; ++i) put(kHandler + 4 * i, code[i]);
    }
    void TearDown() override {
        psx_bios_hle_configure(0, 0);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
    }
    // Points the kernel's event table at `blocks` hand-made blocks.
    void own_table(uint32_t blocks) {
        put(0x120, kTable);
        put(0x124, blocks * 28u);
        for (uint32_t i = 0; i < blocks * 7u; ++i) put(kTable + 4 * i, 0);
    }
    void block(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler) {
        const uint32_t b = kTable + 28 * i;
        put(b, cls);
        put(b + 4, status);
        put(b + 8, spec);
        put(b + 12, mode);
        put(b + 16, handler);
    }
    // A B0 call through the vector, as the dispatcher would make it; answers the cycles charged.
    uint64_t call_b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[9] = fn;
        cpu.gpr[31] = 0x80010000u;
        psx_cycles_flush_pending();
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0u), 1);
        psx_cycles_flush_pending();
        return psx_get_cycle_count() - before;
    }
    CPUState cpu;
};

TEST_F(NativeEvents, OpenEventTakesTheFirstFreeBlockAndChargesByIndex) {
    own_table(16);
    for (uint32_t i = 0; i < 3; ++i) block(i, 0xF0000001u, 0x1000u, 1, 0x2000u, 0);
    EXPECT_EQ(call_b0(0x08, 0xF0000009u, 0x20u, 0x1000u, kHandler), 64u);
    EXPECT_EQ(cpu.gpr[2], 0xF1000003u);
    EXPECT_EQ(w(kTable + 28 * 3), 0xF0000009u);
    EXPECT_EQ(w(kTable + 28 * 3 + 4), 0x1000u) << "opened disabled";
    EXPECT_EQ(w(kTable + 28 * 3 + 16), kHandler);

    for (uint32_t i = 0; i < 16; ++i) block(i, 0xF0000001u, 0x2000u, 1, 0x2000u, 0);
    EXPECT_EQ(call_b0(0x08, 1, 2, 3, 4), 136u);
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu);
}

TEST_F(NativeEvents, BootTableOpensAfterTheCdEventsAndTestEventConsumesReadiness) {
    call_b0(0x08, 0xF4000001u, 4u, 0x2000u, 0);
    const uint32_t ev = cpu.gpr[2];
    EXPECT_EQ(ev, 0xF1000005u);
    call_b0(0x0B, ev);
    EXPECT_EQ(cpu.gpr[2], 0u) << "disabled events are not delivered";
    call_b0(0x0C, ev);
    call_b0(0x07, 0xF4000001u, 4u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(call_b0(0x0B, ev), 40u);
    EXPECT_EQ(cpu.gpr[2], 1u);
    call_b0(0x0B, ev);
    EXPECT_EQ(cpu.gpr[2], 0u);
    // UnDeliverEvent takes a delivery back; CloseEvent frees the block.
    call_b0(0x07, 0xF4000001u, 4u);
    call_b0(0x20, 0xF4000001u, 4u);
    call_b0(0x0B, ev);
    EXPECT_EQ(cpu.gpr[2], 0u);
    call_b0(0x09, ev);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(w(0x80000000u + w(0x80000120u) + 28 * 5 + 4), 0u);
}

TEST_F(NativeEvents, DeliverEventMarksReadyCallsHandlersAndSkipsDisabledBlocks) {
    own_table(4);
    block(0, 0xF0000005u, 0x2000u, 0x100u, 0x2000u, 0);        // mark ready
    block(1, 0xF0000005u, 0x2000u, 0x100u, 0x1000u, kHandler); // call the handler
    block(2, 0xF0000005u, 0x1000u, 0x100u, 0x1000u, kHandler); // disabled
    block(3, 0xF0000005u, 0x1000u, 0x100u, 0x2000u, 0);        // disabled
    put(kCount, 0);
    EXPECT_GE(call_b0(0x07, 0xF0000005u, 0x100u), 12u * 4u + 36u) << "plus the handler's own cycles";
    EXPECT_EQ(w(kTable + 4), 0x4000u);
    EXPECT_EQ(w(kTable + 28 + 4), 0x2000u);
    EXPECT_EQ(w(kTable + 56 + 4), 0x1000u);
    EXPECT_EQ(w(kTable + 84 + 4), 0x1000u);
    EXPECT_EQ(w(kCount), 1u) << "the handler ran once";
    EXPECT_EQ(cpu.gpr[31], 0x80010000u) << "ra is restored after the handler";

    // The host drivers' form: the same walk with the callback stop, a0/a1 left set.
    psx_native_bios_event(&cpu, 0xF0000005u, 0x100u, 1);
    EXPECT_EQ(w(kCount), 2u);
    EXPECT_EQ(cpu.gpr[4], 0xF0000005u);
    psx_native_bios_event(&cpu, 0xF0000005u, 0x100u, 0);
    EXPECT_EQ(w(kTable + 4), 0x2000u);
    // A table that does not lie in RAM is left alone.
    put(0x120, 0x801FFFF0u);
    psx_native_bios_event(&cpu, 0xF0000005u, 0x100u, 1);
    EXPECT_EQ(w(kCount), 2u);
}

TEST_F(NativeEvents, WaitEventOnADisabledEventReturnsAtOnce) {
    own_table(2);
    block(0, 0xF0000005u, 0x1000u, 1, 0x2000u, 0);
    block(1, 0xF0000005u, 0x4000u, 1, 0x2000u, 0);
    EXPECT_EQ(call_b0(0x0A, 0xF1000000u), 40u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    // Already ready: returns 1 at once and re-enables it.
    EXPECT_EQ(call_b0(0x0A, 0xF1000001u), 40u);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(w(kTable + 28 + 4), 0x2000u);
}

TEST_F(NativeEvents, RepeatedCallsCoalesceInTheRing) {
    own_table(2);
    const uint64_t s0 = psx_hle_ring_seq();
    for (int i = 0; i < 5; ++i) {
        call_b0(0x0B, 0xF1000000u);
        call_b0(0x0B, 0xF1000001u);  // interleaved but within the last 8
    }
    ASSERT_EQ(psx_hle_ring_seq(), s0 + 2);
    const PsxHleRingEntry* e = psx_hle_ring_entry(s0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->repeat, 5u);
    EXPECT_EQ(e->vec, 0xB0u);
    EXPECT_EQ(e->fn, 0x0Bu);
    EXPECT_EQ(e->tcb, 0xE024u);
    EXPECT_EQ(e->route, PSX_HLE_ROUTE_NATIVE);
    EXPECT_EQ(psx_hle_ring_entry(s0 + 2), nullptr);

    // Fill the ring past its size: the oldest kept is seq - 16384.
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE + 10; ++i) call_b0(0x0B, 0xF1000000u, i);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_NE(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE)->seq, seq - PSX_HLE_RING_SIZE);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE - 1), nullptr);
}

TEST_F(NativeEvents, HookRoutesOnlyIntactKernelEntries) {
    // 0x9000 + 12 x 0x9D is not a stub; mid-stub addresses are not either.
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x9000u + 12u * 0x9Du), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x9904u), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x12345u), 0);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x12345u), 1);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x9904u), 0);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x1FC00000u), 0);
    // B0:0B through its stub.
    own_table(1);
    block(0, 1, 0x4000u, 1, 0x2000u, 0);
    cpu.gpr[4] = 0xF1000000u;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x9900u + 12u * 0x0B), 1);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.gpr[9], 0x0Bu);
    // A patched stub or vector runs the game's own code.
    put(0x9900u + 12u * 0x0B + 4, 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x9900u + 12u * 0x0B), 0);
    put(0xA0u, 0x27BDFFF0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0u), 0);
    // The pad poll switches.
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA5C8u), 1);
    EXPECT_EQ(w(0x8000B108u), 1u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA5D8u), 1);
    EXPECT_EQ(w(0x8000B108u), 0u);
}

TEST_F(NativeEvents, ReplacedTableFunctionIsCalledWithRaAsTheStop) {
    put(0x500u + 4u * 0x0B, kHandler);
    put(kCount, 0);
    cpu.gpr[9] = 0x0B;
    cpu.gpr[31] = 0x80010000u;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0u), 1);
    EXPECT_EQ(w(kCount), 1u);
}

TEST_F(NativeEvents, ModesAndPlan) {
    EXPECT_EQ(psx_bios_hle_native_kernel(), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    psx_bios_hle_configure(0, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (vurerovezu BIOS)");
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0xB0u), 1);
    // The built-in image declares no callback return and no digest yet: HLE stays off, but
    // its shell entry makes the boot skip possible, once per configuration.
    EXPECT_EQ(psx_bios_hle_configure(1, 1), &bios_hle_dispatch);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    ASSERT_NE(shell, 0u);
    cpu.gpr[2] = 77;
    EXPECT_EQ(bios_hle_dispatch(&cpu, shell), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->route, PSX_HLE_ROUTE_SHELL_SKIP);
    EXPECT_EQ(e->vec, shell);
    EXPECT_EQ(bios_hle_dispatch(&cpu, shell), 0) << "the second call runs the shell";
    cpu.gpr[9] = 0x0B;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0u), 0) << "recorded and passed on";
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->route, PSX_HLE_ROUTE_PASSED);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (vurerovezu BIOS)");

    struct Row {
        int in[6];
        int out[4];
    };
    const Row rows[] = {
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}}, {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}}, {{1, 1, 1, 0, 0, 1}, {0, 0, 1, 1}},
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}}, {{0, 0, 1, 1, 1, 1}, {0, 1, 0, 0}}, {{0, 1, 1, 1, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Row& r : rows) {
        int out[4] = {9, 9, 9, 9};
        psx_bios_hle_plan(out, r.in);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], r.out[i]) << i;
    }
}

// The dispatcher skips the hook wherever its inline answer says it takes nothing: there the hook
// must answer 0 and leave the CPU record and its call ring as they were, in every mode, and the
// inline answer must never be quieter than the hook's own.
TEST_F(NativeEvents, InlineQuietAnswerMatchesWhatTheHookDoes) {
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    const uint32_t pcs[] = {0x10000u, 0x10020u, 0x80000u, 0x1FFFFCu, 0x7FFFFCu, 0x1F800000u, 0x1FBFFFFCu,
                            shell,    shell + 4u, 0xFFFCu, 0x9904u,  0xA0u,    0xB0u,      0xC0u,
                            0xA5C8u,  0x1FC00000u, 0x1FC7FFFCu};
    struct Mode {
        const char* name;
        void (*set)();
    } modes[] = {
        {"native kernel", [] { psx_bios_hle_configure_native(); }},
        {"boot skip", [] { psx_bios_hle_configure(1, 1); }},
        {"off", [] { psx_bios_hle_configure(0, 0); }},
    };
    for (const Mode& m : modes) {
        m.set();
        for (const uint32_t pc : pcs) {
            SCOPED_TRACE(std::string(m.name) + " pc " + std::to_string(pc));
            const int quiet = psx_bios_hle_quiet_inline(pc);
            EXPECT_EQ(quiet, psx_bios_hle_dispatch_quiet(pc));
            if (!quiet || !g_psx_bios_hle_hook) continue;
            const CPUState before = cpu;
            const uint64_t ring = psx_hle_ring_seq();
            EXPECT_EQ(g_psx_bios_hle_hook(&cpu, pc), 0);
            EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
            EXPECT_EQ(psx_hle_ring_seq(), ring);
        }
    }
    psx_bios_hle_configure_native();
}

using NativeEventsDeath = NativeEvents;

TEST_F(NativeEventsDeath, FatalStopsNameTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu.gpr[31] = 0x80012340u;
    cpu.gpr[9] = 0x17;
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0xB0u), ::testing::ExitedWithCode(1),
                "native BIOS service unavailable: b0:17 ra=80012340");
    cpu.gpr[9] = 0x60;
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0xB0u), ::testing::ExitedWithCode(1), "native BIOS service unavailable: b0:60");
    put(0x500u + 4u * 0x0B, 0);
    cpu.gpr[9] = 0x0B;
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0xB0u), ::testing::ExitedWithCode(1), "unavailable: b0:0b");
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0xA104u), ::testing::ExitedWithCode(1),
                "native BIOS entry unavailable: 0000a104 ra=80012340");
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0x1FC00180u), ::testing::ExitedWithCode(1), "entry unavailable: 1fc00180");
    // The exception entry outside an exception.
    EXPECT_EXIT(bios_hle_dispatch(&cpu, 0xA000u), ::testing::ExitedWithCode(1),
                "native exception entry without an active TCB");
}

TEST_F(NativeEventsDeath, LoopingInterruptChainIsStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    put(0xB500u, 0xB510u);  // node 0 -> node 1 -> node 0 ...
    put(0xB510u, 0xB500u);
    put(0xB014u, 0);        // vblank not auto-acknowledged: the chain walk goes on
    put(0xB504u, 0);
    put(0xB508u, 0);
    put(0xB514u, 0);
    put(0xB518u, 0);
    put(0xB018u, 0);
    EXPECT_EXIT(
        {
            // A handler is running: enter as the interrupt delivery would.
            psx_host_write_word(0x1F801074u, 1u);
            psx_irq_raise(0, 0);
            cpu.cop0[12] = 0x401u;
            psx_check_interrupts_at(&cpu, 0x80010000u);
        },
        ::testing::ExitedWithCode(1), "native IRQ: invalid handler chain at priority 1");
}

}  // namespace
