// The session, rollback and scheduler families as a build without the netplay library answers
// them. Signatures shared with the save-state and disc headers are checked by including them.
#include <cstdio>
#include <cstring>

#include "netplay/netplay_interface.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"

namespace {
// Shared by the text-reporting calls below. A null buffer or a zero size leaves memory untouched;
// otherwise the result is always terminated and cut to fit, so a size of 3 yields "of" and a size
// of 1 yields just the terminator.
void fill_off(char* buf, std::size_t size) {
    if (buf && size) std::snprintf(buf, size, "%s", "off");
}
}  // namespace

extern "C" {

// The calls with empty bodies keep no state, so they can be made in any order, any number of
// times, with or without a start before them.
void psx_netplay_diag_tick(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_local_view_clear(void) {}
void psx_netplay_ice_stash_discard(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
int psx_netplay_peer_seats(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_content_note(void) { return 0; }
int psx_netplay_host_profile_failed(void) { return 0; }
int psx_netplay_host_profile_ready(void) { return 0; }
// A "take" or "consume" call here has nothing to clear: it returns 0 however often it is asked,
// and no earlier call can leave something pending for it.
int psx_netplay_take_deferred_rb_sync(void) { return 0; }
int psx_netplay_seat_count(void) { return 0; }
int psx_netplay_sim_pad(void) { return 0; }
int psx_netplay_local_view_shed(void) { return 0; }
int psx_netplay_local_view(void) { return 0; }
int psx_netplay_ice_stash_from_lobby(void) { return 0; }
int psx_netplay_ice_stash_held(void) { return 0; }
int psx_netplay_collective_transfer_active(void) { return 0; }
int psx_netplay_defer_recovery_for_transfer(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
int psx_netplay_resolved_through(void) { return 0; }
int psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
// The pointer parameters of these calls are unnamed and never read, so null is accepted and the
// caller's pad or CPU state stays as it was.
void psx_netplay_stage_local(const struct PsxNetPad*) {}
void psx_netplay_pad_trace_dev(int) {}
void psx_netplay_wait_recv(int) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
// A global with C linkage, so it can be read without going through the function below. Nothing in
// this file assigns it after the zero here.
int32_t g_psx_netplay_active = 0;
// Reads the variable instead of returning a constant, so the function and a direct read of the
// global cannot disagree.
int psx_netplay_active(void) { return g_psx_netplay_active; }
int psx_netplay_input_player(void) { return 0; }
int psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
// Answers 0 for any arguments. psx_install_required_host_profile_with calls it first with two
// nulls and ignores the result, then with the real offers, where 0 makes it refuse; null must
// therefore stay acceptable for both pointers.
int psx_netplay_host_profile_register(const struct PsxHostCaps*, const struct PsxHostProfileRuleList*) { return 0; }
// The output is left unwritten here and in the settlement call below, so a caller has to test the
// zero result before reading what it passed in.
int psx_netplay_host_profile_selection(struct PsxHostMatch*) { return 0; }
int psx_netplay_host_profile_initial_settlement(uint64_t*, uint32_t*) { return 0; }
// This 0 becomes direct_loopback_scope in the host profile request, so catalog rules whose flags
// contain 2 are skipped there.
int psx_netplay_direct_loopback_scope(const PsxNetplayConfig*) { return 0; }
// Clears each output it is given, unlike the two profile queries above, so a caller that prints
// the tick and both values without testing the result sees zeros and not uninitialised memory.
int psx_netplay_input_desync(uint32_t* out_tick, uint32_t* out_local, uint32_t* out_remote) {
    if (out_tick) *out_tick = 0;
    if (out_local) *out_local = 0;
    if (out_remote) *out_remote = 0;
    return 0;
}
int psx_netplay_peer_disconnected(uint32_t) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
// Slot and port answer -1, not 0, because 0 is a real slot number: it is what
// psx_netplay_config_defaults leaves in the slot field.
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
// Reports failure without reading the configuration, and leaves the active flag at 0.
int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
// Answers 1 where its neighbours answer 0, so a loop that waits for a non-zero admission ends on
// its first pass.
int psx_netplay_poll_admit(void) { return 1; }
// Matches the delay that psx_netplay_config_defaults stores, but does not follow the record: with
// PSX_NET_DELAY=5 the configuration holds 5 and this still returns 2.
int psx_netplay_input_delay(void) { return 2; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
// The text results are string literals with static lifetime; callers may keep the pointer but must
// not free it or write through it.
const char* psx_netplay_transport_name(void) { return "none"; }
const char* psx_netplay_host_profile_status(void) { return "host_profile_netplay_unavailable"; }
int psx_netplay_live_pad_buttons(uint16_t* out) {
    // Pad words are active low, so 0xFFFF means no button is held. Zero, the usual neutral value,
    // would read as all sixteen pressed.
    if (out) *out = 0xFFFF;
    return 0;
}
// The text and the two numbers are independent: a caller may pass null for whichever it does not
// want and still get the others filled.
int psx_netplay_diag_snapshot(char* buf, size_t size, int* out_a, int* out_b) {
    fill_off(buf, size);
    if (out_a) *out_a = 0;
    if (out_b) *out_b = 0;
    return 0;
}
void psx_netplay_link_diag(char* buf, size_t size) { fill_off(buf, size); }
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* out_tick, int32_t* out_lead) {
    fill_off(stall, size);
    if (out_tick) *out_tick = 0;
    if (out_lead) *out_lead = 0;
}

void psx_netplay_rb_bind(void) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_restart_after_load(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
// Does not look at the configured mode: a record with mode 1 still gets 0 here.
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
int psx_netplay_rb_episode_target(void) { return 0; }
int psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
int psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
int psx_netplay_rb_confirmed_frontier(void) { return 0; }
int psx_netplay_rb_confirmed_remaining(void) { return 0; }
int psx_netplay_rb_episode_count(void) { return 0; }
int psx_netplay_rb_take_replay_ticks(void) { return 0; }
int psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
int psx_netplay_rb_snap_count(void) { return 0; }
int psx_netplay_rb_sticky_bb_pc(void) { return 0; }
int psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
// The cleared out_pc is only a filler value. The zero result is what tells the caller that no
// address was recovered, and the CPU state is not touched.
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t* out_pc) {
    if (out_pc) *out_pc = 0;
    return 0;
}
// Prepares a copy of the CPU state for digesting and leaves src unchanged. It returns dst in every
// case: a null src gives back dst with its old contents, and a null dst gives back null.
CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (dst && src) {
        // The two states must be separate objects. memcpy does not allow overlap, and with one
        // object passed twice the next line would clear the pc of the running machine.
        std::memcpy(dst, src, sizeof *dst);
        dst->pc = 0;  // the digest covers the machine, not where this host happens to resume
    }
    return dst;
}

void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(void) {}
void np_sched_post_admit(void) {}
// Setting a stall is not remembered. Set and clear are both empty, so np_sched_admit_stall_tag
// returns the same text after either.
void np_sched_set_admit_stall(void) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(void) {}
void np_sched_note_episode_boundary(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}
int np_sched_pre_admit(void) { return 0; }
// The mapping is the identity: tick 120 stays 120, with no input delay added.
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }
int np_sched_real_delay_enabled(void) { return 1; }
// The five counts are ignored and the answer is 1 for any of them. The tag points at a literal, so
// it stays valid after the call.
int np_sched_on_remote_miss(int, int, int, int, int, const char** out_tag) {
    if (out_tag) *out_tag = "stub";
    return 1;
}
const char* np_sched_admit_stall_tag(void) { return ""; }

}  // extern "C"
