// The runtime callback table and the small services only shards call (cycle charge, guest
// calls, bad entries). The BIOS module loader hands the same table to its modules.
#include "overlay/overlay_callbacks.h"

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
#include "machine/load_delay_slot.h"
#include "core/game_dispatch.h"
#include "core/native_inline.h"
#include "gte/gte.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "machine/bios_registry.h"
#include "machine/cycle_scale.h"
#include "machine/exceptions_native.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/muldiv_timing.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/traps.h"
#include "machine/lockstep.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_patch_sites.h"
#include "mods/func_override.h"
#include "overlay/overlay_loader_internal.h"
#include "widescreen/widescreen.h"
#include "machine/published.h"

extern "C" {
int32_t g_native_bad_entry = 0;
}

namespace {

OverlayRuntimeCallbacks s_callbacks;
uint32_t s_bad_owner = 0, s_bad_pc = 0;
uint64_t s_bad_count = 0;

void* const s_pgxp_hooks[5] = {
    reinterpret_cast<void*>(&psx_pgxp_load), reinterpret_cast<void*>(&psx_pgxp_store),
    reinterpret_cast<void*>(&psx_pgxp_alu), reinterpret_cast<void*>(&psx_pgxp_muldiv),
    reinterpret_cast<void*>(&psx_pgxp_cop2)};

template <typename T>
void* fn(T f) {
    return reinterpret_cast<void*>(f);
}

void init_callbacks() {
    void** s = s_callbacks.slot;
    s[0] = fn(&overlay_dispatch_call_probed);
    s[1] = fn(&overlay_ci_wrapper);
    s[2] = fn(&overlay_ci_at_wrapper);
    s[3] = fn(&overlay_cpu_charge);
    s[4] = fn(&gte_execute);
    s[5] = fn(&psx_syscall);
    s[6] = fn(&psx_unknown_dispatch);
    s[7] = nullptr;
    s[8] = fn(&psx_restore_state_escape);
    s[9] = &g_psx_call_bail;
    s[10] = &g_psx_bail_first;
    s[11] = &g_psx_bail_resolved;
    s[12] = fn(&psx_ws_backdrop_x);
    s[13] = fn(&psx_ws_x_margin);
    s[14] = fn(&psx_ws_sprite_tag);
    s[15] = fn(&psx_ws_backdrop_value);
    s[16] = fn(&psx_native_bad_entry);
    s[17] = fn(&psx_cyc_load_word_slow);
    s[18] = fn(&psx_cyc_load_half_slow);
    s[19] = fn(&psx_cyc_load_byte);
    s[20] = fn(&psx_cyc_lwc2_read);
    s[21] = fn(&psx_icache_fetch_fn);
    s[22] = fn(&psx_muldiv_set);
    s[23] = fn(&psx_muldiv_stall);
    s[24] = fn(&psx_mult_latency_s);
    s[25] = fn(&psx_mult_latency_u);
    s[26] = fn(&psx_gte_stall);
    s[27] = fn(&psx_gte_read);
    s[28] = fn(&psx_slice_block_impl);
    s[29] = fn(&gte_read_data);
    s[30] = fn(&gte_read_ctrl);
    s[31] = fn(&gte_write_data);
    s[32] = fn(&gte_write_ctrl);
    s[33] = fn(&psx_rfe_mark_escape);
    s[34] = fn(&psx_ws_player_x_bound);
    s[35] = fn(&gte_precision_store_word);
    s[36] = fn(&psx_ws_depth_bound);
    s[37] = fn(&psx_ws_plane_nx);
    s[38] = fn(&psx_ws_xclip_bound);
    s[39] = fn(&psx_ws_cull_keep_result);
    s[40] = fn(&psx_ws_aspect_cone_result);
    s[41] = fn(&psx_ws_angle_widen);
    s[42] = fn(&psx_game_text_native_ok);
    s[43] = const_cast<void**>(s_pgxp_hooks);
    s[44] = fn(&psx_ws_screen_x_bound);
    s[45] = fn(&psx_mod_function_entry);
    s[46] = &g_debug_last_store_pc;
    s[47] = fn(&psx_ws_masked_reject);
    s[48] = fn(&psx_ws_nclip_branch);
    s[49] = fn(&psx_ws_cull_scale);
    s[50] = fn(&gte_nclip_exact_sign);
    s[51] = fn(&psx_mod_instruction);
    s[52] = fn(&psx_mod_memory_address);
    s[53] = fn(&psx_mod_immediate_select);
    s[54] = fn(&psx_mod_try_function_replacement);
    s[55] = fn(&psx_read_word);
    s[56] = fn(&psx_read_half);
    s[57] = fn(&psx_read_byte);
    s[58] = fn(&psx_write_word);
    s[59] = fn(&psx_write_half);
    s[60] = fn(&psx_write_byte);
    s[61] = &psx_hr_bus_callbacks;
    s[62] = const_cast<PsxDirectMemoryHostView*>(psx_direct_memory_host_view());
    s[63] = nullptr;
    s[64] = fn(&dirty_ram_ld_delay_stage);
    s[65] = fn(&dirty_ram_ld_delay_begin);
    s[66] = fn(&dirty_ram_ld_delay_end);
}

}  // namespace

namespace cvx_overlay {
void fill_callbacks() { init_callbacks(); }
}  // namespace cvx_overlay

extern "C" {

const void* overlay_loader_callbacks(void) {
    init_callbacks();
    return &s_callbacks;
}

uint32_t overlay_loader_codegen_hash(void) { return OVERLAY_CODEGEN_HASH; }

const char* overlay_loader_arch_abi(void) {
#if defined(__aarch64__)
    return "linux-arm64";
#else
    return "linux-x64";
#endif
}

void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t ret) {
    dirty_ram_xprobe_call_note(cpu, target, ret, 0);
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 3);
    psx_dispatch_call(cpu, target, ret);
    published_set(g_exec_phase, phase);
    dirty_ram_xprobe_call_note(cpu, target, ret, 1);
}

void overlay_cpu_charge(uint32_t cycles) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        const uint64_t t = static_cast<uint64_t>(cycles) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<uint32_t>(t & 0xFFFFu);
        cycles = static_cast<uint32_t>(t >> 16);
    }
    uint64_t charge = cycles;
    if (g_psx_cyc_batch) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (charge + batch > 0xFFFFFFFFull) published_add(psx_cycle_count, batch);
        else charge += batch;
    }
    if (charge == 0) return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(static_cast<uint32_t>(charge));
        return;
    }
    const uint64_t count_now = published_add(psx_cycle_count, charge);
    if (!psx_in_device_service && count_now >= psx_next_service_cycle) psx_devices_service_to_now();
}

void psx_native_bad_entry(void*, uint32_t owner, uint32_t pc) {
    ++s_bad_count;
    s_bad_owner = owner;
    s_bad_pc = pc;
    g_native_bad_entry = 1;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s_bad_owner;
    if (pc) *pc = s_bad_pc;
    if (count) *count = s_bad_count;
}

}  // extern "C"
