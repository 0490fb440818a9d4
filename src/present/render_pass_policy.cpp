// What a render pass may write and read, and the CPU-side VRAM journal
// (present/render_pass_policy.h).
#include "present/render_pass_policy.h"

#include <cstdlib>
#include <cstring>

#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "present/render_pass.h"
#include "present/render_pass_internal.h"

namespace {

// Writes the low byte first, the guest's byte order, and stops at the end of the memory:
// 0x11223344 with width 4 and room 2 stores 44 33.
void store_bytes(uint8_t* dst, uint32_t room, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && i < room; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Edges may coincide, so a rectangle contains itself. The sums are made in 64 bits so that large
// coordinates can't overflow.
bool contains(int ox, int oy, int ow, int oh, int x, int y, int w, int h) {
    return x >= ox && y >= oy && static_cast<int64_t>(x) + w <= static_cast<int64_t>(ox) + ow &&
           static_cast<int64_t>(y) + h <= static_cast<int64_t>(oy) + oh;
}

}  // namespace

extern "C" {

// The order of the tests matters: the allowed DMA registers lie inside the general DMA range and
// must be matched before it.
int render_pass_mmio_class(uint32_t a, uint32_t value, uint32_t width) {
    // GP0 takes whole command words, so a byte or halfword write is counted as a dropped GPU
    // write.
    if (a == 0x1F801810u) return width == 4 ? RENDER_PASS_WRITE_ALLOWED : RENDER_PASS_CLASS_GPU;
    // The command is the top byte of the word: 0x04000002 sets the DMA direction and passes, while
    // 0x08000001 would change the display mode and is dropped.
    if (a == 0x1F801814u) {
        const uint32_t cmd = value >> 24;
        // Only the DMA direction and the GPU-info request: both are part of the GPU checkpoint.
        return (width == 4 && (cmd == 0x04u || cmd == 0x10u)) ? RENDER_PASS_WRITE_ALLOWED : RENDER_PASS_CLASS_GPU;
    }
    // Interrupt status and mask, followed by the GPU and ordering-table DMA channels and the DMA
    // control registers, which drawing code needs. For example 0x1F8010A8 passes here, while
    // 0x1F8010B0 falls through to the DMA class.
    if (a >= 0x1F801070u && a <= 0x1F801077u) return RENDER_PASS_WRITE_ALLOWED;
    if (a >= 0x1F8010A0u && a <= 0x1F8010AFu) return RENDER_PASS_WRITE_ALLOWED;
    if (a >= 0x1F8010E0u && a <= 0x1F8010F7u) return RENDER_PASS_WRITE_ALLOWED;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) return RENDER_PASS_CLASS_DMA;
    if (a >= 0x1F801C00u && a <= 0x1F801FFFu) return RENDER_PASS_CLASS_SPU;
    if (a >= 0x1F801800u && a <= 0x1F801803u) return RENDER_PASS_CLASS_CD;
    if (a >= 0x1F801100u && a <= 0x1F80112Fu) return RENDER_PASS_CLASS_TIMER;
    return RENDER_PASS_CLASS_OTHER;
}

int render_pass_store_to(const PsxRenderPassStoreContext* t, uint32_t address, uint32_t value, uint32_t width) {
    if (!t) return RENDER_PASS_CLASS_OTHER;
    // Must come before the mask below, which would turn 0xC0000000 into RAM address 0.
    if (address > 0xBFFFFFFFu) return RENDER_PASS_CLASS_OTHER;
    // With the cache isolated, stores land in the cache and not in memory, so the write is
    // reported as allowed but nothing is stored.
    if (t->cache_isolated) return RENDER_PASS_WRITE_ALLOWED;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000. The mirror mask
    // that follows needs a RAM size that is a power of two: with 2 MiB, 0x00210000 also ends at
    // 0x00010000.
    uint32_t p = address & 0x1FFFFFFFu;
    // The low 8 MiB window mirrors RAM.
    if ((p & 0x1F800000u) == 0 && t->ram_size != 0) p &= t->ram_size - 1u;
    if (p < t->ram_size) {
        // Without a RAM pointer the store still counts as allowed. The room argument cuts a store
        // that would run past the last byte.
        if (t->ram) store_bytes(t->ram + p, t->ram_size - p, value, width);
        return RENDER_PASS_WRITE_ALLOWED;
    }
    // The gap between the RAM mirrors and the scratchpad. Past this test p is at least 0x1F800000,
    // so the offset below can't go negative.
    if (p <= 0x1F7FFFFFu) return RENDER_PASS_CLASS_OTHER;
    if (p < 0x1F800000u + t->scratchpad_size) {
        if (t->scratchpad) store_bytes(t->scratchpad + (p - 0x1F800000u), 0x1F800000u + t->scratchpad_size - p, value, width);
        return RENDER_PASS_WRITE_ALLOWED;
    }
    if (p < 0x1F801000u || p > 0x1F803FFFu) return RENDER_PASS_CLASS_OTHER;
    const int cls = render_pass_mmio_class(p, value, width);
    // Only an allowed write reaches the device; a dropped one returns its class for the bus to
    // count.
    if (cls == RENDER_PASS_WRITE_ALLOWED && t->mmio_write) t->mmio_write(p, value, width);
    return cls;
}

int render_pass_mmio_read_refused(uint32_t a) {
    return (a >= 0x1F801040u && a <= 0x1F80105Fu) || (a >= 0x1F801800u && a <= 0x1F801803u) ||
           (a >= 0x1F801820u && a <= 0x1F801827u) || (a >= 0x1F801C00u && a <= 0x1F801FFFu);
}

int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    // Outside a pass every read is allowed. Inside one, 0 tells the caller to leave the device
    // alone.
    if (!g_psx_render_pass_active || !render_pass_mmio_read_refused(address)) return 1;
    // Does not return while the pass's abort is armed.
    cvx_render_pass::device_read_fault(address, width);
    return 0;
}

