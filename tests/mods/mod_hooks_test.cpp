// The hook layer run by the real interpreter over code from the cross assembler: function-entry
// hooks and filters, instruction and memory-address hooks, overrides and replacements, the site
// tables, the plugin call context (also when a callback throws) and the host-output CPU copy of
// a netplay plan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/interp/interp.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "mods/func_override.h"
#include "mods/mod_counters.h"
#include "mods/mod_dispatch_hooks.h"
#include "machine/mod_entry.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"

namespace {

using namespace CorvantixV4;

// The test programs stay well under 0x100 bytes, so code placed at kCode does not run into
// kCallee, and both stay clear of the words the tests read and write at kData.
constexpr uint32_t kCode = 0x80040000u;
// The jal in kCaller spells this address out as a literal, so the two have to change together.
constexpr uint32_t kCallee = 0x80040100u;
// The return address given to a top-level run. The dispatch loop compares the pc with it before
// looking for code, so nothing has to be placed there.
constexpr uint32_t kStop = 0x80001000u;
constexpr uint32_t kData = 0x80050000u;

// A caller that keeps its return address in s0, calls kCallee with v0 = 0, then adds 100.
const char* kCaller =
    "move $16, $31\n li $2, 0\n jal 0x80040100\n nop\n addiu $2, $2, 100\n jr $16\n nop\n";
// One call adds 1 to v0. Through kCaller the result is 0 + 1 + 100 = 101 when this body runs and 0
// + 100 = 100 when a hook finishes the function first, which is how the tests tell the two apart.
const char* kCalleeBody = "addiu $2, $2, 1\n jr $31\n nop\n";

// A dispatcher as the BIOS backends run it: entry hooks and overrides first, then the code in RAM.
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) {
    // The bound turns a hook or program that never reaches its stop address into a failed check
    // instead of a hang. A pc of 0 ends the loop as well.
    for (int i = 0; i < 1000 && pc != stop && pc != 0; ++i) {
        // Cleared before each step, so a handler that claims the call without setting a new pc
        // ends the loop at 0 instead of repeating the old address.
        cpu->pc = 0;
        // A handler that takes the call leaves the address to go on from in cpu->pc. The pointer
        // or flag in front is tested first, so nothing is called while that kind of hook is not in
        // use.
        if (g_psx_mod_guest_functions && psx_mod_dispatch_guest_function(cpu, pc)) {
            pc = cpu->pc;
            continue;
        }
        // A nonzero answer means the guest function is already finished and its code must not run.
        // With 0 the same pc falls through to the override and then to the code in RAM.
        if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(cpu, pc)) {
            pc = cpu->pc;
            continue;
        }
        // Overrides are looked up by physical address: 0x80040100 becomes 0x00040100. A handled
        // override stands for the whole function, so the guest goes on at its return address in
        // $31, not at cpu->pc.
        if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, pc & 0x1FFFFFFFu)) {
            pc = cpu->gpr[31];
            continue;
        }
        // When there is nothing to run at pc, the loop ends with pc unchanged. It is stored below,
        // and the check in run() then shows the address where the guest got stuck.
        if (!dirty_ram_dispatch(cpu, pc, stop)) break;
        pc = cpu->pc;
    }
    cpu->pc = pc;
}
// With a stop of 0 the run ends where the loop would end anyway, at a pc of 0.
void test_dispatch(CPUState* cpu, uint32_t pc) { test_dispatch_call(cpu, pc, 0); }
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
// Carries the two dispatch functions above. SetUp makes it the active BIOS, so code that
// dispatches through the active backend comes back into the same loop as run().
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

