// Save and load requests and the poll that performs them at the guest's interrupt check, the
// one place where the guest is between instructions and can be resumed at a known PC. Every
// load first takes a raw rollback copy of the machine, so a failed load leaves the game where it
// was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/cdrom.h"
#include "disc/cdrom_tray.h"
#include "gpu/ext/hd_texture_hooks.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "machine/mod_entry.h"
#include "mods/mod_snapshot.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "state/frontend_hooks.h"
#include "sio/memcard.h"
#include "state/boot_state.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state/savestate_loaded_note.h"
#include "state/selfcheck.h"
#include "state/savestate_menu.h"

extern "C" {
// Flag that says some request wants the poll. It is written by update_pending_flag(), which also
// sets the rare-interrupt bit, so a direct write here would leave the two out of step.
int32_t g_psx_savestate_pending = 0;
}

namespace {

// The longest path the system opens (PATH_MAX): a longer slot path is refused, never cut.
constexpr size_t kPathMax = 4096;
// A save that finds no safe point is retried for this long. If the first deferral is at 1000 ms, a
// poll at 2999 ms still waits and one at 3000 ms gives up.
constexpr uint64_t kSaveDeferLimitMs = 2000;
// Loads have no such limit: after this time the wait is logged once and goes on.
constexpr uint64_t kLoadWaitNoteMs = 5000;
constexpr size_t kCardBytes = 131072;

// For the three slot fields below, -1 means none. A queued blob load also uses s_load_pending,
// with the value 0, so s_load_blob tells a blob from a load of slot 0.
int s_save_pending = -1;
int s_load_pending = -1;
// Slot whose deferral clock is running. It differs from the pending slot on the first deferred
// poll, which is what starts the clock and prints the log line just once.
int s_save_defer_slot = -1;
uint64_t s_save_defer_t0 = 0;
// Private malloc copy of a queued state, owned here until free_load_blob() releases it.
uint8_t* s_load_blob = nullptr;
size_t s_load_blob_len = 0;
int s_load_blob_quiet = 0;
// The queued blob is the state this run was asked to start from: it must load, or the run ends.
int s_load_blob_start = 0;
void (*s_start_failed_fn)(const char* reason) = nullptr;
// An anchor is a save to memory followed by a load of that same blob. This flag covers the save
// half and s_anchor_wait_load the load half; while either is set, new saves and loads are refused.
int s_anchor_pending = 0;
int s_anchor_wait_load = 0;
uint8_t* s_anchor_blob = nullptr;
size_t s_anchor_len = 0;
// Raw images of both memory cards taken with the anchor, card 1 starting at byte 131072. Bit c of
// the mask is set when card c was exported, so a mask of 3 means both halves count.
uint8_t s_anchor_cards[2 * kCardBytes];
uint32_t s_anchor_cards_mask = 0;
// 0 while there is nothing to report, 1 when the anchor was saved and loaded back, -1 when it
// failed or was cancelled. savestate_take_anchor() reads it and resets it to 0.
int s_anchor_result = 0;
savestate_checkpoint_fn s_checkpoint_fn = nullptr;
int s_checkpoint_deferred_logged = 0;
int s_title_blocked = 0;
// PC stored in the last successful slot save; 0 after a new request, a failure or a cancel.
uint32_t s_last_save_pc = 0;
// Latched outcomes. They stay set until the matching savestate_take_ function reads them or a new
// request of that kind clears them.
int s_save_failed = 0, s_load_failed = 0, s_load_completed = 0;
// Goes up as requests end, so a caller can remember the number and see a change as completion,
// even when two results in a row are equal.
uint32_t s_status_generation = 0;
int s_status_last_ok = 0, s_status_last_load = 0, s_status_last_slot = -1;
uint32_t s_status_polls = 0;
// Points at string literals, so it is never freed. It names what the queued work is waiting for.
const char* s_status_wait = "";
// A load waiting for a safe resume PC: when the wait began, and whether it was reported.
uint64_t s_load_wait_t0 = 0;
int s_load_wait_noted = 0;

// Replaceable millisecond clock for the wait limits; null selects the platform's monotonic clock.
uint64_t (*s_now_ms)(void) = nullptr;
uint64_t now_ms() { return s_now_ms ? s_now_ms() : cvx::platform::monotonic_ns() / 1000000u; }

// Drops the blob together with its quiet and start marks. A caller that wants a mark must
// therefore set it after queueing the blob, and poll_load() copies the marks before calling this.
void free_load_blob() {
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
    s_load_blob_quiet = 0;
    s_load_blob_start = 0;
}

bool own_work() { return s_save_pending >= 0 || s_load_pending >= 0 || s_checkpoint_fn; }

// Rewind shares the flag: its poll runs in the same group, and in the interpreter the quiet
// interrupt check only reaches that group while the flag is set.
void update_pending_flag() {
    // Must be called after each change to the pending fields. Clearing the flag on our own work
    // alone would stop the polls that rewind or the self-check still need.
    g_psx_savestate_pending = (own_work() || psx_rewind_wants_poll() || psx_selfcheck_wants_poll()) ? 1 : 0;
    psx_irq_rare_set(PSX_IRQ_RARE_SAVESTATE, g_psx_savestate_pending);
}

// Reports a request that was turned down before it was queued; the status generation and reason
// are left alone.
void refuse(int is_load, int slot, const char* text) {
    std::fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(is_load, slot, text);
}

// The refusals every request shares; true when the request may go on.
bool common_checks(int is_load, int slot) {
    if (!savestate_content_scope_ok()) {
        refuse(is_load, slot, "Save states require a verified content plan");
        return false;
    }
    if (s_title_blocked) {
        refuse(is_load, slot, "Save states are unavailable in this game mode");
        return false;
    }
    if (!psx_mod_netplay_savestates_supported()) {
        refuse(is_load, slot, "Save states are unavailable in this netplay mode");
        return false;
    }
    if (!savestate_is_configured()) {
        std::fprintf(stderr, "savestate: not configured\n");
        refuse(is_load, slot, "Save states are not available yet");
        return false;
    }
    return true;
}

bool hle_scheduler_check(int slot) {
    if (psx_hle_scheduler_enabled()) return true;
    std::fprintf(stderr,
                 "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
    psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
    return false;
}

// Gate for the plain request functions. The protocol variants skip it, since the synced path has
// to work during netplay.
bool netplay_refuses() {
    if (!psx_netplay_active()) return false;
    std::fprintf(stderr, "savestate: during netplay use host Shift+F / F (synced path)\n");
    return true;
}

// Returns 0 with nothing queued on refusal. A save that is already pending is replaced by the new
// slot, and old failure marks are cleared so they cannot be taken for this request's result.
int queue_save(int slot) {
    if (s_anchor_pending || s_anchor_wait_load) return 0;
    if (!common_checks(0, slot)) return 0;
    if (slot < 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    s_save_pending = slot;
    s_status_wait = "boundary";
    s_save_failed = 0;
    s_last_save_pc = 0;
    s_status_polls = 0;
    // Forgets an earlier deferral, so that even a repeat request for the same slot gets the full
    // waiting time.
    s_save_defer_slot = -1;
    s_status_last_load = 0;
    s_status_last_slot = slot;
    update_pending_flag();
    return 1;
}

// The load counterpart of queue_save(). It needs the HLE scheduler as well, because a finished
// load hands the restored PC to that scheduler.
int queue_load(int slot) {
    if (s_anchor_pending || s_anchor_wait_load) return 0;
    if (!common_checks(1, slot)) return 0;
    if (slot < 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    if (!hle_scheduler_check(slot)) return 0;
    s_load_pending = slot;
    s_status_wait = "boundary";
    s_load_failed = 0;
    s_load_completed = 0;
    s_status_polls = 0;
    // Zero means the wait has not begun; poll_load() stamps the time when it first has to wait.
    s_load_wait_t0 = 0;
    s_load_wait_noted = 0;
    s_status_last_load = 1;
    s_status_last_slot = slot;
    update_pending_flag();
    return 1;
}

// Rejects addresses that cannot be resumed at: zero, the RAM base, the two MIPS exception vectors,
// and anything not on a 4-byte instruction boundary. For example 0x80010002 & 3 is 2, so it fails
// before the dispatch lookup.
bool valid_resume_pc(uint32_t pc) {
    return pc != 0 && pc != 0x80000000u && (pc & 3u) == 0 && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}

// Safe to snapshot with the guest continuing at pc, seen from this check.
bool save_point_ok(const CPUState* cpu, uint32_t hint, uint32_t pc) {
    if (pc == 0 || !psx_is_dispatchable(pc)) return false;
    // The PC must be backed by a hint or by the CPU's own PC, not just by a fallback such as the
    // return address. The mask drops the segment bits, so 0x80012340 and 0x00012340 compare equal.
    const bool pc_known = hint != 0 || (cpu && cpu->pc != 0 && (pc & 0x1FFFFFFFu) == (cpu->pc & 0x1FFFFFFFu));
    return pc_known && psx_irq_resume_context_snapshot_safe_at(pc);
}

// Why the last request failed, as the on-screen display says it; empty after a success.
char s_status_reason[320] = "";

// Null or empty text becomes a general phrase, so a failure is never recorded with an empty
// reason. Call it before finish(0), which keeps the reason, whereas finish(1) erases it.
void note_failure(const char* text) {
    std::snprintf(s_status_reason, sizeof s_status_reason, "%s", text && *text ? text : "the request failed");
}

// A failed save, said with its reason on the display, in the log and in the request status.
void save_failed(int slot, const char* reason) {
    char text[320];
    if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(text, sizeof text, "Quick save failed: %s", reason);
    else std::snprintf(text, sizeof text, "Save failed slot %d: %s", slot, reason);
    note_failure(text);
    psx_frontend_on_savestate_failed(0, slot, text);
}

// Closes a request for status readers. The pending slot must already be cleared, or the flag
// recomputed here would stay up.
void finish(int ok) {
    ++s_status_generation;
    s_status_last_ok = ok;
    if (ok) s_status_reason[0] = '\0';
    update_pending_flag();
}

void log_defer(const char* what, int slot, const CPUState* cpu, uint32_t hint) {
    std::fprintf(stderr,
                 "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                 "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 what, slot, hint, cpu ? cpu->pc : 0u, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0u,
                 cpu ? cpu->gpr[31] : 0u, psx_irq_resume_context_snapshot_safe_at(savestate_resolve_resume_pc(cpu, hint)),
                 psx_irq_resume_context_snapshot_site());
}

// The save step; false while it waits for a safe resume PC (the load waits too).
bool poll_save(CPUState* cpu, uint32_t hint) {
    // Kept in a local because the pending field is reset to -1 before the slot is last used.
    const int slot = s_save_pending;
    // Resolved afresh on each poll, since a later interrupt check can offer a usable PC where this
    // one does not.
    const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
    if (!save_point_ok(cpu, hint, pc)) {
        if (s_save_defer_slot != slot) {
            s_save_defer_slot = slot;
            s_save_defer_t0 = now_ms();
            log_defer("deferring", slot, cpu, hint);
        }
        // Unsigned difference against the time of the first deferral. Returning false keeps the
        // request queued and makes savestate_poll() hold back a pending load too.
        if (now_ms() - s_save_defer_t0 < kSaveDeferLimitMs) return false;
        s_save_pending = s_save_defer_slot = -1;
        s_last_save_pc = 0;
        s_save_failed = 1;
        log_defer("SAVE FAILED", slot, cpu, hint);
        const char* why = "no safe point to save at (the game did not reach one in time)";
        // An anchor's failure goes into the status and the anchor result, not to the display,
        // because no slot was being saved.
        if (s_anchor_pending) {
            note_failure(why);
            s_anchor_pending = 0;
            s_anchor_result = -1;
        } else {
            save_failed(slot, why);
        }
        finish(0);
        return true;
    }

    // The state is written from a copy with the resolved PC, so the running guest's registers stay
    // untouched by a save.
    CPUState copy = *cpu;
    copy.pc = pc;
    const uint32_t bios = savestate_bios_checksum_value(), entry = savestate_entry_pc_value();
    if (s_anchor_pending) {
        // Both fields have to be cleared before the blob is queued below:
        // savestate_request_load_blob_protocol() refuses while an anchor is pending.
        s_save_pending = s_save_defer_slot = -1;
        s_anchor_pending = 0;
        update_pending_flag();
        std::memset(s_anchor_cards, 0, sizeof s_anchor_cards);
        s_anchor_cards_mask = 0;
        // memcard_export_raw() returns 0 on success. A card that fails just leaves its bit clear
        // and does not fail the anchor.
        for (uint32_t c = 0; c < 2; ++c)
            if (memcard_export_raw(c, s_anchor_cards + c * kCardBytes) == 0) s_anchor_cards_mask |= 1u << c;
        uint8_t* blob = nullptr;
        size_t len = 0;
        bool ok = false;
        // The conditions run in order: cards that can be replayed, a state captured in memory,
        // then that state queued as a load. If one fails, the later ones are not tried.
        if (memcard_replay_supported() && boot_state_save_buffer(&copy, bios, entry, &blob, &len) &&
            savestate_request_load_blob_protocol(blob, len)) {
            // Set after queueing, because queueing clears the mark. The load slot is now 0, so
            // savestate_poll() goes on to the load in the same poll.
            s_load_blob_quiet = 1;
            s_anchor_wait_load = 1;
            std::free(s_anchor_blob);
            // The load request made its own copy, so this buffer can be kept for
            // savestate_take_anchor(). The previous anchor's buffer is freed first.
            s_anchor_blob = blob;
            s_anchor_len = len;
            ok = true;
        } else {
            // Still null when the capture was never tried, which free() accepts.
            std::free(blob);
            s_anchor_result = -1;
            s_save_failed = 1;
        }
        // The capture counts as one status step of its own; the load that follows adds another
        // through finish().
        ++s_status_generation;
        s_status_last_ok = ok;
        update_pending_flag();
        return true;
    }

    // Cleared before the write, so a failing slot is reported once and not retried on each poll.
    s_save_pending = s_save_defer_slot = -1;
    update_pending_flag();
    if (hint == 0) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, pc);
    char path[kPathMax];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        s_save_failed = 1;
        save_failed(slot, "save states are unavailable for this session");
        finish(0);
        return true;
    }
    BootStateWriteArgs args{&copy, bios, entry};
    // When the mods are not ready the commit is skipped entirely, so the slot is not written, and
    // the message below gives that as the reason.
    const bool ready = psx_mod_snapshot_ready() != 0;
    const int ok = ready && savestate_commit_slot(slot, boot_state_file_writer, &args);
    if (ok) {
        s_last_save_pc = pc;
        s_save_failed = 0;
        // The HD texture residency beside the blob; without one, an old record of the slot no
        // longer describes the new state.
        char hd[kPathMax];
        // The record uses the same slot and disc scope as the state, so that
        // restore_hd_residency() finds it after a load.
        if (savestate_slot_file_path(slot, savestate_disc_scope(), "hdres", hd, sizeof hd)) {
            uint8_t* rec = nullptr;
            size_t rec_len = 0;
            if (gpu_hd_textures_residency_save(&rec, &rec_len) && rec && rec_len)
                savestate_write_file_atomic(hd, rec, rec_len);
            else
                std::remove(hd);
            // The buffer comes from the residency call but is released here on both branches; it
            // stays null if nothing was produced.
            std::free(rec);
        }
    } else {
        s_last_save_pc = 0;
        s_save_failed = 1;
    }
    if (ok) {
        finish(1);
        std::fprintf(stderr, "savestate: SAVED slot %d @ pc=0x%08X -> %s\n", slot, pc, path);
        psx_frontend_on_savestate_notify(0, slot, 1);
        return true;
    }
    // Picks the reason in order: mods not ready, the commit's own error, then a general phrase if
    // that error is empty. The technical detail goes to the log line alone.
    const char* why = ready ? savestate_commit_error() : "the mods' state cannot be saved now";
    if (!why[0]) why = "the file could not be written";
    std::fprintf(stderr, "savestate: SAVE FAILED slot %d @ pc=0x%08X -> %s (%s%s%s)\n", slot, pc, path, why,
                 ready && savestate_commit_error_detail()[0] ? "; " : "", ready ? savestate_commit_error_detail() : "");
    save_failed(slot, why);
    finish(0);
    return true;
}

// Common end of a failed load. It takes ownership of the rollback buffer, so the machine must be
// restored from it before this call; null is accepted. An anchor waiting on the load fails with it
// and loses its blob.
void load_failed_end(uint8_t* rollback) {
    std::free(rollback);
    if (s_anchor_wait_load) {
        s_anchor_wait_load = 0;
        s_anchor_result = -1;
        std::free(s_anchor_blob);
        s_anchor_blob = nullptr;
        s_anchor_len = 0;
    }
    finish(0);
}

// The slot's HD texture residency record of the current disc, when there is one.
void restore_hd_residency(int slot) {
    char hd[kPathMax];
    if (!savestate_slot_file_path(slot, savestate_disc_scope(), "hdres", hd, sizeof hd)) return;
    std::vector<uint8_t> rec;
    savestate_read_file(hd, BOOT_STATE_MAX_BYTES, rec);
    if (!rec.empty() && !gpu_hd_textures_residency_load(rec.data(), rec.size()))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     slot);
}

// What the player reads when a slot's file is refused: the slot and the loader's reason.
const char* damaged_slot_text(int slot, char* buf, size_t size) {
    char words[300];
    savestate_refusal_words(boot_state_last_reject(), words, sizeof words);
    if (slot == SAVESTATE_QUICK_SLOT)
        std::snprintf(buf, size, "Quick load failed: %s", words);
    else
        std::snprintf(buf, size, "Load failed slot %d: %s", slot, words);
    return buf;
}

// Takes nanosecond stamps, the earlier one first: 2000000 to 3500000 gives 1.5.
double ms_between(uint64_t a_ns, uint64_t b_ns) { return static_cast<double>(b_ns - a_ns) / 1e6; }

void poll_load(CPUState* cpu, uint32_t hint) {
    // Used just to judge whether this is a safe place to replace the machine. The guest later
    // continues at the PC from the loaded state, not at this one.
    const uint32_t resume = savestate_resolve_resume_pc(cpu, hint);
    if (!psx_irq_resume_context_snapshot_safe_at(resume)) {
        // Loads wait without a limit; a long wait is reported once so a stuck request shows.
        if (!s_load_wait_t0) s_load_wait_t0 = now_ms();
        if (!s_load_wait_noted && now_ms() - s_load_wait_t0 > kLoadWaitNoteMs) {
            s_load_wait_noted = 1;
            std::fprintf(stderr, "savestate: load of slot %d still waiting for a safe resume point\n", s_load_pending);
        }
        return;
    }
    const bool blob = s_load_blob != nullptr;
    // Both marks are copied now because free_load_blob() resets them before the reports at the end
    // need them.
    const int quiet = blob && s_load_blob_quiet;
    const bool start = blob && s_load_blob_start;
    const int slot = s_load_pending;
    // From here the request is consumed, whatever the outcome; a failed load has to be requested
    // again.
    s_load_pending = -1;
    update_pending_flag();
    const uint64_t t0 = cvx::platform::monotonic_ns();
    const uint32_t bios = savestate_bios_checksum_value(), entry = savestate_entry_pc_value();

    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Captured from the CPU as it stands, without substituting the resolved PC, because a failed
    // load puts exactly this back. If it cannot be captured, the load stops before anything has
    // been changed.
    if (!boot_state_save_buffer_raw(cpu, bios, entry, &rollback, &rollback_len)) {
        free_load_blob();
        s_load_failed = 1;
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        note_failure("the running state could not be kept for a rollback");
        if (!quiet) psx_frontend_on_savestate_notify(1, slot, 0);
        load_failed_end(rollback);
        return;
    }

    bool ok = false;
    char load_reason[384] = "";  // a checker's reason (319 bytes at most) and its slot prefix
    if (blob) {
        // The callback has the loader test the state's resume PC with the same rule that saving
        // uses.
        ok = boot_state_load_buffer_checked(s_load_blob, s_load_blob_len, bios, entry, cpu, savestate_resume_pc_ok);
        if (!ok) {
            std::snprintf(load_reason, sizeof load_reason, "%s", boot_state_last_reject());
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", s_load_blob_len, entry,
                         load_reason[0] ? load_reason : "the state did not load");
            s_load_failed = 1;
            if (!quiet) psx_frontend_on_savestate_notify(1, slot, 0);
        }
        free_load_blob();
    } else {
        const int current = savestate_disc_scope();
        const int shown = savestate_slot_disc(slot);
        // A slot without a disc of its own falls back to the current one. With disc 1 current, a
        // slot disc of 0 loads the disc 1 file, and a slot disc of 2 takes the disc change path
        // below.
        const int disc = shown ? shown : current;
        char path[kPathMax];
        const char* reason = nullptr;
        char reason_buf[320];
        if (!savestate_slot_file_path(slot, disc, "pst", path, sizeof path)) {
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            std::snprintf(load_reason, sizeof load_reason, "Load failed slot %d: save states are unavailable for this session", slot);
            s_load_failed = 1;
            if (!quiet) psx_frontend_on_savestate_notify(1, slot, 0);
        } else {
            // The state belongs to the mounted disc, or no disc scope is in use, so it loads
            // without touching the drive.
            if (current == 0 || disc == current) {
                ok = boot_state_load_checked(path, bios, entry, cpu, savestate_resume_pc_ok);
                if (!ok) reason = damaged_slot_text(slot, reason_buf, sizeof reason_buf);
            } else {
                // The first 256 bytes are enough for the header check. An unusable state is
                // refused here, before the disc is changed for it.
                uint8_t head[256];
                size_t got = 0;
                if (FILE* f = cvx::platform::open_regular_file(path)) {
                    got = std::fread(head, 1, sizeof head, f);
                    std::fclose(f);
                }
                char why[160];
                if (got == 0 || !boot_state_check_buffer(head, got, bios, entry, why, sizeof why)) {
                    std::fprintf(stderr, "savestate: slot %d (disc %d) is not a state of this build\n", slot, disc);
                    char words[200];
                    savestate_refusal_words(got == 0 ? "missing" : why, words, sizeof words);
                    // Fills load_reason but leaves reason null, so the display gets the plain
                    // failure notice while the status keeps this full text.
                    std::snprintf(load_reason, sizeof load_reason, "Load failed slot %d (its disc %d state): %s", slot,
                                  disc, words);
                } else if (!cdrom_disc_restore_begin(savestate_roster_index(disc))) {
                    std::snprintf(reason_buf, sizeof reason_buf, "This state needs disc %d, which could not be mounted",
                                  disc);
                    reason = reason_buf;
                } else {
                    ok = boot_state_load_checked(path, bios, entry, cpu, savestate_resume_pc_ok);
                    if (!ok) reason = damaged_slot_text(slot, reason_buf, sizeof reason_buf);
                    // Pairs with the successful begin above on both outcomes and tells the drive
                    // whether the load went through.
                    cdrom_disc_restore_end(ok ? 1 : 0);
                    if (ok) {
                        // Scope, rewind history and menu follow the new disc only after a
                        // successful load; history from the other disc would not fit the machine
                        // any more.
                        savestate_set_disc_scope(disc);
                        psx_rewind_discard_history();
                        psx_savestate_menu_note_slots_changed();
                        std::fprintf(stderr, "savestate: slot %d mounted disc %d for its state\n", slot, disc);
                    }
                }
            }
            if (!ok) {
                std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
                s_load_failed = 1;
                if (reason) {
                    std::snprintf(load_reason, sizeof load_reason, "%s", reason);
                    std::fprintf(stderr, "savestate: %s\n", reason);
                    // With a reason the player sees that text; without one, the general failure
                    // notice.
                    if (!quiet) psx_frontend_on_savestate_refused(1, slot, reason);
                } else if (!quiet) {
                    psx_frontend_on_savestate_notify(1, slot, 0);
                }
            }
        }
    }

