// PGXP core: shadow tables, address mapping, generations, switches, suppression and source tags.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "machine/slow_features.h"
#include "gte/pgxp_internal.h"
#include "machine/memory.h"

extern "C" {
// Non-zero lets the hooks run; pgxp_suppress_begin clears it at once, whatever the other switches
// say.
int g_pgxp_active = 0;
int psx_pgxp_plain_enabled = 0;
uint32_t psx_pgxp_plain_mask = 0;
uint32_t psx_pgxp_plain_values[32] = {};
}

namespace pgxp_detail {

// Entries 0 to 31 are the general registers; 32 and 33 shadow HI and LO.
PGXPValue s_gpr[34];
PGXPScalar s_gpr_s[34];
PGXPValue s_gte[32];
PGXPScalar s_gte_s[32];
PGXPValue s_gtc[32];
PGXPScalar s_gtc_s[32];
PGXPValue s_scratch[kScratchSlots];
PGXPValue* s_ram = nullptr;
uint64_t* s_sources = nullptr;
LoadWindow s_load_window;

int s_enabled = 0, s_source_tracking = 0, s_suppress = 0, s_deferred_invalidate = 0;
uint32_t s_source_revision = 0;
int s_cpu_mode = 0, s_preserve_projection = 0, s_culling = 0, s_projection_tracking = 0, s_position_fallback = 1;
float s_tolerance = 0.5f;
// Starts at 1 because zeroed table entries carry generation 0 and must not count as current.
uint32_t s_gen = 1;
int s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;

// Maps a guest address to the shadow of its 32-bit word, so byte and halfword addresses share a
// slot. The segment bits are dropped and RAM mirrors fold through g_psx_ram_mask: 0x80000010 gives
// slot 4. Null means an unshadowed address or a RAM table not yet allocated, so callers must test
// for it.
PGXPValue* slot_of(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    if ((addr & 0x1F800000u) == 0) return s_ram ? &s_ram[(p & g_psx_ram_mask) >> 2] : nullptr;
    if (p >= 0x00800000u && p <= 0x00FFFFFFu) return s_ram ? &s_ram[0x200000u + ((p - 0x00800000u) >> 2)] : nullptr;
    if (p >= 0x1F000000u && p <= 0x1F0FFFFFu) return s_ram ? &s_ram[0x400000u + ((p - 0x1F000000u) >> 2)] : nullptr;
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(addr >> 2) & 0xFFu];
    return nullptr;
}

// Derives the tag's place from where the shadow lies in its table. A shadow outside the tables,
// such as a local copy, has no tag, and setting or clearing one through it does nothing.
uint64_t* tag_of(const PGXPValue* v) {
    if (!s_sources || !v) return nullptr;
    if (s_ram && v >= s_ram && v < s_ram + kRamSlots) return &s_sources[v - s_ram];
    if (v >= s_scratch && v < s_scratch + kScratchSlots) return &s_sources[kTagScratch + (v - s_scratch)];
    if (v >= s_gpr && v < s_gpr + 34) return &s_sources[kTagGpr + (v - s_gpr)];
    if (v >= s_gte && v < s_gte + 32) return &s_sources[kTagGte + (v - s_gte)];
    if (v >= s_gtc && v < s_gtc + 32) return &s_sources[kTagGtc + (v - s_gtc)];
    return nullptr;
}

void tag_clear(const PGXPValue* v) {
    if (uint64_t* t = tag_of(v)) *t = 0;
}
uint64_t tag_get(const PGXPValue* v) {
    const uint64_t* t = tag_of(v);
    return t ? *t : 0;
}
void tag_set(const PGXPValue* v, uint64_t tag) {
    if (uint64_t* t = tag_of(v)) *t = tag;
}

void make_plain(PGXPValue* v, uint32_t value) {
    *v = PGXPValue{};
    v->value = value;
    v->gen = s_gen;
    tag_clear(v);
}

// Both halves equal the integer exactly: 0x00050003 gives x = 3.0 and y = 5.0 in 16.16.
void make_exact(PGXPValue* v, uint32_t value) {
    make_plain(v, value);
    v->x = (int32_t)(value << 16);
    v->y = (int32_t)(value & 0xFFFF0000u);
    v->flags = PGXP_X_VALID | PGXP_Y_VALID;
}

// Reconciles a shadow with the integer really present. Only a half whose bits differ loses its
// precision: going from 0x00100020 to 0x00100021 drops x and the depth but keeps y. Projection,
// unclamped mark and tag go on any difference, as they belong to the whole word.
void validate(PGXPValue* v, uint32_t a) {
    if (!current(*v) || v->value == a) return;
    v->flags &= (uint16_t)~(PGXP_PROJECTION | PGXP_UNCLAMPED);
    tag_clear(v);
    if ((v->flags & PGXP_X_VALID) && ((v->value ^ a) & 0xFFFFu))
        v->flags &= (uint16_t)~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_FRACTION);
    if ((v->flags & PGXP_Y_VALID) && ((v->value ^ a) & 0xFFFF0000u))
        v->flags &= (uint16_t)~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_FRACTION);
    v->value = a;
}

