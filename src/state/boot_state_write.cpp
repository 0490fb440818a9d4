// The machine-state blob writer. It runs with the guest stopped at a safe point and reads every
// device through that device's own snapshot functions; it never interprets their payloads.
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/fntrace.h"
#include "machine/load_delay_slot.h"
#include "disc/cdrom.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "machine/cycle_scale.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "mods/mod_snapshot.h"
#include "platform/atomic_file.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "spu/spu_cd_mix.h"
#include "spu/spu_snapshot.h"
#include "core/boot_capture.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "base/hash_crc32.h"
#include "state/vram_payload_history.h"

namespace {

constexpr size_t kVramBytes = 1024u * 512u * 2u;
constexpr size_t kRawGrain = 64u * 1024u;

// The VRAM contents as of the last tracked raw save. Incremental saves patch only the dirty rows,
// so it may be trusted only while s_vram_mirror_valid is set.
uint16_t s_vram_mirror[1024 * 512];
int s_vram_mirror_valid = 0;
uint32_t s_last_vram_dirty_rows = 512;
int s_last_vram_incremental = 0;
uint32_t s_last_vram_payload_rows = 512;  // rows the last raw save copied into its payload

std::string s_capture_path;  // whole: a cut name would be written as another file
uint32_t s_capture_checksum = 0;
uint32_t s_capture_entry_pc = 0;

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Rounds up to whole 64 KiB steps: 65537 becomes 131072, and 0 stays 0. The sum can wrap for huge
// n, which stream_reserve detects by comparing the result with the request.
size_t round_up_raw(size_t n) { return (n + kRawGrain - 1) / kRawGrain * kRawGrain; }

// Growing may move the buffer, so pointers into s->data die here. Raw streams grow to the next 64
// KiB step, others by doubling from 256 KiB: a need of 700 KiB gives 1 MiB.
bool stream_reserve(BootStateStream* s, size_t need) {
    if (need <= s->capacity) return true;
    size_t cap;
    if (s->raw) {
        cap = round_up_raw(need);
        if (cap < need) return false;
    } else {
        cap = s->capacity ? s->capacity : 256u * 1024u;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return false;
            cap *= 2;
        }
    }
    auto* p = static_cast<uint8_t*>(std::realloc(s->data, cap));
    // A failed realloc leaves the old block alive and still in s->data, so the owner of the stream
    // can free it as usual.
    if (!p) return false;
    s->data = p;
    s->capacity = cap;
    return true;
}

// The one path by which stored blobs grow, which is what lets the running CRC cover them. With a
// file set, length and capacity stay untouched; they describe memory buffers only.
bool bs_write(BootStateStream* s, const void* bytes, size_t n) {
    // s->crc is kept inverted between calls, so the starting 0 enters the first update as
    // 0xFFFFFFFF and the field holds the finished value after each write.
    if (!s->raw && n) s->crc = ~crc32_update(~s->crc, bytes, n);
    if (s->file) return std::fwrite(bytes, 1, n, s->file) == n;
    if (s->length > SIZE_MAX - n || !stream_reserve(s, s->length + n)) return false;
    if (n) std::memcpy(s->data + s->length, bytes, n);
    s->length += n;
    return true;
}

// Each section starts with 16 bytes: the id's low 8 bits, a compressed flag, and the payload
// length cut to 40 bits. The length counts the bytes that follow in the blob, not the unpacked
// size.
bool write_head(BootStateStream* s, uint32_t id, uint32_t compressed, uint64_t length) {
    uint8_t h[16];
    put32(h, id & 0xFFu);
    put32(h + 4, compressed);
    put64(h + 8, length & 0xFFFFFFFFFFull);
    return bs_write(s, h, sizeof h);
}

