// The machine-state blob checker and loader. A blob is outside input (slot files, files given on
// the command line): every section is framed, bounded, inflated and validated before the first
// byte of the machine changes, and the sections this module decodes itself are range-checked.
#include <zlib.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "disc/cdrom.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "gte/gte.h"
#include "machine/cycle_scale.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "mods/mod_snapshot.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "spu/spu_cd_mix.h"
#include "spu/spu_snapshot.h"
#include "state/boot_state.h"
#include "machine/boot_state_flags.h"
#include "state/boot_state_internal.h"
#include "base/hash_crc32.h"
#include "machine/published.h"
#include "platform/regular_file.h"

namespace {

// 1024 by 512 pixels of 2 bytes each: 1,048,576 bytes.
constexpr uint64_t kVramBytes = 1024u * 512u * 2u;
// Sum of the declared inflated sizes in the current unpack. It doubles as the spent part of the
// inflate budget, so whoever calls unpack must zero it first, or an earlier blob's total counts
// against the next one.
uint64_t s_last_inflated = 0;
// Why the latest load was refused. Each load clears it at the start, so it is empty after a load
// that succeeds; verifying a buffer leaves it alone.
char s_last_reject[256] = "";
uint32_t s_disc_identity = 0;  // the disc of this session (0: none)

// Sections follow each other without padding, so a word can start at an odd address: memcpy reads
// it where a pointer cast could not. The bytes are taken in host order.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Appends one formatted reason to the string already in buf, with a comma between reasons, as in
// "version=9(...),bios=...". The buffer must hold a terminated string on entry. Text that does not
// fit is cut, and once the buffer is full further reasons are dropped.
void add_reason(char* buf, size_t size, const char* fmt, ...) {
    if (!buf || size == 0) return;
    size_t used = std::strlen(buf);
    if (used + 1 >= size) return;
    if (used) {
        buf[used++] = ',';
        buf[used] = '\0';
        if (used + 1 >= size) return;
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + used, size - used, fmt, ap);
    va_end(ap);
}

// The result is always false, so a caller can write the reason and refuse in one return statement.
// Unlike add_reason it replaces what the buffer held.
__attribute__((format(printf, 3, 4))) bool failf(char* why, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, size, fmt, ap);
    va_end(ap);
    return false;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Ids whose payload nothing reads: never inflated, never applied.
bool ignored_id(uint32_t id) { return id == 0 || id == 25 || (id >= 27 && id <= 30) || id > 31; }

// The exact payload length a section must have, when its rule fixes one (0: not fixed).
uint64_t fixed_length(uint32_t id) {
    switch (id) {
        // 131 words: 32 general registers, pc, hi and lo, then three blocks of 32 coprocessor
        // words. 131 * 4 = 524, the layout that apply unpacks.
        case BS_SEC_CPU: return 524;
        // The running session's RAM size, so a RAM section of another size is refused and the copy
        // in apply cannot run past the array.
        case BS_SEC_RAM: return memory_get_ram_bytes();
        case BS_SEC_SCRATCHPAD: return 1024;
        case BS_SEC_TIMERS: return 48;
        case BS_SEC_CYCLES: return 8;
        case BS_SEC_GPU: return gpu_snapshot_bytes();
        case BS_SEC_VRAM: return kVramBytes;
        case BS_SEC_SPU_RAM: return spu_get_ram_bytes();
        case BS_SEC_DMA: return static_cast<uint64_t>(dma_snapshot_bytes());
        case BS_SEC_ICACHE: return 4096;
        case BS_SEC_GAME_STARTED: return 4;
        case BS_SEC_CYCLE_SCALE: return 12;
        case BS_SEC_CPU_TIMING: return 48;
        case BS_SEC_LOAD_DELAY: return 36;
        case BS_SEC_RETURN_TCB: return 16;
        case BS_SEC_MEMCTRL: return 72;
        case BS_SEC_IRQ_TIMING: return 64;
        default: return 0;
    }
}

// The largest payload a section may declare before it is inflated.
uint64_t max_length(uint32_t id) {
    const uint64_t fixed = fixed_length(id);
    // 0 stands for "no fixed length" here, so a section whose length really is fixed must have its
    // rule above, not a 0.
    if (fixed) return fixed;
    if (id == BS_SEC_INTERRUPTS) return 12;
    if (id == BS_SEC_DIRTY_BITMAP) return uint64_t{dirty_ram_get_bitmap_word_count()} * 4;
    // The remaining sections have their own validators, which need the inflated bytes. Until then
    // the limit on a whole blob is the only bound on them.
    return BOOT_STATE_MAX_BYTES;
}

// One section ready to apply. data points either into the caller's blob, which must then outlive
// the entry, or at owned, the malloc'd buffer of an inflated section. Copies are shallow and an
// Entry frees nothing itself.
struct Entry {
    uint32_t id = 0;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    uint8_t* owned = nullptr;
};

// Owner of the inflated buffers: its destructor frees them on each way out of a check or load. Do
// not copy an Entries, since both copies would free the same blocks. A null owned is fine for
// free.
struct Entries {
    std::vector<Entry> v;
    ~Entries() {
        for (Entry& e : v) std::free(e.owned);
    }
};

// Decodes the nine words of the load-delay section. Words 2 to 4 must be zero, word 5 is a
// register number up to 31, and words 7 and 8 are 0 or 1. On a refusal *r stays untouched. accept
// calls it for the verdict and apply calls it again for the values.
bool parse_load_delay(const uint8_t* p, uint64_t n, PsxLoadDelaySlot* r) {
    if (n != 36) return false;
    uint32_t w[9];
    std::memcpy(w, p, 36);
    if (w[2] || w[3] || w[4] || w[5] > 31 || w[7] > 1 || w[8] > 1) return false;
    // When word 8 is set, the register must not be number 0 and word 1 must be a multiple of 4.
    // With word 8 clear neither is checked.
    if (w[8] && (w[5] == 0 || (w[1] & 3u))) return false;
    *r = PsxLoadDelaySlot{w[5], w[6], w[7], w[8], w[0], w[1], 0};
    return true;
}

// Decodes sixteen words. The eight unused ones must be zero, which the loop checks before anything
// is stored, so *r changes only on success.
bool parse_irq_timing(const uint8_t* p, uint64_t n, PsxIrqResumeTiming* r) {
    if (n != 64) return false;
    uint32_t w[16];
    std::memcpy(w, p, 64);
    for (int i : {0, 1, 2, 3, 4, 10, 11, 12})
        if (w[i]) return false;
    if (w[15] > 1) return false;
    // 64-bit values are stored low word first: w[8] = 5 and w[9] = 1 give 0x100000005. The
    // widening before the shift matters, since shifting a 32-bit value by 32 is undefined.
    r->cooldown_until = uint64_t{w[8]} | (uint64_t{w[9]} << 32);
    r->sio_seq = w[5];
    r->sio_progress_cycle = uint64_t{w[6]} | (uint64_t{w[7]} << 32);
    r->switch_from = w[13];
    r->switch_target = w[14];
    r->switch_pending = w[15];
    return true;
}

// What the CPU-timing section may carry: bounded busy times, and load-delay bookkeeping that
// indexes the 33-entry table.
bool cpu_timing_ok(const uint8_t* p) {
    // 1,048,576 cycles. apply adds these two words to the cycle counter, so the bound keeps a
    // loaded state from leaving a unit busy for an absurd time.
    constexpr uint32_t kMaxBusy = 1u << 20;
    if (get32(p) > kMaxBusy || get32(p + 4) > kMaxBusy) return false;
    // The payload is two words, then the 33-byte table from offset 8, so these three bytes lie at
    // offsets 41 to 43. An index of 32 is still legal because the table has 33 entries.
    const uint8_t* t = p + 8 + 33;  // ld_index, ld_prev_target, ld_target
    return t[0] <= 32 && t[1] <= PSX_LD_NONE && t[2] <= PSX_LD_NONE;
}

// The section is five arrays of three: 16-bit values at 0 and at 18, and 32-bit values at 6, 24
// and 36, ending at 48. This checks the 32-bit ones; any 16-bit value is acceptable. The caller
// must have checked the length, as the reads go up to byte 47.
bool timers_ok(const uint8_t* p) {
    for (int n = 0; n < 3; ++n) {
        const uint32_t mode = get32(p + 6 + n * 4);
        const uint32_t toggle = get32(p + 24 + n * 4);
        const uint32_t frac = get32(p + 36 + n * 4);
        if ((mode & ~0x71FFFu) || toggle > 1 || frac > 0xFFFFu) return false;
    }
    return true;
}

// The acceptance rule of one section (payload fully present and inflated).
bool accept(const Entry& e, const BootStateHeader& h, uint32_t& seen, const std::vector<Entry>& all, bool& mod22) {
    const uint8_t* p = e.data;
    const uint64_t n = e.length;
    // Ids from 32 up have no bit in the mask, and shifting by 32 or more would be undefined. They
    // get 0 and so never count as seen.
    const uint32_t bit = e.id < 32 ? (1u << e.id) : 0u;
    // True when a section of this id was accepted earlier in the blob, so the cases that test
    // !once refuse a duplicate. unpack sets the bit after accept returns, so a section does not
    // see itself.
    const bool once = (seen & bit) != 0;
    (void)all;
    switch (e.id) {
        case BS_SEC_INTERRUPTS: {
            // The short form lacks the third word, the cycles since vblank; apply then uses 0.
            if (n != 8 && n != 12) return false;
            // Eleven interrupt bits, 0 to 10; a set bit above them refuses the section in either
            // word.
            if ((get32(p) & ~0x7FFu) || (get32(p + 4) & ~0x7FFu)) return false;
            if (n == 12 && get32(p + 8) > 2u * PSX_VBLANK_CYCLES_PAL) return false;
            return true;
        }
        case BS_SEC_TIMERS: return n == 48 && timers_ok(p);
        // The cast can shorten a huge length to one that looks valid; the second test turns such a
        // section away.
        case BS_SEC_SPU: return spu_snapshot_len_ok(static_cast<uint32_t>(n)) != 0 && n <= 0xFFFFFFFFu;
        case BS_SEC_CDROM: return n <= 0x7FFFFFFF && cdrom_snapshot_validate(p, static_cast<int>(n)) != 0;
        case BS_SEC_SIO: return sio_snapshot_validate(p, static_cast<size_t>(n)) != 0;
        // A bitmap may be shorter than the machine's, even empty, but must be whole words and must
        // not be longer.
        case BS_SEC_DIRTY_BITMAP: return (n % 4) == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
        case BS_SEC_MDEC: return mdec_snapshot_validate(p, n) != 0;
        case BS_SEC_MOD_MEMORY:
            return n <= 0xFFFFFFFFu && psx_mod_memory_snapshot_validate(p, static_cast<uint32_t>(n)) != 0;
        // A 32-bit flag checked byte by byte: the first byte is 0 or 1 and the rest are zero.
        // apply then reads just the first byte.
        case BS_SEC_GAME_STARTED: return n == 4 && p[0] <= 1 && !p[1] && !p[2] && !p[3] && !once;
        case BS_SEC_CPU_TIMING: return n == 48 && cpu_timing_ok(p);
        case BS_SEC_SPU_CD: return n >= 4 && (n % 4) == 0 && n <= 0xFFFFFFFFu;
        case BS_SEC_MOD_SNAPSHOT:
            // Needs a version that carries mods, and a blob may hold one such section. mod22 is
            // set before validation, but a failed validation ends the unpack anyway.
            if (!boot_state_version_has_mods(h.version) || mod22) return false;
            mod22 = true;
            return psx_mod_snapshot_validate(p, static_cast<size_t>(n)) != 0;
        case BS_SEC_LOAD_DELAY: {
            // Parsed into a throwaway: just the verdict matters here, and the machine must not
            // change yet.
            PsxLoadDelaySlot r;
            return !once && parse_load_delay(p, n, &r);
        }
        case BS_SEC_RETURN_TCB: return n == 16 && !once;
        case BS_SEC_MEMCTRL: return n == 72 && !once;
        case BS_SEC_IRQ_TIMING: {
            PsxIrqResumeTiming r;
            return !once && parse_irq_timing(p, n, &r);
        }
        default:
            if (ignored_id(e.id)) return true;
            // An id with neither a case above nor a fixed length gets 0 from fixed_length and so
            // passes only when its payload is empty.
            return n == fixed_length(e.id);
    }
}

// Writes one accepted section into the machine. It repeats no checks: lengths and ranges hold
// because accept passed the same entry, so never call it with an entry that has not been through
// unpack. False means the target had no memory to write to or a module's reader refused.
bool apply(const Entry& e, CPUState* cpu) {
    const uint8_t* p = e.data;
    const uint64_t n = e.length;
    switch (e.id) {
        case BS_SEC_CPU: {
            // Word offsets: 0 general registers, 32 pc, 33 hi, 34 lo, 35 cop0, 67 cop2 data, 99
            // cop2 control. The last block ends at 131. Each 128 is the byte size of 32 words.
            uint32_t w[131];
            std::memcpy(w, p, sizeof w);
            std::memcpy(cpu->gpr, w, 128);
            cpu->pc = w[32];
            cpu->hi = w[33];
            cpu->lo = w[34];
            std::memcpy(cpu->cop0, w + 35, 128);
            std::memcpy(cpu->cop2_data, w + 67, 128);
            std::memcpy(cpu->cop2_ctrl, w + 99, 128);
            // Has to follow the two cop2 copies, because it works on the register values just
            // loaded.
            gte_canonicalize_cpu_state(cpu);
            // The loaded DCIC decides whether stores are watched, not the one before the load.
            psx_data_break_rearm(cpu);
            return true;
        }
        case BS_SEC_RAM: {
            uint8_t* ram = memory_get_ram_ptr();
            if (!ram) return false;
            std::memcpy(ram, p, n);
            // The memcpy goes around the ordinary store path, so code tracking learns of the
            // change through these two calls. The noted range runs from address 0 over the whole
            // payload.
            psx_code_write_gen_move();
            psx_kernel_bless_note_range(0, static_cast<uint32_t>(n));
            return true;
        }
        case BS_SEC_SCRATCHPAD: {
            uint8_t* spad = memory_get_scratchpad_ptr();
            if (!spad) return false;
            std::memcpy(spad, p, 1024);
            return true;
        }
        case BS_SEC_INTERRUPTS:
            published_set(i_stat, get32(p));
            published_set(i_mask, get32(p + 4));
            interrupts_set_cycles_since_vblank(n == 12 ? get32(p + 8) : 0u);
            return true;
        case BS_SEC_TIMERS: {
            // The offsets are those timers_ok checks. The 16-bit values are copied with memcpy
            // because the payload may be unaligned.
            uint16_t v[3], t[3];
            uint32_t md[3], st[3], fr[3];
            for (int i = 0; i < 3; ++i) {
                std::memcpy(&v[i], p + i * 2, 2);
                md[i] = get32(p + 6 + i * 4);
                std::memcpy(&t[i], p + 18 + i * 2, 2);
                st[i] = get32(p + 24 + i * 4);
                fr[i] = get32(p + 36 + i * 4);
            }
            timers_set_snapshot(v, md, t, st, fr);
            return true;
        }
        case BS_SEC_CYCLES:
            published_set(psx_cycle_count, get64(p));
            // The section holds whole cycles only, so a fraction left from before the load would
            // belong to another timeline.
            g_psx_gcs_frac = 0;
            return true;
        case BS_SEC_GPU: return gpu_snapshot_read(p, static_cast<size_t>(n)) != 0;
        case BS_SEC_VRAM: {
            // The payload may sit at an odd offset inside the blob: hand the renderer aligned pixels.
            std::vector<uint16_t> px(1024 * 512);
            std::memcpy(px.data(), p, kVramBytes);
            gr_vram_transfer_in(0, 0, 1024, 512, px.data());
            // With tracking on, the mirror takes the same bytes that were just uploaded and the
            // dirty marks are cleared after the upload, so mirror and VRAM start out equal. With
            // tracking off nothing would keep the mirror current, so null marks it invalid.
            if (gpu_vram_dirty_tracking()) {
                boot_state_vram_mirror_refresh(p);
                gpu_vram_dirty_clear();
            } else {
                boot_state_vram_mirror_refresh(nullptr);
            }
            return true;
        }
        case BS_SEC_SPU: return spu_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
        case BS_SEC_SPU_RAM: {
            uint8_t* r = spu_get_ram_ptr();
            if (!r) return false;
            std::memcpy(r, p, n);
            return true;
        }
        case BS_SEC_CDROM: return cdrom_snapshot_read(p, static_cast<int>(n)) != 0;
        case BS_SEC_DMA: return dma_snapshot_read(p, static_cast<int>(n)) != 0;
        case BS_SEC_SIO: return sio_snapshot_read(p, static_cast<size_t>(n)) != 0;
        case BS_SEC_DIRTY_BITMAP: {
            std::vector<uint32_t> w(n / 4);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (n) std::memcpy(w.data(), p, n);
            dirty_ram_set_bitmap_words(w.data(), static_cast<uint32_t>(n / 4));
            return true;
        }
        case BS_SEC_MDEC: return mdec_snapshot_read(p, n) != 0;
        case BS_SEC_ICACHE: return psx_icache_snapshot_read(p, 4096) != 0;
        case BS_SEC_MOD_MEMORY: return psx_mod_memory_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
        case BS_SEC_GAME_STARTED: fntrace_restore_game_started(p[0]); return true;
        case BS_SEC_CYCLE_SCALE: {
            const PsxGuestCycleScaleSnapshot s{get32(p), get32(p + 4), get32(p + 8)};
            psx_guest_cycle_scale_restore(&s);
            return true;
        }
        case BS_SEC_CPU_TIMING:
            // Busy times are stored relative to the cycle counter. With the counter at 1000 and a
            // stored 40, gte_ready becomes 1040. The sum uses the counter as it stands now, so the
            // cycles section has to come earlier in the blob.
            cpu->gte_ready = psx_cycle_count + get32(p);
            cpu->muldiv_ready = psx_cycle_count + get32(p + 4);
            // Copies 40 bytes over the CPUState fields that start at ld_delay: the 33-byte table,
            // the three bytes cpu_timing_ok checked and four more. 8 + 40 makes the 48 of the
            // section. Reordering or resizing those fields changes what a stored state means.
            std::memcpy(reinterpret_cast<uint8_t*>(cpu) + offsetof(CPUState, ld_delay), p + 8, 40);
            g_boot_state_cpu_timing_restored = 1;
            return true;
        case BS_SEC_SPU_CD: return spu_cd_snapshot_read(p, static_cast<uint32_t>(n)) != 0;
        case BS_SEC_LOAD_DELAY: {
            PsxLoadDelaySlot r;
            // The result can be dropped: accept already parsed these same bytes successfully.
            parse_load_delay(p, n, &r);
            dirty_ram_ld_delay_restore_from_state(&r);
            return true;
        }
        // The other three words were required to be zero, and the address was matched against the
        // thread table, at the end of unpack.
        case BS_SEC_RETURN_TCB: psx_scheduler_set_return_tcb(get32(p)); return true;
        case BS_SEC_MEMCTRL: {
            // 18 words, the 72 bytes that accept requires.
            uint32_t w[18];
            std::memcpy(w, p, sizeof w);
            memory_control_set(w);
            return true;
        }
        case BS_SEC_IRQ_TIMING: {
            PsxIrqResumeTiming r;
            parse_irq_timing(p, n, &r);
            interrupts_resume_timing_set(&r);
            return true;
        }
        default: return true;  // ignored ids, and 22 (after the loop)
    }
}

// A whole stored blob's checksum, before any header word is acted on: every word of the header
// lies under it, the version word included, so a changed word reads as damage instead of as a
// wrong BIOS or build, and setting the version to an unchecked one (13 or 14, the raw in-memory
// forms, which never end in an integrity section) does not turn the check off.
bool integrity_ok(const uint8_t* blob, size_t length, char* why, size_t why_size) {
    // True here means "no objection", not "verified". A blob too short for a checksum, or one that
    // does not end in one, passes on; the length check in boot_state_check_buffer or the integrity
    // rule in unpack refuses it later if it should have had one.
    if (!blob || length < BOOT_STATE_HEADER_BYTES + BOOT_STATE_INTEGRITY_BYTES) return true;
    const uint8_t* tail = blob + length - BOOT_STATE_INTEGRITY_BYTES;
    // The tail must look exactly like an uncompressed integrity section: its id, flag 0 and a
    // 64-bit length of 4. The checksum itself follows at offset 16.
    if (get32(tail) != BS_SEC_INTEGRITY || get32(tail + 4) != 0 || get64(tail + 8) != 4) return true;
    const uint32_t version = get32(blob + 4);
    const uint32_t stored = get32(tail + 16);
    // Covers everything before the integrity section's own head, so neither the head nor the
    // stored value is part of the sum.
    const uint32_t computed = crc32_compute(blob, length - BOOT_STATE_INTEGRITY_BYTES);
    if (stored != computed)
        return failf(why, why_size, "checksum mismatch: the file is damaged (crc32 %08X, stored %08X)", computed, stored);
    // Reached with a matching checksum. A version that should not have one is still refused,
    // because unpack would not verify it under that version.
    if (!boot_state_version_checked(version))
        return failf(why, why_size, "the file is damaged: version %u carries no checksum, but the file ends in one",
                     version);
    return true;
}

// Frames, bounds-checks, verifies the integrity section of checked versions, inflates and
// accepts every section, and checks the required set, without touching the machine. On failure
// `why` says what is wrong, in words that name the section.
bool unpack(const uint8_t* blob, size_t length, const BootStateHeader& h, Entries& entries, char* why, size_t why_size,
            double& inflate_ms) {
    why[0] = '\0';
    // At least one section is needed, and frames.back() below relies on it. The upper bound also
    // limits what reserve allocates from a number in the file.
    if (h.section_count < 1 || h.section_count > BOOT_STATE_MAX_SECTIONS)
        return failf(why, why_size, "section_count=%u(want 1..%u)", h.section_count, BOOT_STATE_MAX_SECTIONS);

    // Framing first: where every payload lies, before any byte of one is read.
    struct Frame {
        // pos is the offset of the payload, just past the 16 bytes of id, flag and length that are
        // read from the head.
        uint32_t id, flag;
        size_t pos;
        uint64_t len;
    };
    std::vector<Frame> frames;
    frames.reserve(h.section_count);
    size_t pos = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        // pos never exceeds length in this loop, so the subtraction cannot wrap. It starts at the
        // header size, which boot_state_check_buffer has already required the blob to have.
        if (length - pos < BOOT_STATE_SECTION_HEAD_BYTES)
            return failf(why, why_size, "truncated: section %u of %u starts past the end of the %zu bytes", i + 1, h.section_count,
                        length);
        Frame f{get32(blob + pos), get32(blob + pos + 4), pos + BOOT_STATE_SECTION_HEAD_BYTES, get64(blob + pos + 8)};
        pos = f.pos;
        // Compares with the bytes that remain instead of adding to pos: with 100 bytes left, a
        // declared length near 2^64 is simply larger than 100, whereas pos + len could wrap around
        // to a small number.
        if (f.len > BOOT_STATE_MAX_BYTES || f.len > length - pos)
            return failf(why, why_size, "truncated: section %u (id %u) declares %llu bytes, %zu remain", i + 1, f.id,
                        static_cast<unsigned long long>(f.len), length - pos);
        if (f.flag > 1) return failf(why, why_size, "section %u (id %u) has compressed flag %u", i + 1, f.id, f.flag);
        pos += static_cast<size_t>(f.len);
        frames.push_back(f);
    }
    if (pos != length) return failf(why, why_size, "trailing_bytes=%zu after the last section", length - pos);  // nothing may follow

