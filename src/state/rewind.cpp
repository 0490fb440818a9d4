/*
 * Keeps a list of guest snapshots and puts the machine back to a chosen one. Frame notes advance a
 * counter and mark a capture as due, and a later poll either performs that capture or carries out
 * a load that the browser requested. The machine blobs live in a ring and are looked up by tick,
 * while parallel arrays hold the ticks and thumbnails in oldest-first order, so each removal has
 * to touch both sides. Configuration has to succeed before frames are counted or the browser
 * opens. All state is file-wide with no locking here, so the functions rely on being called one at
 * a time.
 */
#include "state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>

#include "disc/cdrom.h"
#include "gpu/ext/hd_texture_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "mdec/mdec.h"
#include "mods/mod_snapshot.h"
#include "spu/spu.h"
#include "state/boot_state.h"
#include "state/frontend_hooks.h"
#include "machine/host_polls.h"
#include "state/rewind_internal.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state/selfcheck.h"
#include "state/snap_ring.h"

namespace {

constexpr int kThumbPixels = 128 * 96;
// 32 MiB for the HD texture residency copies of all entries together; capture drops the oldest
// entries while the total is above it.
constexpr uint64_t kResidencyCap = 0x2000000u;

// One history slot. It owns the hd buffer, and slots are moved by raw memory copies, so after a
// move only one slot may still hold the pointer, or it would be freed twice.
struct RewindThumb {
    uint32_t tick;
    uint32_t pixels[kThumbPixels];
    uint8_t* hd;
    size_t hd_size;
};

// Settings.
int s_resolved = 0;
// The values in force, filled by resolve(). The s_pref_ ones hold what the setters asked for, with
// -1 meaning nothing was asked, so a preference given early survives until resolve() weighs it
// against the environment.
int s_enabled = 0;
uint32_t s_depth = 50, s_interval = 15, s_fmv_interval = 4;
int s_pref_enabled = -1;
int s_pref_depth = -1, s_pref_interval = -1;
int s_env_rewind_set = 0;

// History.
RbeSnapRing* s_ring = nullptr;
// Parallel to s_thumbs: slot i of both describes the same snapshot, slot 0 is the oldest, and only
// the first s_count slots are in use.
uint32_t* s_ticks = nullptr;
RewindThumb* s_thumbs = nullptr;
uint32_t s_count = 0, s_selected = 0;
// Sum of hd_size over the stored entries. It must change whenever an hd buffer is attached or
// freed, since the residency cap is checked against it alone.
uint64_t s_hd_total = 0;

// Counts noted frames and serves as the tick that names a snapshot. It stands still while the
// browser is open, during netplay and while blocked, and a load sets it back to the loaded tick.
uint32_t s_frame = 0;
int s_have_capture = 0;
uint32_t s_last_capture = 0;
int s_capture_due = 0;
// The picture on screen at the frame boundary where the capture fell due. A game that draws into
// the buffer it shows clears it right after the boundary: sampled at the capture itself, which
// waits for the guest's next interrupt check, the newest entries would show a blank field.
uint32_t s_due_thumb[kThumbPixels];
int s_due_thumb_ok = 0;
int s_open = 0;
// Set by accept and consumed by load() at a later poll, because the browser runs where the guest
// can't be replaced.
int s_load_pending = 0;
uint32_t s_load_tick = 0;
// Button levels from the previous navigation call; a press counts only when the level goes from 0
// to 1.
int s_prev_left = 0, s_prev_right = 0, s_prev_accept = 0, s_prev_cancel = 0;
int s_repeat_dir = 0;
uint64_t s_next_repeat = 0;
int s_title_blocked = 0;
int s_configured = 0;
uint32_t s_bios = 0, s_entry = 0;

// Returns the member of the set nearest to v. The set must be in ascending order for a tie to give
// the smaller value: 10 lies two away from both 8 and 12 and becomes 8, and a depth of 75 becomes
// 50.
uint32_t snap_to(uint32_t v, const uint32_t* set, int n) {
    uint32_t best = set[0];
    for (int i = 1; i < n; ++i) {
        const uint32_t d_best = v > best ? v - best : best - v;
        const uint32_t d = v > set[i] ? v - set[i] : set[i] - v;
        if (d < d_best) best = set[i];  // ties keep the smaller (earlier) one
    }
    return best;
}
const uint32_t kIntervals[] = {1, 4, 8, 12, 15};
const uint32_t kDepths[] = {50, 100, 150, 200};
// Rewind history may take at most this fraction (1/n) of the machine's memory.
constexpr uint32_t kRewindMemoryShare = 4;

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// A setting from the environment that rewind takes as another value says so.
void note_setting_cut(const char* name, uint32_t used, const char* rule) {
    // Silent only when the whole text is a number equal to the value used. An interval of 10 is
    // reported as taken as 8, and trailing text such as "8x" is reported too, because end then
    // stops before the terminator.
    const char* v = env_value(name);
    if (!v) return;
    char* end = nullptr;
    const long asked = std::strtol(v, &end, 10);
    if (end && *end == '\0' && asked == static_cast<long>(used)) return;
    std::fprintf(stderr, "corvantix: %s=%s taken as %u (%s)\n", name, v, used, rule);
}

// Settles the settings once, with the environment taking precedence over preferences and
// preferences over defaults. Later calls return at once, so changing an environment variable
// afterwards has no effect until the settings are reset.
void resolve() {
    if (s_resolved) return;
    s_resolved = 1;
    if (const char* v = env_value("PSX_REWIND")) {
        s_env_rewind_set = 1;
        // Only the first character counts: anything not starting with 0 turns rewind on.
        s_enabled = v[0] != '0';
    } else {
        s_enabled = s_pref_enabled == 1;
    }
    long interval = s_pref_interval >= 0 ? s_pref_interval : 15;
    if (const char* v = env_value("PSX_REWIND_INTERVAL")) {
        interval = std::strtol(v, nullptr, 10);
        if (interval == 0) interval = 1;
        // A negative number is treated like one that is too large, so -1 becomes 60 and then snaps
        // to 15. Text that is no number parses as 0 and gives the shortest interval, 1.
        if (interval > 60 || interval < 0) interval = 60;
    }
    s_interval = snap_to(static_cast<uint32_t>(interval), kIntervals, 5);
    note_setting_cut("PSX_REWIND_INTERVAL", s_interval, "intervals are 1, 4, 8, 12 or 15 frames");
    s_fmv_interval = 4;
    if (const char* v = env_value("PSX_REWIND_FMV_INTERVAL")) {
        long f = std::strtol(v, nullptr, 10);
        if (f == 0) f = 1;
        // Movie intervals are only clamped to 1 to 16, not snapped to a list, so 7 stays 7.
        if (f > 16 || f < 0) f = 16;
        s_fmv_interval = static_cast<uint32_t>(f);
        note_setting_cut("PSX_REWIND_FMV_INTERVAL", s_fmv_interval, "movie intervals are 1 to 16 frames");
    }
    long depth = s_pref_depth >= 0 ? s_pref_depth : 50;
    if (const char* v = env_value("PSX_REWIND_DEPTH")) {
        depth = std::strtol(v, nullptr, 10);
        if (depth < 0 || depth > 200) depth = 200;
        // The clamp only bounds the input; snapping decides the result, so a request for 4 ends up
        // as 50.
        if (depth < 4) depth = 4;
    }
    s_depth = snap_to(static_cast<uint32_t>(depth), kDepths, 4);
    note_setting_cut("PSX_REWIND_DEPTH", s_depth, "depths are 50, 100, 150 or 200 snapshots");
}

bool active() { return s_enabled && s_configured && s_ring; }

// Clears the pointer and size after freeing, so calling it again on the same slot changes neither
// the heap nor the total.
void free_entry(RewindThumb& t) {
    std::free(t.hd);
    s_hd_total -= t.hd_size;
    t.hd = nullptr;
    t.hd_size = 0;
}

// Removes entry 0 from the ring and from both arrays. The ring goes first, while s_ticks[0] still
// names the blob to drop.
void drop_oldest() {
    if (s_count == 0) return;
    rbe_snap_ring_drop_tick(s_ring, s_ticks[0]);
    free_entry(s_thumbs[0]);
    std::memmove(s_ticks, s_ticks + 1, (s_count - 1) * sizeof *s_ticks);
    std::memmove(s_thumbs, s_thumbs + 1, (s_count - 1) * sizeof *s_thumbs);
    --s_count;
    s_ticks[s_count] = 0;
    // After the shift the last used slot still holds a copy of its neighbour's hd pointer. Zeroing
    // it, without freeing, leaves one owner.
    std::memset(&s_thumbs[s_count], 0, sizeof *s_thumbs);
    // The entries moved down by one, so the selection follows to stay on the same picture.
    if (s_selected > 0) --s_selected;
}

// The same candidates and validity as a save-state's resume PC.
uint32_t resume_pc(const CPUState* cpu, uint32_t given) { return savestate_resolve_resume_pc(cpu, given); }

// A disabled display gives an all-zero thumbnail.
void sample_thumb(uint32_t* px) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.disabled) {
        std::memset(px, 0, kThumbPixels * 4);
        return;
    }
    savestate_sample_display(px, 0);
}