class ModHooks : public ::testing::Test {
protected:
    // The runtime state, the plugin registry and the counters are global to the process, so each
    // test starts by putting them into a known state before it registers its own plugins.
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // The largest possible cycle number, so the short runs here do not reach a service point
        // in the middle of a test.
        psx_next_service_cycle = UINT64_MAX;
        psx_bios_active = &k_backend;
        mod_clear_plugins_for_tests();
        psx_mod_counters_reset_for_tests();
        RuntimeMods& s = mod_runtime_state();
        // An empty plan marked as good. arm() later fills in just its plugin list and relies on
        // the ok flag set here.
        s.committed = ModResolution();
        s.committed.ok = true;
        s.initialized = true;
        s.netplay_plan = false;
        s.current_plugin = nullptr;
        clear_function_entry_hooks();
        calls = 0;
    }
    // Clears what a test may have left in global tables. The tests further down that do not use
    // this fixture have no SetUp of their own and would otherwise start with these sites,
    // overrides and hooks.
    void TearDown() override {
        clear_function_entry_hooks();
        mod_runtime_state().committed = ModResolution();
        mod_runtime_state().netplay_plan = false;
        // Counterpart of mod_clear_plugins_for_tests() in SetUp, which emptied the registry.
        mod_restore_builtin_plugins_for_tests();
        psx_mod_clear_function_replacements();
        func_override_reset_for_tests();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        // k_backend is meant for these tests alone, so the global pointer must not keep pointing
        // at it.
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
    }
    // Places assembled code at an address as code written at run time.
    void place(uint32_t address, const std::string& source) {
        // An assembly error gives no words. The assertion then leaves place() only, and the
        // calling test goes on with whatever the memory held before.
        const std::vector<uint32_t> words = cvx_test::assemble_mips_words(source);
        ASSERT_FALSE(words.empty());
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(address + 4 * static_cast<uint32_t>(i), words[i]);
        // Writing the words is not enough; the range is also marked as executable, by physical
        // address and length in bytes. The three instructions of kCalleeBody give 12 bytes from
        // 0x00040100.
        dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
    }
    // Arms the registered hooks of these plugins as a committed plan would.
    void arm(std::vector<ModResolution::Plugin> plugins) {
        RuntimeMods& s = mod_runtime_state();
        s.committed.plugins = std::move(plugins);
        // Cleared before the rebuild, so hooks armed by an earlier case of the same test do not
        // stay next to the new ones.
        clear_function_entry_hooks();
        build_function_entry_hooks(s);
    }
    // Sets $31 anew for each run, since a jal in guest code overwrites it. The other registers
    // keep their values from the run before, so tests that depend on v0 reset it themselves.
    void run(uint32_t pc) {
        cpu.gpr[31] = kStop;
        test_dispatch_call(&cpu, pc, kStop);
        ASSERT_EQ(cpu.pc, kStop);
    }
    CPUState cpu;

public:
    // Static and public because plugin callbacks are plain functions with no user pointer; they
    // cannot reach the fixture object.
    static int calls;
};
int ModHooks::calls = 0;

// Ends the guest function from inside its entry hook. The request is accepted because c is the
// very record the hook was called with, so the body is skipped and v0 misses its 1.
void finishing_entry(CPUState* c, uint32_t) {
    ++ModHooks::calls;
    EXPECT_EQ(psx_mod_finish_function(c), 1);
}
// Makes the request on a copy of the CPU record. It has to be refused even though the contents are
// equal, so the body runs as usual and the caller ends with 101.
void plain_entry(CPUState* c, uint32_t) {
    ++ModHooks::calls;
    CPUState other = *c;
    EXPECT_EQ(psx_mod_finish_function(&other), 0);  // only the record it was given
}
// A filter finishes the function through its return value, without calling
// psx_mod_finish_function().
int finishing_filter(CPUState*, uint32_t) {
    ++ModHooks::calls;
    return 1;
}