// Stored sections of 256 bytes or more are deflated; smaller ones and raw blobs go in as they are.
// If the scratch allocation or the compression fails, the plain form is written instead, so
// neither fails the save.
bool write_section(BootStateStream* s, uint32_t id, const uint8_t* bytes, size_t n) {
    if (!s->raw && n >= 256 && n <= 0xFFFFFFFFu) {
        const uLong bound = compressBound(static_cast<uLong>(n));
        auto* z = static_cast<uint8_t*>(std::malloc(bound + 4));
        if (z) {
            uLongf zlen = bound;
            // The unpacked size leads the payload as 32 bits, hence the upper limit on n above. A
            // 4096-byte section that deflates to 900 bytes gets a head length of 904 and a first
            // word of 4096.
            put32(z, static_cast<uint32_t>(n));
            if (compress2(z + 4, &zlen, bytes, static_cast<uLong>(n), 1) == Z_OK) {
                const bool ok = write_head(s, id, 1, zlen + 4) && bs_write(s, z, zlen + 4);
                std::free(z);
                return ok;
            }
            std::free(z);
        }
    }
    return write_head(s, id, 0, n) && bs_write(s, bytes, n);
}

// Raw buffers only: reserves head and payload in place and answers where the payload goes.
uint8_t* bs_raw_payload(BootStateStream* s, uint32_t id, size_t n) {
    if (s->length > SIZE_MAX - 16 - n || !stream_reserve(s, s->length + 16 + n)) return nullptr;
    // Taken only after the reserve, which may have moved the buffer. The returned payload pointer
    // likewise holds only until the next growth.
    uint8_t* h = s->data + s->length;
    put32(h, id & 0xFFu);
    put32(h + 4, 0);
    put64(h + 8, n);
    s->length += 16 + n;
    return h + 16;
}

// In a raw memory blob fill writes straight into its final place, saving a copy. Otherwise it
// fills a scratch block that write_section can compress. When fill fails in the raw case the head
// is already counted in s->length, so the caller has to abandon the blob.
template <typename Fill>
bool write_module_section(BootStateStream* s, uint32_t id, size_t n, Fill fill) {
    if (s->raw && !s->file) {
        uint8_t* p = bs_raw_payload(s, id, n);
        if (!p) return false;
        return fill(p);
    }
    // malloc(0) may return null, which would look like a failed allocation for an empty section.
    auto* tmp = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!tmp) return false;
    const bool ok = fill(tmp) && write_section(s, id, tmp, n);
    std::free(tmp);
    return ok;
}