    if (!ok) {
        // What the player was shown, or the checker's reason where the display says only that
        // the load failed.
        // A blob's reason is the checker's own: said in words, as every slot's is.
        char shown[320], words[300];
        const char* why = savestate_refusal_words(blob ? load_reason : boot_state_last_reject(), words, sizeof words);
        if (load_reason[0] && !blob) std::snprintf(shown, sizeof shown, "%s", load_reason);
        else if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(shown, sizeof shown, "Quick load failed: %s", why);
        else std::snprintf(shown, sizeof shown, "Load failed slot %d: %s", slot, why);
        note_failure(shown);
        // Puts the machine back as it was before the load, before the buffer is freed by
        // load_failed_end(). The guest then simply carries on, with no scheduler resume.
        boot_state_load_buffer_quiet(rollback, rollback_len, bios, entry, cpu);
        load_failed_end(rollback);
        // Called last, with the machine already rolled back and the request closed.
        if (start && s_start_failed_fn) {
            // The checker's reason is in the log above; the run's last line says it plainly.
            s_start_failed_fn(savestate_refusal_plain_words(load_reason, words, sizeof words));
        }
        return;
    }
    std::free(rollback);
    const uint64_t t1 = cvx::platform::monotonic_ns();
    // Cycle and interrupt bookkeeping is brought in line with the restored state before anything
    // below can let the guest run again.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // The CD boost after a load changes timing a self-check re-simulation must reproduce.
    if (!psx_selfcheck_resim_active()) cdrom_accelerate_after_savestate();
    s_load_completed = 1;
    // The second half of an anchor: its blob has now been loaded back, so savestate_take_anchor()
    // may hand it out.
    if (s_anchor_wait_load) {
        s_anchor_wait_load = 0;
        s_anchor_result = 1;
    }
    finish(1);
    // A waiting input route restarts and a requested fingerprint reset happens at a load.
    debug_server_note_savestate_loaded();
    psx_frontend_on_savestate_loaded();
    // Blob loads have no slot file and so no record beside them.
    if (!blob) restore_hd_residency(slot);
    const uint64_t t2 = cvx::platform::monotonic_ns();
    std::fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, cpu->pc, ms_between(t0, t1), ms_between(t1, t2), ms_between(t0, t2), blob ? " [blob]" : "");
    if (!quiet) psx_frontend_on_savestate_notify(1, slot, 1);
    // Continue the guest at the restored PC; before the scheduler loop runs, the loop takes it
    // as its first resume.
    if (psx_scheduler_loop_running())
        psx_scheduler_resume_at(cpu->pc);
    else
        psx_scheduler_arm_resume(cpu->pc);
}

}  // namespace