// Stores the present machine state as an entry. Each early return leaves s_capture_due set, so a
// guest position that can't be resumed, or a failed ring save, only postpones the capture to a
// later poll.
void capture(CPUState* cpu, uint32_t given) {
    const uint32_t pc = resume_pc(cpu, given);
    if (pc == 0 || !psx_irq_resume_context_snapshot_safe_at(pc) || !psx_is_dispatchable(pc)) return;
    // The resume address goes into a copy, so the running guest's own registers stay as they are.
    CPUState copy = *cpu;
    copy.pc = pc;
    // The tick is the frame at which the capture happens, which can be later than the frame at
    // which it fell due.
    const uint32_t tick = s_frame;
    if (!psx_capture_ring_save(s_ring, tick, &copy, s_bios, s_entry)) return;
    uint8_t* hd = nullptr;
    size_t hd_size = 0;
    if (!gpu_hd_textures_residency_save(&hd, &hd_size) || !hd) hd_size = 0;
    int index = -1;
    for (uint32_t i = 0; i < s_count; ++i)
        if (s_ticks[i] == tick) index = static_cast<int>(i);
    if (index < 0) {
        if (s_count >= s_depth) drop_oldest();
        index = static_cast<int>(s_count++);
        s_ticks[index] = tick;
        s_thumbs[index].tick = tick;
    } else {
        free_entry(s_thumbs[index]);
        // The complement of any valid index is negative, even for slot 0 (~0 is -1), so one
        // variable carries both the slot and the fact that it was replaced. Applying ~ again gives
        // the slot back.
        index = ~index;  // marks a replacement below
    }
    RewindThumb& entry = s_thumbs[index < 0 ? ~index : index];
    if (s_due_thumb_ok) std::memcpy(entry.pixels, s_due_thumb, sizeof s_due_thumb);
    else sample_thumb(entry.pixels);
    s_due_thumb_ok = 0;
    entry.hd = hd;
    entry.hd_size = hd_size;
    s_hd_total += hd_size;
    while (s_hd_total > kResidencyCap && s_count > 0) drop_oldest();
    // Runs after the cap loop, which may have removed entries, even the new one if its HD data
    // alone exceeds the cap. A new entry moves the selection to the newest; a replacement leaves
    // it alone.
    if (index >= 0) s_selected = s_count ? s_count - 1 : 0;
    rewind_panel_mark_dirty();
    s_capture_due = 0;
    s_have_capture = 1;
    s_last_capture = s_frame;
}

