/*
 * Runs native callbacks in place of guest functions. The dispatcher calls func_override_hook,
 * which finds the entry for the address, compares its guard words with guest memory, runs the
 * callback and charges its cycles; a miss or a callback answer of 0 lets the guest function run.
 * While a callback runs, s_active_phys names its function, and func_override_call_original uses
 * that to reach the guest code through s_bypass_phys. Entries take effect only once
 * func_override_install has set the hook. A second, separate table of replacements has no guards
 * or cycle cost and returns to the guest by setting pc itself.
 */
#include "mods/func_override.h"

#include <cstring>

#include "core/dispatch_switches.h"
#include "core/native_inline.h"
#include "machine/bios_registry.h"
#include "machine/memory.h"
#include "mods/mod_dispatch_hooks.h"

extern "C" {
psx_dispatch_hook_fn g_psx_func_override_hook = nullptr;
int32_t g_psx_mod_function_replacements = 0;
}

namespace {

// package marks the entries that func_override_reset_package_armed removes. hits also counts calls
// the callback then declined, and owner is only stored and handed to the wrapper.
struct OverrideEntry {
    char name[64];
    uint32_t address;
    psx_func_override_fn callback;
    psx_func_override_wrapper_fn wrapper;
    const void* owner;
    uint64_t hits;
    uint64_t guard_misses;
    uint32_t guard[4];
    uint32_t guard_count;
    uint32_t package;
    int32_t cycles;
};

OverrideEntry s_entries[PSX_FUNC_OVERRIDE_MAX];
int s_count = 0;
// In both of these 0 means none, which is why add refuses physical address 0.
uint32_t s_active_phys = 0;
uint32_t s_bypass_phys = 0;

struct Replacement {
    uint32_t phys;
    psx_func_replacement_fn function;
};
Replacement replacements[PSX_FUNC_REPLACEMENT_MAX];
int replacement_count = 0;
uint32_t replacement_depth = 0;

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and share one entry.
inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }

// Callers have already checked guard_count against the 4 words of guard. A full table is reported
// before a duplicate, and the first entry for an address stays.
int add(const char* name, uint32_t address, psx_func_override_fn callback, const uint32_t* guard,
        uint32_t guard_count, int32_t cycles, uint32_t package, psx_func_override_wrapper_fn wrapper,
        const void* owner) {
    if (s_count >= PSX_FUNC_OVERRIDE_MAX) return PSX_FUNC_OVERRIDE_FULL;
    const uint32_t p = phys_of(address);
    if (p == 0) return PSX_FUNC_OVERRIDE_BAD_ARGS;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].address == p) return PSX_FUNC_OVERRIDE_EXISTS;
    OverrideEntry& e = s_entries[s_count];
    // The slot may still hold an entry removed earlier, so its counters and guard words are
    // cleared first.
    std::memset(&e, 0, sizeof e);
    if (name) {
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.name[sizeof e.name - 1] = 0;
    }
    e.address = p;
    e.callback = callback;
    for (uint32_t i = 0; i < guard_count; ++i) e.guard[i] = guard[i];
    e.guard_count = guard_count;
    e.cycles = cycles;
    e.package = package;
    e.wrapper = wrapper;
    e.owner = owner;
    ++s_count;
    return PSX_FUNC_OVERRIDE_ADDED;
}

// Cycles of a handled call, charged as a translated block charges its own.
void charge(int32_t cycles) {
    if (cycles <= 0) return;
    psx_cyc_commit_inline(psx_cyc_fold_batch_inline(static_cast<uint32_t>(cycles)));
}

}  // namespace

