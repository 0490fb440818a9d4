// Mod arenas: bump allocators, machine-state section and the render-pass store path.
#include "machine/mod_memory.h"

#include <cstdlib>
#include <cstring>

#include "machine/dma_activity.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/mod_hooks.h"

extern "C" {
// Hands mods zeroed guest-addressable memory from two fixed host arrays, one of them placed just
// above 8 MiB of main RAM in physical address space. The two used counters bound lookups, stores,
// snapshots and the hash, which see just the bytes below them. Writes made for a render pass first
// copy the touched 4 KiB pages into a journal, and the rollback puts those pages back. Snapshots
// carry contents but not allocations, so loading one needs the same used lengths to have been
// allocated beforehand.
uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
uint32_t mod_memory_used = 0;
uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
uint32_t mod_gpu_dma_memory_used = 0;
// Runs on across passes: the rollback leaves it alone and a session reset zeroes it.
uint64_t g_render_pass_mod_pages = 0;
uint64_t g_render_pass_dropped_writes[6] = {};
}

namespace {

constexpr uint32_t kModBase = 0x1F000000u;
// The KSEG0 alias of kModBase: masking with 0x1FFFFFFF turns 0x9F000000 back into 0x1F000000,
// which is how a store finds the arena again.
constexpr uint32_t kModGuest = 0x9F000000u;
constexpr uint32_t kGpuBase = 0x00800000u;
constexpr uint32_t kGpuGuest = 0x80800000u;
constexpr uint32_t kPage = 4096u;
constexpr uint32_t kModPages = PSX_MOD_MEMORY_SIZE / kPage;                           // 256
// Both arenas share one page numbering: 0 to 255 for mod memory, 256 to 2303 for GPU-DMA memory.
// The total must stay a multiple of 32, because s_rp_mod_bits is sized by a plain division.
constexpr uint32_t kAllPages = kModPages + PSX_MOD_GPU_DMA_MEMORY_SIZE / kPage;       // 2304
constexpr uint32_t kSectionHeader = 16u;

// A page as it was before its first journalled write. `page` points into the live arena and
// `number` is the shared page number, whose bit the rollback clears.
struct JournalEntry {
    uint8_t* page;
    uint32_t number;
    uint8_t copy[kPage];
};

uint32_t s_rp_mod_bits[kAllPages / 32];
JournalEntry* s_rp_mod_log = nullptr;
uint32_t s_rp_mod_n = 0;
uint32_t s_rp_mod_cap = 0;

// Returns a guest address, or 0 for a zero length, a bad alignment or a full arena; a failure
// leaves the counter unchanged. With 10 bytes used, align 16 and length 20, start is 16, the
// counter becomes 36 and the result is base + 16. Aligning the offset is enough because both bases
// are multiples of 4096, the largest alignment accepted.
uint32_t bump(uint8_t* arena, uint32_t* used, uint32_t capacity, uint32_t base, uint32_t length, uint32_t align) {
    if (length == 0) return 0;
    if (align == 0) align = 1;
    if ((align & (align - 1u)) != 0 || align > kPage) return 0;
    const uint64_t start = (static_cast<uint64_t>(*used) + align - 1u) & ~static_cast<uint64_t>(align - 1u);
    if (start > capacity || capacity - start < length) return 0;
    std::memset(arena + start, 0, length);
    *used = static_cast<uint32_t>(start) + length;
    return base + static_cast<uint32_t>(start);
}

// Arena offset of [p, p + width) in the GPU-DMA arena's used bytes.
bool gpu_offset(uint32_t p, uint32_t width, uint32_t* o) {
    const uint32_t used = mod_gpu_dma_memory_used;
    if (p < kGpuBase || p > 0xFFFFFFu || used > PSX_MOD_GPU_DMA_MEMORY_SIZE) return false;
    *o = p - kGpuBase;
    // Testing used >= *o first keeps the unsigned subtraction from wrapping. An access that
    // straddles the end of the used bytes is refused whole.
    return used >= *o && used - *o >= width;
}

bool mod_offset(uint32_t p, uint32_t width, uint32_t* o) {
    const uint32_t used = mod_memory_used;
    if (p < kModBase || used > PSX_MOD_MEMORY_SIZE) return false;
    *o = p - kModBase;
    return used >= *o && used - *o >= width;
}

// Keeps an address whose four bytes lie in used GPU-DMA memory and folds the rest into main RAM.
// With a RAM mask of 0x1FFFFF and nothing allocated, 0xA01234 becomes 0x001234.
uint32_t resolve(uint32_t a) {
    uint32_t o;
    if (a >= kGpuBase && gpu_offset(a, 4, &o)) return a;
    return a & g_psx_ram_mask & 0x7FFFFFu;
}

// Must run before the write it covers; on 0 the caller has to drop that write, since it could not
// be undone. For page_base 256, offset 0x1FFE and length 4, the last byte is 0x2001, so pages 257
// and 258 are saved.
int rp_mod_journal(uint8_t* arena, uint32_t page_base, uint32_t offset, uint32_t length) {
    if (length == 0) return 1;
    const uint32_t last = offset + length - 1u;
    if (last < offset) return 1;
    for (uint32_t pg = offset >> 12; pg <= last >> 12; ++pg) {
        const uint32_t k = page_base + pg;
        if (k >= kAllPages) return 0;
        // A page already saved must not be copied again, or the rollback would restore bytes
        // written during the pass.
        if (s_rp_mod_bits[k >> 5] & (1u << (k & 31))) continue;
        if (s_rp_mod_n == s_rp_mod_cap) {
            const uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2u : 64u;
            auto* grown = static_cast<JournalEntry*>(std::realloc(s_rp_mod_log, sizeof(JournalEntry) * cap));
            // The old log and capacity stay in force when growing fails, so pages saved so far can
            // still be rolled back.
            if (!grown) return 0;
            s_rp_mod_log = grown;
            s_rp_mod_cap = cap;
        }
        JournalEntry& e = s_rp_mod_log[s_rp_mod_n++];
        e.page = arena + (static_cast<size_t>(pg) << 12);
        e.number = k;
        std::memcpy(e.copy, e.page, kPage);
        s_rp_mod_bits[k >> 5] |= 1u << (k & 31);
        ++g_render_pass_mod_pages;
    }
    return 1;
}

void store_le(uint8_t* dst, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool in_io(uint32_t p) { return p >= 0x1F801000u && p <= 0x1F803FFFu; }

// Steps 3 to 5 of a render-pass store of one piece.
void store_piece(uint32_t addr, uint32_t value, uint32_t width, bool isolated) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    // Addresses from 0xC0000000 up would alias an arena once masked to 29 bits, so they skip the
    // arena lookups.
    if (addr <= 0xBFFFFFFFu) {
        uint32_t o;
        if (gpu_offset(p, width, &o)) {
            if (rp_mod_journal(mod_gpu_dma_memory, kModPages, o, width)) store_le(mod_gpu_dma_memory + o, value, width);
            return;
        }
        if (mod_offset(p, width, &o)) {
            if (rp_mod_journal(mod_memory, 0, o, width)) store_le(mod_memory + o, value, width);
            return;
        }
    }
    PsxRenderPassStoreContext ctx = {g_psx_ram, g_psx_ram_size, g_psx_scratchpad, PSX_SCRATCHPAD_BYTES,
                                     isolated ? 1u : 0u, render_pass_mmio_write};
    if (isolated) isc_store(addr, value, width);
    const int r = render_pass_store_to(&ctx, addr, value, width);
    // An index beyond the table is the layer's fault, not a reason to write past it.
    if (r >= 0 && r < 6) ++g_render_pass_dropped_writes[r];
}

bool section_matches(const uint8_t* data, uint32_t size) {
    const uint32_t a = mod_memory_used, b = mod_gpu_dma_memory_used;
    if (!data || size < kSectionHeader || (a == 0 && b == 0)) return false;
    // Summed in 64 bits and compared exactly: with 256 and 32 bytes used, just a 304-byte section
    // passes.
    if (static_cast<uint64_t>(a) + b + kSectionHeader != size) return false;
    auto rd = [data](uint32_t at) {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
    };
    return rd(0) == 1u && rd(4) == PSX_MOD_GPU_DMA_MEMORY_SIZE && rd(8) == a && rd(12) == b;
}

}  // namespace