void close_browser() {
    s_open = 0;
    rewind_anim_start(0);
}

// Restores the snapshot named by s_load_tick, then cuts the history back to it. While the guest is
// at a point that can't be resumed the request stays pending and is tried again at the next poll;
// past that check it gets a single attempt.
void load(CPUState* cpu, uint32_t given) {
    const uint32_t pc = resume_pc(cpu, given);
    if (!psx_irq_resume_context_snapshot_safe_at(pc)) return;
    s_load_pending = 0;
    close_browser();
    if (!cpu || !s_ring) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "corvantix: rewind load needs HLE scheduler\n");
        return;
    }
    const uint32_t tick = s_load_tick;
    size_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(s_ring, tick, &size);
    if (!blob) return;
    // A load that fails may already have overwritten part of the machine, so the present state and
    // HD residency are saved first and put back on failure. If no backup can be made, the load
    // isn't tried.
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(cpu, s_bios, s_entry, &backup, &backup_len)) return;
    uint8_t* hd_backup = nullptr;
    size_t hd_backup_len = 0;
    gpu_hd_textures_residency_save(&hd_backup, &hd_backup_len);
    if (!boot_state_load_buffer_checked(blob, size, s_bios, s_entry, cpu, savestate_resume_pc_ok)) {
        boot_state_load_buffer_quiet(backup, backup_len, s_bios, s_entry, cpu);
        if (hd_backup) gpu_hd_textures_residency_load(hd_backup, hd_backup_len);
        std::free(backup);
        std::free(hd_backup);
        return;
    }
    std::free(backup);
    std::free(hd_backup);
    // Looked up before the list is trimmed, so the log gives the position within the full history.
    // The +1 makes it count from one.
    uint32_t entry = 0;
    while (entry < s_count && s_ticks[entry] != tick) ++entry;
    std::fprintf(stderr, "corvantix: rewind loaded entry %u of %u (frame %u)\n", entry + 1, s_count, tick);
    const RewindThumb* loaded = nullptr;
    // Everything later than the loaded tick belongs to a course of play that is now abandoned.
    // Removing it from ring and arrays also keeps ticks ascending, since the frame counter goes
    // back and will reach those numbers again.
    rbe_snap_ring_drop_after(s_ring, tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_count; ++i) {
        if (s_ticks[i] <= tick) {
            if (kept != i) {
                s_ticks[kept] = s_ticks[i];
                std::memcpy(&s_thumbs[kept], &s_thumbs[i], sizeof *s_thumbs);
                // Ownership of the hd buffer has passed to slot kept; s_hd_total stays the same
                // because the buffer is still stored.
                s_thumbs[i].hd = nullptr;
                s_thumbs[i].hd_size = 0;
            }
            ++kept;
        } else {
            free_entry(s_thumbs[i]);
        }
    }
    for (uint32_t i = kept; i < s_count; ++i) {
        s_ticks[i] = 0;
        std::memset(&s_thumbs[i], 0, sizeof *s_thumbs);
    }
    s_count = kept;
    if (s_selected >= s_count) s_selected = s_count ? s_count - 1 : 0;
    // Restarts the interval from the loaded frame: after loading frame 300 with an interval of 15,
    // the next capture falls due at frame 315.
    s_frame = s_last_capture = tick;
    s_have_capture = 1;
    rewind_panel_mark_dirty();
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    if (!psx_selfcheck_resim_active()) cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    // Searched only now, since compaction may have placed the entry in another slot and an earlier
    // pointer could be stale.
    for (uint32_t i = 0; i < s_count; ++i)
        if (s_ticks[i] == tick) loaded = &s_thumbs[i];
    if (loaded && loaded->hd) gpu_hd_textures_residency_load(loaded->hd, loaded->hd_size);
    host_osd_push_about("rewind", "Rewind loaded", 1200);
    // Control is handed on last, once the machine, the history and the frame counter all agree on
    // the loaded tick. A running scheduler loop resumes at the restored address; otherwise the
    // address is armed for it.
    if (psx_scheduler_loop_running())
        psx_scheduler_resume_at(cpu->pc);
    else
        psx_scheduler_arm_resume(cpu->pc);
}

}  // namespace

