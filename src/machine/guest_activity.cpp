#include "machine/guest_activity.h"

#include "machine/published.h"

uint64_t g_guest_device_requests = 0;
uint64_t g_guest_display_flips = 0;
uint64_t g_guest_timer_reads = 0;

namespace {
// What the guest last read of each root counter's count and mode (counter n: slots 2n, 2n + 1).
uint32_t s_last_read[6];
bool s_read_once[6];
}  // namespace

void guest_activity_note_timer_read(uint32_t addr, uint32_t value) {
    const uint32_t off = addr - 0x1F801100u;
    if (off >= 0x30u || (off & 0xFu) > 4u || (off & 3u) != 0) return;  // the count and the mode
    const uint32_t slot = (off >> 4) * 2 + ((off & 0xFu) >> 2);
    if (s_read_once[slot] && s_last_read[slot] != value) published_inc(g_guest_timer_reads);
    s_last_read[slot] = value;
    s_read_once[slot] = true;
}
