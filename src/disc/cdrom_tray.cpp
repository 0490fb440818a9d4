// Lid cycles, the multi-disc roster, temporary mounts for state loads and the disc-tray front end.
#include "disc/cdrom_tray.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_reader_c.h"
#include "disc/disc_change_services.h"
#include "disc/disc_identity.h"
#include "machine/host_polls.h"

namespace {

// Any path the system can open (PATH_MAX); one longer is left out of the set, and said.
constexpr size_t kRosterPathMax = 4096;
// Paths are copied here, so the caller's strings need not outlive the call. Disc numbers are
// 1-based everywhere outside: disc n sits at index n - 1.
char s_disc_roster[CDROM_DISC_ROSTER_MAX][kRosterPathMax];
int s_disc_roster_count = 0;
// 0 means that no roster disc is known to be in the drive.
int s_disc_selected = 0;
int32_t s_disc_scope_tokens[CDROM_DISC_ROSTER_MAX];
int s_disc_scope_token_count = 0;
// State of one temporary mount between restore begin and end. Only one can be open, and the
// previous reader stays open meanwhile so that a failed state load can go back to it.
int s_restore_open = 0, s_restore_index = 0, s_restore_previous_selected = 0;
void* s_restore_previous = nullptr;
PsxDiscTrayLogRecord s_log[PSX_DISC_TRAY_LOG_SIZE];
uint64_t s_log_total = 0;
// The disc number of the current automatic request and whether it has had its one attempt.
int s_episode_disc = 0, s_attempted = 0;
PsxDiscTrayHostHook s_hook = nullptr;
void* s_hook_ctx = nullptr;
PsxDiscTrayNotice s_notice = nullptr;
std::string s_refusal;

}  // namespace

namespace cdrom_detail {

// Cancels a lid cycle without touching the status register or the mounted disc.
void tray_reset() {
    cd.lid_close_cycle = 0;
    cd.lid_open = 0;
    cd.shell_open_pending = 0;
    cd.lid_irq_pending = 0;
}

// Sends INT5 with status 0x11, the shell-open and error bits, and error code 0x08. Callers check
// that irq_flag is clear first, otherwise an unacknowledged response would be overwritten.
void lid_open_response() {
    cd.stat_reg = 0x11;
    respond2(5, 0x11, 0x08);
    cd.lid_irq_pending = 0;
    offer_irq();
}

void process_lid_state() {
    // Sends the lid-open response that begin_tray_open_cycle had to put off because an interrupt
    // was still unacknowledged.
    if (cd.lid_irq_pending && cd.irq_flag == 0) lid_open_response();
    if (cd.lid_open && cd.lid_close_cycle && now() >= cd.lid_close_cycle) {
        cd.lid_open = 0;
        cd.lid_close_cycle = 0;
        // Closing drops the error bit but leaves the shell-open bit 0x10 set. From 0x11 the status
        // becomes 0x12 with a disc, which adds the motor bit, and 0x10 without one.
        if (cd.iso) cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x0C) | 0x12);
        else cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x0E) | 0x10);
        trace('w', 0, cd.iso ? 1u : 0u, 0);
    }
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

// Takes over an open reader and forgets what was tied to the old disc: the data request, buffers,
// last sector and seek target. The old reader is not closed here, so the caller must do that
// first. Warm routes are disarmed because their progress refers to sectors of the old disc.
void mount_fresh(void* reader) {
    cd.iso = reader;
    cd.request_reg &= 0x7F;
    clear_data_buffers();
    ++cd.stream_generation;
    cd.last_lba = -1;
    cd.last_size = 0;
    cd.last_header_stale = 0;
    cd.setloc_lba = -1;
    warm_disarm();
}

void log_append(int origin, int requested, int before, int after, int result, int discarded) {
    // The newest record overwrites the oldest: the 33rd has sequence 32 and lands in slot 0.
    PsxDiscTrayLogRecord& r = s_log[s_log_total % PSX_DISC_TRAY_LOG_SIZE];
    r.sequence = s_log_total;
    r.cycle = now();
    r.origin = origin;
    r.requested = requested;
    r.disc_before = before;
    r.disc_after = after;
    r.result = result;
    r.rewind_discarded = discarded;
    ++s_log_total;
}