void savestate_refresh_pending_flag() { update_pending_flag(); }

extern "C" {

void savestate_set_clock(uint64_t (*fn)(void)) { s_now_ms = fn; }
void savestate_set_start_state_failed(void (*fn)(const char* reason)) { s_start_failed_fn = fn; }

int savestate_request_save(int slot) {
    if (netplay_refuses()) return 0;
    return queue_save(slot);
}
int savestate_request_load(int slot) {
    if (netplay_refuses()) return 0;
    return queue_load(slot);
}
int savestate_request_save_protocol(int slot) { return queue_save(slot); }
// Drops a queued blob first. Otherwise poll_load() would load the blob in place of the requested
// slot.
int savestate_request_load_protocol(int slot) {
    free_load_blob();
    return queue_load(slot);
}

// Copies the caller's bytes, so the caller keeps its own buffer. A refusal leaves an already
// queued blob in place, since the old one is freed only once the new copy exists.
int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length) {
    if (s_anchor_pending || s_anchor_wait_load) return 0;
    if (!savestate_content_scope_ok()) {
        refuse(1, -1, "Save states require a verified content plan");
        return 0;
    }
    if (s_title_blocked) {
        refuse(1, -1, "Save states are unavailable in this game mode");
        return 0;
    }
    if (!psx_mod_netplay_savestates_supported()) {
        refuse(1, -1, "Save states are unavailable in this netplay mode");
        return 0;
    }
    if (!savestate_is_configured()) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!blob || length < 1 || length > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    std::memcpy(copy, blob, length);
    free_load_blob();
    s_load_blob = copy;
    s_load_blob_len = length;
    s_load_failed = 0;
    s_load_completed = 0;
    // Marks a load as queued. The 0 is not a slot choice here: poll_load() sees the blob and does
    // not look at slot files.
    s_load_pending = 0;
    s_load_wait_t0 = 0;
    s_load_wait_noted = 0;
    update_pending_flag();
    return 1;
}

