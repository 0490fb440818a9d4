/* The netplay and lobby entry points the rest of the system calls. This edition carries no
 * netplay library, transport or lobby client, so every one is a fixed answer meaning "no session,
 * nothing to do"; callers (save states, rewind, replays, the host frame, the CD-ROM drive, the
 * overlay loader, the renderer, the menus) then keep their offline paths. A few answers are not
 * zero because a caller needs a neutral value (the frame is always admitted, no pad button is
 * held, the local seat is none). */
#ifndef CVX_NETPLAY_NETPLAY_INTERFACE_H
#define CVX_NETPLAY_NETPLAY_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/netplay_hooks.h"
#include "netplay/netplay_config.h"
#include "mods/lobby_match_caps.h"
#include "netplay/netplay_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These tags are declared at file scope because, in C, a struct tag first seen inside a parameter
   list is local to that prototype and would not match the caller's pointer. Incomplete types are
   enough for the pointer parameters below. PsxHostCaps, PsxHostProfileRuleList and PsxHostMatch
   are defined in netplay_host_profile.h, which a caller includes to fill one in or read it. */
struct PsxNetPad;
struct PsxHostCaps;
struct PsxHostProfileRuleList;
struct PsxHostMatch;

/* Session: fixed answers. */
void psx_netplay_diag_tick(void);
/* None of these calls takes a session handle, so the interface has room for one session per
   process. With nothing to act on, the void calls need no is-running guard and may be repeated or
   made in any order. */