// Why roster disc n may not go into the drive although its file opens: a cut copy reads zeros
// past its end once the game gets there, so it is refused at the change as at the start.
std::string roster_disc_refusal(int n) {
    const char* path = cdrom_disc_roster_path(n);
    // No path gives an empty reason, which callers read as no objection.
    if (!path || !path[0]) return {};
    return CorvantixV4::disc_cut_short_reason(CorvantixV4::identify_disc(path, "", 0, false, false, nullptr));
}

// Names the disc that stays from s_disc_selected, so it has to be called while the selection still
// matches the drive.
std::string refusal_words(int requested, const std::string& why) {
    std::string text = "Disc " + std::to_string(requested) + " was not inserted: " + why;
    if (s_disc_selected > 0) text += " Disc " + std::to_string(s_disc_selected) + " stays in the drive.";
    return text;
}

// The text is stored before the notice is called, so the callback gets a pointer into s_refusal
// that holds until the next tray change clears it.
void say_refusal(int requested, const std::string& why) {
    s_refusal = refusal_words(requested, why);
    std::fprintf(stderr, "corvantix: %s (%s)\n", s_refusal.c_str(), cdrom_disc_roster_path(requested));
    std::fflush(stderr);
    if (s_notice) s_notice(requested, s_refusal.c_str());
}

}  // namespace