TEST_F(ModHooks, FunctionEntryHooksInTheInterpreter) {
    // A row sets one of the two callbacks and leaves the other null; v0 is the value expected once
    // kCaller has returned.
    struct Case {
        const char* what;
        psx_mod_entry_callback entry;
        psx_mod_filter_callback filter;
        uint32_t v0;
    };
    const Case cases[] = {{"entry that finishes", finishing_entry, nullptr, 100},
                          {"entry that does not", plain_entry, nullptr, 101},
                          {"filter that finishes", nullptr, finishing_filter, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the plugin id and address, so the registration of the previous row has to
        // go before the next one is made.
        mod_clear_plugins_for_tests();
        if (c.entry) {
            ASSERT_EQ(psx_mod_register_function_entry_plugin("psx.t", kCallee, c.entry), 1);
        }
        if (c.filter) {
            ASSERT_EQ(psx_mod_register_function_filter_plugin("psx.t", kCallee, c.filter), 1);
        }
        arm({{"psx.t", "pkg", "f"}});
        place(kCode, kCaller);
        place(kCallee, kCalleeBody);
        calls = 0;
        run(kCode);
        // One call per run: going on after the hook, whether into the body or back to the caller,
        // must not enter the hook a second time.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(cpu.gpr[2], c.v0);
        // After the guest has returned, no entry call may still count as running and no plugin may
        // still be current, whichever way the function ended.
        EXPECT_EQ(psx_mod_function_entry_active(), 0);
        EXPECT_EQ(mod_runtime_state().current_plugin, nullptr);
    }
}

int s_hook_calls = 0;
// Leaves a mark in $3, which the placed code does not touch, and writes to $0 to check that the
// zero register survives a plugin.
void instruction_hook(CPUState* c, uint32_t) {
    ++s_hook_calls;
    c->gpr[3] = 7;
    c->gpr[0] = 5;  // r0 is forced back to zero afterwards
}

TEST_F(ModHooks, InstructionHookRunsOnlyWhileItsWordIsInMemory) {
    place(kCallee, kCalleeBody);
    // The registration takes the encoded instruction along with the address. It is read back from
    // memory, so it matches what the assembler produced.
    const uint32_t word = psx_read_word(kCallee);
    ASSERT_EQ(psx_mod_register_instruction_plugin("psx.t", kCallee, word, instruction_hook), 1);
    arm({{"psx.t", "pkg", "f"}});
    s_hook_calls = 0;
    run(kCallee);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(cpu.gpr[3], 7u);
    EXPECT_EQ(cpu.gpr[0], 0u);
    // An overlay replaced the hooked instruction: the hook must not see the new code.
    place(kCallee, "addiu $2, $2, 2\n jr $31\n nop\n");
    // Removes the 7 of the first run; otherwise a hook that wrongly stays silent or wrongly runs
    // could not be told apart by this register.
    cpu.gpr[3] = 0;
    // The hook tables are not rebuilt here. The hook is still armed, and the changed word alone
    // (an immediate of 2 instead of 1) keeps it from running.
    run(kCallee);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(cpu.gpr[3], 0u);
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kCallee, kCallee), 1);  // an empty range counts as hooked
    // This range starts one instruction after the hooked one, so the hook at kCallee is outside
    // it.
    EXPECT_EQ(psx_mod_instruction_range_has_hook(kCallee + 4, kCallee + 16), 0);
}

uint32_t s_answer = 0;
// Ignores the address the guest computed and answers with the one the running test case chose.
uint32_t redirect(const CPUState*, uint32_t, uint32_t, uint32_t) { return s_answer; }

