/*
 * Routes guest function entries, guest instructions, vblanks and sound mixing to plugin callbacks.
 * build_function_entry_hooks turns the committed plugins' hooks into vectors sorted by physical
 * address, and the dispatchers strip the segment bits, binary-search a vector and walk the run of
 * equal addresses. The records point into the committed plugin list, so they hold only while that
 * list stays in place. Calls into plugin code go through PluginCall, which shares the current
 * plugin, hook CPU and finish flag with psx_mod_finish_function. The counts and switches must be
 * refreshed whenever a registry changes, because callers and dispatchers test them before looking
 * anything up.
 */
#include "mods/mod_dispatch_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_options_ram.h"
#include "core/dispatch_switches.h"
#include "core/game_dispatch.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "machine/memory.h"
#include "mods/func_override.h"
#include "mods/local_view_scope.h"
#include "mods/mod_counters.h"
#include "machine/mod_hooks.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "platform/env.h"
#include "spu/spu_mod.h"
#include "machine/host_polls.h"

extern "C" {
int32_t g_psx_mod_guest_functions = 0;
int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_mod_interp_hooks = 0;
uint64_t g_mod_vblanks = 0;
}

namespace CorvantixV4 {

namespace {

using Plugin = ModResolution::Plugin;

// The address is physical. A record may carry only an entry or only a filter, so dispatchers test
// each for null; in the guest function registry the entry is the function that runs in place of
// the guest's. The owner is null for hooks that belong to the game itself rather than to a plugin.
struct ActiveFunctionEntryHook {
    uint32_t address;
    psx_mod_entry_callback entry;
    psx_mod_filter_callback filter;
    const Plugin* owner;
};

// The word is the instruction the hook was written for; a hook runs only while that word is still
// at the address. Ordinary and memory-address hooks share this record, and each dispatcher skips
// records that lack its own callback.
struct ActiveInstructionHook {
    uint32_t address;
    uint32_t word;
    psx_mod_entry_callback callback;
    const Plugin* owner;
    psx_mod_memory_address_callback memory_callback;
};

struct PcmHook {
    psx_mod_pcm_callback callback;
    const Plugin* owner;
};

// Registries: created empty on first use, contiguous and sorted once when armed.
std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
// Filled by direct registration and not from the plan, so its hooks survive
// clear_function_entry_hooks and have no owner.
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
// The runtime's own function-entry hooks from game.toml (the widescreen sprite tagger): armed for
// the whole session whatever the mod plan, and they never finish the guest function.
std::vector<ActiveFunctionEntryHook>& game_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
std::vector<ActiveFunctionEntryHook>& active_guest_functions() {
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}
std::vector<ActiveInstructionHook>& active_instruction_hooks() {
    static std::vector<ActiveInstructionHook> v;
    return v;
}
std::vector<PcmHook>& pcm_hooks() {
    static std::vector<PcmHook> v;
    return v;
}

// Raised only by a PluginCall that asks for it. Nothing decrements it: the context restore writes
// the saved value back.
int32_t function_entry_depth = 0;

// One bit per 4 KiB page of the 8 MiB below which instruction hooks live: the interpreter asks
// for every instruction while hooks are armed, and most instructions are on pages without one.
uint32_t s_hooked_pages[0x800000u / 4096u / 32u];

// Each array word covers 32 pages, or 128 KiB. Address 0x00025000 gives word 0x25000 >> 17 = 1 and
// bit 0x25 & 31 = 5. The range test must come first, because it keeps the index within the 64
// words.
inline bool page_hooked(uint32_t phys) {
    return phys < 0x800000u && (s_hooked_pages[phys >> 17] & (1u << ((phys >> 12) & 31u))) != 0;
}

// Folds the mirrored segments together: 0x80010000 and 0xA0010000 both become 0x00010000.
// Addresses from 0xC0000000 up would fold onto low memory too, so the guest function and
// instruction paths deal with them before calling this.
inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }

// Index of the first record whose address is not below p, or v.size() if there is none. It needs a
// vector in ascending address order, and the caller must still check the bound and the address.
template <typename T>
size_t lower(const std::vector<T>& v, uint32_t p) {
    return static_cast<size_t>(
        std::lower_bound(v.begin(), v.end(), p, [](const T& e, uint32_t a) { return e.address < a; }) - v.begin());
}

// The variable is read once, on the first call, and only the exact value 1 enables the hooks;
// changing it later in the session has no effect.
bool game_netplay_hooks_enabled() {
    static const int cached = [] {
        const auto v = cvx::platform::env_get("PSX_GAME_FILTER_OFFLINE_PROBE");
        return v && *v == "1" ? 1 : 0;
    }();
    return cached != 0;
}

// Outside the local-view scope a netplay plan runs no ordinary plugin.
bool netplay_outside_local_view() { return mod_runtime_state().netplay_plan && !psx_mod_local_view_scope(); }

// Register 31 holds the return address, so the guest resumes in its caller as if the function had
// run. Result registers must already hold what the caller expects.
int finish_at_return(CPUState* cpu) {
    cpu->pc = cpu->gpr[31];
    return 1;
}

// Runs the game's own hooks on the real CPU with no PluginCall, so the context that was current
// stays in force. Only a filter's non-zero result ends the guest function here, and it also skips
// the remaining hooks at that address.
int game_netplay_function_entry(CPUState* cpu, uint32_t address) {
    const std::vector<ActiveFunctionEntryHook>& v = game_netplay_entry_hooks();
    if (v.empty() || !(psx_netplay_active() || game_netplay_hooks_enabled())) return 0;
    const uint32_t p = phys_of(address);
    for (size_t i = lower(v, p); i < v.size() && v[i].address == p; ++i) {
        if (v[i].entry) v[i].entry(cpu, address);
        if (v[i].filter && v[i].filter(cpu, address)) return finish_at_return(cpu);
    }
    return 0;
}

void drop_word(uint32_t, uint32_t) {}
void drop_half(uint32_t, uint16_t) {}
void drop_byte(uint32_t, uint8_t) {}

// Host-output plugins of a netplay plan run on a private copy of the CPU record whose stores
// are dropped and whose loads are side-effect-free peeks; only entry callbacks run.
void run_host_output_hooks(CPUState* cpu, uint32_t address) {
    const std::vector<ActiveFunctionEntryHook>& v = active_function_entry_hooks();
    const uint32_t p = phys_of(address);
    for (size_t i = lower(v, p); i < v.size() && v[i].address == p; ++i) {
        const ActiveFunctionEntryHook h = v[i];
        if (!h.owner || !h.owner->host_output || !h.entry) continue;
        // Each hook gets a fresh copy, so register changes made by one plugin reach neither the
        // next plugin nor the guest.
        CPUState copy = *cpu;
        copy.read_word = ho_peek_word;
        copy.write_word = drop_word;
        copy.read_half = ho_peek_half;
        copy.write_half = drop_half;
        copy.read_byte = ho_peek_byte;
        copy.write_byte = drop_byte;
        HostOutputDepth depth;
        PluginCall call(h.owner, &copy, false);
        h.entry(&copy, address);
        // These hooks can only observe, so a finish request is discarded; the PluginCall
        // destructor then puts back the flag saved on entry.
        mod_runtime_state().finish_requested = false;
    }
}

}  // namespace

