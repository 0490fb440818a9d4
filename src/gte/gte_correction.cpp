// Geometry correction table with its generation, and the speculative, checkpoint and
// side-effect windows around it.
#include <cstdlib>
#include <cstring>

#include "gte/gpu_switches.h"
#include "gte/gte_correction.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_gpu.h"

namespace Corvantix::GTE {

namespace {

// Remembers, for each screen position, the coordinates geom_record stored for it, and hands them
// back through lookup. A cell counts only while its generation equals s_geom_generation, so
// raising that number empties the table without touching its memory. Differing records for one
// position within a generation make it ambiguous, and lookups refuse it. Speculative windows block
// lookups and put off invalidation until they close; checkpoints log a cell before its first
// change and restore it on rollback. Both nest by depth counters, so their begin and closing calls
// must pair up.
struct Cell {
    int32_t x;
    int32_t y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(Cell) == 16, "cell layout");

// At 16 bytes a cell the table takes 64 MiB, which is why it is allocated only when correction is
// first switched on.
constexpr size_t kCells = 0x400000;  // 2048 x 2048

struct LogEntry {
    Cell* cell;
    Cell saved;
};

Cell* s_geom_cache = nullptr;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;
int s_speculative_timeline_invalidated = 0;

int s_gck_depth = 0;
// The table as the outermost checkpoint found it. A different pointer later means the table was
// allocated inside the checkpoint.
Cell* s_gck_cache = nullptr;
// One bit per cell, set while the cell is in the log.
uint8_t* s_gck_bits = nullptr;
LogEntry* s_gck_log = nullptr;
size_t s_gck_n = 0, s_gck_cap = 0;
// Set when a change could not be logged; rollback then discards all records instead of trusting an
// incomplete log.
bool s_gck_lossy = false;
uint32_t s_gck_generation = 0;
int s_gck_spec_depth = 0;
int s_gck_spec_invalidated = 0;

uint32_t s_saved_caller_ra = 0;

void advance_generation(bool wrap_check = true) {
    using namespace detail;
    ++s_geom_generation;
    nclip_generation_changed();
    // Zeroed cells carry generation 0, so 0 must never be current. After a wrap the table is
    // cleared, or records from the previous round would match again, and counting restarts at 1.
    if (wrap_check && s_geom_generation == 0) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, kCells * sizeof(Cell));
        s_geom_generation = 1;
    }
}

void zero_counters() { s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0; }

// The caller must have checked that both coordinates lie in -1024 to 1023. Position (0, 0) is cell
// 1024 * 2048 + 1024 = 2098176.
Cell* cell_of(int32_t sx, int32_t sy) {
    return &s_geom_cache[static_cast<size_t>(sy + 1024) * 2048 + static_cast<size_t>(sx + 1024)];
}

bool log_cell(Cell* c) {
    const size_t index = static_cast<size_t>(c - s_geom_cache);
    uint8_t& byte = s_gck_bits[index >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (index & 7));
    // Only the first change in a checkpoint is logged, because that entry holds the contents from
    // before it.
    if (byte & bit) return true;
    if (s_gck_n == s_gck_cap) {
        const size_t cap = s_gck_cap ? s_gck_cap * 2 : 0x4000;
        void* grown = std::realloc(s_gck_log, cap * sizeof(LogEntry));
        // A failed realloc leaves the old log valid, so it is kept and the cell stays unmarked.
        if (!grown) return false;
        s_gck_log = static_cast<LogEntry*>(grown);
        s_gck_cap = cap;
    }
    s_gck_log[s_gck_n++] = LogEntry{c, *c};
    byte |= bit;
    return true;
}

int lookup(uint32_t sxy, int32_t* x, int32_t* y, bool count) {
    using namespace detail;
    if (s_speculative_depth != 0 || !s_geom_enabled || !s_geom_cache) return 0;
    // X is the low half and Y the high half, both signed: 0xFFF00010 is X 16, Y -16.
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFFu), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    // Counting starts after the range check, so hits and the two kinds of miss add up to the
    // lookups.
    if (count) ++s_geom_lookups;
    const Cell* c = cell_of(sx, sy);
    if (c->generation != s_geom_generation) {
        if (count) ++s_geom_miss_unrec;
        return 0;
    }
    if (c->ambiguous) {
        if (count) ++s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = c->x;
    if (y) *y = c->y;
    if (count) ++s_geom_hits;
    return 1;
}

}  // namespace

namespace detail {

int s_gte_replay_sandbox = 0;
uint32_t s_gte_caller_ra = 0;
int s_speculative_depth = 0;
int s_geom_enabled = 0;
uint32_t s_geom_generation = 1;

bool geom_cache_present() { return s_geom_cache != nullptr; }

void geom_record(int32_t sx16, int32_t sy16, uint32_t sxy2) {
    const int32_t sx = static_cast<int16_t>(sxy2 & 0xFFFFu), sy = static_cast<int16_t>(sxy2 >> 16);
    // One position narrower on each side than lookup. The GTE clamps screen coordinates to -1024
    // and 1023, so many different off-screen points land on those edges.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    Cell* c = cell_of(sx, sy);
    // Logging has to come before the cell is changed below, since the log copies its current
    // contents.
    if (s_gck_depth > 0) {
        if (s_geom_cache == s_gck_cache && s_gck_bits) {
            if (!log_cell(c)) s_gck_lossy = true;
        } else {
            s_gck_lossy = true;
        }
    }
    // A stale cell is replaced whole, which also clears its ambiguous mark. In the current
    // generation, repeating the same coordinates changes nothing.
    if (c->generation != s_geom_generation) {
        *c = Cell{sx16, sy16, s_geom_generation, 0};
    } else if (c->x != sx16 || c->y != sy16) {
        c->ambiguous = 1;
    }
}

}  // namespace detail

}  // namespace Corvantix::GTE

