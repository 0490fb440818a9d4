// The present image ring. No locks: the pushes run on the presenting thread and the debug
// commands first make the render thread finish its queued work before they read.
#include "gl/present_image_ring.h"

#include "machine/debug_hooks.h"
#include "debug/slot_span.h"

#include <atomic>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Reading and writing agree on the rows because both use the slot's own width as the pitch. A slot
// reserves kMaxW * kH pixels, so any accepted width fits without reallocating.
constexpr int kSlots = PRESENT_IMAGE_RING_SLOTS;
constexpr int kH = PRESENT_IMAGE_RING_HEIGHT;
constexpr int kMaxW = PRESENT_IMAGE_RING_MAX_W;
constexpr size_t kSlotPixels = static_cast<size_t>(kMaxW) * kH;

struct Slot {
    int32_t frame;
    uint32_t sequence;
    uint16_t width;
    uint8_t valid;
    // Points into s_block at a fixed place set by ready(); the slot does not own it. It holds
    // width * kH RGB565 pixels with no gap between rows.
    uint16_t* pixels;
};

Slot s_slots[kSlots];
int s_head = 0;
// The last number handed out. claim() increments before use, so the first picture gets 1 and 0
// stays free to mean "none".
uint32_t s_sequence = 0;
int s_frozen = 0;
int s_enabled = -1;  // undecided
uint16_t* s_block = nullptr;
// Read by the presenting thread (the render thread under OpenGL), set by the debug server's.
std::atomic<int> s_armed{0};

// Decides once from the environment, then allocates the pixels at first need. An unset or empty
// variable leaves the ring on; a value starting with '0' turns it off. A failed allocation also
// turns it off, so later pushes return early instead of trying again.
bool ready() {
    if (s_enabled < 0) {
        const char* e = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = (e && e[0] == '0') ? 0 : 1;
    }
    if (!s_enabled) return false;
    if (s_block) return true;
    s_block = static_cast<uint16_t*>(std::calloc(kSlots, kSlotPixels * sizeof(uint16_t)));
    if (!s_block) {
        s_enabled = 0;
        return false;
    }
    for (int i = 0; i < kSlots; ++i) s_slots[i].pixels = s_block + static_cast<size_t>(i) * kSlotPixels;
    return true;
}

// Drops the low bits: white (255, 255, 255) packs to 0xFFFF and expand() turns it back into (248,
// 252, 248).
inline uint16_t pack565(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Takes the oldest slot once the ring is full. The slot is valid before its pixels are written, so
// the caller must fill it before anything reads the ring.
Slot& claim(int frame, int width) {
    Slot& s = s_slots[s_head];
    s_head = (s_head + 1) % kSlots;
    s.frame = frame;
    s.width = static_cast<uint16_t>(width);
    s.valid = 1;
    s.sequence = ++s_sequence;
    return s;
}

// On success the caller owns the malloc'ed RGB buffer and must free() it. If the allocation fails,
// none of the outputs is touched.
int expand(const Slot& s, uint8_t** rgb, int* width, int* height) {
    const size_t n = static_cast<size_t>(s.width) * kH;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(n * 3));
    if (!out) return 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t p = s.pixels[i];
        out[i * 3] = static_cast<uint8_t>((p >> 11) << 3);
        out[i * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
        out[i * 3 + 2] = static_cast<uint8_t>((p & 0x1F) << 3);
    }
    *rgb = out;
    if (width) *width = s.width;
    if (height) *height = kH;
    return 1;
}

}  // namespace

extern "C" {

// Asking may allocate the ring, since ready() does so at first need.
int present_image_ring_accepting(void) { return !s_frozen && ready() ? 1 : 0; }

// Relaxed order is enough because the flag publishes no other data. It gates
// present_image_ring_note_argb() alone; the two push functions do not look at it.
void present_image_ring_arm(void) { s_armed.store(1, std::memory_order_relaxed); }
int present_image_ring_armed(void) { return s_armed.load(std::memory_order_relaxed); }

void present_image_ring_note_argb(const uint32_t* pixels, int width, int height, int stride) {
    if (!present_image_ring_armed()) return;
    present_image_ring_push_argb(static_cast<int>(static_cast<uint32_t>(s_frame_count)), pixels, width, height, stride);
}

// Keeps the aspect ratio at height kH, rounded to nearest and held within 1..kMaxW. If kH were
// 120, 640x480 would give (76800 + 240) / 480 = 160.
int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const long long w = (static_cast<long long>(width) * kH + height / 2) / height;
    return w < 1 ? 1 : w > kMaxW ? kMaxW : static_cast<int>(w);
}