void mod_runtime_function_entry_context_save(FunctionEntryContext* c) {
    const RuntimeMods& s = mod_runtime_state();
    c->function_entry_depth = function_entry_depth;
    c->replacement_depth = psx_mod_function_replacement_depth();
    c->current_plugin = s.current_plugin;
    c->hook_cpu = s.hook_cpu;
    c->finish_requested = s.finish_requested;
}

// Writes absolute saved values instead of undoing single steps, so the state is right again even
// if nested code unwound halfway.
void mod_runtime_function_entry_context_restore(const FunctionEntryContext* c) {
    RuntimeMods& s = mod_runtime_state();
    function_entry_depth = c->function_entry_depth;
    psx_mod_function_replacement_restore_depth(c->replacement_depth);
    s.current_plugin = static_cast<const Plugin*>(c->current_plugin);
    s.hook_cpu = c->hook_cpu;
    s.finish_requested = c->finish_requested;
}

// Must run after every change to one of the three registries summed here. Otherwise
// psx_mod_function_entry could return early on a stale zero and leave a newly added hook uncalled.
void update_function_entry_count() {
    g_psx_mod_function_entry_hooks =
        static_cast<int32_t>(active_function_entry_hooks().size() + game_netplay_entry_hooks().size() +
                             game_entry_hooks().size());
    psx_dispatch_switch_set(PSX_DSW_MOD_ENTRY_HOOKS, g_psx_mod_function_entry_hooks != 0);
}