using namespace Corvantix::GTE;
using namespace Corvantix::GTE::detail;

extern "C" {

void gte_geometry_correction_set(int on) {
    if (on) {
        s_geom_enabled = 1;
        zero_counters();
        if (!s_geom_cache) {
            s_geom_cache = static_cast<Cell*>(std::calloc(kCells, sizeof(Cell)));
            // Without memory the feature stays off, so lookups and the enabled query agree.
            if (!s_geom_cache) s_geom_enabled = 0;
        }
    } else {
        s_geom_enabled = 0;
        zero_counters();
    }
    // Switching either way drops earlier records; the table itself stays allocated for the next
    // time.
    advance_generation();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) { return s_geom_enabled; }
int32_t gte_geometry_correction_hits(void) { return static_cast<int32_t>(s_geom_hits); }

void gte_geometry_correction_stats(int32_t* lookups, int32_t* hits, int32_t* miss_unrecorded, int32_t* miss_ambiguous) {
    if (lookups) *lookups = static_cast<int32_t>(s_geom_lookups);
    if (hits) *hits = static_cast<int32_t>(s_geom_hits);
    if (miss_unrecorded) *miss_unrecorded = static_cast<int32_t>(s_geom_miss_unrec);
    if (miss_ambiguous) *miss_ambiguous = static_cast<int32_t>(s_geom_miss_ambig);
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) { return lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) { return lookup(sxy, x, y, false); }

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // Lookups are refused inside the window anyway, so the generation change can wait for its end.
    if (s_speculative_depth != 0) s_speculative_timeline_invalidated = 1;
    else advance_generation();
}

void gte_precision_speculative_begin(void) {
    // Only the outermost begin clears the mark; a nested one must keep an invalidation already
    // pending.
    if (s_speculative_depth == 0) s_speculative_timeline_invalidated = 0;
    ++s_speculative_depth;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An extra end is ignored, which keeps the depth from going negative and pgxp_suppress_end
    // from running unpaired.
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        advance_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Inner checkpoints only count. The state saved here belongs to the outermost one, and only
    // its rollback restores the cells.
    if (s_gck_depth++ != 0) return;
    if (s_geom_cache && !s_gck_bits) s_gck_bits = static_cast<uint8_t*>(std::calloc(kCells / 8, 1));
    s_gck_cache = s_geom_cache;
    s_gck_n = 0;
    s_gck_generation = s_geom_generation;
    s_gck_spec_depth = s_speculative_depth;
    s_gck_spec_invalidated = s_speculative_timeline_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    if (s_gck_depth > 0 && --s_gck_depth == 0) {
        for (size_t i = s_gck_n; i-- > 0;) {
            LogEntry& e = s_gck_log[i];
            *e.cell = e.saved;
            const size_t index = static_cast<size_t>(e.cell - s_geom_cache);
            // Clearing just the logged bits leaves the bitmap empty for the next checkpoint
            // without wiping all 512 KiB.
            s_gck_bits[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
        }
        s_gck_n = 0;
        s_speculative_depth = s_gck_spec_depth;
        s_speculative_timeline_invalidated = s_gck_spec_invalidated;
        if (s_gck_lossy || s_geom_cache != s_gck_cache) {
            s_gck_lossy = false;
            advance_generation();
        } else if (s_geom_generation < s_gck_generation) {
            // A number below the saved one means the counter wrapped and the table was cleared, so
            // the old records cannot return. Adding one cannot reach 0 here, hence no wrap check.
            advance_generation(false);
        } else {
            // Going back to the saved number makes the restored cells valid again, even if the
            // timeline was invalidated in between.
            s_geom_generation = s_gck_generation;
        }
    }
    pgxp_checkpoint_rollback();
}

int gte_replay_side_effects_begin(void) {
    // Windows do not nest. A caller that gets 0 must not call the end, which would close the
    // window someone else opened.
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = 1;
    s_saved_caller_ra = s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!s_gte_replay_sandbox) return;
    pgxp_suppress_end();
    // Puts back the caller address from before the replay, so that later dome probe counts go to
    // the right site.
    s_gte_caller_ra = s_saved_caller_ra;
    s_gte_replay_sandbox = 0;
}

int gte_precision_load_word(uint32_t key, uint32_t word, int32_t* x, int32_t* y, uint16_t* depth) {
    if (s_speculative_depth != 0) return 0;
    return pgxp_load_precise_word(key, word, x, y, depth);
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }
void gte_precision_invalidate_word(void) {}
uint32_t gte_precision_generation(void) { return s_geom_generation; }

}  // extern "C"