// The leading-bit count the GTE keeps in data register 31: bits equal to the sign of r30.
uint32_t lzcr_of(uint32_t v) {
    // Inverting negative values turns leading ones into leading zeros: 0xF0000000 becomes
    // 0x0FFFFFFF and counts 4. Both 0 and 0xFFFFFFFF end as 0, which needs its own answer of 32
    // because __builtin_clz is undefined there.
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

void flush_cycles() { psx_cycles_flush_pending(); }

// Has three routes. A raw memory blob with dirty tracking updates the mirror and copies from it;
// one without tracking reads VRAM straight into the payload; the rest go through a scratch block
// and write_section. The first route also clears the dirty rows, so each tracked save starts a new
// interval.
bool write_vram(BootStateStream* s) {
    const bool raw_buffer = s->raw && !s->file;
    if (raw_buffer && gpu_vram_dirty_tracking()) {
        const int rows = gpu_vram_dirty_row_count();
        s_last_vram_dirty_rows = static_cast<uint32_t>(rows);
        // The render thread draws into its own copy: the GPU's array is current only after a hold.
        if (gl_renderer_render_thread_active()) gl_renderer_render_thread_sync("savestate_vram");
        const uint16_t* vram = gpu_get_vram();
        // With no CPU-side array to copy rows from, the whole picture is read back through the
        // renderer and counts as a full save.
        if (!vram) {
            gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
            s_vram_mirror_valid = 1;
            s_last_vram_dirty_rows = 512;
            s_last_vram_incremental = 0;
        } else if (!s_vram_mirror_valid || rows > 511) {
            std::memcpy(s_vram_mirror, vram, kVramBytes);
            s_vram_mirror_valid = 1;
            s_last_vram_incremental = 0;
        } else {
            // One bit per row, 64 rows to a word: row 70 is bit 6 of word 1. A row is 1024 pixels
            // or 2048 bytes, so it starts at pixel 71680.
            const uint64_t* mask = gpu_vram_dirty_mask();
            for (unsigned r = 0; r < 512; ++r)
                if (mask[r / 64] >> (r % 64) & 1u) std::memcpy(s_vram_mirror + r * 1024, vram + r * 1024, 2048);
            s_last_vram_incremental = 1;
        }
        // Compares the mirror with a full read-back from the renderer. On a mismatch the read-back
        // wins and the save is reclassified as full, so the history below treats every row as
        // changed. If the scratch allocation fails the comparison is skipped.
        if (vram && gpu_vram_dirty_verify_enabled()) {
            auto* check = static_cast<uint16_t*>(std::malloc(kVramBytes));
            if (check) {
                gr_vram_transfer_out(0, 0, 1024, 512, check);
                if (std::memcmp(check, s_vram_mirror, kVramBytes) != 0) {
                    std::fprintf(stderr, "corvantix: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                                 s_last_vram_dirty_rows, s_last_vram_incremental);
                    std::fflush(stderr);
                    std::memcpy(s_vram_mirror, check, kVramBytes);
                    s_last_vram_incremental = 0;
                    s_last_vram_dirty_rows = 512;
                }
                std::free(check);
            }
        }
        // Must come before the clear, which wipes the mask it reads. The second argument is true
        // when the whole mirror was replaced and the mask no longer tells which rows changed.
        cvx_state::vram_history_note_save(gpu_vram_dirty_mask(), !s_last_vram_incremental);
        gpu_vram_dirty_clear();
        // Should this fail, the rows just cleared are not lost: they are already in the mirror,
        // from which later payloads are copied.
        uint8_t* p = bs_raw_payload(s, BS_SEC_VRAM, kVramBytes);
        if (!p) return false;
        // A buffer handed back with an earlier blob of this writer lacks only the rows changed
        // since: the payload becomes the mirror all the same.
        const size_t at = static_cast<size_t>(p - s->data);
        // Eight words of 64 bits, one bit for each of the 512 rows, laid out like the dirty mask.
        uint64_t lack[8];
        if (cvx_state::vram_history_rows_to_copy(s->data, at, lack)) {
            uint32_t copied = 0;
            for (unsigned r = 0; r < 512; ++r)
                if (lack[r / 64] >> (r % 64) & 1u) {
                    std::memcpy(p + r * 2048u, s_vram_mirror + r * 1024, 2048);
                    ++copied;
                }
            s_last_vram_payload_rows = copied;
        } else {
            std::memcpy(p, s_vram_mirror, kVramBytes);
            s_last_vram_payload_rows = 512;
        }
        // Recorded only once the payload equals the mirror. Noting it earlier would let a later
        // save skip rows this buffer never received.
        cvx_state::vram_history_wrote(s->data, at);
        return true;
    }
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
    s_last_vram_payload_rows = 512;
    // Without tracking the mirror stops following: no buffer's record holds.
    cvx_state::vram_history_forget_all();
    // The renderer writes 16-bit pixels through this pointer, so the payload must start on an even
    // offset. Earlier module sections set their own sizes and may leave an odd one, in which case
    // the scratch block below is used.
    if (raw_buffer && (s->length % 2) == 0) {
        uint8_t* p = bs_raw_payload(s, BS_SEC_VRAM, kVramBytes);
        if (!p) return false;
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(p));
        return true;
    }
    auto* tmp = static_cast<uint16_t*>(std::malloc(kVramBytes));
    if (!tmp) return false;
    gr_vram_transfer_out(0, 0, 1024, 512, tmp);
    // For a raw stream this copies the pixels unchanged; for a stored one it compresses them.
    const bool ok = write_section(s, BS_SEC_VRAM, reinterpret_cast<const uint8_t*>(tmp), kVramBytes);
    std::free(tmp);
    return ok;
}

// Section 23: the pending load delay as nine words, or all zero when nothing observable is
// pending. An armed record the checker would refuse fails the save instead.
bool load_delay_words(uint32_t w[9]) {
    PsxLoadDelaySlot r{};
    dirty_ram_ld_delay_save(&r);
    std::memset(w, 0, 9 * 4);
    // A load that would put back the value already in the register changes nothing when it lands,
    // so it is saved as no pending load.
    if (!r.armed || r.old_value == r.value) return true;
    // Register 0 is refused because it is hardwired to zero on this CPU, and next_pc has to be
    // word aligned.
    if (r.reg < 1 || r.reg > 31 || r.age > 1 || (r.next_pc & 3u)) return false;
    // Words 2 to 4 stay zero and word 8 marks the record as present. A load taking register 8 from
    // 5 to 9 gives w[0] = 5, w[5] = 8, w[6] = 9 and w[8] = 1.
    w[0] = r.old_value;
    w[1] = r.next_pc;
    w[5] = r.reg;
    w[6] = r.value;
    w[7] = r.age;
    w[8] = 1;
    return true;
}

// Borrowed views of the machine's memories, fetched once per save and never freed here. A null ram
// or spu_ram is accepted only with a size of zero; the scratchpad must exist.
struct RamPtrs {
    uint8_t* ram;
    uint32_t ram_bytes;
    uint8_t* spad;
    uint8_t* spu_ram;
    uint32_t spu_ram_bytes;
};

}  // namespace