    if (!boot_state_version_checked(h.version))
        for (const Frame& f : frames)
            if (f.id == BS_SEC_INTEGRITY)
                return failf(why, why_size, "the file is damaged: version %u carries no checksum, but the file holds one",
                             h.version);
    if (boot_state_version_checked(h.version)) {
        const Frame& last = frames.back();
        // In a checked version the integrity section must be the last one and stored raw, since
        // its payload is read straight from the blob.
        if (last.id != BS_SEC_INTEGRITY || last.flag != 0 || last.len != 4 ||
            length < BOOT_STATE_HEADER_BYTES + BOOT_STATE_INTEGRITY_BYTES)
            return failf(why, why_size, "integrity section missing (version %u ends with section id %u)", h.version, last.id);
        const uint32_t stored = get32(blob + last.pos);
        // last.pos is the payload, so stepping back over the section head gives the same range
        // integrity_ok sums up.
        const uint32_t computed = crc32_compute(blob, last.pos - BOOT_STATE_SECTION_HEAD_BYTES);
        if (stored != computed)
            return failf(why, why_size, "checksum mismatch: the file is damaged (crc32 %08X, stored %08X)", computed, stored);
    }

    // The disc a stored blob was saved on: one of another disc never loads here. A blob without
    // the section (older files, sessions without an identity) is not held to one.
    bool identity_seen = false;
    for (const Frame& f : frames) {
        if (f.id != BS_SEC_DISC_IDENTITY) continue;
        // A second identity, a compressed one or one of another size is refused. The value is read
        // directly from the blob, so it has to be 4 raw bytes.
        if (identity_seen || f.flag != 0 || f.len != 4)
            return failf(why, why_size, "section id %u (the disc identity) is malformed", f.id);
        identity_seen = true;
        char text[160];
        // A null result means the discs agree. A stored identity is also refused when the session
        // has none, because 0 differs from it.
        if (boot_state_disc_identity_refusal(get32(blob + f.pos), s_disc_identity, text, sizeof text))
            return failf(why, why_size, "%s", text);
    }