extern "C" {

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t align) {
    return bump(mod_memory, &mod_memory_used, PSX_MOD_MEMORY_SIZE, kModGuest, length, align);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t align) {
    return bump(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_MEMORY_SIZE, kGpuGuest, length, align);
}

int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t length) {
    const uint32_t used = mod_gpu_dma_memory_used;
    const uint32_t o = (addr & 0x1FFFFFFFu) - kGpuBase;
    // An address below the arena wraps to a huge offset and fails the 0x7FFFFF test: physical
    // 0x1000 gives 0xFF801000.
    return length != 0 && used <= PSX_MOD_GPU_DMA_MEMORY_SIZE && o <= 0x7FFFFFu && o <= used && used - o >= length;
}

const uint8_t* psx_mod_gpu_dma_read_view(uint32_t addr, uint32_t length) {
    if (!psx_mod_gpu_dma_memory_contains(addr, length)) return nullptr;
    return mod_gpu_dma_memory + ((addr & 0x1FFFFFFFu) - kGpuBase);
}

int psx_mod_write_gpu_draw_memory(uint32_t addr, const void* src, uint32_t length) {
    if (psx_mod_host_output_scope()) return 0;
    if (addr > 0xBFFFFFFFu || !src || length == 0 || !psx_mod_gpu_dma_memory_contains(addr, length)) return 0;
    const uint32_t o = (addr & 0x1FFFFFFFu) - kGpuBase;
    if (g_psx_render_pass_active && !rp_mod_journal(mod_gpu_dma_memory, kModPages, o, length)) return 0;
    // memmove, because the source may itself lie in the arena.
    std::memmove(mod_gpu_dma_memory + o, src, length);
    return 1;
}

// Keeps 24 address bits, so 0x1F800000 is looked up as 0x800000, whereas psx_gpu_packet_key keeps
// 29 bits and folds that same address into RAM.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) { return resolve(addr & 0xFFFFFCu); }

