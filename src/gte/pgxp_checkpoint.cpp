// PGXP checkpoints (an undo log of memory slots plus copies of the register tables, so an extra
// render view leaves the main view's shadows exactly as they were) and projective scopes.
#include <stdlib.h>
#include <string.h>

#include "gte/pgxp_gpu.h"
#include "gte/pgxp_internal.h"

namespace pgxp_detail {

namespace {

// State of one memory slot from before its first change under a checkpoint. The tag is kept apart
// because it lives in a parallel table.
struct PGXPUndoEntry {
    PGXPValue* slot;
    uint64_t bit;
    PGXPValue prev;
    uint64_t prev_tag;
};

// One bit per memory slot, set once the slot is logged. Rollback clears the bits named in the log,
// so the next checkpoint starts from a zero map without sweeping it.
uint8_t* s_ck_bits = nullptr;
PGXPUndoEntry* s_ck_log = nullptr;
size_t s_ck_n = 0, s_ck_cap = 0;
PGXPValue* s_ck_ram = nullptr;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
uint64_t s_ck_gpr_source[34], s_ck_gte_source[32], s_ck_gtc_source[32];
PGXPScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
LoadWindow s_ck_load_window;
uint32_t s_ck_gen = 0;
int s_ck_suppress = 0, s_ck_deferred = 0;
uint32_t s_ck_source_revision = 0;

uint64_t bit_of(const PGXPValue* slot) {
    if (slot >= s_scratch && slot < s_scratch + kScratchSlots) return kTagScratch + (uint64_t)(slot - s_scratch);
    return (uint64_t)(slot - s_ram);
}

// Register shadows are excluded because they are copied whole when a checkpoint starts.
bool is_memory_slot(const PGXPValue* slot) {
    return (slot >= s_scratch && slot < s_scratch + kScratchSlots) || (s_ram && slot >= s_ram && slot < s_ram + kRamSlots);
}

void save_tags(const PGXPValue* table, uint64_t* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = tag_get(&table[i]);
}
void load_tags(const PGXPValue* table, const uint64_t* in, int n) {
    for (int i = 0; i < n; ++i) tag_set(&table[i], in[i]);
}

}  // namespace

uint32_t s_ck_depth = 0;
// Non-zero once the log misses a change; rollback then also moves the generation on.
int s_ck_lossy = 0;

uint32_t ck_saved_gen() { return s_ck_gen; }

// Must run before the slot is changed. Only the first call per slot stores anything, since that is
// the state to return to. False means the log can no longer undo the change.
bool ck_note_checked(PGXPValue* slot) {
    if (s_ck_depth == 0 || !slot || !is_memory_slot(slot)) return true;
    if (s_ck_lossy) return false;
    // Also catches a memory table allocated after the checkpoint began, against which nothing was
    // recorded.
    if (!s_ck_bits || s_ram != s_ck_ram) {
        s_ck_lossy = 1;
        return false;
    }
    const uint64_t bit = bit_of(slot);
    if (s_ck_bits[bit >> 3] & (1u << (bit & 7))) return true;
    if (s_ck_n == s_ck_cap) {
        // Capacity goes 65536, 131072 and so on; a failed realloc leaves the old log intact for
        // the rollback.
        const size_t cap = s_ck_cap ? s_ck_cap * 2 : 65536;
        void* grown = realloc(s_ck_log, cap * sizeof(PGXPUndoEntry));
        if (!grown) {
            s_ck_lossy = 1;
            return false;
        }
        s_ck_log = static_cast<PGXPUndoEntry*>(grown);
        s_ck_cap = cap;
    }
    s_ck_bits[bit >> 3] |= (uint8_t)(1u << (bit & 7));
    s_ck_log[s_ck_n++] = PGXPUndoEntry{slot, bit, *slot, tag_get(slot)};
    return true;
}

void ck_note(PGXPValue* slot) { (void)ck_note_checked(slot); }

}  // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void pgxp_checkpoint_begin(void) {
    // Only the outermost call takes the snapshot; nested ones just count, and their rollbacks
    // restore nothing by themselves.
    if (s_ck_depth++ != 0) return;
    s_ck_source_revision = s_source_revision;
    if (!s_ck_bits) {
        s_ck_bits = static_cast<uint8_t*>(calloc(kCkBits / 8, 1));
        if (!s_ck_bits) s_ck_lossy = 1;
    }
    s_ck_n = 0;
    memcpy(s_ck_gpr, s_gpr, sizeof s_gpr);
    memcpy(s_ck_gte, s_gte, sizeof s_gte);
    memcpy(s_ck_gtc, s_gtc, sizeof s_gtc);
    s_ck_ram = s_ram;
    if (s_source_tracking) {
        save_tags(s_gpr, s_ck_gpr_source, 34);
        save_tags(s_gte, s_ck_gte_source, 32);
        save_tags(s_gtc, s_ck_gtc_source, 32);
    }
    s_ck_load_window = s_load_window;
    memcpy(s_ck_gpr_s, s_gpr_s, sizeof s_gpr_s);
    memcpy(s_ck_gte_s, s_gte_s, sizeof s_gte_s);
    memcpy(s_ck_gtc_s, s_gtc_s, sizeof s_gtc_s);
    s_ck_gen = s_gen;
    s_ck_suppress = s_suppress;
    s_ck_deferred = s_deferred_invalidate;
}