TEST_F(ModHooks, MemoryAddressHookRedirectsAlignedAddressesOnly) {
    place(kCode, "lw $4, 0($5)\n jr $31\n nop\n");
    psx_write_word(kData, 0x11111111u);
    psx_write_word(kData + 4, 0x22222222u);
    // The hook belongs to the lw itself, again given by address and instruction word; the data
    // address takes no part in the registration.
    ASSERT_EQ(psx_mod_register_memory_address_plugin("psx.t", kCode, psx_read_word(kCode), redirect), 1);
    arm({{"psx.t", "pkg", "f"}});
    struct Case {
        uint32_t answer;
        uint32_t loaded;
        uint64_t bad_alignment;
    };
    // In the first row the load moves from kData to kData + 4. In the second, kData + 2 is not a
    // word address, so the answer is dropped, the load reads kData as written in the code and the
    // counter goes up by one. The counters are not reset between rows, so the row that expects 0
    // has to come first.
    const Case cases[] = {{kData + 4, 0x22222222u, 0}, {kData + 2, 0x11111111u, 1}};
    for (const Case& c : cases) {
        s_answer = c.answer;
        cpu.gpr[5] = kData;
        run(kCode);
        EXPECT_EQ(cpu.gpr[4], c.loaded);
        const char* names[4] = {};
        uint64_t totals[4] = {};
        const int n = psx_mod_counters_snapshot(names, totals, nullptr, 4, nullptr);
        // Stays 0 when the counter is not in the snapshot, which is what the first row expects.
        uint64_t bad = 0;
        for (int i = 0; i < n; ++i)
            if (std::strcmp(names[i], "mod.memory_address.bad_alignment") == 0) bad = totals[i];
        EXPECT_EQ(bad, c.bad_alignment);
    }
}

void throwing_entry(CPUState*, uint32_t) { throw std::runtime_error("plugin failed"); }

TEST_F(ModHooks, ThrowingCallbackLeavesTheCallContextRestored) {
    ASSERT_EQ(psx_mod_register_function_entry_plugin("psx.t", kCallee, throwing_entry), 1);
    arm({{"psx.t", "pkg", "f"}});
    // A marker that is compared but not dereferenced. Being non-null, it shows that the previous
    // hook_cpu is put back, which a plain reset to null would not do.
    CPUState* outer_cpu = reinterpret_cast<CPUState*>(0x1234);
    mod_runtime_state().hook_cpu = outer_cpu;
    // Called directly, without the dispatcher, so the exception passes through the hook layer
    // alone before it is caught here.
    EXPECT_THROW(psx_mod_function_entry(&cpu, kCallee), std::runtime_error);
    EXPECT_EQ(mod_runtime_state().current_plugin, nullptr);
    EXPECT_EQ(mod_runtime_state().hook_cpu, outer_cpu);
    EXPECT_FALSE(mod_runtime_state().finish_requested);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    // Takes the made-up pointer out of the global state before other code can use it.
    mod_runtime_state().hook_cpu = nullptr;
}

uint32_t s_seen = 0;
// Tries three ways to change the guest: the CPU record's own write function, the plugin write
// function and a register. s_seen keeps what it read, to show that reads still see the real
// memory.
void host_output_entry(CPUState* c, uint32_t) {
    ++ModHooks::calls;
    s_seen = c->read_word(kData);
    c->write_word(kData, 0xDEADBEEFu);
    psx_mod_write_word(kData + 4, 0xDEADBEEFu);
    c->gpr[2] = 99;
}

TEST_F(ModHooks, HostOutputPluginOfANetplayPlanChangesNothing) {
    psx_write_word(kData, 0x11111111u);
    psx_write_word(kData + 4, 0x22222222u);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("psx.out", kCallee, host_output_entry), 1);
    // finishing_entry would count a second call and end the function. One call and an answer of 0
    // therefore prove that it was left out.
    ASSERT_EQ(psx_mod_register_function_entry_plugin("psx.view", kCallee, finishing_entry), 1);
    ModResolution::Plugin out{"psx.out", "pkg", "f"};
    out.host_output = true;
    arm({out, {"psx.view", "pkg", "g"}});
    // Set after arm(), so the decision about who may run is taken when the hook is called and not
    // when the tables are built.
    mod_runtime_state().netplay_plan = true;
    calls = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kCallee), 0);  // the view plugin is not called at all
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s_seen, 0x11111111u);
    EXPECT_EQ(psx_read_word(kData), 0x11111111u);
    EXPECT_EQ(psx_read_word(kData + 4), 0x22222222u);
    // The 99 went into the plugin's copy of the CPU; the real v0 still has the 0 from SetUp.
    EXPECT_EQ(cpu.gpr[2], 0u);

    // Outside its CPU copy (activation, sound mixing) the same plugin's writes are dropped too,
    // and only in a netplay plan.
    mod_runtime_state().current_plugin = &mod_runtime_state().committed.plugins[0];
    psx_mod_write_word(kData, 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(kData), 0x11111111u);
    mod_runtime_state().netplay_plan = false;
    // The same write by the same plugin now goes through; the flag is the one thing that changed.
    psx_mod_write_word(kData, 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(kData), 0xDEADBEEFu);
    // The pointer leads into the plan's plugin list. TearDown replaces the plan without clearing
    // it, so it has to be dropped here.
    mod_runtime_state().current_plugin = nullptr;
}

