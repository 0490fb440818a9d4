// Guest cycle scale. The live scale is either 1 or the configured one; the conditions that
// hold it at 1 (the mod gate, the RAM predicates) only ever switch between those two values.
#include "machine/cycle_scale.h"

#include "machine/slow_features.h"
#include "machine/mod_hooks.h"

namespace {

constexpr uint32_t kScaleMax = 64;
constexpr uint32_t kRecipOne = 0x10000u;
constexpr int kRamPredicatesMax = 8;

struct RamPredicate {
    uint32_t addr;   // physical
    uint32_t size;   // 1, 2 or 4 bytes
    uint32_t mask;   // limited to the size
    uint32_t value;  // already masked
};

uint32_t s_cfg = 1;
uint32_t s_live = 1;
int32_t s_gated = 0;
int32_t s_open = 0;
RamPredicate s_ram[kRamPredicatesMax];
int32_t s_ram_n = 0;
int32_t s_ram_open = 0;
psx_gcs_ram_reader_fn s_ram_read = nullptr;

uint32_t recip_for(uint32_t scale) {
    if (scale < 2) return kRecipOne;
    if (scale > kScaleMax) scale = kScaleMax;
    return (kRecipOne + scale / 2) / scale;
}

// A new live scale starts with no carried fraction: a fraction of the old scale's cycles means
// nothing at the new one.
void set_live(uint32_t scale) {
    s_live = scale;
    g_psx_gcs_recip_q16 = recip_for(scale);
    psx_slow_feature_set(PSX_SLOW_CYCLE_SCALE, g_psx_gcs_recip_q16 != 0x10000u);
    g_psx_gcs_frac = 0;
}

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t get_le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

extern "C" {

uint32_t g_psx_gcs_recip_q16 = kRecipOne;
uint32_t g_psx_gcs_frac = 0;
int32_t g_psx_gcs_batch = 0;

void psx_guest_cycle_scale_apply(void) {
    uint32_t target = s_cfg;
    if ((s_gated && !s_open) || (s_ram_n > 0 && !s_ram_open)) target = 1;
    if (target == s_live) return;  // keep the fraction: nothing about the rate changed
    set_live(target);
}

void psx_guest_cycle_scale_set(uint32_t scale) {
    if (scale == 0) scale = 1;
    if (scale > kScaleMax) scale = kScaleMax;
    s_cfg = scale;
    psx_guest_cycle_scale_apply();
}

uint32_t psx_guest_cycle_scale_config(void) { return s_cfg; }
uint32_t psx_guest_cycle_scale(void) { return s_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_live; }

void psx_guest_cycle_scale_set_gated(int gated) {
    s_gated = gated != 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_gate_open(int open) {
    s_open = open != 0;
    psx_guest_cycle_scale_apply();
}

void psx_mod_set_guest_cycle_scale_gate(int open) {
    // Host-output hooks run on behalf of presentation, not of game logic; letting them retime
    // the guest would make the game's speed depend on what is being drawn.
    if (psx_mod_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_ram_n = 0;
    s_ram_open = 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_set_ram_reader(psx_gcs_ram_reader_fn reader) { s_ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value) {
    if (s_ram_n >= kRamPredicatesMax) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys & (size - 1)) return 0;
    if (phys & 0x1F800000u) return 0;  // only the first 8 MiB (main RAM and its mirrors)
    const uint32_t m = size == 4 ? mask : mask & ((1u << (8 * size)) - 1);
    s_ram[s_ram_n++] = RamPredicate{phys, size, m, m & value};
    // An unevaluated predicate counts as failing: the scale waits for the next vblank to
    // confirm it.
    s_ram_open = 0;
    if (s_live != 1) set_live(1);
    return 1;
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_ram_n == 0 || !s_ram_read) return;
    int32_t result = 1;
    for (int32_t i = 0; i < s_ram_n; ++i) {
        const RamPredicate& p = s_ram[i];
        if ((s_ram_read(p.addr, p.size, (uint32_t)i, nullptr) & p.mask) != p.value) {
            result = 0;
            break;
        }
    }
    if (result == s_ram_open) return;
    s_ram_open = result;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out) {
    out->frac = g_psx_gcs_frac;
    out->mod_gate = (uint32_t)s_open;
    out->ram_gate = (uint32_t)s_ram_open;
}

int32_t psx_guest_cycle_scale_mod_gate(void) { return s_open; }
int32_t psx_guest_cycle_scale_ram_gate(void) { return s_ram_open; }

void psx_guest_cycle_scale_set_gates(int32_t mod_gate, int32_t ram_gate) {
    s_open = mod_gate != 0;
    // The saved RAM result stands until the next vblank re-reads guest RAM.
    s_ram_open = ram_gate != 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* in) {
    psx_guest_cycle_scale_set_gates((int32_t)in->mod_gate, (int32_t)in->ram_gate);
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == kRecipOne ? 0 : (in->frac & 0xFFFFu);
}

void psx_guest_cycle_scale_snapshot_write(uint8_t out[12]) {
    PsxGuestCycleScaleSnapshot s;
    psx_guest_cycle_scale_snapshot(&s);
    put_le32(out, s.frac);
    put_le32(out + 4, s.mod_gate);
    put_le32(out + 8, s.ram_gate);
}

int psx_guest_cycle_scale_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!data || size != PSX_GCS_SNAPSHOT_BYTES) return 0;
    PsxGuestCycleScaleSnapshot s;
    s.frac = get_le32(data);
    s.mod_gate = get_le32(data + 4);
    s.ram_gate = get_le32(data + 8);
    psx_guest_cycle_scale_restore(&s);
    return 1;
}

void psx_guest_cycle_scale_reset(void) {
    s_cfg = 1;
    s_gated = 0;
    s_open = 0;
    s_ram_n = 0;
    s_ram_open = 0;
    s_ram_read = nullptr;
    g_psx_gcs_batch = 0;
    set_live(1);
}

}  // extern "C"