bool rewind_browser_open() { return s_open != 0; }

extern "C" {

// Before resolve() this only records the preference. Afterwards it acts at once, unless PSX_REWIND
// was set, in which case the environment keeps its say.
void psx_rewind_set_enabled(int on) {
    s_pref_enabled = on ? 1 : 0;
    if (s_resolved && !s_env_rewind_set) s_enabled = on ? 1 : 0;
}

void psx_rewind_set_depth(unsigned count) {
    const uint32_t d = snap_to(count > 200 ? 200u : count, kDepths, 4);
    s_pref_depth = static_cast<int>(d);
    if (s_resolved) s_depth = d;
}

void psx_rewind_set_interval(unsigned frames) {
    // Anything above 15 is cut first, then snapped, so 6 becomes 4 and 40 becomes 15. Once
    // settings are resolved, the new interval applies from the next noted frame.
    const uint32_t i = snap_to(frames > 15 ? 15u : frames, kIntervals, 5);
    s_pref_interval = static_cast<int>(i);
    if (s_resolved) s_interval = i;
}

// Shuts down before clearing the settings; the next resolve() then reads the environment afresh.
void psx_rewind_reset_settings(void) {
    psx_rewind_shutdown();
    s_resolved = s_enabled = s_env_rewind_set = 0;
    s_pref_enabled = s_pref_depth = s_pref_interval = -1;
    s_depth = 50;
    s_interval = 15;
    s_fmv_interval = 4;
    s_title_blocked = 0;
    s_frame = 0;
}

// Frees the history and closes the browser but keeps the settings, so configure can use it to
// clear an earlier session before allocating. The hd buffers must go before s_thumbs, which holds
// the only pointers to them.
void psx_rewind_shutdown(void) {
    for (uint32_t i = 0; s_thumbs && i < s_count; ++i) free_entry(s_thumbs[i]);
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    std::free(s_ticks);
    std::free(s_thumbs);
    s_ticks = nullptr;
    s_thumbs = nullptr;
    s_count = s_selected = 0;
    s_hd_total = 0;
    s_configured = 0;
    s_open = 0;
    s_load_pending = 0;
    s_capture_due = 0;
    s_due_thumb_ok = 0;
    rewind_anim_reset();
}

uint64_t psx_rewind_entry_bytes(void) {
    // One raw machine blob (main RAM, VRAM, SPU RAM and the small device sections, rounded as
    // the ring's buffers are) and the entry's thumbnail.
    const uint64_t blob = uint64_t{memory_get_ram_bytes()} + 1024u * 1024u + spu_get_ram_bytes() + 64u * 1024u;
    // Rounds up to whole 64 KiB blocks. With 2 MiB of main RAM and 512 KiB of SPU RAM the sum is
    // 3,735,552 bytes, exactly 57 blocks; one byte more would count as 58. HD residency copies
    // aren't included, as kResidencyCap limits them separately.
    return (blob + 64u * 1024u - 1) / (64u * 1024u) * (64u * 1024u) + sizeof(RewindThumb);
}

uint64_t psx_rewind_depth_bytes(uint32_t depth) {
    // The ring keeps `depth` blobs and one spare capture buffer.
    return (uint64_t{depth} + 1) * psx_rewind_entry_bytes();
}

uint64_t psx_rewind_memory_budget(void) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    // Zero means the memory size is unknown, and configure then applies no limit.
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / kRewindMemoryShare;
}

