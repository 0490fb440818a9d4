// The BIOS dispatcher driven through the registry's forwarders, over a small table in the
// generated form and hand-written functions that obey the translated-function contract.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/dispatch_miss.h"
#include "core/fntrace.h"
#include "machine/debug_hooks.h"
#include "machine/dispatch_trace.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "mods/mod_dispatch_hooks.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kStop = 0x80001000u;  // a host call's stop PC (no code there)

std::string s_log;
int s_kernel_ok = 1;
int kernel_ok(uint32_t) { return s_kernel_ok; }

// Plain functions: note the run, then return through ra or leave no next PC.
void kernel_540(CPUState* cpu) {
    s_log += "k540;";
    cpu->pc = cpu->gpr[31];
}
void rom_1000(CPUState* cpu) {  // calls rom_2000 through the dispatcher
    s_log += "a;";
    cpu->pc = 0xBFC02000u;
}
void rom_2000(CPUState* cpu) {
    s_log += "b;";
    cpu->pc = 0;
}
void rom_3000(CPUState* cpu) {  // jr ra, with 5 cycles left in the open batch
    s_log += "ret;";
    g_psx_cyc_batch += 5;
    cpu->pc = cpu->gpr[31];
}
void rom_3100(CPUState* cpu) {  // returns with no next PC
    s_log += "pc0;";
    cpu->pc = 0;
}
void rom_3200(CPUState* cpu) {  // switches its stack to the scratchpad and returns
    s_log += "scratch;";
    cpu->gpr[29] = 0x1F8003F0u;
    cpu->pc = cpu->gpr[31];
}
void rom_3300(CPUState* cpu) {  // reached when a call is not complete at the stop PC
    s_log += "landed;";
    cpu->gpr[29] = 0x1F8003F8u;  // back on the caller's frame
    cpu->pc = 0;
}

// Host calls made from translated code (a nested activation), and a callee that breaks the
// call contract by coming back to another return address.
void rom_4000(CPUState* cpu) {
    s_log += "outer;";
    cpu->gpr[31] = 0xBFC04F00u;
    psx_dispatch_call(cpu, 0xBFC04100u, 0xBFC04F00u);
    s_log += "outer-back;";
}
void rom_4100(CPUState* cpu) {
    s_log += "wild;";
    cpu->gpr[31] = 0xBFC04200u;
    cpu->pc = 0;
}
void rom_4200(CPUState* cpu) {
    s_log += "flat;";
    cpu->pc = kStop;
}
void rom_4300(CPUState* cpu) {  // interpreted code found the call contract broken and left no PC
    s_log += "bail0;";
    g_psx_call_bail = 1;
    cpu->pc = 0;
}
// Three levels: A calls B, B calls C, C unwinds to A's frame and B's return address S1.
constexpr uint32_t kS1 = 0xBFC06100u, kS2 = 0xBFC06300u;
uint32_t s_a_sp = 0;
void rom_6000(CPUState* cpu) {
    s_log += "A;";
    s_a_sp = cpu->gpr[29];
    cpu->gpr[31] = kS1;
    psx_dispatch_call(cpu, 0xBFC06200u, kS1);
    s_log += "A-back;";
    cpu->pc = kStop;
}
void rom_6200(CPUState* cpu) {
    s_log += "B;";
    cpu->gpr[29] -= 0x20;
    cpu->gpr[31] = kS2;
    psx_dispatch_call(cpu, 0xBFC06400u, kS2);
    s_log += "B-back;";
}
void rom_6400(CPUState* cpu) {
    s_log += "C;";
    cpu->gpr[29] = s_a_sp;
    cpu->gpr[31] = kS1;
    cpu->pc = 0;
}
void shell_30100(CPUState* cpu) {
    s_log += "shell;";
    cpu->pc = 0;
}

const PsxBiosDispatchEntry k_table[] = {
    {0x00000540u, 0, kernel_540}, {0x1FC01000u, 0, rom_1000},    {0x1FC02000u, 0, rom_2000},
    {0x1FC03000u, 0, rom_3000},   {0x1FC03100u, 0, rom_3100},    {0x1FC03200u, 0, rom_3200},
    {0x1FC03300u, 0, rom_3300},   {0x1FC04000u, 0, rom_4000},    {0x1FC04100u, 0, rom_4100},
    {0x1FC04200u, 0, rom_4200},   {0x1FC04300u, 0, rom_4300},    {0x1FC06000u, 0, rom_6000},    {0x1FC06200u, 0, rom_6200},
    {0x1FC06400u, 0, rom_6400},   {0x1FC0A600u, 0, shell_30100},
};