int savestate_request_load_blob_quiet(const uint8_t* blob, size_t length) {
    if (!savestate_request_load_blob_protocol(blob, length)) return 0;
    s_load_blob_quiet = 1;
    return 1;
}

// Reads, checks and queues the state a run starts from. On failure words receives text for the
// user, where words is given; it is cleared first, so a refusal by the queueing step leaves it
// empty.
int savestate_request_load_file_quiet(const char* path, char* words, size_t words_size) {
    std::vector<uint8_t> bytes;
    char reasons[256] = "";
    std::string why;
    if (words && words_size) words[0] = '\0';
    // The read is capped at 16 MiB, or 16777216 bytes.
    if (!savestate_read_file(path, 16u * 1024u * 1024u, bytes, &why)) {
        const std::string after = path ? cvx::platform::reason_after_path(why, path) : "no file named";
        std::fprintf(stderr, "savestate: cannot load '%s': %s\n", path ? path : "(null)", after.c_str());
        // The reader's words follow the path ("is empty"): without it they need their subject.
        const char* lead = after.compare(0, 3, "is ") == 0 ? "the file " : "";
        // A reader's "is empty" becomes "the file is empty"; other reasons are used unchanged.
        if (words && words_size) std::snprintf(words, words_size, "%s%s", lead, after.c_str());
        return 0;
    }
    if (bytes.size() < BOOT_STATE_HEADER_BYTES) {
        // The file is there and was read whole: too short to be a state, not missing.
        std::fprintf(stderr, "savestate: cannot load '%s': %zu bytes, shorter than a state's %u-byte header\n", path,
                     bytes.size(), BOOT_STATE_HEADER_BYTES);
        if (words && words_size) boot_state_too_short_text(bytes.size(), words, words_size);
        return 0;
    }
    // The whole check of a load, not only the header's: a damaged file is refused here, with its
    // reason, instead of failing later and leaving the run at power-on.
    if (!boot_state_verify_buffer(bytes.data(), bytes.size(), savestate_bios_checksum_value(),
                                  savestate_entry_pc_value(), reasons, sizeof reasons)) {
        char detail[320];
        std::fprintf(stderr, "savestate: cannot load '%s': %s\n", path,
                     reasons[0] ? savestate_reason_words(reasons, detail, sizeof detail) : "incompatible state");
        savestate_refusal_plain_words(reasons, words, words_size);
        return 0;
    }
    if (!savestate_request_load_blob_protocol(bytes.data(), bytes.size())) return 0;
    // Both marks come after queueing, which resets them. They are what sends a later failure to
    // the start-failed callback without an on-screen notice.
    s_load_blob_quiet = 1;
    s_load_blob_start = 1;
    return 1;
}