// The overlay is detached before its list is emptied. The game's observers and netplay hooks stay
// armed, which is why the entry count is recomputed at the end and not simply set to zero. The
// interpreter flags come last because they read the instruction count.
void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    pcm_hooks().clear();
    active_function_entry_hooks().clear();
    active_guest_functions().clear();
    active_instruction_hooks().clear();
    std::fill(std::begin(s_hooked_pages), std::end(s_hooked_pages), 0u);
    g_psx_mod_guest_functions = 0;
    psx_dispatch_switch_set(PSX_DSW_MOD_GUEST_FUNCS, 0);
    g_psx_mod_instruction_hooks = 0;
    psx_slow_feature_set(PSX_SLOW_MOD_INSN_HOOKS, 0);
    update_function_entry_count();
    psx_mod_interp_hooks_update();
}

// Only appends, so the registries must be cleared before a second build or each hook would be
// there twice. The owner pointers refer to elements of runtime.committed.plugins.
void build_function_entry_hooks(RuntimeMods& runtime) {
    const auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    std::vector<ActiveFunctionEntryHook>& entries = active_function_entry_hooks();
    for (const Plugin& plugin : runtime.committed.plugins)
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(plugin.id))
            entries.push_back({phys_of(h.address), h.entry, h.filter, &plugin});
    // The stable sort keeps hooks at the same address in plan order, and that is the order in
    // which they run.
    std::stable_sort(entries.begin(), entries.end(), by_address);
    update_function_entry_count();

    std::vector<ActiveFunctionEntryHook>& guest = active_guest_functions();
    for (const Plugin& plugin : runtime.committed.plugins)
        for (const ModFunctionEntryHook& h : mod_guest_functions(plugin.id))
            guest.push_back({phys_of(h.address), h.entry, nullptr, &plugin});
    std::sort(guest.begin(), guest.end(), by_address);
    g_psx_mod_guest_functions = static_cast<int32_t>(guest.size());
    psx_dispatch_switch_set(PSX_DSW_MOD_GUEST_FUNCS, g_psx_mod_guest_functions != 0);

    std::vector<ActiveInstructionHook>& insns = active_instruction_hooks();
    for (const Plugin& plugin : runtime.committed.plugins)
        for (const ModInstructionHook& h : mod_instruction_hooks(plugin.id))
            insns.push_back({phys_of(h.address), h.instruction, h.callback, &plugin, h.memory_address});
    std::stable_sort(insns.begin(), insns.end(), by_address);
    // The shifts must match those in page_hooked, or a hook's page would look empty and the hook
    // would not fire. The bits are only ever added here; clearing resets them.
    for (const ActiveInstructionHook& h : insns)
        if (h.address < 0x800000u) s_hooked_pages[h.address >> 17] |= 1u << ((h.address >> 12) & 31u);
    g_psx_mod_instruction_hooks = static_cast<int32_t>(insns.size());
    psx_slow_feature_set(PSX_SLOW_MOD_INSN_HOOKS, g_psx_mod_instruction_hooks != 0);
    psx_mod_interp_hooks_update();

    for (const Plugin& plugin : runtime.committed.plugins)
        if (psx_mod_pcm_callback cb = mod_pcm_callback(plugin.id)) pcm_hooks().push_back({cb, &plugin});
    // Installed after the list is filled and only if a plugin mixes sound, so without one the SPU
    // gets no overlay from this build.
    if (!pcm_hooks().empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

// The save has to come first, since the lines after it overwrite what it saves. The finish flag
// starts false, so a request made in an outer call is not taken for one from this plugin. A null
// cpu makes psx_mod_finish_function refuse, which suits calls that have no guest function to
// leave.
PluginCall::PluginCall(const ModResolution::Plugin* plugin, CPUState* cpu, bool raise_depth) {
    mod_runtime_function_entry_context_save(&saved_);
    if (raise_depth) ++function_entry_depth;
    RuntimeMods& s = mod_runtime_state();
    s.current_plugin = plugin;
    s.hook_cpu = cpu;
    s.finish_requested = false;
}

PluginCall::~PluginCall() { mod_runtime_function_entry_context_restore(&saved_); }

// The owner must point to a Plugin or be null. Only the override's own result counts, reduced to 0
// or 1; a finish request made inside it is dropped when the context is restored.
int invoke_package_override(CPUState* cpu, int (*override_fn)(CPUState*), const void* owner) {
    PluginCall call(static_cast<const Plugin*>(owner), cpu, false);
    return override_fn(cpu) != 0 ? 1 : 0;
}

namespace {

// Registering the same callbacks at the same physical address again succeeds without adding a
// record, so callers may repeat it. Different callbacks at one address are all kept and run in
// registration order.
int register_game_netplay_hook(uint32_t address, psx_mod_entry_callback entry, psx_mod_filter_callback filter) {
    std::vector<ActiveFunctionEntryHook>& v = game_netplay_entry_hooks();
    const uint32_t p = phys_of(address);
    for (const ActiveFunctionEntryHook& h : v)
        if (h.address == p && h.entry == entry && h.filter == filter) return 1;
    v.push_back({p, entry, filter, nullptr});
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    update_function_entry_count();
    return 1;
}

}  // namespace

}  // namespace CorvantixV4