// The source must already be kH rows high, and stride counts bytes. With flip set, its last row is
// stored first.
void present_image_ring_push(int frame, const uint8_t* rgba, int width, int stride, int flip) {
    if (!rgba || width < 1 || width > kMaxW || s_frozen || !ready()) return;
    Slot& s = claim(frame, width);
    for (int r = 0; r < kH; ++r) {
        const uint8_t* src = rgba + static_cast<std::ptrdiff_t>(flip ? kH - 1 - r : r) * stride;
        uint16_t* dst = s.pixels + static_cast<size_t>(r) * width;
        for (int x = 0; x < width; ++x) dst[x] = pack565(src[x * 4], src[x * 4 + 1], src[x * 4 + 2]);
    }
}

// Shrinks by averaging the box of source pixels under each thumbnail pixel. Here stride counts
// pixels, not bytes, and the top byte of a pixel is ignored.
void present_image_ring_push_argb(int frame, const uint32_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || s_frozen || !ready()) return;
    const int w = present_image_ring_thumb_w(width, height);
    Slot& s = claim(frame, w);
    for (int n = 0; n < kH; ++n) {
        const int y0 = static_cast<int>(static_cast<long long>(n) * height / kH);
        int y1 = static_cast<int>(static_cast<long long>(n + 1) * height / kH);
        // A source lower than kH gives empty boxes, so they are widened to one row and source rows
        // repeat. The columns below follow the same rule.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        for (int m = 0; m < w; ++m) {
            const int x0 = static_cast<int>(static_cast<long long>(m) * width / w);
            int x1 = static_cast<int>(static_cast<long long>(m + 1) * width / w);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > width) x1 = width;
            uint64_t r = 0, g = 0, b = 0, cnt = 0;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                for (int x = x0; x < x1; ++x) {
                    r += (row[x] >> 16) & 0xFF;
                    g += (row[x] >> 8) & 0xFF;
                    b += row[x] & 0xFF;
                    ++cnt;
                }
            }
            if (!cnt) cnt = 1;
            s.pixels[static_cast<size_t>(n) * w + m] =
                pack565(static_cast<unsigned>(r / cnt), static_cast<unsigned>(g / cnt), static_cast<unsigned>(b / cnt));
        }
    }
}

// Freezing refuses new pictures but leaves the held ones readable.
int present_image_ring_set_frozen(int on) {
    s_frozen = on != 0;
    return s_frozen;
}

int present_image_ring_frozen(void) { return s_frozen; }

void present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count) {
    const SlotSpan span = slot_span(s_slots, [](const Slot& s) { return static_cast<uint32_t>(s.frame); });
    if (oldest) *oldest = span.lo;
    if (newest) *newest = span.hi;
    if (count) *count = span.count;
}

// Sequences start at 1, so a newest of 0 means the ring is empty, and oldest is then reported as 0
// too.
void present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest) {
    const SlotSpan span = slot_span(s_slots, [](const Slot& s) { return s.sequence; });
    if (newest) *newest = span.hi;
    if (oldest) *oldest = span.hi ? span.lo : 0;
}

// A frame pushed twice occupies two slots, and the lower slot index wins, which need not be the
// newer picture. The sequence lookup below tells them apart.
int present_image_ring_get_rgb(int frame, uint8_t** rgb, int* width, int* height) {
    if (!rgb || !s_block) return 0;
    for (const Slot& s : s_slots)
        if (s.valid && s.frame == frame) return expand(s, rgb, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height, int* frame) {
    if (!rgb || !s_block) return 0;
    for (const Slot& s : s_slots) {
        if (!s.valid || s.sequence != sequence) continue;
        if (!expand(s, rgb, width, height)) return 0;
        if (frame) *frame = s.frame;
        return 1;
    }
    return 0;
}

// Keeps s_block and the slots' pixel pointers: the next ready() reads the environment again and
// reuses the memory.
void present_image_ring_reset_for_test(void) {
    for (Slot& s : s_slots) {
        s.valid = 0;
        s.frame = 0;
        s.sequence = 0;
        s.width = 0;
    }
    s_head = 0;
    s_sequence = 0;
    s_frozen = 0;
    s_enabled = -1;
    s_armed.store(0);
}

}  // extern "C"