// Queues a save for slot 0, which poll_save() turns into a memory capture, so no slot file is
// written. Both parameters are ignored.
int savestate_request_anchor(const uint8_t*, size_t) {
    if (psx_netplay_active()) {
        std::fprintf(stderr, "savestate: during netplay use host Shift+F / F (synced path)\n");
        return 0;
    }
    if (!psx_hle_scheduler_enabled()) return 0;
    if (s_anchor_pending || s_anchor_wait_load || s_save_pending >= 0 || s_load_pending >= 0) return 0;
    if (!common_checks(0, 0)) return 0;
    if (!queue_save(0)) return 0;
    std::free(s_anchor_blob);
    s_anchor_blob = nullptr;
    s_anchor_len = 0;
    s_anchor_result = 0;
    // Set only after queue_save() has succeeded, because queue_save() refuses while this flag is
    // up.
    s_anchor_pending = 1;
    return 1;
}

// Holds one callback at a time; a second request returns 0 until the first has been handed its
// state.
int savestate_request_checkpoint(savestate_checkpoint_fn callback) {
    if (!callback || s_checkpoint_fn) return 0;
    s_checkpoint_fn = callback;
    s_checkpoint_deferred_logged = 0;
    update_pending_flag();
    return 1;
}

// Covers saves and loads only. The global flag can also be up for a checkpoint, rewind or the
// self-check.
int savestate_pending(void) { return (s_save_pending >= 0 || s_load_pending >= 0) ? 1 : 0; }