// Starts a fresh, empty history for one session, replacing any earlier one. The checksum and entry
// address are kept because every snapshot save and load is given them.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    resolve();
    if (!s_enabled) return;
    // History costs real memory: a depth past the budget is refused, the largest depth that fits
    // is taken instead, and rewind is off when none does.
    const uint64_t budget = psx_rewind_memory_budget();
    if (budget && psx_rewind_depth_bytes(s_depth) > budget) {
        uint32_t fits = 0;
        // kDepths ascends, so the last depth that fits is the largest.
        for (uint32_t d : kDepths)
            if (psx_rewind_depth_bytes(d) <= budget) fits = d;
        std::fprintf(stderr,
                     "corvantix: rewind depth %u would take %.0f MB, more than 1/%u of this machine's memory (%.0f MB "
                     "allowed)%s\n",
                     s_depth, psx_rewind_depth_bytes(s_depth) / 1e6, kRewindMemoryShare, budget / 1e6,
                     fits ? "; using a smaller depth" : "; rewind stays off");
        if (!fits) {
            // Turned off here, rewind stays off through later configure calls until it's enabled
            // again or the settings are reset.
            s_enabled = 0;
            return;
        }
        s_depth = fits;
    }
    psx_rewind_shutdown();
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_ring = rbe_snap_ring_create(s_depth);
    s_ticks = static_cast<uint32_t*>(std::calloc(s_depth, sizeof *s_ticks));
    s_thumbs = static_cast<RewindThumb*>(std::calloc(s_depth, sizeof *s_thumbs));
    if (!s_ring || !s_ticks || !s_thumbs) {
        // Any of the three allocations may have succeeded, so the shutdown path releases whichever
        // exist.
        psx_rewind_shutdown();
        std::fprintf(stderr, "corvantix: rewind alloc failed — disabled\n");
        s_enabled = 0;
        return;
    }
    s_configured = 1;
    // Snapshots every few frames: VRAM is mirrored row by row from the rows drawn since, where
    // the software rasteriser (the one backend that marks them) draws.
    if (gr_backend() == 0 && !gpu_vram_dirty_tracking()) gpu_vram_dirty_set_tracking(1);
    s_frame = 0;
    s_have_capture = 0;
    s_count = s_selected = 0;
    // The time span assumes 60 frames a second: 15 × 50 / 60 gives 12.5 seconds.
    std::fprintf(stderr, "corvantix: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", s_interval,
                 s_fmv_interval, s_depth, s_interval * s_depth / 60.0);
    std::fprintf(stderr, "corvantix: rewind history takes ~%.0f MB (depth %u, %.1f MB an entry)\n",
                 psx_rewind_depth_bytes(s_depth) / 1e6, s_depth, psx_rewind_entry_bytes() / 1e6);
}