void copy(PGXPValue* dst, const PGXPValue* src) {
    if (dst == src) return;
    *dst = *src;
    if (uint64_t* t = tag_of(dst)) *t = tag_get(src);
}

void copy_validated(PGXPValue* dst, const PGXPValue* src, uint32_t a) {
    if (!current(*src)) {
        make_plain(dst, a);
        return;
    }
    copy(dst, src);
    validate(dst, a);
}

void gpr_written(uint32_t r) {
    // HI and LO (32 and 33) have no mask bit, and shifting a 32-bit value that far would be
    // undefined.
    if (r < 32) psx_pgxp_plain_mask &= ~(1u << r);
}

static bool fits_s16(uint32_t v) { return (int32_t)v >= -32768 && (int32_t)v <= 32767; }

// Gives a register's precise number, first from its scalar, else from the low half when the upper
// half is mere sign or zero extension. With value 0xFFFFFFFE and x = -1.5 the result is -1.5.
bool reg_scalar(const PGXPScalar& s, const PGXPValue& v, uint32_t value, double* out) {
    if (scalar_current(s) && s.integer == value) {
        *out = s.value;
        return true;
    }
    const bool u16 = value <= 0xFFFFu;
    if (current(v) && v.value == value && (v.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
        (fits_s16(value) || u16) && (uint32_t)v.y == (value & 0xFFFF0000u)) {
        double d = v.x / 65536.0;
        // x is signed 16.16, so the unsigned value 0x9000 sits there as -28672; adding 65536
        // restores 36864.
        if (u16 && (value & 0x8000u)) d += 65536.0;
        *out = d;
        return true;
    }
    return false;
}

// Tells whether the precise p still belongs to the integer half h. Without a fraction flag its
// floor must equal h; with one it may lie above h - 1 and below h + 2, so h = 5 accepts 6.5.
bool consistent(int32_t p, int16_t h, bool fraction) {
    const int64_t d = (int64_t)p - (int64_t)h * 65536;
    if (fraction) return d >= -0xFFFF && d <= 0x1FFFF;
    if (s_preserve_projection) {
        // An h whose low 11 bits give -1023 to 1022, with bits 11 and 12 repeating that sign, may
        // have p drift further: above h - 4 and below h + 5.
        const int32_t v11 = (int32_t)((uint32_t)h << 21) >> 21;
        const uint32_t top = ((uint16_t)h >> 11) & 3u;
        if (v11 >= -1023 && v11 <= 1022 && top == (v11 < 0 ? 3u : 0u)) return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (p >> 16) == h;
}

// A negative or NaN tolerance accepts any distance. With a fraction flag the offset is measured
// from the range 0 to 1, so at tolerance 0.5 an offset of 1.25 passes; without the flag it fails.
bool tolerable(int32_t p, int16_t h, bool fraction) {
    if (!(s_tolerance >= 0.0f)) return true;
    const float t = (float)((double)((int64_t)p - (int64_t)h * 65536) / 65536.0);
    if (!fraction) return fabsf(t) <= s_tolerance;
    if (t >= 0.0f && t <= 1.0f) return true;
    if (t < 0.0f) return -t <= s_tolerance;
    return t - 1.0f <= s_tolerance;
}

bool ensure_ram() {
    if (s_ram) return true;
    s_ram = static_cast<PGXPValue*>(calloc(kRamSlots, sizeof(PGXPValue)));  // zero pages are committed lazily
    return s_ram != nullptr;
}

void clear_all_tables() {
    memset(s_gpr, 0, sizeof s_gpr);
    memset(s_gpr_s, 0, sizeof s_gpr_s);
    memset(s_gte, 0, sizeof s_gte);
    memset(s_gte_s, 0, sizeof s_gte_s);
    memset(s_gtc, 0, sizeof s_gtc);
    memset(s_gtc_s, 0, sizeof s_gtc_s);
    memset(s_scratch, 0, sizeof s_scratch);
    memset(&s_load_window, 0, sizeof s_load_window);
    if (s_ram) memset(s_ram, 0, (size_t)kRamSlots * sizeof(PGXPValue));
    if (s_sources) memset(s_sources, 0, (size_t)kTagCount * sizeof(uint64_t));
}

void enable_on() {
    s_enabled = 1;
    pgxp_invalidate_all();
    set_active();
}

void enable_off() {
    s_enabled = 0;
    pgxp_invalidate_all();
    set_active();
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

extern "C" {

void pgxp_set_enabled(int on) {
    if (on) {
        ensure_store_ring();
        // Without the memory table the request turns into switching off. Asking for the state
        // already in force keeps the shadows.
        if (!ensure_ram()) on = 0;
    }
    if (on) {
        if (!s_enabled) enable_on();
    } else if (s_enabled) {
        enable_off();
    }
}

// Returns 0 only when an allocation fails, which leaves tracking off. The revision moves with each
// real switch, so a checkpoint rollback can tell that its saved tags belong to another tag table.
int pgxp_set_source_tracking(int on) {
    if (on) {
        if (s_source_tracking) return 1;
        if (!ensure_ram()) return 0;
        if (!s_sources) {
            s_sources = static_cast<uint64_t*>(calloc(kTagCount, sizeof(uint64_t)));
            if (!s_sources) return 0;
        }
        ++s_source_revision;
        s_source_tracking = 1;
        pgxp_invalidate_all();
        set_active();
        return 1;
    }
    if (s_source_tracking) {
        ++s_source_revision;
        s_source_tracking = 0;
        pgxp_invalidate_all();
        set_active();
    }
    free(s_sources);
    s_sources = nullptr;
    return 1;
}

void pgxp_set_projection_tracking(int on) {
    on = on ? 1 : 0;
    if (on == s_projection_tracking) return;
    s_projection_tracking = on;
    pgxp_invalidate_all();
}

int pgxp_set_cpu_mode(int on) { return s_cpu_mode = on ? 1 : 0; }
int pgxp_set_culling(int on) { return s_culling = on ? 1 : 0; }
int pgxp_set_preserve_projection(int on) { return s_preserve_projection = on ? 1 : 0; }
int pgxp_set_position_fallback(int on) { return s_position_fallback = on ? 1 : 0; }
void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
int pgxp_enabled(void) { return s_enabled; }
int pgxp_active(void) { return g_pgxp_active; }
int pgxp_cpu_mode(void) { return s_cpu_mode; }
int pgxp_projection_tracking(void) { return s_projection_tracking; }
float pgxp_tolerance(void) { return s_tolerance; }
int pgxp_position_fallback(void) { return s_position_fallback; }
int pgxp_preserve_projection(void) { return s_preserve_projection; }
int pgxp_culling(void) { return s_culling; }

// Bumping the generation makes existing shadows stale without touching the tables. During
// suppression the request is only remembered, and the outermost pgxp_suppress_end carries it out.
void pgxp_invalidate_all(void) {
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    psx_pgxp_plain_mask = 0;
    memset(&s_load_window, 0, sizeof s_load_window);
    if (s_gen == 0xFFFFFFFFu) {
        // The counter would reach 0, which uncleared entries may hold: clear everything instead.
        clear_all_tables();
        s_gen = 1;
        if (s_ck_depth) s_ck_lossy = 1;  // the cleared slots were not logged
    } else {
        ++s_gen;
    }
}

void pgxp_invalidate_word(uint32_t addr) {
    if (!g_pgxp_active) return;
    PGXPValue* s = slot_of(addr);
    if (!s) return;
    // Logged first so that a rollback can bring the shadow back; generation 0 is never the current
    // one.
    ck_note(s);
    s->gen = 0;
}

void pgxp_suppress_begin(void) {
    ++s_suppress;
    g_pgxp_active = 0;
    psx_pgxp_plain_enabled = 0;
    psx_slow_feature_set(PSX_SLOW_PGXP, 0);
}

int pgxp_suppress_end(void) {
    if (s_suppress <= 0) return 0;
    if (--s_suppress > 0) return s_suppress;
    // Must come after the count has reached 0, or pgxp_invalidate_all would just defer itself
    // again.
    if (s_deferred_invalidate) {
        s_deferred_invalidate = 0;
        pgxp_invalidate_all();
    }
    set_active();
    return g_pgxp_active;
}

void pgxp_mod_request(int want, int cpu, int cull) {
    s_mod_request = want ? 1 : 0;
    s_mod_request_cpu = (want && cpu) ? 1 : 0;
    s_mod_request_cull = (want && cull) ? 1 : 0;
}

int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = s_mod_request_cpu;
    if (cull) *cull = s_mod_request_cull;
    return s_mod_request;
}

int pgxp_mod_request_take(int* cpu, int* cull) {
    const int r = pgxp_mod_requested(cpu, cull);
    s_mod_request = s_mod_request_cpu = s_mod_request_cull = 0;
    return r;
}

int pgxp_tag_word_source(uint32_t addr, uint32_t value, uint64_t tag) {
    if (!g_pgxp_active || !s_source_tracking || (addr & 3u)) return 0;
    PGXPValue* s = slot_of(addr);
    if (!s) return 0;
    ck_note(s);
    // The tag must hang on a shadow of exactly this value, so a stale or different one is replaced
    // by a plain one without precise halves.
    if (!current(*s) || s->value != value) make_plain(s, value);
    tag_set(s, tag);
    return 1;
}

uint64_t pgxp_load_source(uint32_t addr, uint32_t value) {
    if (!g_pgxp_active || !s_source_tracking || (addr & 3u)) return 0;
    const PGXPValue* s = slot_of(addr);
    if (!s || !current(*s) || s->value != value) return 0;
    return tag_get(s);
}

void pgxp_write_owned(void) {}

}  // extern "C"
