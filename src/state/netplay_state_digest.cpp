/*
 * Reduces machine state to CRC-32 values: device state is serialised into scratch buffers and then
 * hashed, while memories and CPU registers are hashed in place. The combined digests hash small
 * arrays of other digests, so the order of the words in such an array is part of the value. DMA,
 * SPU, MDEC and the SIO fallback share one buffer, which works because each snapshot is reduced to
 * its CRC before the next is written. A CD-ROM, DMA, SPU, MDEC or SIO snapshot that is empty or
 * cannot be produced counts as 0, and the combined digests carry on with that 0.
 */
#include "state/netplay_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/cdrom.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "mods/mod_snapshot.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"
#include "base/hash_crc32.h"

namespace {

// Grows and never shrinks; a failed growth makes the value that needed it 0.
struct Scratch {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    // The block keeps bytes of earlier snapshots, so the caller must fill all n. Growth may move
    // it, which makes a pointer from an earlier call stale; a failed realloc leaves the old block
    // and capacity in place.
    uint8_t* get(size_t n) {
        if (n <= capacity) return data;
        auto* p = static_cast<uint8_t*>(std::realloc(data, n));
        if (!p) return nullptr;
        data = p;
        capacity = n;
        return p;
    }
};
Scratch s_cd, s_gpu, s_sio, s_sio_parts, s_shared;

// n counts 32-bit words, not bytes.
uint32_t crc_words(const uint32_t* w, size_t n) { return crc32_compute(w, n * 4); }

uint32_t cdrom_snapshot_crc() {
    const int n = cdrom_snapshot_bytes();
    if (n <= 0) return 0;
    uint8_t* p = s_cd.get(static_cast<size_t>(n));
    if (!p || !cdrom_snapshot_write(p)) return 0;
    return crc32_compute(p, static_cast<uint64_t>(n));
}

uint32_t dma_snapshot_crc() {
    const int n = dma_snapshot_bytes();
    if (n <= 0) return 0;
    uint8_t* p = s_shared.get(static_cast<size_t>(n));
    if (!p || !dma_snapshot_write(p)) return 0;
    return crc32_compute(p, static_cast<uint64_t>(n));
}

uint32_t spu_snapshot_crc() {
    const uint32_t n = spu_snapshot_bytes();
    if (n == 0) return 0;
    uint8_t* p = s_shared.get(n);
    if (!p) return 0;
    spu_snapshot_write(p);
    return crc32_compute(p, n);
}

uint32_t mdec_snapshot_crc() {
    const uint64_t n = mdec_snapshot_bytes();
    if (n == 0 || n > SIZE_MAX) return 0;
    uint8_t* p = s_shared.get(static_cast<size_t>(n));
    if (!p) return 0;
    mdec_snapshot_write(p);
    return crc32_compute(p, n);
}

// The environment is read on the first call and the answer kept for the process; only the exact
// text "1" selects it. Two runs being compared need the same setting, because it decides whether
// SPU RAM enters the SPU and aux digests.
bool spu_regs_only() {
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        cached = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
        if (cached)
            std::fprintf(stderr,
                         "corvantix: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return cached == 1;
}

// The SIO snapshot in its scratch buffer and its five section ends; the size, 0 when empty.
size_t sio_serialised(Scratch& s, uint32_t ends[5]) {
    const size_t n = sio_snapshot_bytes();
    if (n == 0) return 0;
    uint8_t* p = s.get(n);
    if (!p || !sio_snapshot_write(p)) return 0;
    sio_snapshot_section_ends(ends);
    return n;
}

}  // namespace

extern "C" {

// Each multi-piece CRC starts at all ones, runs through crc32_update over the pieces in turn and
// is inverted once at the end, so the pieces count as one byte stream. Reordering them changes the
// digest.
void netplay_core_digest_parts(const CPUState* cpu, uint32_t out[7]) {
    if (!out) return;
    std::memset(out, 0, 28);
    if (!cpu) return;
    uint32_t c = 0xFFFFFFFFu;
    c = crc32_update(c, cpu->gpr, 128);
    c = crc32_update(c, &cpu->pc, 4);
    c = crc32_update(c, &cpu->hi, 4);
    c = crc32_update(c, &cpu->lo, 4);
    // Twelve bytes take in three registers, 12 to 14: status, cause and the exception PC. The
    // other COP0 registers stay out of the digest.
    c = crc32_update(c, &cpu->cop0[12], 12);
    c = crc32_update(c, cpu->cop2_data, 128);
    c = crc32_update(c, cpu->cop2_ctrl, 128);
    out[0] = ~c;

    const uint32_t since = interrupts_get_cycles_since_vblank();
    c = 0xFFFFFFFFu;
    c = crc32_update(c, &psx_cycle_count, 8);
    c = crc32_update(c, &i_stat, 4);
    c = crc32_update(c, &i_mask, 4);
    c = crc32_update(c, &since, 4);
    c = crc32_update(c, g_psx_icache_tv, 4096);
    out[1] = ~c;

    uint16_t v[3], t[3];
    uint32_t md[3], st[3], fr[3];
    timers_get_snapshot(v, md, t, st, fr);
    c = 0xFFFFFFFFu;
    // Hashed array by array, three timers each: 6 bytes for the 16-bit values, 12 for the 32-bit
    // ones. No structure padding can get in.
    c = crc32_update(c, v, 6);
    c = crc32_update(c, md, 12);
    c = crc32_update(c, t, 6);
    c = crc32_update(c, st, 12);
    c = crc32_update(c, fr, 12);
    out[2] = ~c;

    const uint8_t* ram = memory_get_ram_ptr();
    out[3] = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;

    const uint32_t words = dirty_ram_get_bitmap_word_count();
    c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t w = dirty_ram_get_bitmap_word(i);
        c = crc32_update(c, &w, 4);
    }
    // An empty bitmap gives 0 here.
    out[4] = words ? ~c : 0;

    const bool mod = psx_mod_netplay_has_state_digest() != 0;
    out[5] = mod ? psx_mod_netplay_state_digest() : 0;
    // The sixth word joins only when a mod offers a digest. A mod digest that happens to be 0
    // therefore still changes the core value, although out[5] looks the same as without a mod.
    out[6] = crc_words(out, mod ? 6 : 5);
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    uint32_t parts[7];
    netplay_core_digest_parts(cpu, parts);
    return parts[6];
}

uint32_t netplay_av_digest(void) {
    uint32_t c = 0xFFFFFFFFu;
    const size_t n = gpu_snapshot_bytes();
    if (n) {
        uint8_t* p = s_gpu.get(n);
        // A GPU snapshot that fails makes the whole result 0 even if VRAM could be read; an empty
        // one is just left out.
        if (!p || !gpu_snapshot_write(p)) return 0;
        // The last words are presentation bookkeeping that two equal machines may differ in.
        if (n >= 12) std::memset(p + n - 12, 0, 12);
        c = crc32_update(c, p, n);
    }
    const uint16_t* vram = gpu_get_vram();
    // 1024 by 512 pixels of two bytes each, 1,048,576 bytes.
    if (vram) c = crc32_update(c, vram, 1024u * 512u * 2u);
    return ~c;
}

uint32_t netplay_cdrom_digest(void) { return cdrom_snapshot_crc(); }
uint32_t netplay_spu_regs_digest(void) { return spu_snapshot_crc(); }

// Hashes the snapshot's CRC as four bytes and then SPU RAM. Even without the RAM the result is a
// CRC of a CRC, so it is not comparable with netplay_spu_regs_digest.
uint32_t netplay_spu_digest(void) {
    const uint32_t regs = spu_snapshot_crc();
    uint32_t c = crc32_update(0xFFFFFFFFu, &regs, 4);
    if (!spu_regs_only()) {
        const uint8_t* r = spu_get_ram_ptr();
        const uint32_t n = spu_get_ram_bytes();
        if (r && n) c = crc32_update(c, r, n);
    }
    return ~c;
}

uint32_t netplay_mdec_digest(void) { return mdec_snapshot_crc(); }

uint32_t netplay_aux_digest(void) {
    const uint32_t w[2] = {netplay_spu_digest(), mdec_snapshot_crc()};
    return crc_words(w, 2);
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* s = memory_get_scratchpad_ptr();
    return s ? crc32_compute(s, 1024) : 0;
}

uint32_t netplay_dma_digest(void) { return dma_snapshot_crc(); }

void netplay_sio_digest_parts(uint32_t out[5]) {
    std::memset(out, 0, 20);
    uint32_t e[5] = {0, 0, 0, 0, 0};
    const size_t n = sio_serialised(s_sio_parts, e);
    // The ends are cumulative and must rise to exactly n; otherwise all five words stay 0. Ends of
    // 10, 10, 30, 30, 40 give section lengths 10, 0, 20, 0 and 10.
    if (n == 0 || e[4] != n || !(e[0] <= e[1] && e[1] <= e[2] && e[2] <= e[3] && e[3] <= e[4])) return;
    uint32_t start = 0;
    for (int i = 0; i < 5; ++i) {
        out[i] = crc32_compute(s_sio_parts.data + start, e[i] - start);
        start = e[i];
    }
}

uint32_t netplay_sio_digest(void) {
    uint32_t e[5] = {0, 0, 0, 0, 0};
    const size_t n = sio_serialised(s_sio, e);
    if (n == 0) return 0;
    // Stops at the fourth end, so a difference confined to the fifth section does not show here;
    // netplay_sio_digest_parts reports it in its last word.
    if (e[4] == n && e[3] <= n) return crc32_compute(s_sio.data, e[3]);
    // Section ends that do not describe this snapshot: the whole snapshot counts.
    uint8_t* p = s_shared.get(n);
    if (!p || !sio_snapshot_write(p)) return 0;
    return crc32_compute(p, n);
}

uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t aux = netplay_aux_digest();
    const uint32_t cd = cdrom_snapshot_crc();
    const uint32_t spad = netplay_spad_digest();
    const uint32_t dma = dma_snapshot_crc();
    const uint32_t sio = netplay_sio_digest();
    const uint32_t w[5] = {aux, cd, spad, dma, sio};
    return crc_words(w, 5);
}

// Covers the core and the CD-ROM only; SPU, MDEC, scratchpad, DMA and SIO are in
// netplay_baseline_ext_digest.
uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t w[2] = {netplay_core_digest(cpu), cdrom_snapshot_crc()};
    return crc_words(w, 2);
}

}  // extern "C"