// Hands over the anchor once. On 1 the caller owns the blob and must release it with std::free(),
// and cards must have room for both images, 262144 bytes. On 0 or -1 the outputs are left
// untouched.
int savestate_take_anchor(uint8_t** blob, size_t* length, uint8_t* cards, uint32_t* mask) {
    const int r = s_anchor_result;
    s_anchor_result = 0;
    if (r == 1) {
        // With no place to put the blob it is freed here, since the pointer is dropped below
        // either way.
        if (blob) *blob = s_anchor_blob;
        else std::free(s_anchor_blob);
        if (length) *length = s_anchor_len;
        if (cards) std::memcpy(cards, s_anchor_cards, sizeof s_anchor_cards);
        if (mask) *mask = s_anchor_cards_mask;
        s_anchor_blob = nullptr;
        s_anchor_len = 0;
    }
    return r;
}

int savestate_take_load_completed(void) {
    const int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

void savestate_get_status(SavestateStatus* out) {
    if (!out) return;
    out->generation = s_status_generation;
    // This is the shared flag, so it can read 1 with no save or load queued, for instance while
    // rewind wants the poll.
    out->pending = static_cast<uint32_t>(g_psx_savestate_pending);
    out->last_ok = static_cast<uint32_t>(s_status_last_ok);
    out->last_op = static_cast<uint32_t>(s_status_last_load);
    out->last_slot = s_status_last_slot;
}

// Writes a list of JSON members without the surrounding braces, which the caller has to add.
void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size,
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
                  "\"wait\":\"%s\"",
                  s_status_generation, g_psx_savestate_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                  s_status_last_slot, s_status_polls, g_psx_savestate_pending ? s_status_wait : "");
    // The reason of a failed request, JSON-escaped (it quotes checker texts and paths).
    // A buffer too small for all of it gets a shorter reason, never a cut escape.
    const size_t used = std::strlen(buffer);
    constexpr size_t kFrame = sizeof ",\"reason\":\"\"";  // with the terminator
    // The frame is 12 characters plus the terminator, 13 in all. With size 256 and 120 used, the
    // reason may take 256 - 120 - 13 = 123 bytes. A first part that was cut short also ends here.
    if (used + kFrame > size) return;
    const size_t budget = size - used - kFrame;
    std::string reason;
    for (const char* p = s_status_reason; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        if (c == '"' || c == '\\') std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20) std::snprintf(piece, sizeof piece, "\\u%04x", c);
        else std::snprintf(piece, sizeof piece, "%c", c);
        if (reason.size() + std::strlen(piece) > budget) break;
        reason += piece;
    }
    std::snprintf(buffer + used, size - used, ",\"reason\":\"%s\"", reason.c_str());
}