int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int may_journal, int* x, int* y, int* w, int* h) {
    if (!x || !y || !w || !h) return RENDER_PASS_VRAM_ALLOW;
    // An empty rectangle touches no pixel, so there is nothing to protect. The same test is
    // repeated after the clipping, which can empty a rectangle that lay outside the VRAM.
    if (*w <= 0 || *h <= 0) return RENDER_PASS_VRAM_ALLOW;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    // The left and top edges were moved to 0 above at the cost of size (x -8, w 32 becomes x 0, w
    // 24); now the far edges are cut as well.
    if (*w > vram_w - *x) *w = vram_w - *x;
    if (*h > vram_h - *y) *h = vram_h - *y;
    if (*w <= 0 || *h <= 0) return RENDER_PASS_VRAM_ALLOW;
    if (contains(pass_x, pass_y, pass_w, pass_h, *x, *y, *w, *h)) return RENDER_PASS_VRAM_ALLOW;
    if (!may_journal || !journal) return RENDER_PASS_VRAM_REFUSE;
    // A rectangle inside one existing entry already has its old pixels saved. Two entries that
    // cover it only together don't count, and a new entry is then used.
    const int n = journal->count < 0 ? 0 : journal->count;
    for (int i = 0; i < n && i < GL_PASS_JOURNAL_ENTRIES; ++i)
        if (contains(journal->x[i], journal->y[i], journal->w[i], journal->h[i], *x, *y, *w, *h))
            return RENDER_PASS_VRAM_ALLOW;
    if (n >= GL_PASS_JOURNAL_ENTRIES) return RENDER_PASS_VRAM_REFUSE;
    if (n == GL_PASS_JOURNAL_ENTRIES - 1) {
        // The last entry covers everything, so no later write is refused for lack of entries.
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    // Nothing has been saved yet: the caller must journal the rectangle as adjusted here before it
    // writes.
    return RENDER_PASS_VRAM_JOURNAL;
}

// Returns the index of the new entry, or -1 with the existing entries and count unchanged. The
// rectangle must already be clipped, as it is not compared with the VRAM size.
int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x, int y, int w, int h) {
    if (!j || !vram || w <= 0 || h <= 0 || j->count < 0 || j->count > GL_PASS_JOURNAL_ENTRIES - 1) return -1;
    const int n = j->count;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Capacities are in pixels. Buffers outlive a rollback and only grow, so later passes can
    // reuse them without allocating.
    if (j->cap[n] < pixels) {
        void* grown = std::realloc(j->buf[n], pixels * sizeof(uint16_t));
        if (!grown) return -1;  // the old buffer stays
        j->buf[n] = static_cast<uint16_t*>(grown);
        j->cap[n] = pixels;
    }
    // Rows are packed at w pixels in the buffer, while stride is the VRAM's row length in pixels.
    // Rollback relies on the same layout.
    for (int r = 0; r < h; ++r)
        std::memcpy(j->buf[n] + static_cast<size_t>(r) * w, vram + static_cast<size_t>(y + r) * stride + x,
                    static_cast<size_t>(w) * sizeof(uint16_t));
    j->x[n] = x;
    j->y[n] = y;
    j->w[n] = w;
    j->h[n] = h;
    // Raised last, so a failed allocation never leaves a half-filled entry that rollback would
    // copy back.
    j->count = n + 1;
    return n;
}

void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    if (!j) return;
    // Newest first: overlapping entries end with the oldest contents, those before the pass.
    for (int i = j->count; i-- > 0;) {
        // Entries that can't be copied are skipped, yet the count still drops to 0 below and the
        // journal is ready for the next pass.
        if (i >= GL_PASS_JOURNAL_ENTRIES || !j->buf[i] || !vram) continue;
        for (int r = 0; r < j->h[i]; ++r)
            std::memcpy(vram + static_cast<size_t>(j->y[i] + r) * stride + j->x[i],
                        j->buf[i] + static_cast<size_t>(r) * j->w[i], static_cast<size_t>(j->w[i]) * sizeof(uint16_t));
    }
    j->count = 0;
}

// Releases the pixel buffers but not the journal record, which can be used again because its
// capacities are back at 0.
void render_pass_journal_free(RenderPassJournal* j) {
    if (!j) return;
    for (int i = 0; i < GL_PASS_JOURNAL_ENTRIES; ++i) {
        std::free(j->buf[i]);
        j->buf[i] = nullptr;
        j->cap[i] = 0;
    }
    j->count = 0;
}

}  // extern "C"