// Depends on its arguments and two constants alone, so a cookie can be worked out for settings
// other than the live ones. With 5, 3 and ram_8mb off, the result is 6 XOR the build cookie.
uint32_t boot_state_cookie_for(uint32_t mod_memory_cookie, uint32_t mod_snapshot_cookie, int ram_8mb) {
    return mod_memory_cookie ^ mod_snapshot_cookie ^ (ram_8mb ? kBootStateRam8Term : 0u) ^ kBootStateBuildCookie;
}

// Replaces the mirror from 1 MiB of VRAM, or invalidates it on null so that the next tracked save
// copies everything. The bytes must match the GPU's VRAM in all rows not marked dirty, because an
// incremental save will not copy those again. Buffer records go first: they describe differences
// from the old mirror.
void boot_state_vram_mirror_refresh(const uint8_t* vram_bytes) {
    cvx_state::vram_history_forget_all();
    if (vram_bytes) {
        std::memcpy(s_vram_mirror, vram_bytes, kVramBytes);
        s_vram_mirror_valid = 1;
    } else {
        s_vram_mirror_valid = 0;
    }
}

extern "C" {

uint32_t boot_state_layout_cookie(void) {
    return boot_state_cookie_for(psx_mod_memory_layout_cookie(), psx_mod_snapshot_layout_cookie(),
                                 psx_ram_8mb_active());
}

// Writes the header and then the sections in a fixed order. Returns 1 on success; on 0 the stream
// may hold a partial blob. Either way s->data stays with the caller, possibly at a new address.
int boot_state_save_to(BootStateStream* s, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!s || !cpu) return 0;
    if (!psx_mod_snapshot_ready()) return 0;
    // Pending cycles are charged first, then the devices and the SPU are brought up to that time,
    // so the snapshots below describe one moment. Taking any snapshot before this would mix states
    // from different times.
    flush_cycles();
    psx_devices_service_to_now();
    spu_catch_up();

    const uint32_t mod_mem_bytes = psx_mod_memory_snapshot_bytes();
    const uint32_t gcs = psx_guest_cycle_scale_config();
    uint8_t* mod_snap = nullptr;
    size_t mod_snap_len = 0;
    // Captured before the header is built, because its length decides both the version and the
    // section count.
    if (!psx_mod_snapshot_capture(&mod_snap, &mod_snap_len)) return 0;
    // Owns the captured block, so each of the many early returns below releases it.
    struct Free {
        uint8_t* p;
        ~Free() { std::free(p); }
    } free_mod{mod_snap};
    if (!mod_snap) mod_snap_len = 0;

    RamPtrs m{memory_get_ram_ptr(), memory_get_ram_bytes(), memory_get_scratchpad_ptr(), spu_get_ram_ptr(),
              spu_get_ram_bytes()};
    if ((!m.ram && m.ram_bytes) || !m.spad || (!m.spu_ram && m.spu_ram_bytes)) return 0;

    const size_t gpu_n = gpu_snapshot_bytes();
    const size_t spu_n = spu_snapshot_bytes();
    const size_t cd_n = static_cast<size_t>(cdrom_snapshot_bytes());
    const size_t dma_n = static_cast<size_t>(dma_snapshot_bytes());
    const size_t sio_n = sio_snapshot_bytes();
    const uint64_t mdec_n64 = mdec_snapshot_bytes();
    const size_t spucd_n = spu_cd_snapshot_bytes();
    const uint32_t bitmap_words = dirty_ram_get_bitmap_word_count();
    // The size is reported as 64 bits and may not fit size_t on a 32-bit host.
    if (mdec_n64 > SIZE_MAX) return 0;
    const size_t mdec_n = static_cast<size_t>(mdec_n64);

    // Stored blobs close with the integrity section; raw in-memory ones never leave the process.
    const bool checked = !s->raw;
    // A stored blob names the disc it was saved on; raw ones stay in this session.
    const uint32_t disc_identity = checked ? boot_state_disc_identity() : 0u;
    // Must equal the number of sections written below: 20 are unconditional and five depend on the
    // same conditions tested there. A stored save with a disc identity, cycle scale 1 and no mod
    // data has 22. Adding a section means changing this sum and the size list for raw blobs.
    const uint32_t count = 20u + (mod_mem_bytes ? 1u : 0u) + (gcs != 1 ? 1u : 0u) + (mod_snap_len ? 1u : 0u) +
                           (disc_identity ? 1u : 0u) + (checked ? 1u : 0u);
    const uint32_t version = checked ? (mod_snap_len ? BOOT_STATE_VERSION_CHECKED_MODS : BOOT_STATE_VERSION_CHECKED)
                                     : (mod_snap_len ? BOOT_STATE_VERSION_MODS : BOOT_STATE_VERSION);
    // Restarts the checksum so that it covers the header too, even when the stream has been used
    // before.
    s->crc = 0;

    if (s->raw && !s->file) {
        // Pre-size once so every in-place payload below lands without a reallocation.
        const size_t parts[] = {524, m.ram_bytes, 1024, mod_mem_bytes, 12, 48, 8, gpu_n, kVramBytes, spu_n,
                                m.spu_ram_bytes, cd_n, dma_n, sio_n, mdec_n, 4096, size_t{bitmap_words} * 4, 4,
                                spucd_n, 48, 12, 36, mod_snap_len};
        size_t total = BOOT_STATE_HEADER_BYTES;
        // Every part is charged a 16-byte head, even optional ones that will be absent, so the
        // total may be slightly high but not short.
        for (size_t p : parts) {
            if (p > SIZE_MAX - 17 - total - 16) return 0;
            total += 16 + p;
        }
        // A buffer that is already large enough keeps its address, which lets write_vram recognise
        // it and copy only the rows it lacks.
        if (total > s->capacity) {
            const size_t cap = round_up_raw(total);
            auto* np = static_cast<uint8_t*>(std::realloc(s->data, cap));
            if (!np) return 0;
            s->data = np;
            s->capacity = cap;
        }
    }

    uint8_t hdr[BOOT_STATE_HEADER_BYTES];
    const uint32_t words[9] = {BOOT_STATE_MAGIC,          version,   bios_checksum,
                               entry_pc,                  BOOT_STATE_CODEGEN_HASH, BOOT_STATE_ABI_TAG,
                               BOOT_STATE_CODEGEN_VERSION, count,    boot_state_layout_cookie()};
    for (int i = 0; i < 9; ++i) put32(hdr + i * 4, words[i]);
    if (!bs_write(s, hdr, sizeof hdr)) return 0;

    // 1: CPU registers; GTE r31 is re-derived so a stale value never travels.
    {
        // 131 words: 32 general registers, pc, hi and lo, then 32 each of cop0, GTE data and GTE
        // control, starting at words 35, 67 and 99.
        uint32_t w[131];
        std::memcpy(w, cpu->gpr, 128);
        w[32] = cpu->pc;
        w[33] = cpu->hi;
        w[34] = cpu->lo;
        std::memcpy(w + 35, cpu->cop0, 128);
        std::memcpy(w + 67, cpu->cop2_data, 128);
        w[67 + 31] = lzcr_of(cpu->cop2_data[30]);
        std::memcpy(w + 99, cpu->cop2_ctrl, 128);
        if (!write_section(s, BS_SEC_CPU, reinterpret_cast<uint8_t*>(w), sizeof w)) return 0;
    }
    if (!write_section(s, BS_SEC_RAM, m.ram, m.ram_bytes)) return 0;
    if (!write_section(s, BS_SEC_SCRATCHPAD, m.spad, 1024)) return 0;
    if (mod_mem_bytes &&
        !write_module_section(s, BS_SEC_MOD_MEMORY, mod_mem_bytes, [](uint8_t* p) {
            psx_mod_memory_snapshot_write(p);
            return true;
        }))
        return 0;
    {
        uint8_t b[12];
        put32(b, i_stat);
        put32(b + 4, i_mask);
        put32(b + 8, interrupts_get_cycles_since_vblank());
        if (!write_section(s, BS_SEC_INTERRUPTS, b, sizeof b)) return 0;
    }
    {
        uint16_t v[3], t[3];
        uint32_t md[3], st[3], fr[3];
        timers_get_snapshot(v, md, t, st, fr);
        // Packed without padding: 6 + 12 + 6 + 12 + 12 = 48 bytes. The second group starts at
        // offset 6, so the 32-bit values are unaligned and have to be copied bytewise.
        uint8_t b[48], *p = b;
        for (uint16_t x : v) std::memcpy(p, &x, 2), p += 2;
        for (uint32_t x : md) put32(p, x), p += 4;
        for (uint16_t x : t) std::memcpy(p, &x, 2), p += 2;
        for (uint32_t x : st) put32(p, x), p += 4;
        for (uint32_t x : fr) put32(p, x), p += 4;
        if (!write_section(s, BS_SEC_TIMERS, b, sizeof b)) return 0;
    }
    {
        // Folds in cycles still pending so that psx_cycle_count is complete when it is stored. The
        // CPU timing section below measures against the same counter.
        flush_cycles();
        uint8_t b[8];
        put64(b, psx_cycle_count);
        if (!write_section(s, BS_SEC_CYCLES, b, sizeof b)) return 0;
    }
    // A module that reports failure from its snapshot function aborts the whole save.
    if (!write_module_section(s, BS_SEC_GPU, gpu_n, [](uint8_t* p) { return gpu_snapshot_write(p) != 0; })) return 0;
    if (!write_vram(s)) return 0;
    if (!write_module_section(s, BS_SEC_SPU, spu_n, [](uint8_t* p) {
            spu_snapshot_write(p);
            return true;
        }))
        return 0;
    if (!write_section(s, BS_SEC_SPU_RAM, m.spu_ram, m.spu_ram_bytes)) return 0;
    if (!write_module_section(s, BS_SEC_CDROM, cd_n, [](uint8_t* p) { return cdrom_snapshot_write(p) != 0; }))
        return 0;
    if (!write_module_section(s, BS_SEC_DMA, dma_n, [](uint8_t* p) { return dma_snapshot_write(p) != 0; }))
        return 0;
    if (!write_module_section(s, BS_SEC_SIO, sio_n, [](uint8_t* p) { return sio_snapshot_write(p) != 0; }))
        return 0;
    if (!write_module_section(s, BS_SEC_MDEC, mdec_n, [](uint8_t* p) {
            mdec_snapshot_write(p);
            return true;
        }))
        return 0;
    if (!write_section(s, BS_SEC_ICACHE, reinterpret_cast<const uint8_t*>(g_psx_icache_tv), 4096)) return 0;
    // Read word by word through the accessor, using the word count taken at the start, which also
    // sized the raw buffer.
    if (!write_module_section(s, BS_SEC_DIRTY_BITMAP, size_t{bitmap_words} * 4, [bitmap_words](uint8_t* p) {
            for (uint32_t i = 0; i < bitmap_words; ++i) put32(p + i * 4, dirty_ram_get_bitmap_word(i));
            return true;
        }))
        return 0;
    {
        uint8_t b[4];
        put32(b, fntrace_is_game_started() ? 1u : 0u);
        if (!write_section(s, BS_SEC_GAME_STARTED, b, 4)) return 0;
    }
    if (!write_module_section(s, BS_SEC_SPU_CD, spucd_n, [](uint8_t* p) {
            spu_cd_snapshot_write(p);
            return true;
        }))
        return 0;
    {
        uint8_t b[48];
        const uint64_t now = psx_cycle_count;
        // Stored as cycles still to wait rather than as absolute times: ready at 1050 with the
        // counter at 1000 gives 50, and a time already passed gives 0.
        put32(b, cpu->gte_ready > now ? static_cast<uint32_t>(cpu->gte_ready - now) : 0u);
        put32(b + 4, cpu->muldiv_ready > now ? static_cast<uint32_t>(cpu->muldiv_ready - now) : 0u);
        // Copies 40 bytes of CPUState starting at ld_delay as they lie in memory, so the order and
        // size of the fields there are part of the blob format.
        std::memcpy(b + 8, reinterpret_cast<const uint8_t*>(cpu) + offsetof(CPUState, ld_delay), 40);
        if (!write_section(s, BS_SEC_CPU_TIMING, b, sizeof b)) return 0;
    }
    // A scale of 1 is expressed by leaving the section out, matching the count above.
    if (gcs != 1) {
        uint8_t b[12];
        psx_guest_cycle_scale_snapshot_write(b);
        if (!write_section(s, BS_SEC_CYCLE_SCALE, b, sizeof b)) return 0;
    }
    {
        uint32_t w[9];
        if (!load_delay_words(w)) return 0;
        if (!write_section(s, BS_SEC_LOAD_DELAY, reinterpret_cast<uint8_t*>(w), sizeof w)) return 0;
    }
    if (mod_snap_len && !write_section(s, BS_SEC_MOD_SNAPSHOT, mod_snap, mod_snap_len)) return 0;
    if (disc_identity) {
        uint8_t b[4];
        put32(b, disc_identity);
        if (!write_head(s, BS_SEC_DISC_IDENTITY, 0, 4) || !bs_write(s, b, 4)) return 0;
    }
    if (checked) {
        // Copied out first because writing the integrity head goes through bs_write, which would
        // fold that head into s->crc.
        const uint32_t crc = s->crc;  // every byte before the integrity section
        uint8_t b[4];
        put32(b, crc);
        if (!write_head(s, BS_SEC_INTEGRITY, 0, 4) || !bs_write(s, b, 4)) return 0;
    }
    return 1;
}