extern "C" {

// Reading, CD-DA and XA are stopped before the lid state changes, so no sector or audio is in
// flight while the lid is open. The reader stays mounted; a disc change replaces it separately.
void begin_tray_open_cycle(void) {
    end_read_stream();
    cdda_stop();
    xa_reset(true);
    cd.stat_reg = 0x11;
    cd.lid_open = 1;
    cd.shell_open_pending = 1;
    cd.lid_close_cycle = now() + kTrayCycle;
    cd.lid_irq_pending = 1;
    trace('O', 0, static_cast<uint32_t>(kTrayCycle), 0);
    // With an interrupt outstanding the response stays pending and process_lid_state sends it once
    // the flag is clear.
    if (cd.irq_flag == 0) lid_open_response();
}

void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

int cdrom_lid_is_open(void) { return cd.lid_open ? 1 : 0; }

// The old roster is cleared first, so a null roster or a count of 0 leaves an empty set. Counts
// above CDROM_DISC_ROSTER_MAX are cut.
void cdrom_disc_roster_set(const CdromDiscRoster* roster, int count, int selected) {
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!roster || count <= 0) return;
    const int n = count < CDROM_DISC_ROSTER_MAX ? count : CDROM_DISC_ROSTER_MAX;
    for (int i = 0; i < n; ++i) {
        const char* p = roster->paths[i];
        if (!p) continue;
        const size_t len = std::strlen(p);
        // The terminator needs a byte too, so a path may have at most 4095 characters.
        if (len >= kRosterPathMax) {
            std::fprintf(stderr, "corvantix: disc %d of the set: the path %s is too long (%zu bytes at most); it cannot be inserted\n",
                         i + 1, p, kRosterPathMax - 1);
            continue;
        }
        std::memcpy(s_disc_roster[s_disc_roster_count], p, len + 1);
        ++s_disc_roster_count;
    }
    // A selection outside the stored discs leaves 0, no disc selected.
    if (selected > 0 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

// The pointer leads into the roster's own storage, whose contents the next cdrom_disc_roster_set
// may replace.
const char* cdrom_disc_roster_path(int n) {
    return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

int cdrom_disc_selected(void) { return s_disc_selected; }

void cdrom_disc_scope_tokens_set(const int32_t* tokens, int n) {
    if (!tokens || n <= 0) {
        s_disc_scope_token_count = 0;
        return;
    }
    s_disc_scope_token_count = n < CDROM_DISC_ROSTER_MAX ? n : CDROM_DISC_ROSTER_MAX;
    std::memcpy(s_disc_scope_tokens, tokens, sizeof(int32_t) * static_cast<size_t>(s_disc_scope_token_count));
}

int cdrom_disc_select(int n) {
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == 0) return 0;
    // The new image is opened before the drive lets the old one go: a disc that does not open
    // (its file removed or unreadable since the start) leaves the drive as it was, with its disc,
    // its selection and no lid cycle, rather than an empty drive the menus would not know of.
    void* reader = iso_open(s_disc_roster[n - 1]);
    if (!reader) return 0;
    // The tray cycle comes before the old reader is closed, because it ends the streams that read
    // from that disc.
    begin_tray_open_cycle();
    if (cd.iso) iso_close(cd.iso);
    mount_fresh(reader);
    s_disc_selected = n;
    trace('M', static_cast<uint32_t>(n), 1, 0);
    int scope = 0;
    // A scope token of 1 or more wins, otherwise a set of several discs uses the disc number and a
    // lone disc uses 0. With tokens 5 and 0 on a two-disc set, disc 1 gets scope 5 and disc 2 gets
    // scope 2.
    if (s_disc_scope_token_count >= n && s_disc_scope_tokens[n - 1] >= 1) scope = s_disc_scope_tokens[n - 1];
    else if (s_disc_roster_count >= 2) scope = n;
    savestate_set_disc_scope(scope);
    return 1;
}

// Swaps only the reader, with no lid cycle, buffer clearing or change of selection. Each
// successful call must be followed by cdrom_disc_restore_end; a second begin before that returns
// 0.
int cdrom_disc_restore_begin(int n) {
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == 0 || s_restore_open) return 0;
    void* reader = iso_open(s_disc_roster[n - 1]);
    if (!reader) return 0;
    s_restore_previous = cd.iso;
    s_restore_previous_selected = s_disc_selected;
    cd.iso = reader;
    s_restore_index = n;
    s_restore_open = 1;
    trace('M', static_cast<uint32_t>(n), 2, 0);
    return 1;
}

void cdrom_disc_restore_end(int success) {
    if (!s_restore_open) return;
    s_restore_open = 0;
    // Success closes the previous reader and makes the new disc the selected one. Failure closes
    // the temporary reader and puts the previous one back, so in both cases exactly one of the two
    // stays in use.
    if (success) {
        if (s_restore_previous) iso_close(s_restore_previous);
        warm_disarm();
        s_disc_selected = s_restore_index;
    } else {
        if (cd.iso) iso_close(cd.iso);
        cd.iso = s_restore_previous;
        s_disc_selected = s_restore_previous_selected;
    }
    s_restore_previous = nullptr;
}

uint32_t cdrom_mounted_sector_count(void) { return cd.iso ? iso_sector_count(cd.iso) : 0; }
int cdrom_mounted_track_count(void) { return cd.iso ? iso_track_count(cd.iso) : 0; }

// Forgets the automatic request, so the same disc number may be tried again in a new session.
void psx_disc_tray_reset_session(void) {
    s_attempted = 0;
    s_episode_disc = 0;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context) {
    s_hook = hook;
    if (hook) s_hook_ctx = context;
}

// A roster of one disc is treated as no set at all: this front end reports 0 discs and no mounted
// disc for it.
int psx_disc_tray_disc_count(void) { return s_disc_roster_count >= 2 ? s_disc_roster_count : 0; }
int psx_disc_tray_mounted_disc(void) { return s_disc_roster_count >= 2 ? s_disc_selected : 0; }
const char* psx_disc_tray_disc_path(int n) { return s_disc_roster_count >= 2 ? cdrom_disc_roster_path(n) : nullptr; }

const char* psx_disc_tray_refusal(void) { return s_refusal.c_str(); }

const char* psx_disc_tray_insert_refusal(int n) {
    // The returned text lives in a static buffer that the next call overwrites. s_refusal is left
    // alone, so asking does not disturb the message of the last change.
    static std::string text;
    text.clear();
    if (s_disc_roster_count >= 2 && n >= 1 && n <= s_disc_roster_count)
        if (const std::string why = roster_disc_refusal(n); !why.empty()) text = refusal_words(n, why);
    return text.c_str();
}

void psx_disc_tray_set_notice(PsxDiscTrayNotice notice) { s_notice = notice; }

// Request 0 reopens the tray with the same disc, any other number asks for that roster disc. Each
// path falls through to log_append, so refused and failed requests are logged too.
int psx_disc_tray_cycle(int requested, int origin) {
    int result, before = 0, after = 0, discarded = 0;
    s_refusal.clear();
    if (s_disc_roster_count < 2) {
        if (requested != 0) {
            result = PSX_DISC_TRAY_NO_ROSTER;
        } else if (psx_netplay_active()) {
            result = PSX_DISC_TRAY_NETPLAY;
        } else {
            debug_force_cd_reinsert();
            result = PSX_DISC_TRAY_OK;
        }
    } else {
        // Both start as the mounted disc, so a request that fails is logged with no change of
        // disc.
        before = after = s_disc_selected;
        if (requested < 0 || requested > s_disc_roster_count) {
            result = PSX_DISC_TRAY_OUT_OF_RANGE;
        } else if (psx_netplay_active()) {
            result = PSX_DISC_TRAY_NETPLAY;
        } else if (requested == 0) {
            debug_force_cd_reinsert();
            // The image is checked before cdrom_disc_select, because that call already starts the
            // lid cycle when it succeeds.
            result = PSX_DISC_TRAY_OK;
        } else if (const std::string why = roster_disc_refusal(requested); !why.empty()) {
            say_refusal(requested, why);
            result = PSX_DISC_TRAY_REFUSED;
        } else if (!cdrom_disc_select(requested)) {
            // The drive kept its disc: the rewind history still belongs to it.
            after = s_disc_selected;
            say_refusal(requested, "its image could not be opened.");
            result = PSX_DISC_TRAY_OPEN_FAILED;
        } else {
            after = s_disc_selected;
            // Rewind history is discarded and the host told only when the disc really changed;
            // choosing the mounted disc again runs a lid cycle but keeps the history.
            if (after != before) {
                discarded = psx_rewind_discard_history();
                psx_savestate_menu_note_slots_changed();
                if (s_hook) s_hook(s_hook_ctx, after, cdrom_disc_roster_path(after), before);
            } else {
                psx_savestate_menu_note_slots_changed();
            }
            result = PSX_DISC_TRAY_OK;
        }
    }
    log_append(origin, requested, before, after, result, discarded);
    return result;
}

// Makes at most one attempt per run of the same request and returns -1 when it does nothing.
// Polling 2, 2, 2 tries once, while 2, 0, 2 can try twice because the 0 starts a new episode.
int psx_disc_tray_auto_poll(int requested, int allowed) {
    if (requested != s_episode_disc) {
        s_episode_disc = requested;
        s_attempted = 0;
    }
    // A poll that is not allowed does not use up the attempt, so the change still happens once
    // allowed is set.
    if (requested <= 0 || !allowed || s_attempted) return -1;
    if (s_disc_roster_count >= 2 && requested == s_disc_selected) return -1;
    s_attempted = 1;
    return psx_disc_tray_cycle(requested, PSX_DISC_TRAY_ORIGIN_AUTO);
}

const char* psx_disc_tray_result_name(int code) {
    switch (code) {
        case 0: return "ok";
        case 1: return "no_roster";
        case 2: return "out_of_range";
        case 3: return "netplay";
        case 4: return "open_failed";
        case 5: return "refused";
        default: return "unknown";
    }
}

const char* psx_disc_tray_origin_name(int origin) {
    switch (origin) {
        case 1: return "menu";
        case 2: return "hotkey_reinsert";
        case 3: return "debug_select";
        case 4: return "debug_reinsert";
        case 5: return "debug_menu";
        case 6: return "auto";
        default: return "unknown";
    }
}

// Returns the number of records ever written, not the number held. With 35 written, the ring holds
// sequences 3 to 34: the newest in slot 2, the oldest in slot 3.
uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring) {
    if (ring) *ring = s_log;
    return s_log_total;
}

}  // extern "C"