PsxBiosDispatchConfig test_config() {
    PsxBiosDispatchConfig c = OpenBIOS_dispatch_config;  // the built-in image's regions
    c.table = k_table;
    c.count = sizeof k_table / sizeof k_table[0];
    c.kernel_dispatchable = kernel_ok;
    return c;
}
const PsxBiosDispatchConfig k_config = test_config();

void test_dispatch(CPUState* cpu, uint32_t pc) { psx_bios_dispatch_run(&k_config, cpu, pc, 0); }
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_bios_dispatch_run(&k_config, cpu, pc, stop); }

const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

class BiosDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        setenv("PSX_ICACHE", "0", 1);
        cvx_test::boot_memory();
        psx_icache_reset();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        cpu.gpr[29] = kSp;
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        psx_segment_miss_reset();
        s_log.clear();
        s_kernel_ok = 1;
        g_psx_call_bail = 0;
        g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_dispatch_static_hits = 0;
    }
    void TearDown() override {
        psx_bios_active = nullptr;
        psx_segment_miss_reset();
        fntrace_set_game_range(0, 0);
    }
    // Runs a host call the way every host caller does: ra := stop PC first.
    void call(uint32_t pc, uint32_t stop = kStop) {
        cpu.gpr[31] = stop;
        psx_dispatch_call(&cpu, pc, stop);
    }
    CPUState cpu;
};

}  // namespace

TEST_F(BiosDispatch, RunsTableFunctionsUntilNoNextPc) {
    psx_dispatch(&cpu, 0xBFC01000u);
    EXPECT_EQ(s_log, "a;b;");
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dispatch_static_hits, 2u);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC02000u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(psx_segment_miss_total(), 0u);  // entered under their home addresses
}

TEST_F(BiosDispatch, KernelRowsThroughOtherSegmentsAreSegmentMisses) {
    struct Case {
        uint32_t pc;
        bool miss;
    } cases[] = {{0x00000540u, false}, {0x80000540u, true}, {0xBFC1E514u, true}};  // last: ROM kernel image
    for (const Case& c : cases) {
        psx_segment_miss_reset();
        s_log.clear();
        call(c.pc);
        EXPECT_EQ(s_log, "k540;") << std::hex << c.pc;
        ASSERT_EQ(psx_segment_miss_total(), c.miss ? 1u : 0u) << std::hex << c.pc;
        if (c.miss) {
            const PsxSegmentMiss m = psx_segment_miss_get(0);
            EXPECT_EQ(m.pc, c.pc);
            EXPECT_EQ(m.home, 0x540u);
            EXPECT_STREQ(psx_segment_miss_kind_name(m.kind), "bios");
        }
    }
    // A ROM row entered through its cached alias is a miss against its KSEG1 home.
    psx_segment_miss_reset();
    psx_dispatch(&cpu, 0x9FC02000u);
    ASSERT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_get(0).home, 0xBFC02000u);
}