// Empties the history but keeps the buffers and the session, and returns how many entries were
// dropped. The frame counter runs on, and clearing s_have_capture makes the next noted frame due
// for a capture at once.
int psx_rewind_discard_history(void) {
    if (!s_configured || !s_ring) return 0;
    const int before = static_cast<int>(s_count);
    rbe_snap_ring_clear(s_ring);
    for (uint32_t i = 0; i < s_count; ++i) free_entry(s_thumbs[i]);
    std::memset(s_thumbs, 0, s_depth * sizeof *s_thumbs);
    std::memset(s_ticks, 0, s_depth * sizeof *s_ticks);
    s_count = s_selected = 0;
    s_load_pending = 0;
    s_have_capture = 0;
    rewind_panel_mark_dirty();
    return before;
}

int psx_rewind_enabled(void) {
    resolve();
    return active() ? 1 : 0;
}

void psx_rewind_note_frame(void) {
    resolve();
    if (!active() || s_open) return;
    if (psx_netplay_active() || s_title_blocked) return;
    ++s_frame;
    const bool fmv = gpu_display_is_depth24() || mdec_recently_active(8);
    // The movie interval applies only when it is the shorter one: with 15 and 4, a capture at
    // frame 300 is followed by one due at 304 during a movie and at 315 otherwise.
    const uint32_t eff = fmv && s_fmv_interval < s_interval ? s_fmv_interval : s_interval;
    if (!s_have_capture || s_frame - s_last_capture >= eff) {
        s_capture_due = 1;
        // Each boundary while the capture waits: the entry shows the last whole frame before it.
        sample_thumb(s_due_thumb);
        s_due_thumb_ok = 1;
        savestate_refresh_pending_flag();
    }
}