using namespace CorvantixV4;

extern "C" {

// Call this after any of the four inputs changes; the interpreter step sees only the combined
// flags.
void psx_mod_interp_hooks_update(void) {
    g_psx_mod_interp_hooks = (g_psx_mod_instruction_hooks ? PSX_MOD_INTERP_INSTRUCTION : 0) |
                             (g_psx_mod_immediate_live ? PSX_MOD_INTERP_IMMEDIATE : 0) |
                             (g_psx_draw_distance_clamp_live ? PSX_MOD_INTERP_CLAMP : 0) |
                             (g_psx_game_option_watch ? PSX_MOD_INTERP_GAME_OPTIONS : 0);
}

// The order matters. Instruction hooks see the word as it was passed in, the clamp lookup sees it
// after the immediate patch, and the game options work on that result. The flags are copied once,
// so a callback that changes them affects the next step, not this one.
uint32_t psx_mod_interp_step(CPUState* cpu, uint32_t pc, uint32_t word) {
    const int32_t armed = g_psx_mod_interp_hooks;
    if (armed & PSX_MOD_INTERP_INSTRUCTION) psx_mod_instruction(cpu, pc, word);
    if (armed & PSX_MOD_INTERP_IMMEDIATE) word = psx_mod_immediate_patch(pc, word);
    if (armed & PSX_MOD_INTERP_CLAMP) {
        const PsxDrawDistanceClampSite* site = psx_draw_distance_clamp_find(pc, word);
        if (site && psx_game_address_in_text(pc)) {
            // The comparison is signed: with a maximum of 100, a register holding 250 becomes 100,
            // while 0xFFFFFFFF counts as -1 and stays.
            int32_t& r = reinterpret_cast<int32_t&>(cpu->gpr[site->reg & 31u]);
            if (r > site->max) r = site->max;
            // Register 0 must read as zero on this CPU, even if a clamp site names it.
            cpu->gpr[0] = 0;
        }
    }
    if (armed & PSX_MOD_INTERP_GAME_OPTIONS) word = psx_game_option_interp_step(cpu, pc, word);
    return word;
}

int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, psx_mod_entry_fn entry) {
    if (!id || address == 0 || !entry) return 0;
    return mod_register_function_entry_plugin(id, address, entry);
}

int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, psx_mod_filter_fn filter) {
    if (!id || address == 0 || !filter) return 0;
    return mod_register_function_filter_plugin(id, address, filter);
}

int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, psx_mod_entry_fn function) {
    if (!id) return 0;
    return mod_register_guest_function_plugin(id, address, function);
}

int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t word, psx_mod_entry_fn hook) {
    if (!id) return 0;
    return mod_register_instruction_plugin(id, address, word, hook);
}

int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           psx_mod_memory_address_fn hook) {
    if (!id) return 0;
    return mod_register_memory_address_plugin(id, address, word, hook);
}

// Takes effect at once: the hook goes straight into the sorted registry and needs no rebuild.
int psx_game_register_netplay_function_entry(uint32_t address, psx_mod_entry_fn entry) {
    if (address == 0 || !entry) return 0;
    return register_game_netplay_hook(address, entry, nullptr);
}

int psx_game_register_netplay_function_filter(uint32_t address, psx_mod_filter_fn filter) {
    if (address == 0 || !filter) return 0;
    return register_game_netplay_hook(address, nullptr, filter);
}