// Adapts boot_state_save_to to the callback form of the atomic writer; user must point to a
// BootStateWriteArgs. The stream has no buffer and raw is 0, so the file gets compressed sections
// and the checksum.
int boot_state_file_writer(FILE* file, void* user) {
    auto* a = static_cast<BootStateWriteArgs*>(user);
    if (!file || !a) return 0;
    BootStateStream s{file, nullptr, 0, 0, 0, 0};
    return boot_state_save_to(&s, a->cpu, a->bios_checksum, a->entry_pc);
}

// Lets writer fill a temporary file and moves it to path only after writer returns nonzero. If
// writing or committing fails, the temporary is discarded and 0 is returned.
int boot_state_write_file_atomic(const char* path, boot_state_file_writer_fn writer, void* user) {
    if (!path || !writer) return 0;
    // The same limit the fixed temporary name had, so an over-long name still fails before
    // anything is created.
    if (std::strlen(path) + 4 >= 1024) return 0;
    cvx::platform::PrivateTemporary tmp;
    FILE* f = tmp.create(path) ? tmp.stream() : nullptr;
    if (!f) return 0;
    const int ok = writer(f, user);
    // The bytes must be on disc before the rename makes them the slot's contents.
    if (ok && tmp.commit(true)) return 1;
    tmp.discard();
    return 0;
}

