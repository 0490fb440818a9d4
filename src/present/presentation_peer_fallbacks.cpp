// Two answers the presentation provider asks of its neighbours, for a program linked without
// them: the presentation scene module's display-slot helper and the OpenXR front end's session
// query. Both are weak: the modules' own definitions take their place when they are linked.
#include <cstdint>

extern "C" {

typedef struct PresentationExtraSlot {
    uint64_t time;
    uint64_t deadline;
    double phase;
} PresentationExtraSlot;

/* Slot n of the guest frame [start, end) at the display interval; none within half an interval
 * of the frame's end. */
__attribute__((weak)) int psx_presentation_extra_slot(uint64_t frame_start, uint64_t frame_end, uint64_t interval,
                                                      uint32_t n, PresentationExtraSlot* slot) {
    if (!slot || frame_start >= frame_end || interval == 0 || n == 0) return 0;
    const uint64_t span = frame_end - frame_start;
    if (span / interval < n) return 0;
    const uint64_t offset = static_cast<uint64_t>(n) * interval;
    if (interval / 2 >= span - offset) return 0;
    slot->time = frame_start + offset;
    slot->deadline = slot->time + interval / 4;
    slot->phase = 0.5 + 0.5 * static_cast<double>(offset) / static_cast<double>(span);
    return 1;
}

/* Without an OpenXR runtime no session ever runs. */
__attribute__((weak)) int psx_openxr_session_active(void) { return 0; }

}  // extern "C"