    // Bit n is set once a section with id n has been accepted. It serves the duplicate checks in
    // accept and the required set below.
    uint32_t seen = 0;
    bool mod22 = false;
    uint32_t index = 0;
    for (const Frame& f : frames) {
        ++index;
        Entry e;
        e.id = f.id;
        const uint8_t* payload = blob + f.pos;
        if (f.flag == 1) {
            // A compressed payload is a 4-byte inflated size followed by the zlib stream; 3 bytes
            // or fewer cannot even hold the size.
            if (f.len <= 3) return failf(why, why_size, "section %u (id %u) is compressed but holds %llu bytes", index, f.id,
                                        static_cast<unsigned long long>(f.len));
            const uint32_t want = get32(payload);
            // Zero is refused as well, so an empty section has to be stored uncompressed.
            if (want < 1 || want > BOOT_STATE_MAX_BYTES)
                return failf(why, why_size, "section %u (id %u) declares %u inflated bytes", index, f.id, want);
            if (ignored_id(e.id)) {
                // Nothing reads it, so nothing inflates it.
                e.data = payload;
                // With length 0 the entry continues to the common accept below, which passes
                // ignored ids, and apply does nothing with it.
                e.length = 0;
            } else {
                // A declared size the section's rule cannot accept, or one past the blob's
                // inflate budget, is refused before any work is spent on it.
                if (want > max_length(e.id) || s_last_inflated + want > BOOT_STATE_MAX_BYTES)
                    return failf(why, why_size, "section %u (id %u) declares %u inflated bytes", index, f.id, want);
                const auto ti = std::chrono::steady_clock::now();
                e.owned = static_cast<uint8_t*>(std::malloc(want));
                if (!e.owned) return failf(why, why_size, "out of memory inflating section %u (id %u)", index, f.id);
                // Stored before inflating, so that Entries frees the buffer if one of the returns
                // below is taken. From here on work on kept, not on e, whose data and length stay
                // unset.
                entries.v.push_back(e);
                Entry& kept = entries.v.back();
                // In: the buffer's capacity. Out: the bytes produced. A stream that ends early
                // still returns Z_OK, which is why out is compared with want as well; one that is
                // too long fails with an error from zlib.
                uLongf out = want;
                const int zr = uncompress(kept.owned, &out, payload + 4, static_cast<uLong>(f.len - 4));
                // Counted even when inflating failed, so the total reflects the work attempted.
                s_last_inflated += want;
                inflate_ms += ms_since(ti);
                if (zr != Z_OK || out != want)
                    return failf(why, why_size, "section %u (id %u) is damaged: it does not inflate to its %u bytes", index, f.id,
                                want);
                kept.data = kept.owned;
                kept.length = want;
                if (!accept(kept, h, seen, entries.v, mod22))
                    return failf(why, why_size, "section %u (id %u) holds values this build refuses (%llu bytes)", index, f.id,
                                static_cast<unsigned long long>(kept.length));
                if (kept.id < 32) seen |= 1u << kept.id;
                continue;
            }
        } else {
            // No copy is made: the entry points into the blob, which must stay alive until apply
            // is done.
            e.data = payload;
            e.length = f.len;
        }
        if (!accept(e, h, seen, entries.v, mod22))
            return failf(why, why_size, "section %u (id %u) holds values this build refuses (%llu bytes)", index, f.id,
                        static_cast<unsigned long long>(e.length));
        if (e.id < 32) seen |= 1u << e.id;
        entries.v.push_back(e);
    }