// Runs the guest body from inside the override and then adds 1000: 0 + 1 + 1000 = 1001. The body
// leaves $31 as it was, so the dispatcher still finds the right return address after the answer of
// 1.
int override_calling_original(CPUState* c) {
    func_override_call_original(c);
    c->gpr[2] += 1000;
    return 1;
}
// Stands behind a guard that must not match. Reaching it marks the test as failed but lets it go
// on.
int never_called(CPUState*) {
    ADD_FAILURE() << "a guard miss must let the original run";
    return 1;
}

TEST_F(ModHooks, OverridesInTheDispatcher) {
    place(kCallee, kCalleeBody);
    // The last argument is the cycle cost charged for a call, checked below as a lower bound
    // because the original's own instructions may add to it.
    ASSERT_EQ(func_override_add("calls original", kCallee, override_calling_original, 100), 0);
    func_override_install();
    const uint64_t before = psx_get_cycle_count();
    cpu.gpr[2] = 0;
    run(kCallee);
    EXPECT_EQ(cpu.gpr[2], 1001u);  // the original ran exactly once
    EXPECT_GE(psx_get_cycle_count() - before, 100u);
    cpu.gpr[2] = 0;
    run(kCallee);  // the next dispatch goes to the override again
    EXPECT_EQ(cpu.gpr[2], 1001u);
    uint64_t hits = 0;
    ASSERT_EQ(func_override_get(0, nullptr, 0, nullptr, &hits), 1);
    // Two runs give two hits, so running the original from inside the override does not count as a
    // hit of its own.
    EXPECT_EQ(hits, 2u);

    // Guard count 2 whose second word an overlay overwrote: a miss per call, the original runs.
    const uint32_t guard[2] = {psx_read_word(kCallee), psx_read_word(kCallee + 4)};
    // The guard words come from kCallee: addiu, then jr. The code placed at kCallee + 0x40 has the
    // same addiu first but a second addiu where jr is expected, so a check of the first word alone
    // would wrongly match.
    ASSERT_EQ(func_override_add_package("guarded", kCallee + 0x40, never_called, guard, 2, 0), 0);
    place(kCallee + 0x40, "addiu $2, $2, 1\n addiu $2, $2, 1\n jr $31\n nop\n");
    func_override_install();
    cpu.gpr[2] = 0;
    run(kCallee + 0x40);
    EXPECT_EQ(cpu.gpr[2], 2u);
    uint64_t misses = 0;
    ASSERT_EQ(func_override_get_ex(1, nullptr, 0, nullptr, nullptr, &misses, nullptr, nullptr), 1);
    EXPECT_EQ(misses, 1u);
    // Removes the entry added with func_override_add_package() and leaves the one added with
    // func_override_add().
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    EXPECT_EQ(func_override_count(), 1);
}

int s_depths[2];
int s_depth_calls = 0;
// Calls itself once through the replacement layer. The outer call stores depth 0 and raises the
// count to 1, which starts the inner call; that one stores depth 1 and raises it to 2, so the test
// on the count stops the recursion and s_depths is exactly filled.
int replacement(CPUState* c, uint32_t, uint32_t depth, uint32_t) {
    s_depths[s_depth_calls++] = static_cast<int>(depth);
    if (s_depth_calls == 1) psx_mod_try_function_replacement(c, kCallee);
    c->gpr[2] = 55;
    return 1;
}