// Does at most one job per call, with a load ahead of a capture. While the mod side isn't ready
// both requests stay set for a later poll.
void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    resolve();
    if (!active() || !psx_mod_snapshot_ready()) return;
    if (s_load_pending) {
        load(cpu, pc);
    } else if (s_capture_due && !s_open && !psx_netplay_active() && !s_title_blocked && cpu) {
        capture(cpu, pc);
    }
    savestate_refresh_pending_flag();
}

int psx_rewind_wants_poll(void) {
    return active() && (s_load_pending || (s_capture_due && !s_open && !s_title_blocked)) ? 1 : 0;
}

// Returns 1 when the browser was opened or closed and 0 when the request was refused with a
// message.
int psx_rewind_toggle(void) {
    resolve();
    if (!active()) {
        host_osd_push_about("rewind", "Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push_about("rewind", "Rewind off during netplay", 1500);
        return 0;
    }
    if (s_title_blocked) {
        if (!s_open) {
            host_osd_push_about("rewind", "Rewind is off in this mode", 1500);
            return 0;
        }
        close_browser();
        return 1;
    }
    if (!s_open) {
        s_open = 1;
        rewind_anim_start(1);
        // Pretends all buttons were already down, so one still held from before the browser opened
        // must be released before it counts as a press.
        s_prev_left = s_prev_right = s_prev_accept = s_prev_cancel = 1;
        s_repeat_dir = 0;
        if (s_count) s_selected = s_count - 1;
        host_osd_push_about("rewind", s_count ? "Rewind" : "Rewind (no snaps yet)", 1200);
        rewind_panel_mark_dirty();
        return 1;
    }
    close_browser();
    return 1;
}

void psx_rewind_move(int delta) {
    if (!s_open || s_count == 0 || delta == 0) return;
    // Worked out in a signed type, so stepping left past the start gives a negative number that
    // can be clamped to 0 rather than wrapping to a huge index.
    long sel = static_cast<long>(s_selected) + delta;
    if (sel < 0) sel = 0;
    if (sel > static_cast<long>(s_count) - 1) sel = static_cast<long>(s_count) - 1;
    s_selected = static_cast<uint32_t>(sel);
    rewind_panel_mark_dirty();
}

void psx_rewind_accept(void) {
    if (!s_open || s_count == 0) return;
    s_load_pending = 1;
    // Keeps the tick rather than the index, because load() finds the blob in the ring by tick.
    s_load_tick = s_ticks[s_selected];
    close_browser();
    savestate_refresh_pending_flag();
}

int psx_rewind_cancel(void) {
    if (!s_open) return 0;
    close_browser();
    return 1;
}

// Turns button levels into single steps plus auto-repeat. Cancel is tested before accept, and
// accept before movement, so pressing several at once never loads a state the user also cancelled.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now) {
    if (!s_open) return;
    auto record = [&] {
        s_prev_left = left;
        s_prev_right = right;
        s_prev_accept = accept;
        s_prev_cancel = cancel;
    };
    if (cancel && !s_prev_cancel) {
        record();
        close_browser();
        return;
    }
    if (accept && !s_prev_accept) {
        record();
        psx_rewind_accept();
        return;
    }
    if (left && !s_prev_left) {
        if (s_selected > 0) --s_selected;
        s_repeat_dir = -1;
        // A press at 1000 ms moves at once, the first repeat comes no earlier than 1280, and
        // further ones follow at least 70 ms apart.
        s_next_repeat = now + 280;
        rewind_panel_mark_dirty();
    } else if (right && !s_prev_right) {
        if (s_count && s_selected + 1 < s_count) ++s_selected;
        s_repeat_dir = 1;
        s_next_repeat = now + 280;
        rewind_panel_mark_dirty();
    } else if (!left && !right) {
        s_repeat_dir = 0;
    } else {
        const int dir = left ? -1 : 1;
        // With both directions held, dir is left, so repeating goes on only if left was also the
        // last one pressed.
        if (dir == s_repeat_dir && now >= s_next_repeat) {
            if (dir < 0 && s_selected > 0) --s_selected;
            if (dir > 0 && s_count && s_selected + 1 < s_count) ++s_selected;
            s_next_repeat = now + 70;
            rewind_panel_mark_dirty();
        }
    }
    record();
}