// Returns 1 when a hook ended the guest function and the pc already holds the return address, so
// the body must not run; 0 means carry on. The game's observers run first, then the plugins, then
// the game's netplay hooks, which are skipped if a plugin ended the function.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0 || !cpu) return 0;
    if (const std::vector<ActiveFunctionEntryHook>& g = game_entry_hooks(); !g.empty()) {
        const uint32_t p = phys_of(address);
        for (size_t i = lower(g, p); i < g.size() && g[i].address == p; ++i) g[i].entry(cpu, address);
    }
    if (netplay_outside_local_view()) {
        run_host_output_hooks(cpu, address);
        return game_netplay_function_entry(cpu, address);
    }
    const std::vector<ActiveFunctionEntryHook>& v = active_function_entry_hooks();
    const uint32_t p = phys_of(address);
    for (size_t i = lower(v, p); i < v.size() && v[i].address == p; ++i) {
        const ActiveFunctionEntryHook h = v[i];  // a callback may not change the registry, but be safe
        PluginCall call(h.owner, cpu, true);
        if (h.entry) {
            h.entry(cpu, address);
            // Must be read while the PluginCall is alive, because its destructor restores the old
            // flag. A request also skips this record's filter and the later hooks.
            if (mod_runtime_state().finish_requested) return finish_at_return(cpu);
        }
        if (h.filter && h.filter(cpu, address)) return finish_at_return(cpu);
    }
    return game_netplay_function_entry(cpu, address);
}

int psx_game_set_function_entries(psx_mod_entry_fn entry, const uint32_t* addresses, int32_t count) {
    // Checked before anything is erased, so a rejected call leaves the old list armed.
    if (!entry || count < 0 || (count > 0 && !addresses)) return 0;
    std::vector<ActiveFunctionEntryHook>& v = game_entry_hooks();
    v.erase(std::remove_if(v.begin(), v.end(), [entry](const auto& h) { return h.entry == entry; }), v.end());
    for (int32_t i = 0; i < count; ++i)
        if (addresses[i] != 0) v.push_back({phys_of(addresses[i]), entry, nullptr, nullptr});
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    update_function_entry_count();
    return 1;
}

// The count may be non-zero through the observers alone; both lookups then fail and the answer is
// 0. Netplay hooks count only when they would really run.
int psx_mod_function_entry_has_hook(uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0) return 0;
    const uint32_t p = phys_of(address);
    const auto at = [p](const std::vector<ActiveFunctionEntryHook>& v) {
        const size_t i = lower(v, p);
        return i < v.size() && v[i].address == p;
    };
    if (at(active_function_entry_hooks())) return 1;
    if (at(game_netplay_entry_hooks())) return psx_netplay_active() ? 1 : (game_netplay_hooks_enabled() ? 1 : 0);
    return 0;
}

// Runs one function in place of the guest's, the first record at the address, and returns 1. The
// return address is taken from register 31 after the callback, so the callback must leave that
// register intact.
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_guest_functions == 0 || !cpu || address > 0xBFFFFFFFu || netplay_outside_local_view()) return 0;
    const std::vector<ActiveFunctionEntryHook>& v = active_guest_functions();
    const uint32_t p = phys_of(address);
    const size_t i = lower(v, p);
    if (i >= v.size() || v[i].address != p) return 0;
    const ActiveFunctionEntryHook h = v[i];
    {
        PluginCall call(h.owner, cpu, false);
        h.entry(cpu, address);
    }
    return finish_at_return(cpu);
}

// Cheap tests come first because this can run for each interpreted instruction. A callback may
// change registers and memory but not the pc. Memory is read again for each hook, so if one
// callback rewrites the instruction, later hooks on the old word are skipped.
void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || address >= 0xC0000000u) return;
    const uint32_t p = phys_of(address);
    if (!page_hooked(p) || netplay_outside_local_view()) return;
    const std::vector<ActiveInstructionHook>& v = active_instruction_hooks();
    for (size_t i = lower(v, p); i < v.size() && v[i].address == p; ++i) {
        const ActiveInstructionHook h = v[i];
        if (!h.callback || h.word != word) continue;
        if (psx_read_word(address) != word) continue;  // the code there changed: not the hooked instruction
        const uint32_t next = cpu->pc;
        {
            PluginCall call(h.owner, nullptr, false);
            h.callback(cpu, address);
        }
        if (cpu->pc != next) {
            std::fprintf(stderr, "corvantix: instruction hook of %s at 0x%08x changed control flow\n",
                         h.owner ? h.owner->id.c_str() : "?", address);
            std::abort();
        }
        cpu->gpr[0] = 0;
    }
}