uint32_t psx_gpu_packet_key(uint32_t addr) { return resolve(addr & 0x1FFFFFFCu); }

int psx_mod_memory_begin_session(int reset) { return reset ? psx_mod_memory_reset_session() : 1; }

int psx_mod_memory_reset_session(void) {
    if (g_psx_render_pass_active) return 0;
    // Empties the journal before the arenas are cleared; entries left in it would let a later
    // rollback copy old pages over the new session's memory.
    render_pass_mod_arenas_rollback();
    std::memset(s_rp_mod_bits, 0, sizeof s_rp_mod_bits);
    std::memset(mod_memory, 0, sizeof mod_memory);
    std::memset(mod_gpu_dma_memory, 0, sizeof mod_gpu_dma_memory);
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    g_render_pass_mod_pages = 0;
    return 1;
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return mod_memory_used + mod_gpu_dma_memory_used + kSectionHeader;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    const uint32_t a = mod_memory_used, b = mod_gpu_dma_memory_used;
    if ((a == 0 && b == 0) || a + b + kSectionHeader == 0) return 0;
    // Two bijections combined by XOR: changing either length alone always changes the value.
    const uint32_t bm = b * 0x85EBCA6Bu;
    uint32_t c = (a * 0x9E3779B1u) ^ ((bm << 16) | (bm >> 16)) ^ 0x4D4F4431u;
    if (c == 0) c = 0x4D4F4431u;
    return c;
}

// The buffer must hold psx_mod_memory_snapshot_bytes() bytes; nothing is written when both arenas
// are empty.
void psx_mod_memory_snapshot_write(uint8_t* buffer) {
    const uint32_t a = mod_memory_used, b = mod_gpu_dma_memory_used;
    if (!buffer || psx_mod_memory_snapshot_bytes() == 0) return;
    store_le(buffer, 1u, 4);
    store_le(buffer + 4, PSX_MOD_GPU_DMA_MEMORY_SIZE, 4);
    store_le(buffer + 8, a, 4);
    store_le(buffer + 12, b, 4);
    std::memcpy(buffer + kSectionHeader, mod_memory, a);
    std::memcpy(buffer + kSectionHeader + a, mod_gpu_dma_memory, b);
}

int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t size) { return section_matches(data, size) ? 1 : 0; }

int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!section_matches(data, size)) return 0;
    const uint32_t a = mod_memory_used, b = mod_gpu_dma_memory_used;
    // Both arenas are journalled before either is overwritten, so a failure here leaves their
    // contents untouched and a rollback can undo the load.
    if (g_psx_render_pass_active &&
        (!rp_mod_journal(mod_memory, 0, 0, a) || !rp_mod_journal(mod_gpu_dma_memory, kModPages, 0, b)))
        return 0;
    std::memcpy(mod_memory, data + kSectionHeader, a);
    std::memcpy(mod_gpu_dma_memory, data + kSectionHeader + a, b);
    return 1;
}

void render_pass_store(uint32_t addr, uint32_t value, uint32_t width) {
    if (width == 0 || width > 4) return;
    // Status register bit 16 isolates the cache, which applies to the guest CPU's own stores and
    // not to DMA or host stores.
    const bool isolated = g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & 0x10000u) && g_dma_exec_depth == 0 &&
                          g_host_store_depth == 0;
    const uint32_t p = addr & 0x1FFFFFFFu;
    // Unaligned stores are split into little-endian bytes: 0x11223344 at 0x80000001 puts 0x44
    // there and 0x11 at 0x80000004. I/O stores stay whole, so one store does not become several
    // register writes.
    if (!isolated && (addr & (width - 1u)) && addr <= 0xBFFFFFFFu && !in_io(p)) {
        for (uint32_t i = 0; i < width; ++i) store_piece(addr + i, (value >> (8 * i)) & 0xFFu, 1, false);
        return;
    }
    store_piece(addr, value, width, isolated);
}

void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t width) {
    if (width == 4) mmio_write32(phys, value);
    else if (width == 2) mmio_write16(phys, static_cast<uint16_t>(value));
    else mmio_write8(phys, static_cast<uint8_t>(value));
}

void render_pass_mod_arenas_rollback(void) {
    for (uint32_t i = s_rp_mod_n; i-- > 0;) {
        const JournalEntry& e = s_rp_mod_log[i];
        std::memcpy(e.page, e.copy, kPage);
        s_rp_mod_bits[e.number >> 5] &= ~(1u << (e.number & 31));
    }
    // The log's buffer is kept for the next pass. The used counters are not rolled back.
    s_rp_mod_n = 0;
}

uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    const uint64_t prime = 0x100000001B3ull;
    for (uint32_t i = 0; i < mod_memory_used && i < PSX_MOD_MEMORY_SIZE; ++i) h = (h ^ mod_memory[i]) * prime;
    for (uint32_t i = 0; i < mod_gpu_dma_memory_used && i < PSX_MOD_GPU_DMA_MEMORY_SIZE; ++i)
        h = (h ^ mod_gpu_dma_memory[i]) * prime;
    return h;
}

}  // extern "C"