// Records a load that was turned down without being queued as a finished, failed request, so
// status readers see a new generation and the reason.
void savestate_note_refused_load(int slot, const char* reason) {
    s_status_last_load = 1;
    s_status_last_slot = slot;
    note_failure(reason);
    finish(0);
}

int savestate_title_blocked(void) { return s_title_blocked; }
void savestate_set_title_blocked(int blocked) {
    s_title_blocked = blocked ? 1 : 0;
    // Blocking also drops what is already queued, because the title check is made when a request
    // arrives and not again in the poll.
    if (blocked) cancel_pending_states();
}

void cancel_pending_states(void) {
    // The failure marks are worked out from the pending fields, so this has to come before they
    // are reset.
    if (s_save_pending >= 0 || s_save_defer_slot >= 0) s_save_failed = 1;
    if (s_load_pending >= 0) s_load_failed = 1;
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_last_save_pc = 0;
    free_load_blob();
    // Whoever waits on savestate_take_anchor() gets -1 instead of waiting on. A queued checkpoint
    // callback is not touched by a cancel.
    if (s_anchor_pending || s_anchor_wait_load) s_anchor_result = -1;
    s_anchor_pending = s_anchor_wait_load = 0;
    std::free(s_anchor_blob);
    s_anchor_blob = nullptr;
    s_anchor_len = 0;
    update_pending_flag();
}