int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    // boot_state_save_to tests this too, but asking here avoids creating a temporary file for a
    // save that cannot succeed.
    if (!psx_mod_snapshot_ready()) return 0;
    BootStateWriteArgs a{cpu, bios_checksum, entry_pc};
    return boot_state_write_file_atomic(path, boot_state_file_writer, &a);
}

// Produces the same form as a file save, in memory. On success the caller owns *data and releases
// it with std::free; on failure the outputs are null and 0. The 2 MiB start doubles as needed.
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data, size_t* length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    BootStateStream s{nullptr, static_cast<uint8_t*>(std::malloc(2u * 1024u * 1024u)), 0, 2u * 1024u * 1024u, 0, 0};
    if (!s.data) return 0;
    if (!boot_state_save_to(&s, cpu, bios_checksum, entry_pc)) {
        std::free(s.data);
        return 0;
    }
    *data = s.data;
    *length = s.length;
    return 1;
}

// Uncompressed and without checksum or disc identity. The stream starts empty, since
// boot_state_save_to sizes a raw buffer once from the section sizes. Ownership is as in
// boot_state_save_buffer.
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                               size_t* length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    BootStateStream s{nullptr, nullptr, 0, 0, 1, 0};
    if (!boot_state_save_to(&s, cpu, bios_checksum, entry_pc)) {
        std::free(s.data);
        return 0;
    }
    *data = s.data;
    *length = s.length;
    return 1;
}