TEST_F(BiosDispatch, KernelRowWhoseRamCopyChangedGoesToTheInterpreterHandOver) {
    s_kernel_ok = 0;
    const uint64_t unknown = psx_unknown_dispatch_total();
    call(0x80000540u);
    EXPECT_EQ(s_log, "");
    EXPECT_EQ(g_dispatch_static_hits, 0u);
    EXPECT_EQ(psx_unknown_dispatch_total(), unknown + 1);  // no fallback took it either
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(BiosDispatch, AddressWithoutNativeCodeIsHandedOver) {
    const uint64_t unknown = psx_unknown_dispatch_total();
    psx_dispatch(&cpu, 0xBFC07000u);
    EXPECT_EQ(psx_unknown_dispatch_total(), unknown + 1);
    EXPECT_EQ(psx_unknown_dispatch_get(unknown).addr, 0xBFC07000u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(BiosDispatch, CallVectorStubsAreChargedInPlace) {
    struct Case {
        uint32_t vector;
        uint32_t words[4];
        uint32_t target;
        uint8_t absorbed;  // outstanding load-delay steps
        uint64_t cycles;   // stub charge + the callee's 5
        const char* log;
    } cases[] = {
        {0xB0u, {0x3C08BFC0u, 0x25083000u, 0x01000008u, 0}, 0xBFC03000u, 0, 4 + 5, "ret;"},
        {0xA0u, {0x3C08BFC0u, 0x25083000u, 0x01000008u, 0}, 0xBFC03000u, 2, 2 + 5, "ret;"},
        {0xC0u, {0x24080540u, 0x01000008u, 0, 0}, 0x540u, 0, 3, "k540;"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) psx_write_word(c.vector + 4 * i, c.words[i]);
        psx_cpu_state_init(&cpu);
        cpu.gpr[29] = kSp;
        cpu.ld_delay[0] = c.absorbed;
        s_log.clear();
        g_dispatch_static_hits = 0;
        const uint64_t before = psx_get_cycle_count();
        call(0x80000000u | c.vector);
        EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << std::hex << c.vector;
        EXPECT_EQ(cpu.gpr[8], c.target);
        EXPECT_EQ(s_log, c.log);
        EXPECT_EQ(g_dispatch_static_hits, 1u);  // the stub itself was not looked up
    }
}

TEST_F(BiosDispatch, CallReturnsAtTheStopPcAfterOneFlush) {
    call(0xBFC03000u);  // returns through ra = stop with the same sp
    EXPECT_EQ(s_log, "ret;");
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);  // the outermost call committed the batch
    EXPECT_EQ(g_psx_dispatch_depth, 0);

    s_log.clear();
    call(0xBFC03100u);  // no next PC, ra = stop, sp unchanged: complete
    EXPECT_EQ(s_log, "pc0;");
    EXPECT_EQ(g_psx_bail_first, 0u);

    // Returning from the scratchpad stack to the stop PC completes through the ra rule.
    s_log.clear();
    call(0xBFC03200u);
    EXPECT_EQ(s_log, "scratch;");
    EXPECT_EQ(cpu.pc, 0u);

    // The same return on the same stack side but another sp is not the caller's frame: the
    // stop PC is dispatched like any other.
    s_log.clear();
    cpu.gpr[29] = 0x1F8003F8u;
    call(0xBFC03200u, 0xBFC03300u);
    EXPECT_EQ(s_log, "scratch;landed;");
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(BiosDispatch, BrokenContractInANestedCallIsFlattenedByTheOutermost) {
    call(0xBFC04000u);
    EXPECT_EQ(s_log, "outer;wild;outer-back;flat;");
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_bail_resolved, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(BiosDispatch, BailIsResolvedByTheActivationWhoseStopAndStackMatch) {
    call(0xBFC06000u);
    EXPECT_EQ(s_log, "A;B;C;B-back;A-back;");
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_resolved, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(BiosDispatch, BrokenContractAtTheOutermostContinuesAtRa) {
    cpu.gpr[31] = kStop;
    psx_dispatch_call(&cpu, 0xBFC04100u, kStop);  // comes back to 0xBFC04200, which returns to kStop
    EXPECT_EQ(s_log, "wild;flat;");
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(BiosDispatch, FlattenedBailWithoutAPcIsAReturnNotAJumpToZero) {
    const uint64_t unknown = psx_unknown_dispatch_total();
    g_insn_log_frozen = 0;
    call(0xBFC04300u);
    EXPECT_EQ(s_log, "bail0;");
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(psx_unknown_dispatch_total(), unknown);  // address 0 was never dispatched
    EXPECT_EQ(g_insn_log_frozen, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// Before the game starts, the shell copy in RAM runs its ROM translation only while neither the
// text check nor the dirty bitmap claims the address. Without a reference image the RAM text
// counts as native-ready, so the fallback goes first and interprets what RAM holds there.
TEST_F(BiosDispatch, ShellCopyRunsItsRomTranslation) {
    const uint32_t code[] = {0x24020077u, 0x03E00008u, 0u};  // addiu v0, zero, 0x77; jr ra; nop
    for (uint32_t i = 0; i < 3; ++i) psx_write_word(0x80030100u + 4 * i, code[i]);
    cpu.gpr[31] = 0xBFC02000u;
    psx_dispatch(&cpu, 0x80030100u);
    EXPECT_EQ(s_log, "b;") << "interpreted, then returned into the ROM function at ra";
    EXPECT_EQ(cpu.gpr[2], 0x77u);
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC02000u);

    // With the reference image registered and the shell's bytes differing from it, the text
    // check no longer claims the address: the ROM translation of the shell runs.
    std::vector<uint8_t> image(0x1000, 0);
    dirty_ram_register_text_image(0x30000u, image.data(), static_cast<uint32_t>(image.size()));
    for (uint32_t i = 0; i < 3; ++i) psx_write_word(0x80030100u + 4 * i, code[i]);
    ASSERT_EQ(dirty_ram_text_native_ok(0x30100u), 0);
    ASSERT_EQ(dirty_ram_is_dirty(0x30100u), 0);
    s_log.clear();
    cpu.gpr[2] = 0;
    psx_dispatch(&cpu, 0x80030100u);
    EXPECT_EQ(s_log, "shell;");
    EXPECT_EQ(cpu.gpr[2], 0u) << "nothing was interpreted";
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC0A600u);
    EXPECT_EQ(psx_segment_miss_total(), 0u);  // translated as 0x80030100
    s_log.clear();
    psx_dispatch(&cpu, 0x00030100u);
    EXPECT_EQ(s_log, "shell;");
    ASSERT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_get(0).home, 0x80030100u);
    text_ref_image = nullptr;
}

TEST_F(BiosDispatch, GameStartsAtTheFirstDispatchOfItsEntry) {
    fntrace_set_game_range(0x80030100u, 0);
    psx_dispatch(&cpu, 0xBFC01000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    psx_dispatch(&cpu, 0x80030100u);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

namespace {
uint32_t s_hook_key = 0;
int hle_takes_7000(CPUState*, uint32_t key) {
    if (s_hook_key == 0) s_hook_key = key;  // the first dispatch
    s_log += "hle;";
    return key == 0x1FC07000u;
}
int override_takes_7100(CPUState*, uint32_t key) {
    s_log += "ovr;";
    return key == 0x1FC07100u;
}
}  // namespace

TEST_F(BiosDispatch, HooksTakeOverAFunctionAndContinueAtRa) {
    g_psx_bios_hle_hook = hle_takes_7000;
    g_psx_func_override_hook = override_takes_7100;
    cpu.gpr[31] = 0xBFC02000u;
    psx_dispatch(&cpu, 0x9FC07000u);  // the hook gets the physical key; ra leads to rom_2000
    EXPECT_EQ(s_hook_key, 0x1FC07000u);
    EXPECT_EQ(s_log, "hle;hle;ovr;b;");
    s_log.clear();
    psx_dispatch(&cpu, 0xBFC07100u);
    EXPECT_EQ(s_log, "hle;ovr;hle;ovr;b;");
    EXPECT_EQ(g_dispatch_static_hits, 2u);  // only rom_2000 came from the table
    g_psx_bios_hle_hook = nullptr;
    g_psx_func_override_hook = nullptr;
}

TEST(BiosDispatchBuiltIn, EveryPcFallsThroughToTheHandOver) {
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    cvx_test::boot_memory();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.gpr[29] = kSp;
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    ASSERT_EQ(dispatch_table_count, 0u);
    const uint64_t unknown = psx_unknown_dispatch_total();
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch(&cpu, 0xBFC00000u);
    cpu.gpr[31] = kStop;
    psx_dispatch_call(&cpu, 0x80000540u, kStop);
    EXPECT_EQ(psx_unknown_dispatch_total(), unknown + 2);
    EXPECT_EQ(g_dispatch_static_hits, hits);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    psx_bios_active = nullptr;
}

// The interpreter's call-free answer to "does a pass for p end in the interpreter" is the
// dispatcher's own, whatever hooks are armed between two asks, with an empty table or a full one.
TEST(BiosDispatchBuiltIn, InlineReachesInterpreterAnswersAsThePass) {
    const PsxBiosDispatchConfig empty = OpenBIOS_dispatch_config;
    ASSERT_EQ(empty.count, 0u);
    const uint32_t pcs[] = {0x80020000u, 0x000A0u, 0x800000B0u, 0xA00000C0u, 0x80000540u, 0xBFC01000u, 0x9FC03000u};
    for (const PsxBiosDispatchConfig* c : {&empty, &k_config}) {
        for (int hooks = 0; hooks < 4; ++hooks) {
            g_psx_mod_guest_functions = hooks & 1;
            g_psx_func_override_hook = (hooks & 2) ? override_takes_7100 : nullptr;
            for (uint32_t pc : pcs)
                EXPECT_EQ(psx_bios_dispatch_reaches_interpreter_inline(c, pc), psx_bios_dispatch_reaches_interpreter(c, pc))
                    << std::hex << pc << " hooks " << hooks << " rows " << c->count;
        }
    }
    g_psx_mod_guest_functions = 0;
    g_psx_func_override_hook = nullptr;
    EXPECT_EQ(psx_bios_dispatch_reaches_interpreter_inline(&empty, 0x80020000u), 1);
    EXPECT_EQ(psx_bios_dispatch_reaches_interpreter_inline(&empty, 0x800000A0u), 0) << "a call vector";
}