TEST_F(ModHooks, ReplacementsInTheDispatcherForCodeInRam) {
    place(kCallee, kCalleeBody);
    ASSERT_EQ(psx_mod_set_function_replacement(kCallee, replacement), 1);
    s_depth_calls = 0;
    cpu.gpr[2] = 0;
    run(kCallee);
    // 55 comes from the replacement; the guest body would have left 1.
    EXPECT_EQ(cpu.gpr[2], 55u);
    ASSERT_EQ(s_depth_calls, 2);
    EXPECT_EQ(s_depths[0], 0);
    EXPECT_EQ(s_depths[1], 1);  // called from inside another replacement
    EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kCallee + 0x200, nullptr), 1);  // nothing to remove
    EXPECT_EQ(psx_mod_set_function_replacement(kCallee + 2, replacement), 0);  // unaligned
}

TEST_F(ModHooks, SiteTablesInAnInterpreterRun) {
    // slt $2, $4, $5 reads $4 (the clamped register); addiu $6, $0, 1 carries the immediate site.
    place(kCode, "slt $2, $4, $5\n addu $7, $4, $0\n addiu $6, $0, 1\n jr $31\n nop\n");
    const uint32_t clamp_word = psx_read_word(kCode);
    // The second site repeats the word of the slt although an addu stands at kCode + 4. The list
    // is taken whole, both sites counted, and the word is compared when the code runs, so this
    // site has no effect there.
    const PsxDrawDistanceClampSite clamp[] = {{kCode, clamp_word, 4, 1000}, {kCode + 4, clamp_word, 0, 5}};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(clamp, 2), 2);
    PsxModImmediateSite imm{};
    imm.address = kCode + 8;
    imm.expected = psx_read_word(kCode + 8);
    // The group ties the site to a selector. Selector 0 leaves the instruction as it is, and 1 and
    // 2 pick values[0] and values[1].
    imm.group = 3;
    imm.value_count = 2;
    imm.values[0] = 0x1111;
    imm.values[1] = 0x2222;
    ASSERT_EQ(psx_mod_immediate_set_sites(&imm, 1), 1);

    // The table alone does not clamp; this switch turns it on.
    psx_mod_set_draw_distance_clamp(1);
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_begin_activation();
    ASSERT_EQ(psx_mod_set_immediate_selector(3, 2), 1);
    psx_mod_immediate_end_activation();
    cpu.gpr[4] = 5000;
    cpu.gpr[5] = 2000;
    run(kCode);
    EXPECT_EQ(cpu.gpr[4], 1000u);
    // $7 copies $4 one instruction later, so the clamp changed the register itself and not just
    // the operand of the slt. Unclamped, 5000 < 2000 would also have left 0 in $2.
    EXPECT_EQ(cpu.gpr[7], 1000u);
    EXPECT_EQ(cpu.gpr[2], 1u);       // 1000 < 2000 after the clamp
    EXPECT_EQ(cpu.gpr[6], 0x2222u);  // selector 2: the second value
    EXPECT_EQ(cpu.gpr[0], 0u);

    // Online, a value selector is refused and the session turns invalid.
    psx_mod_immediate_begin_session(1);
    psx_mod_immediate_begin_activation();
    // Selector 0 asks for no change, so it is still accepted online.
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 0), 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    run(kCode);
    // The site is still in the table, but the instruction keeps its own immediate of 1.
    EXPECT_EQ(cpu.gpr[6], 1u);
}

TEST(ModSiteTables, OverLongClampListKeepsTheFirst256) {
    std::vector<PsxDrawDistanceClampSite> sites(300);
    for (uint32_t i = 0; i < sites.size(); ++i) sites[i] = {0x80010000u + 4 * i, 0x00851021u, 4, 10};
    testing::internal::CaptureStderr();
    // The answer is the number of sites kept, not the number passed in.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvantix: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
}

int dummy_override(CPUState*) { return 1; }