extern "C" {

int func_override_add(const char* name, uint32_t address, psx_func_override_fn callback, int32_t cycles) {
    // Cycle costs of -1 and 0 are both accepted and charge nothing.
    if (!callback || cycles < -1 || phys_of(address) == 0) return PSX_FUNC_OVERRIDE_BAD_ARGS;
    return add(name, address, callback, nullptr, 0, cycles, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* name, uint32_t address, psx_func_override_fn callback,
                              const uint32_t* guard, uint32_t guard_count, int32_t cycles) {
    if (!guard || guard_count < 1 || guard_count > 4 || !callback || cycles < -1 || phys_of(address) == 0)
        return PSX_FUNC_OVERRIDE_BAD_ARGS;
    return add(name, address, callback, guard, guard_count, cycles, 0, nullptr, nullptr);
}

int func_override_add_package(const char* name, uint32_t address, psx_func_override_fn callback,
                              const uint32_t* guard, uint32_t guard_count, int32_t cycles) {
    if (guard_count > 4 || (guard_count > 0 && !guard) || !callback || cycles < -1 || phys_of(address) == 0)
        return PSX_FUNC_OVERRIDE_BAD_ARGS;
    return add(name, address, callback, guard, guard_count, cycles, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* name, uint32_t address, psx_func_override_fn callback,
                                     const uint32_t* guard, uint32_t guard_count, int32_t cycles,
                                     psx_func_override_wrapper_fn wrapper, const void* owner) {
    if (!wrapper || !owner) return PSX_FUNC_OVERRIDE_BAD_ARGS;
    if (guard_count > 4 || (guard_count > 0 && !guard) || !callback || cycles < -1 || phys_of(address) == 0)
        return PSX_FUNC_OVERRIDE_BAD_ARGS;
    return add(name, address, callback, guard, guard_count, cycles, 1, wrapper, owner);
}

void func_override_install(void) {
    g_psx_func_override_hook = s_count > 0 ? func_override_hook : nullptr;
    psx_dispatch_switch_set(PSX_DSW_FUNC_OVERRIDE, g_psx_func_override_hook != nullptr);
}

int func_override_reset_package_armed(void) {
    int kept = 0;
    // Compacts in place: kept never passes i, so no entry is overwritten before it is looked at.
    // Indexes given to func_override_get shift when entries go.
    for (int i = 0; i < s_count; ++i)
        if (!s_entries[i].package) s_entries[kept++] = s_entries[i];
    const int removed = s_count - kept;
    s_count = kept;
    if (removed > 0) {
        s_active_phys = 0;
        s_bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_active_phys != 0 ? 1 : 0; }

void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    if (!cpu) return;
    // gpr[31] is the MIPS return-address register; the running callback's value is put back once
    // the nested call is over.
    const uint32_t ra = cpu->gpr[31];
    cpu->gpr[31] = return_address;
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[31] = ra;
}

// Does nothing outside a running callback. For an override at 0x00012340 it dispatches 0x80012340;
// the hook sees the bypass, clears it and answers 0, so the guest code runs. A recursive call from
// that code meets the override again.
void func_override_call_original(CPUState* cpu) {
    if (!cpu || s_active_phys == 0) return;
    const uint32_t bypass = s_bypass_phys;
    const uint32_t ra = cpu->gpr[31];
    s_bypass_phys = s_active_phys;
    psx_dispatch_call(cpu, 0x80000000u | s_active_phys, ra);
    cpu->gpr[31] = ra;
    s_bypass_phys = bypass;
}

int func_override_count(void) { return s_count; }

int func_override_get(int index, char* name, size_t name_size, uint32_t* address, uint64_t* hits) {
    return func_override_get_ex(index, name, name_size, address, hits, nullptr, nullptr, nullptr);
}

int func_override_get_ex(int index, char* name, size_t name_size, uint32_t* address, uint64_t* hits,
                         uint64_t* guard_misses, uint32_t* guard_count, int32_t* cycles) {
    if (index < 0 || index >= s_count) return 0;
    const OverrideEntry& e = s_entries[index];
    if (name && name_size > 0) {
        std::strncpy(name, e.name, name_size - 1);
        name[name_size - 1] = 0;
    }
    if (address) *address = e.address;
    if (hits) *hits = e.hits;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_count) *guard_count = e.guard_count;
    if (cycles) *cycles = e.cycles;
    return 1;
}

int func_override_hook(CPUState* cpu, uint32_t phys) {
    OverrideEntry* e = nullptr;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].address == phys) {
            e = &s_entries[i];
            break;
        }
    if (!e) return 0;
    // Tested before the guards and the hit count, so a call to the original changes neither
    // counter.
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;  // the original the override itself asked for
        return 0;
    }
    // With two guard words at 0x00012340, the words at 0x80012340 and 0x80012344 must both match;
    // otherwise other code is in place there and the guest function runs.
    for (uint32_t i = 0; i < e->guard_count; ++i)
        if (psx_peek_word_untraced((0x80000000u | phys) + 4u * i) != e->guard[i]) {
            ++e->guard_misses;
            return 0;
        }
    // Saved and put back, not just cleared, as a callback can call guest code that reaches another
    // override; when that one ends, the outer one is active again.
    const uint32_t saved = s_active_phys;
    s_active_phys = phys;
    ++e->hits;
    int handled;
    try {
        handled = e->wrapper ? e->wrapper(cpu, e->callback, e->owner) : e->callback(cpu);
    } catch (...) {
        s_active_phys = saved;
        throw;
    }
    s_active_phys = saved;
    if (!handled) return 0;
    charge(e->cycles);
    return 1;
}