    // Ids 1 to 15, 18 and 23 are required in each blob, a mask of 0x84FFFE. Id 17 joins when this
    // session has mod memory, and id 22 when it has a mod snapshot layout or the blob's version
    // carries mods.
    uint32_t required = 0;
    for (uint32_t id = 1; id <= 15; ++id) required |= 1u << id;
    required |= (1u << 18) | (1u << 23);
    if (psx_mod_memory_snapshot_bytes()) required |= 1u << 17;
    if (psx_mod_snapshot_layout_cookie() || boot_state_version_has_mods(h.version)) required |= 1u << 22;
    if ((seen & required) != required) {
        // Finds the lowest missing id: with 4 and 18 both absent the message names 4. The loop
        // ends because the test above guarantees at least one such bit.
        uint32_t missing = 0;
        while (!((required & ~seen) & (1u << missing))) ++missing;
        return failf(why, why_size, "section id %u is missing", missing);
    }

    // This check needs two sections at once, so it waits until the whole blob is accepted. The
    // thread table is read from the blob's RAM, not from the machine, which still holds the old
    // state.
    if (seen & (1u << BS_SEC_RETURN_TCB)) {
        const Entry* ram = nullptr;
        const Entry* tcb = nullptr;
        // The last match wins, as it does when sections are applied in blob order, so the table is
        // read from the RAM that will be in place after the load.
        for (const Entry& e : entries.v) {
            if (e.id == BS_SEC_RAM) ram = &e;
            if (e.id == BS_SEC_RETURN_TCB) tcb = &e;
        }
        if (!ram || get32(tcb->data + 4) || get32(tcb->data + 8) || get32(tcb->data + 12))
            return failf(why, why_size, "section id 24 is malformed");
        const uint32_t addr = get32(tcb->data);
        // Address 0 names no thread and needs no table.
        if (addr) {
            const uint32_t table = get32(ram->data + 0x110), size = get32(ram->data + 0x114);
            if (!table || !size) return failf(why, why_size, "section id 24 names a thread without a thread table");
            // The unsigned subtraction covers both ends. With table 0x1000 and size 0x300, address
            // 0x10C0 gives 192 and passes, 0x1100 gives 256 and fails the multiple-of-192 test,
            // and 0xFF0 wraps to 0xFFFFFFF0 and fails the size test.
            const uint32_t off = addr - table;
            if (off >= size || off % 192) return failf(why, why_size, "section id 24 names no thread of the table");
        }
    }
    return true;
}