// The codes seen here are 0 for added, 1 for a full table, 2 for an argument that is refused and 3
// for an address already taken.
TEST(ModOverrideTable, AddResultCodes) {
    const uint32_t guard[1] = {0};
    func_override_reset_for_tests();
    EXPECT_EQ(func_override_add("a", 0x00010000u, dummy_override, 0), 0);
    // 0x80010000 and 0x00010000 differ in the segment bits alone, so both name the function at
    // physical 0x00010000.
    EXPECT_EQ(func_override_add("b", 0x80010000u, dummy_override, 0), 3);  // same physical address
    EXPECT_EQ(func_override_add("c", 0x80000000u, dummy_override, 0), 2);  // address 0
    EXPECT_EQ(func_override_add("d", 0x80010004u, nullptr, 0), 2);
    EXPECT_EQ(func_override_add("e", 0x80010004u, dummy_override, -2), 2);
    EXPECT_EQ(func_override_add_guarded("f", 0x80010004u, dummy_override, guard, 5, 0), 2);
    // A guard count of 1 needs words to compare with. A null guard is fine with a count of 0, as
    // the entries below show.
    EXPECT_EQ(func_override_add_package("g", 0x80010004u, dummy_override, nullptr, 1, 0), 2);
    const std::string long_name(80, 'n');
    int added = 1;
    // Starts from the one entry already present and stops at the limit of 128. The entries share
    // one name, so it is the address that has to be unique.
    for (uint32_t i = 1; func_override_count() < PSX_FUNC_OVERRIDE_MAX; ++i) {
        ASSERT_EQ(func_override_add_package(long_name.c_str(), 0x80100000u + 4 * i, dummy_override, nullptr, 0, 0), 0);
        ++added;
    }
    EXPECT_EQ(func_override_add_package("full", 0x80200000u, dummy_override, nullptr, 0, 0), 1);  // the 129th
    char name[100];
    ASSERT_EQ(func_override_get(1, name, sizeof name, nullptr, nullptr), 1);
    // An 80-character name is cut to 63 characters, although the buffer here has room for 99.
    EXPECT_EQ(std::string(name), long_name.substr(0, 63));
    // added includes the plain entry "a", which a package reset must not remove: 128 - 1 = 127.
    EXPECT_EQ(func_override_reset_package_armed(), added - 1);
    EXPECT_EQ(func_override_count(), 1);  // the plain entry stays
    func_override_reset_for_tests();
}

int command(const char* args, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "ran %s", args);
    return 42;
}

TEST(ModPluginInterface, CommandAndCounterLimits) {
    psx_mod_counters_reset_for_tests();
    const std::string n63(63, 'c'), n64(64, 'c');
    EXPECT_EQ(psx_mod_register_command(n63.c_str(), command), 1);
    EXPECT_EQ(psx_mod_register_command(n64.c_str(), command), 0);
    EXPECT_EQ(psx_mod_register_command(n63.c_str(), command), 1);  // replaces, no new slot
    // Room for the terminator alone. The x shows that it really is written, and the command's own
    // result still comes back.
    char out[1] = {'x'};
    EXPECT_EQ(psx_mod_run_command(n63.c_str(), "a", out, 1), 42);
    EXPECT_EQ(out[0], 0);
    char wide[32];
    // The command receives an empty string in place of the null, so its %s has something to print.
    EXPECT_EQ(psx_mod_run_command(n63.c_str(), nullptr, wide, sizeof wide), 42);
    EXPECT_STREQ(wide, "ran ");
    EXPECT_EQ(psx_mod_run_command("absent", "", wide, sizeof wide), -1);
    // The 63-character name holds one slot and these fifteen fill the other fifteen. That cmd16
    // still fits also proves that registering the first name twice took no second slot.
    for (int i = 2; i <= 16; ++i)
        EXPECT_EQ(psx_mod_register_command(("cmd" + std::to_string(i)).c_str(), command), 1);
    EXPECT_EQ(psx_mod_register_command("cmd17", command), 0);

    // Static, so the strings outlive the test body that hands out pointers to them.
    static std::vector<std::string> names;
    names.clear();
    // The list is complete before the first c_str() is taken; a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 130; ++i) names.push_back("counter." + std::to_string(i));
    for (const std::string& n : names) psx_mod_counter_add(n.c_str(), 2);
    psx_mod_counter_add(names[0].c_str(), 3);
    uint64_t overflow = 0;
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow), 128);
    // The overflow adds up the amounts, not the names: two names at 2 each make 4.
    EXPECT_EQ(overflow, 4u);  // the 129th and 130th names
    const char* first = nullptr;
    uint64_t total = 0;
    // The answer is the number of counters in use, even though there is room to copy just one. Its
    // total is 2 + 3 = 5.
    EXPECT_EQ(psx_mod_counters_snapshot(&first, &total, nullptr, 1, nullptr), 128);
    EXPECT_EQ(total, 5u);
    psx_mod_counters_reset_for_tests();
}