// Returns the first usable candidate in order of preference, or 0. With no snapshot site and a
// hint of 0, a dispatchable cpu->pc wins and the entries after it are not used.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    const uint32_t candidates[] = {psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
                                   hint,
                                   cpu ? cpu->pc : 0u,
                                   psx_compiled_irq_resume_pc(),
                                   psx_last_irq_check_pc(),
                                   0u,  // netplay's sticky block PC: no netplay in this build
                                   cpu ? cpu->gpr[31] : 0u};
    for (uint32_t pc : candidates)
        if (valid_resume_pc(pc)) return pc;
    return 0;
}

int savestate_resume_pc_ok(uint32_t pc) { return valid_resume_pc(pc) ? 1 : 0; }

// Runs queued work in a fixed order: checkpoint, save, load. The early returns leave requests
// queued for a later poll and record what they wait for.
void savestate_poll(CPUState* cpu, uint32_t hint) {
    if (!own_work()) return;
    ++s_status_polls;
    if (psx_mod_function_entry_active()) {
        s_status_wait = "mod_callback";
        return;
    }
    if (!psx_mod_snapshot_ready()) {
        s_status_wait = "mod_snapshot";
        return;
    }
    // While host code is nested inside guest work, or guest time is frozen, part of the execution
    // lives outside the guest state, so it is neither saved nor replaced.
    if (psx_snapshot_host_call_depth() > 0 || g_psx_guest_time_frozen) {
        s_status_wait = "host_continuation";
        return;
    }
    s_status_wait = "resume_pc";

    if (s_checkpoint_fn && cpu) {
        const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
        if (save_point_ok(cpu, hint, pc)) {
            savestate_checkpoint_fn fn = s_checkpoint_fn;
            // Cleared before the call, so the callback can itself request the next checkpoint.
            s_checkpoint_fn = nullptr;
            update_pending_flag();
            CPUState copy = *cpu;
            copy.pc = pc;
            // The CPU copy is a local, so the pointer is valid only during the callback.
            fn(&copy, savestate_bios_checksum_value(), savestate_entry_pc_value());
        } else if (!s_checkpoint_deferred_logged) {
            s_checkpoint_deferred_logged = 1;
            std::fprintf(stderr, "savestate: checkpoint deferred: no safe resume PC (hint=0x%08X cpu=0x%08X)\n", hint,
                         cpu->pc);
        }
    }
    // A deferred save blocks the load behind it: loading first would replace the very state that
    // was to be saved. A failed save returns true and lets the load go ahead.
    if (s_save_pending >= 0 && cpu && !poll_save(cpu, hint)) return;
    if (s_load_pending >= 0 && cpu) poll_load(cpu, hint);
}

}  // extern "C"