// Reads a file within the blob size limit and hands it to the buffer loader with notification on.
// Failures up to that point set s_last_reject here, because the loader that normally does so is
// not reached.
int load_file(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, boot_state_pc_ok_fn pc_ok) {
    std::vector<uint8_t> buf;
    std::string error;
    const auto r = path ? cvx::platform::read_bounded_bytes(path, BOOT_STATE_MAX_BYTES, &buf, &error, "a save state")
                        : cvx::platform::BoundedRead::kMissing;
    if (r != cvx::platform::BoundedRead::kOk) {
        // The reason without the path, which the caller's message already names.
        std::string why = path ? cvx::platform::reason_after_path(error, path) : error;
        // boot_state_refusal_kind recognises this word at the start of the reason, so keep the two
        // in step.
        if (r == cvx::platform::BoundedRead::kMissing) why = "missing";
        std::fprintf(stderr, "boot_state: reject — %s\n", path ? error.c_str() : "missing (null)");
        std::snprintf(s_last_reject, sizeof s_last_reject, "%s", why.c_str());
        return 0;
    }
    // Caught here to give the reason in plain words with the size; the buffer check would say
    // "missing_or_truncated" instead.
    if (buf.size() < BOOT_STATE_HEADER_BYTES) {
        std::fprintf(stderr, "boot_state: reject — bad size %zu for %s\n", buf.size(), path);
        boot_state_too_short_text(buf.size(), s_last_reject, sizeof s_last_reject);
        return 0;
    }
    return boot_state_load_buffer_impl(buf.data(), buf.size(), bios, entry, cpu, pc_ok, 1);
}

}  // namespace