void pgxp_checkpoint_rollback(void) {
    if (s_ck_depth == 0) return;
    if (--s_ck_depth != 0) return;
    // Only slots of the memory shadow the checkpoint was taken against are logged (a changed
    // shadow makes the log lossy before anything is appended), so every pointer is still valid.
    for (size_t i = s_ck_n; i-- > 0;) {
        PGXPUndoEntry& e = s_ck_log[i];
        *e.slot = e.prev;
        tag_set(e.slot, e.prev_tag);
        s_ck_bits[e.bit >> 3] &= (uint8_t)~(1u << (e.bit & 7));
    }
    s_ck_n = 0;
    memcpy(s_gpr, s_ck_gpr, sizeof s_gpr);
    memcpy(s_gte, s_ck_gte, sizeof s_gte);
    memcpy(s_gtc, s_ck_gtc, sizeof s_gtc);
    if (s_source_tracking) {
        load_tags(s_gpr, s_ck_gpr_source, 34);
        load_tags(s_gte, s_ck_gte_source, 32);
        load_tags(s_gtc, s_ck_gtc_source, 32);
    }
    s_load_window = s_ck_load_window;
    memcpy(s_gpr_s, s_ck_gpr_s, sizeof s_gpr_s);
    memcpy(s_gte_s, s_ck_gte_s, sizeof s_gte_s);
    memcpy(s_gtc_s, s_ck_gtc_s, sizeof s_gtc_s);
    s_deferred_invalidate = s_ck_deferred;
    // Revives shadows that an invalidation inside the checkpoint had made stale: with 7 saved and
    // 8 reached, those made under 7 count again.
    s_gen = s_ck_gen;
    s_suppress = s_ck_suppress;
    set_active();
    // With an incomplete log or a changed memory or tag table, the generation steps past the saved
    // one, so the shadows made under it stop being current. Under suppression this waits for the
    // outermost pgxp_suppress_end.
    if (s_ck_lossy || s_ram != s_ck_ram || s_source_revision != s_ck_source_revision) {
        s_ck_lossy = 0;
        if (s_suppress) {
            s_deferred_invalidate = 1;
        } else {
            psx_pgxp_plain_mask = 0;
            memset(&s_load_window, 0, sizeof s_load_window);
            // A wrap to 0 would make zeroed entries current, hence the full clear and restart at
            // 1.
            if (++s_gen == 0) {
                clear_all_tables();
                s_gen = 1;
            }
        }
    }
}

// Turns the module and CPU mode on for the scope and remembers both switches in it. Null, an open
// scope or a failed allocation gives 0 with both switches unchanged.
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (!scope || scope->open) return 0;
    scope->enabled = (uint32_t)s_enabled;
    scope->cpu_mode = (uint32_t)s_cpu_mode;
    if (!s_enabled) {
        if (!ensure_store_ring() || !ensure_ram()) return 0;
        enable_on();
    }
    scope->open = 1;
    s_cpu_mode = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->open) return;
    s_cpu_mode = scope->cpu_mode ? 1 : 0;
    // Switches off only what the scope switched on; a module enabled beforehand keeps its shadows.
    if (!scope->enabled && s_enabled) enable_off();
    scope->open = 0;
}

}  // extern "C"