// Hooks form a chain: each accepted answer becomes the address given to the next one.
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t address, uint32_t word, uint32_t ea) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || address > 0xBFFFFFFFu) return ea;
    const uint32_t p = phys_of(address);
    if (!page_hooked(p) || netplay_outside_local_view()) return ea;
    const std::vector<ActiveInstructionHook>& v = active_instruction_hooks();
    for (size_t i = lower(v, p); i < v.size() && v[i].address == p; ++i) {
        const ActiveInstructionHook h = v[i];
        if (!h.memory_callback || h.word != word) continue;
        if (psx_read_word(address) != word) continue;
        uint32_t answer;
        {
            PluginCall call(h.owner, nullptr, false);
            answer = h.memory_callback(cpu, address, word, ea);
        }
        // An answer must keep the low two bits, so the access keeps its alignment. For 0x80010002,
        // the answer 0x1F800006 is accepted, while 0x1F800004 is only counted and the previous
        // address stands.
        if ((answer & 3u) == (ea & 3u))
            ea = answer;
        else
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return ea;
}

namespace {

// Shared prologue of the two range queries: -1 when the walk must run, else the answer.
int range_precheck(uint32_t begin, uint32_t end) {
    if (g_psx_mod_instruction_hooks == 0 || netplay_outside_local_view()) return 0;
    // A range that cannot be walked is reported as hooked, the cautious answer. That covers empty
    // or reversed ranges and those running past the physical window: 0x9FFFFFF0 to 0xA0000010
    // gives 0x1FFFFFF0 + 0x20 = 0x20000010, above the limit.
    if (begin >= 0xC0000000u || begin >= end || end > 0xC0000000u ||
        static_cast<uint64_t>(phys_of(begin)) + (end - begin) > 0x20000000u)
        return 1;
    return -1;
}

}  // namespace

int psx_mod_instruction_range_has_hook(uint32_t begin, uint32_t end) {
    const int pre = range_precheck(begin, end);
    if (pre >= 0) return pre;
    const std::vector<ActiveInstructionHook>& v = active_instruction_hooks();
    // The length is added to the physical start instead of folding the end, since an end of
    // 0xA0000000 would fold to 0 and the walk would find nothing.
    const uint32_t pend = phys_of(begin) + (end - begin);
    for (size_t i = lower(v, phys_of(begin)); i < v.size() && v[i].address < pend; ++i)
        if (v[i].callback || v[i].memory_callback) return 1;
    return 0;
}

// Answers whether the range holds a hook that the caller's list does not cover. A memory-address
// hook always counts as uncovered, and an ordinary one is covered only if address, word and
// callback all match.
int psx_mod_instruction_range_has_unhandled_hook(uint32_t begin, uint32_t end,
                                                 const PsxModHandledInstructionHook* handled, uint32_t handled_count) {
    const int pre = range_precheck(begin, end);
    if (pre >= 0) return pre;
    if (handled_count != 0 && !handled) return 1;
    const std::vector<ActiveInstructionHook>& v = active_instruction_hooks();
    const uint32_t pend = phys_of(begin) + (end - begin);
    for (size_t i = lower(v, phys_of(begin)); i < v.size() && v[i].address < pend; ++i) {
        if (v[i].memory_callback) return 1;
        if (!v[i].callback) continue;
        bool done = false;
        for (uint32_t k = 0; k < handled_count && !done; ++k)
            done = handled[k].address <= 0xBFFFFFFFu && handled[k].hook && phys_of(handled[k].address) == v[i].address &&
                   handled[k].word == v[i].word && handled[k].hook == v[i].callback;
        if (!done) return 1;
    }
    return 0;
}

// Only records the request; the dispatcher acts on it once the callback returns. It is refused
// unless cpu is the very record given to the current PluginCall, so calls made with a null hook
// CPU cannot use it.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& s = mod_runtime_state();
    if (psx_mod_host_output_scope() || !cpu || cpu != s.hook_cpu || !s.current_plugin) return 0;
    s.finish_requested = true;
    return 1;
}

// The counter advances even when no plugin runs. Plugins are called straight from the committed
// list, so a callback must not change that list.
void mod_runtime_on_vblank(void) {
    ++g_mod_vblanks;
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized || !s.committed.ok || s.netplay_plan) return;
    for (const ModResolution::Plugin& plugin : s.committed.plugins) {
        PluginCall call(&plugin, nullptr, false);
        mod_invoke_vblank_plugin(plugin.id);
    }
}

// All hooks work on the same buffer in plan order, so each hears what the earlier ones mixed in.
// The count must not be negative, as it is passed on unsigned.
void mix_plugin_pcm(int16_t* samples, int32_t count) {
    const std::vector<PcmHook>& v = pcm_hooks();
    for (size_t i = 0; i < v.size(); ++i) {
        const PcmHook h = v[i];
        PluginCall call(h.owner, nullptr, false);
        h.callback(samples, static_cast<unsigned>(count));
    }
}

}  // extern "C"