extern "C" {

// Splits the first 36 bytes into nine header words. It checks just the size limits and the
// pointers; whether the values are acceptable is left to boot_state_check_buffer. On 0 the output
// is untouched.
int boot_state_parse_header(const uint8_t* blob, size_t length, BootStateHeader* out) {
    if (!blob || length < BOOT_STATE_HEADER_BYTES || length > BOOT_STATE_MAX_BYTES || !out) return 0;
    uint32_t w[9];
    std::memcpy(w, blob, sizeof w);
    *out = BootStateHeader{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
    return 1;
}

namespace {
// The disc identity the blob's section table carries (walked by its lengths, nothing inflated;
// 0: none, or the table ends before one).
uint32_t carried_identity(const uint8_t* blob, size_t length, uint32_t sections) {
    // Runs before unpack has framed the blob, so it does its own bounds checks, and pos stays at
    // or below length throughout. A broken table yields 0 here and is reported properly by unpack
    // later.
    size_t pos = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < sections && i < BOOT_STATE_MAX_SECTIONS; ++i) {
        if (length - pos < BOOT_STATE_SECTION_HEAD_BYTES) return 0;
        const uint32_t id = get32(blob + pos), flag = get32(blob + pos + 4);
        const uint64_t len = get64(blob + pos + 8);
        pos += BOOT_STATE_SECTION_HEAD_BYTES;
        if (len > length - pos) return 0;
        // The first raw 4-byte identity counts. Other shapes are stepped over here and refused in
        // unpack.
        if (id == BS_SEC_DISC_IDENTITY && flag == 0 && len == 4) return get32(blob + pos);
        pos += static_cast<size_t>(len);
    }
    return 0;
}
}  // namespace

// Judges the header and the disc identity against this session, without inflating anything or
// verifying the checksum. Mismatched header words are collected, so one call can report several;
// another disc or another memory layout ends the check at once with that as its reason.
int boot_state_check_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reasons, size_t reasons_size) {
    if (reasons && reasons_size) reasons[0] = '\0';
    if (!blob || length < BOOT_STATE_HEADER_BYTES) {
        add_reason(reasons, reasons_size, "missing_or_truncated");
        return 0;
    }
    if (length > BOOT_STATE_MAX_BYTES) {
        add_reason(reasons, reasons_size, "too_large");
        return 0;
    }
    BootStateHeader h;
    if (!boot_state_parse_header(blob, length, &h)) {
        add_reason(reasons, reasons_size, "header_parse");
        return 0;
    }
    bool ok = true;
    if (h.magic != BOOT_STATE_MAGIC) {
        add_reason(reasons, reasons_size, "magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
        ok = false;
    }
    // Another disc's state is named as such before any word that merely differs because of it
    // (two discs' boot executables mostly start at different PCs).
    const uint32_t carried = h.magic == BOOT_STATE_MAGIC ? carried_identity(blob, length, h.section_count) : 0;
    // 0 means the blob carries no identity, and such a blob is not held to one.
    if (carried) {
        char text[160];
        if (const char* refusal = boot_state_disc_identity_refusal(carried, s_disc_identity, text, sizeof text)) {
            add_reason(reasons, reasons_size, "%s", refusal);
            return 0;
        }
    }
    const int ram8 = psx_ram_8mb_active();
    // XOR cancels equal terms. If the blob was saved under the same memory layout and RAM size,
    // everything but its mod-snapshot term drops out: (B ^ T) ^ B = T. With any other difference
    // the result is a value the matcher below should not know.
    const uint32_t mod_snap_term = h.layout_cookie ^ boot_state_cookie_for(psx_mod_memory_layout_cookie(), 0, ram8);
    // A file that is no state at all (its magic) carries no layout cookie to compare.
    if (h.magic == BOOT_STATE_MAGIC && !psx_mod_snapshot_layout_cookie_matches(mod_snap_term)) {
        // If switching just the RAM term turns the blob's cookie into this session's own, RAM size
        // is the sole difference. The blob's size is then the opposite of the current one, which
        // is why the message prints 2 while 8 MiB is active.
        if ((h.layout_cookie ^ kBootStateRam8Term) == boot_state_layout_cookie()) {
            const unsigned now_mib = memory_get_ram_bytes() >> 20;
            add_reason(reasons, reasons_size, "main_ram=%uMiB(want %uMiB)", ram8 ? 2u : 8u, now_mib);
        } else {
            add_reason(reasons, reasons_size, "enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        // The header words below would add nothing useful once the layout differs, and this reason
        // has to come first for boot_state_refusal_kind.
        return 0;
    }
    if (!boot_state_version_known(h.version)) {
        add_reason(reasons, reasons_size, "version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION,
                   BOOT_STATE_VERSION_CHECKED_MODS);
        ok = false;
    }
    if (h.bios_checksum != bios_checksum) {
        add_reason(reasons, reasons_size, "bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
        ok = false;
    }
    // A state carrying this session's disc identity was saved from the same boot executable, so
    // the entry PC a game.toml configures for that disc does not keep it apart.
    if (h.entry_pc != entry_pc && !(carried != 0 && carried == s_disc_identity)) {
        add_reason(reasons, reasons_size, "entry=%08X(want %08X)", h.entry_pc, entry_pc);
        ok = false;
    }
    if (h.codegen_hash != BOOT_STATE_CODEGEN_HASH) {
        add_reason(reasons, reasons_size, "codegen_hash=%08X(want %08X)", h.codegen_hash, BOOT_STATE_CODEGEN_HASH);
        ok = false;
    }
    if (h.abi_tag != BOOT_STATE_ABI_TAG) {
        add_reason(reasons, reasons_size, "abi_tag=%d(want %d)", static_cast<int>(h.abi_tag),
                   static_cast<int>(BOOT_STATE_ABI_TAG));
        ok = false;
    }
    if (h.codegen_version != BOOT_STATE_CODEGEN_VERSION) {
        add_reason(reasons, reasons_size, "codegen_ver=%u(want %u)", h.codegen_version, BOOT_STATE_CODEGEN_VERSION);
        ok = false;
    }
    return ok ? 1 : 0;
}

// Runs the same checks as a load, in the same order, but applies nothing and leaves s_last_reject
// alone. What it cannot tell is whether a module will refuse while its section is applied, or
// whether the resume PC is acceptable.
int boot_state_verify_buffer(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                             char* reasons, size_t reasons_size) {
    if (reasons && reasons_size) reasons[0] = '\0';
    char why[256];
    // The checksum comes first, so a damaged header word is reported as damage and not as a wrong
    // BIOS or version. why holds text just after a failure; boot_state_check_buffer clears it
    // before using it.
    if (!integrity_ok(blob, length, why, sizeof why)) {
        add_reason(reasons, reasons_size, "%s", why);
        return 0;
    }
    if (!boot_state_check_buffer(blob, length, bios_checksum, entry_pc, why, sizeof why)) {
        add_reason(reasons, reasons_size, "%s", why[0] ? why : "unknown");
        return 0;
    }
    BootStateHeader h;
    // The result needs no test, since boot_state_check_buffer has already parsed the same bytes.
    boot_state_parse_header(blob, length, &h);
    Entries entries;
    double inflate_ms = 0;
    // Starts a fresh inflate budget for this blob.
    s_last_inflated = 0;
    if (!unpack(blob, length, h, entries, why, sizeof why, inflate_ms)) {
        add_reason(reasons, reasons_size, "%s", why);
        return 0;
    }
    return 1;
}

// Points at the static buffer that the next load overwrites; copy the text to keep it.
const char* boot_state_last_reject(void) { return s_last_reject; }

// Returns out as given, so a null buffer gives null back and an empty one is left unwritten.
const char* boot_state_too_short_text(size_t bytes, char* out, size_t size) {
    if (out && size)
        std::snprintf(out, size, "the file is too short to be a save state (%zu bytes; a state has at least %u)", bytes,
                      BOOT_STATE_HEADER_BYTES);
    return out;
}

// Sorts a reason by how its text begins, so the wording of the messages in this module is part of
// the contract. 3 is another disc, 5 not a regular file, 4 a file that could not be read, 2 a
// state for another build or setup, 1 damage, and 0 no reason or none of these.
int boot_state_refusal_kind(const char* why) {
    if (!why || !*why) return 0;
    auto starts = [why](const char* p) { return std::strncmp(why, p, std::strlen(p)) == 0; };
    if (starts(BOOT_STATE_OTHER_DISC_REASON)) return 3;
    if (starts("not_a_regular_file") || starts("is not a regular file")) return 5;
    // Matches at the start only: "missing_or_truncated" counts here, while "section id 4 is
    // missing" falls through to 1.
    if (starts("missing") || starts("unreadable") || starts("bad size")) return 4;
    // The header tokens of a state this build does not take (it is whole, but not for this run).
    for (const char* t : {"main_ram=", "enhancement_memory_layout", "version=", "bios=", "entry=", "codegen_hash=",
                          "abi_tag=", "codegen_ver="})
        if (starts(t)) return 2;
    if (starts("the machine cannot take") || starts("resume_pc=") || starts("the file is too short")) return 0;
    return 1;  // a header no build writes, framing, integrity or a section's contents
}

// Set this before checking or loading: blobs are compared with the value held at that moment, and
// 0 makes those that carry an identity refused.
void boot_state_set_disc_identity(uint32_t identity) { s_disc_identity = identity; }
uint32_t boot_state_disc_identity(void) { return s_disc_identity; }

// Null means the identities match. Otherwise the text starts with BOOT_STATE_OTHER_DISC_REASON in
// each case, which boot_state_refusal_kind looks for; without a usable buffer the bare reason is
// returned.
const char* boot_state_disc_identity_refusal(uint32_t stored, uint32_t current, char* buf, size_t size) {
    if (stored == current || !buf || !size) return stored == current ? nullptr : BOOT_STATE_OTHER_DISC_REASON;
    if (current)
        std::snprintf(buf, size, BOOT_STATE_OTHER_DISC_REASON " (it carries disc identity id%08x, this disc is id%08x)",
                      stored, current);
    else
        std::snprintf(buf, size, BOOT_STATE_OTHER_DISC_REASON " (it carries disc identity id%08x, this disc has none)",
                      stored);
    return buf;
}

// All the load functions end up here. The order is checksum, header, full unpack, and only then
// the machine. A refusal before the apply loop leaves the machine as it was; one during or after
// it leaves the sections applied so far in place.
int boot_state_load_buffer_impl(const uint8_t* blob, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                                CPUState* cpu, boot_state_pc_ok_fn pc_ok, int notify) {
    const auto t0 = std::chrono::steady_clock::now();
    s_last_inflated = 0;
    s_last_reject[0] = '\0';
    // Tested before the blob is looked at. The text is one that boot_state_refusal_kind maps to 0,
    // as it says nothing about the file.
    if (!cpu || !psx_mod_snapshot_ready()) {
        std::snprintf(s_last_reject, sizeof s_last_reject, "the machine cannot take a state now");
        return 0;
    }
    if (!integrity_ok(blob, length, s_last_reject, sizeof s_last_reject)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", s_last_reject);
        return 0;
    }
    if (!boot_state_check_buffer(blob, length, bios_checksum, entry_pc, s_last_reject, sizeof s_last_reject)) {
        if (!s_last_reject[0]) std::snprintf(s_last_reject, sizeof s_last_reject, "unknown");
        std::fprintf(stderr, "boot_state: reject — %s\n", s_last_reject);
        return 0;
    }
    BootStateHeader h;
    boot_state_parse_header(blob, length, &h);

    // Unpack and validate everything first: nothing below touches the machine until every
    // section is known good.
    Entries entries;
    double inflate_ms = 0;
    if (!unpack(blob, length, h, entries, s_last_reject, sizeof s_last_reject, inflate_ms)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", s_last_reject);
        return 0;
    }

    // Apply, in blob order.
    double apply_ms[4] = {0, 0, 0, 0};
    // The mod snapshot is set aside and read after the loop, wherever it sits in the blob, so it
    // meets a machine whose other sections are already restored. The pointer stays good because
    // entries.v no longer changes.
    const Entry* mod_snap = nullptr;
    for (const Entry& e : entries.v) {
        const auto ta = std::chrono::steady_clock::now();
        if (e.id == BS_SEC_MOD_SNAPSHOT) {
            mod_snap = &e;
            continue;
        }
        if (!apply(e, cpu)) {
            std::snprintf(s_last_reject, sizeof s_last_reject, "section id %u could not be applied", e.id);
            return 0;
        }
        // Index into apply_ms: 0 RAM, 1 VRAM, 2 SPU RAM, 3 everything else, in the order the
        // timing line prints them.
        const int cat = e.id == BS_SEC_RAM ? 0 : e.id == BS_SEC_VRAM ? 1 : e.id == BS_SEC_SPU_RAM ? 2 : 3;
        apply_ms[cat] += ms_since(ta);
    }
    if (mod_snap) psx_mod_snapshot_read(mod_snap->data, static_cast<size_t>(mod_snap->length));
    // Must follow both the RAM section and the mod snapshot, so that whatever the watch had noted
    // about the old memory is dropped once the new contents are in.
    overlay_watch_invalidate_after_ram_restore();

    // The PC to test exists in cpu only after the CPU section has been applied, so this check
    // comes last. On 0 the caller is left with the restored state and must not resume it. A null
    // pc_ok skips the test.
    if (pc_ok && !pc_ok(cpu->pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu->pc);
        std::snprintf(s_last_reject, sizeof s_last_reject, "resume_pc=%08X is not a safe resume point", cpu->pc);
        return 0;
    }
    // Skipped for the quiet variant, and reached only when the load has fully succeeded.
    if (notify) psx_mod_snapshot_notify_loaded(blob, length);
    // read is a constant 0.0 and total starts at entry to this function, so the time load_file
    // spends reading is in neither figure.
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, apply_ms[0], apply_ms[1], apply_ms[2], apply_ms[3], ms_since(t0), length);
    return 1;
}

int boot_state_load_buffer(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return boot_state_load_buffer_impl(blob, length, bios, entry, cpu, nullptr, 1);
}
int boot_state_load_buffer_checked(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu,
                                   boot_state_pc_ok_fn pc_ok) {
    return boot_state_load_buffer_impl(blob, length, bios, entry, cpu, pc_ok, 1);
}
// The same load without telling the mod snapshot side that a state was loaded.
int boot_state_load_buffer_quiet(const uint8_t* blob, size_t length, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return boot_state_load_buffer_impl(blob, length, bios, entry, cpu, nullptr, 0);
}
int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, boot_state_pc_ok_fn pc_ok) {
    return load_file(path, bios, entry, cpu, pc_ok);
}
int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return load_file(path, bios, entry, cpu, nullptr);
}

// Covers the latest load or verify, including one that failed; ignored and uncompressed sections
// add nothing.
uint64_t boot_state_last_inflated_bytes(void) { return s_last_inflated; }

}  // extern "C"