void psx_netplay_present_local_view(void);
void psx_netplay_local_view_clear(void);
void psx_netplay_ice_stash_discard(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
int psx_netplay_peer_seats(void);
/* Ask this one whether a session exists. Other answers cannot stand in for it:
   psx_netplay_poll_admit, psx_netplay_input_delay and the liveness timeout are nonzero even with
   no session. */
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_content_note(void);
int psx_netplay_host_profile_failed(void);
int psx_netplay_host_profile_ready(void);
int psx_netplay_take_deferred_rb_sync(void);
int psx_netplay_seat_count(void);
int psx_netplay_sim_pad(void);
int psx_netplay_local_view_shed(void);
int psx_netplay_local_view(void);
int psx_netplay_ice_stash_from_lobby(void);
int psx_netplay_ice_stash_held(void);
int psx_netplay_collective_transfer_active(void);
int psx_netplay_defer_recovery_for_transfer(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_is_host(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
/* This answer and the next are signed, while the tick outputs in this header are uint32_t. Cast
   with care before comparing the two kinds: a -1 converted to uint32_t becomes 4294967295 and
   would pass as later than any real tick. */
int psx_netplay_resolved_through(void);
int psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
/* C linkage leaves parameter types out of the symbol name, so a definition whose parameters differ
   from the declaration here would still link. The defining source has to include this header for
   the compiler to catch a mismatch. */
void psx_netplay_stage_local(const struct PsxNetPad* pad);
void psx_netplay_pad_trace_dev(int slot);
/* With nothing to receive, this returns at once whatever block says, so a loop must not count on
   it for pacing or for giving up processor time. */
void psx_netplay_wait_recv(int block);
void psx_netplay_bind_cpu(CPUState* cpu);
/* The rule list holds a pointer and a count, not the rules themselves, so copying the list struct
   does not copy the rules; the array stays with its owner. */
int psx_netplay_host_profile_register(const struct PsxHostCaps* caps, const struct PsxHostProfileRuleList* rules);
int psx_netplay_host_profile_selection(struct PsxHostMatch* out);
int psx_netplay_host_profile_initial_settlement(uint64_t* out_cycles, uint32_t* out_tick);
int psx_netplay_direct_loopback_scope(const PsxNetplayConfig* cfg);
/* Look at the answer before the outputs. Set the three variables before the call, so that a "no
   desync" answer never leaves the caller reading uninitialised values. */
int psx_netplay_input_desync(uint32_t* out_tick, uint32_t* out_local, uint32_t* out_remote);
int psx_netplay_peer_disconnected(uint32_t liveness_timeout_ms);
/* The answer does not depend on the slot. Save and load requests are both declined, which sends
   the save state code down its local path. */
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
/* In C -1 counts as true, so test this with < 0 or >= 0 and never as a flag. It must also be
   checked before it is used as an array index or a shift count. */
int psx_netplay_local_slot(void);               /* -1: no local seat */
/* The -1 can go to netplay_start_failure_text as its code. With library_present 0 that function
   reports a build without netplay and ignores the code; with library_present 1 the player would
   read "Netplay could not start (code -1)." */
int psx_netplay_start(const PsxNetplayConfig* cfg); /* -1: no netplay library */
/* The answer has to be nonzero: a frame loop that waits for admission would never advance on 0. */
int psx_netplay_poll_admit(void);               /* 1: every frame is admitted */
/* Reported without a session too, so a nonzero delay is no sign that one is running. */
int psx_netplay_input_delay(void);              /* 2 */
/* In milliseconds, the same unit as the liveness_timeout_ms argument of
   psx_netplay_peer_disconnected. */
int psx_netplay_running_liveness_timeout_ms(void); /* 1500 */
/* A real string and not null, so it can be printed directly; a caller that wants to know whether a
   transport exists has to compare the text. */
const char* psx_netplay_transport_name(void);  /* "none" */
const char* psx_netplay_host_profile_status(void);
/* Pad bits are active low: a 1 bit is a released button. 0xFFFF is therefore the idle pad, 0xFFFE
   would hold the button on bit 0, and a value of 0 would hold all sixteen. */
int psx_netplay_live_pad_buttons(uint16_t* out); /* writes 0xFFFF: no button held */
int psx_netplay_diag_snapshot(char* buf, size_t size, int* out_a, int* out_b);
void psx_netplay_link_diag(char* buf, size_t size);
/* The lead is signed and the tick is not, so the two need different variable types and print
   formats; a negative lead printed as unsigned shows up as a number near 4294967295. */
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* out_tick, int32_t* out_lead);

/* Rollback. */
void psx_netplay_rb_bind(void);
void psx_netplay_rb_start(void);
void psx_netplay_rb_restart_after_load(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
/* This has to stay a "no" for offline play, because the rewind code asks it before it has any
   session to consider. */
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
/* Zero matches the convention of netplay_boot_mismatch_final, which takes a start_ms of 0 as "no
   mismatch is being timed" and so never ends a match on it. */
int psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
int psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
int psx_netplay_rb_confirmed_frontier(void);
int psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_episode_count(void);
int psx_netplay_rb_take_replay_ticks(void);
int psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
int psx_netplay_rb_snap_count(void);
int psx_netplay_rb_sticky_bb_pc(void);
int psx_netplay_rb_rtt_estimate_ms(void);
/* Read through the returned pointer, after checking it, instead of assuming that dst was filled.
   src is const and remains the caller's live state. */
CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

/* Input scheduler. */
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(void);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(void);
void np_sched_note_episode_boundary(void);
void psx_netplay_timesync_on_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
int np_sched_pre_admit(void);
uint32_t np_sched_wire_for_sim(uint32_t tick);
int np_sched_real_delay_enabled(void);
/* Five neighbouring parameters share the type int, so the compiler cannot notice two swapped
   arguments. out_tag receives a pointer to text, not characters, so pass the address of a const
   char*. */
int np_sched_on_remote_miss(int a, int b, int c, int d, int e, const char** out_tag);
const char* np_sched_admit_stall_tag(void);

/* Lobby. */
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(void);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(void);
void psx_lobby_set_max_slots(void);
void psx_lobby_set_relay_host_pref(void);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_relay_via_ice_pref(void);
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(void);
void psx_lobby_set_allow_spectators(void);
void psx_lobby_set_mod_offer(void);
void psx_lobby_mod_xfer_cancel(void);
void psx_lobby_set_local_match_caps(void);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(void);
void psx_lobby_set_bios_offer(void);
void psx_lobby_set_memcard_offer(void);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_clear_launch_pending(void);
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
/* A count is the loop bound for the get call that goes with it. With nothing listed the loop body
   never runs, so the get calls here can do without an index or an output parameter. */
int psx_lobby_list_count(void);
int psx_lobby_list_get(void);
int psx_lobby_online_count(void);
int psx_lobby_online_get(void);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_relay_via_ice_pref(void);
int psx_lobby_ice_available(void);
int psx_lobby_host_ice_status(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(void);
int psx_lobby_need_mods_can_transfer(void);
int psx_lobby_encode_match_caps(void);
int psx_lobby_decode_match_caps(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(void);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(void);
int psx_lobby_member_is_host(void);
int psx_lobby_poll_signal(void);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(void);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
int psx_lobby_automatch_found_get(void);
int psx_lobby_automatch_room(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(void);
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);
int psx_lobby_create(void);
int psx_lobby_join(void);
int psx_lobby_leave(void);
int psx_lobby_kick(void);
int psx_lobby_move_member(void);
int psx_lobby_mod_xfer_start(void);
int psx_lobby_set_match_caps(void);
int psx_lobby_send_server_chat(void);
int psx_lobby_send_signal(void);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_send_chat(void);
int psx_lobby_report_chat(void);
int psx_lobby_set_blocks(void);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(void);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(void);
int psx_lobby_seat_move_self(void);
int psx_lobby_seat_swap_request(void);
int psx_lobby_seat_swap_respond(void);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(void);
int psx_lobby_start_message(void);
int psx_lobby_connect(void);
int psx_lobby_ice_take_hub(void);
int psx_lobby_member_latency_ms(void);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_mod_xfer_progress(void);
/* The text answers are borrowed: the storage stays with the callee, so a caller must not free or
   write it, and copies what it wants to keep. */
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
const char* psx_lobby_disc_fp(void);
const char* psx_lobby_ice_launch_error(void);
const char* psx_lobby_host_player_id(void);
const char* psx_lobby_automatch_error(void);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_last_error(const char* text);
int psx_lobby_set_ready(int ready);
/* Untyped, so this header does not need the agent's type. Test for null before use, since there is
   no lobby client to supply an agent. */
void* psx_lobby_ice_take_guest_agent(void);
/* PSX_NET_LOBBY_URL when set, else the built-in endpoint (never contacted in this edition). */
const char* psx_lobby_default_url(void);
const char* psx_lobby_game_version(void);
int psx_lobby_spectator_slot_base(void);
/* The seat is unsigned, so a -1 such as psx_netplay_local_slot returns arrives as 4294967295. A
   test against an upper limit is then enough to reject it. */
int psx_lobby_seat_valid(uint32_t seat);
/* Static all-zero records: their valid word reads 0, so callers take their direct paths. */
const void* psx_lobby_join_info(void);
/* Callers cast these to the record layout they expect, so the static storage behind each must be
   at least as large as that layout. The records are shared: do not free them or cast away const to
   write to them. */
const void* psx_lobby_mod_offer(void);
const void* psx_lobby_turn_credentials(void);
const void* psx_lobby_bios_offer(void);
const void* psx_lobby_memcard_offer(void);
/* Two separate buffers with their own limits: size bounds token and text_size bounds text. Both
   are size_t, so a swap compiles without a warning. */
int psx_lobby_settle_session_bios(char* token, size_t size, uint32_t* out_crc, char* text, size_t text_size);
/* const void* accepts any object pointer without a cast in both C and C++, so callers can pass
   their own record type unchanged. */
int psx_lobby_replay_room(const void* ignored, char* buf, size_t size);
int psx_lobby_ingest_record(const void* ignored, char* buf, size_t size);
int psx_lobby_json_str(const void* a, const void* b, char* buf, size_t size);
int psx_lobby_mod_xfer_failed(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