TEST(ModPluginInterface, AllocationRulesAndVblankCount) {
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u);
    // The count runs on for the whole process, so the test compares with the value before the call
    // and not with 0.
    const uint64_t before = g_mod_vblanks;
    mod_runtime_state().committed = ModResolution();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_mod_vblanks, before + 1);  // counted even with no plan
}

}  // namespace

namespace {

int provider_calls = 0;
int disc_provider(void* request) {
    ++provider_calls;
    *static_cast<uint32_t*>(request) = 2;
    return 1;
}

// Uses no fixture, so it fills the runtime state by hand and has to put it back at the end.
TEST(ModPluginInterface, QueriesOfTheRunningPlugin) {
    RuntimeMods& s = mod_runtime_state();
    s.initialized = true;
    s.committed = ModResolution();
    s.committed.ok = true;
    s.committed.plugins = {{"psx.p", "pkg", "f"}};
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{9, 8, 7});
    // Both belong to the plugin's own package and feature. The first has a path but no loaded
    // bytes, the second has both, so the path query and the bytes query can be told apart.
    s.committed.resources = {{"pkg", "f", "path_only", "/some/where", "file", "", nullptr},
                             {"pkg", "f", "loaded", "/x", "file", "h", bytes}};
    // The x shows that a failed query still leaves an empty string behind.
    char buf[16] = {'x'};
    const uint8_t* data = nullptr;
    size_t size = 0;
    // No running plugin: nothing answers.
    EXPECT_EQ(psx_mod_current_resource_path("path_only", buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 0);
    // The running plugin decides whose package and feature the resource queries look in.
    s.current_plugin = &s.committed.plugins[0];
    EXPECT_EQ(psx_mod_current_resource_path("path_only", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/some/where");
    // The path has 11 characters and needs 12 bytes with its terminator.
    EXPECT_EQ(psx_mod_current_resource_path("path_only", buf, 11), 0);  // does not fit: not cut
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(psx_mod_current_resource_bytes("path_only", &data, &size), 0);
    EXPECT_EQ(psx_mod_current_resource_bytes("loaded", &data, &size), 1);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(psx_mod_feature_active("pkg", "f"), 1);
    EXPECT_EQ(psx_mod_feature_active("pkg", "g"), 0);
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "absent", buf, sizeof buf), 0);  // empty text
    EXPECT_EQ(buf[0], 0);

    // A disc provider is accepted only while activation runs.
    psx_mod_set_disc_request_provider(disc_provider);
    uint32_t request = 5;
    // The provider offered before activation was not taken, so nobody answers; the 5 in the
    // request is cleared to 0 on the way.
    EXPECT_EQ(mod_runtime_disc_request(&request), 0);
    EXPECT_EQ(request, 0u);
    s.activating = true;
    psx_mod_set_disc_request_provider(disc_provider);
    s.activating = false;
    // Dropped before the plan it points into is replaced below.
    s.current_plugin = nullptr;
    // Registering a provider during activation stores it without calling it.
    EXPECT_EQ(provider_calls, 0);
    psx_mod_set_disc_request_provider(nullptr);

    s.committed = ModResolution();
    s.initialized = false;
}

}  // namespace