void func_override_reset_for_tests(void) {
    s_count = 0;
    s_active_phys = 0;
    s_bypass_phys = 0;
    func_override_install();
}

// A null function removes the entry, and removing an absent one still answers 1. An answer of 0
// means a zero or unaligned address, or a full table when adding.
int psx_mod_set_function_replacement(uint32_t address, psx_func_replacement_fn function) {
    if (address == 0 || (address & 3u) != 0) return 0;
    const uint32_t p = phys_of(address);
    for (int i = 0; i < replacement_count; ++i) {
        if (replacements[i].phys != p) continue;
        if (function) {
            replacements[i].function = function;
        } else {
            replacements[i] = replacements[--replacement_count];  // order is not kept
            g_psx_mod_function_replacements = replacement_count;
        }
        return 1;
    }
    if (!function) return 1;
    if (replacement_count >= PSX_FUNC_REPLACEMENT_MAX) return 0;
    replacements[replacement_count++] = {p, function};
    g_psx_mod_function_replacements = replacement_count;
    return 1;
}

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    if (!cpu) return 0;
    const uint32_t p = phys_of(address);
    psx_func_replacement_fn fn = nullptr;
    for (int i = 0; i < replacement_count; ++i)
        if (replacements[i].phys == p) {
            fn = replacements[i].function;
            break;
        }
    if (!fn) return 0;
    // Read before fn runs, so the guest resumes at its caller even if fn changes gpr[31].
    const uint32_t ra = cpu->gpr[31];
    const uint32_t d = replacement_depth;
    replacement_depth = d + 1;
    int r;
    try {
        // d is the depth before this call: 0 for an outermost replacement, 1 for one reached from
        // inside it. fn was copied out of the table, so it may change the table while it runs.
        r = fn(cpu, address, d, p);
    } catch (...) {
        replacement_depth = d;
        throw;
    }
    replacement_depth = d;
    if (!r) return 0;
    cpu->pc = ra;
    return 1;
}

void psx_mod_clear_function_replacements(void) {
    replacement_count = 0;
    g_psx_mod_function_replacements = 0;
}

int psx_mod_function_replacement_depth(void) { return static_cast<int>(replacement_depth); }
// Stored unchecked, so pass a value read earlier from psx_mod_function_replacement_depth.
void psx_mod_function_replacement_restore_depth(int depth) { replacement_depth = static_cast<uint32_t>(depth); }

}  // extern "C"