void psx_rewind_nav_press(int action, uint64_t now) {
    if (!s_open) return;
    switch (action) {
        case PSX_REWIND_PRESS_CANCEL:
            s_prev_cancel = 1;
            close_browser();
            return;
        case PSX_REWIND_PRESS_ACCEPT:
            s_prev_accept = 1;
            psx_rewind_accept();
            return;
        case PSX_REWIND_PRESS_LEFT:
        case PSX_REWIND_PRESS_RIGHT: {
            const int dir = action == PSX_REWIND_PRESS_LEFT ? -1 : 1;
            psx_rewind_move(dir);
            // The press is counted here; the held state that follows only repeats.
            if (dir < 0) s_prev_left = 1;
            else s_prev_right = 1;
            // Sets up the same 280 ms delay as a held press. If the key is already up at the next
            // nav_held call, that call clears the direction and nothing repeats.
            s_repeat_dir = dir;
            s_next_repeat = now + 280;
            return;
        }
        default: return;
    }
}

void psx_rewind_set_title_blocked(int blocked) {
    s_title_blocked = blocked ? 1 : 0;
    if (blocked) {
        // A capture that was waiting is dropped rather than postponed; once unblocked, the next
        // noted frame past the interval makes a new one due.
        s_capture_due = 0;
        if (s_open) close_browser();
    }
}

int psx_rewind_title_blocked(void) { return s_title_blocked; }
int psx_rewind_is_open(void) { return s_open; }
uint32_t psx_rewind_snap_count(void) { return s_count; }
uint64_t psx_rewind_hd_residency_bytes(void) { return s_hd_total; }
uint32_t psx_rewind_depth(void) { return s_depth; }
uint32_t psx_rewind_interval(void) { return s_interval; }
uint32_t psx_rewind_selected(void) { return s_selected; }
// Frames are counted before a capture can fall due, so stored ticks start at 1 and a result of 0
// means there is no such entry.
uint32_t psx_rewind_tick_at(uint32_t i) { return i < s_count ? s_ticks[i] : 0; }
// Points into the live array, where dropping the oldest entry shifts the pictures, so it shouldn't
// be held across a capture, load or shutdown.
const uint32_t* psx_rewind_thumb_at(uint32_t i) { return i < s_count ? s_thumbs[i].pixels : nullptr; }
uint32_t psx_rewind_frame_counter(void) { return s_frame; }
uint8_t* psx_rewind_blob_at(uint32_t i, size_t* size) {
    // Cleared first, so a caller sees a size of 0 when the index is out of range or there is no
    // ring.
    if (size) *size = 0;
    if (i >= s_count || !s_ring) return nullptr;
    return const_cast<uint8_t*>(rbe_snap_ring_peek(s_ring, s_ticks[i], size));
}

}  // extern "C"