// Like the raw save, but reuses the caller's buffer across calls, which avoids reallocation and
// allows partial VRAM copies. The buffer must come from malloc or an earlier call, since it may be
// passed to realloc.
int boot_state_capture_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** data,
                           size_t* capacity, size_t* length) {
    if (!data || !capacity || !length) return 0;
    *length = 0;
    // Pointer and capacity must be both empty or both set; a mixed pair is refused before anything
    // is touched.
    if ((*data == nullptr) != (*capacity == 0)) return 0;
    BootStateStream s{nullptr, *data, 0, *capacity, 1, 0};
    // The pointer and capacity are handed back even when this fails, because realloc may already
    // have replaced the caller's block. Only *length shows that no usable blob is there.
    const int ok = boot_state_save_to(&s, cpu, bios_checksum, entry_pc);
    *data = s.data;
    *capacity = s.capacity;
    if (ok) *length = s.length;
    return ok;
}

// Arms a single capture for the next trigger; a null or empty path disarms it. A second call
// replaces the first.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    s_capture_path = path ? path : "";
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (s_capture_path.empty()) return;
    if (cpu && psx_mod_snapshot_ready()) {
        BootStateWriteArgs a{cpu, s_capture_checksum, s_capture_entry_pc};
        boot_state_write_file_atomic(s_capture_path.c_str(), boot_state_file_writer, &a);
    }
    // Cleared whether or not the write succeeded, so a failed capture is not retried at the next
    // trigger.
    s_capture_path.clear();
}

int boot_state_resume_sections_enabled(void) { return 0; }
// The two row counts can differ: with 3 rows dirty since the last save, this one returns 3, while
// a buffer with no usable record still receives all 512 in its payload.
uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
uint32_t boot_state_last_vram_payload_rows(void) { return s_last_vram_payload_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }

// Makes the next tracked save copy all of VRAM and drops the records of earlier buffers, whose
// contents can no longer be related to the mirror.
void boot_state_vram_mirror_reset(void) {
    cvx_state::vram_history_forget_all();
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

}  // extern "C"
