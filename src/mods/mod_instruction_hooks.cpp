#include "mods/mod_instruction_hooks.h"

#include <algorithm>
#include <vector>

#include "debug/debug_hooks.h"
#include "machine/memory.h"
#include "mods/mod_counters.h"

extern "C" {
int32_t g_psx_mod_instruction_hooks = 0;
}

namespace {

constexpr int kMaxHooks = 4096;

// Sorted by physical address (stable, so hooks at one address run in registration order).
std::vector<PsxModInstructionHook> s_hooks;

inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// The hook applies only while the instruction it was written for still stands in memory.
inline bool word_still_there(uint32_t pc, uint32_t insn) { return psx_peek_word_untraced(pc) == insn; }

std::vector<PsxModInstructionHook>::const_iterator first_at(uint32_t p) {
    return std::lower_bound(s_hooks.begin(), s_hooks.end(), p,
                            [](const PsxModInstructionHook& h, uint32_t a) { return h.address < a; });
}

}  // namespace

extern "C" {

int psx_mod_set_instruction_hooks(const PsxModInstructionHook* hooks, int count) {
    s_hooks.clear();
    if (hooks && count > 0) {
        const int n = std::min(count, kMaxHooks);
        for (int i = 0; i < n; ++i) {
            PsxModInstructionHook h = hooks[i];
            h.address = phys(h.address);
            s_hooks.push_back(h);
        }
        std::stable_sort(s_hooks.begin(), s_hooks.end(),
                         [](const PsxModInstructionHook& a, const PsxModInstructionHook& b) { return a.address < b.address; });
    }
    g_psx_mod_instruction_hooks = static_cast<int32_t>(s_hooks.size());
    return g_psx_mod_instruction_hooks;
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t insn) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || pc >= 0xC0000000u) return;
    const uint32_t p = phys(pc);
    for (auto it = first_at(p); it != s_hooks.end() && it->address == p; ++it) {
        if (!it->callback || it->word != insn || !word_still_there(pc, insn)) continue;
        const uint32_t next = cpu->pc;
        it->callback(cpu, pc);
        // A hook that redirects execution would desynchronise the interpreter from the guest.
        if (cpu->pc != next) psx_fatal_halt("mod instruction hook changed control flow");
        cpu->gpr[0] = 0;
    }
}

uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t address) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || pc > 0xBFFFFFFFu) return address;
    const uint32_t p = phys(pc);
    for (auto it = first_at(p); it != s_hooks.end() && it->address == p; ++it) {
        if (!it->memory_callback || it->word != insn || !word_still_there(pc, insn)) continue;
        const uint32_t moved = it->memory_callback(cpu, pc, insn, address);
        // A hook may not change the access's alignment: the access width stays the instruction's.
        if ((moved & 3u) == (address & 3u))
            address = moved;
        else
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return address;
}

}  // extern "C"
