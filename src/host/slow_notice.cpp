#include "host/slow_notice.h"

int slow_notice_frame(SlowNotice* s, double now_s, double period_s, bool counted) {
    if (!s || s->shown || !(period_s > 0.0)) return 0;
    if (!counted || (s->last >= 0.0 && now_s - s->last > kSlowBreakS)) {
        // A frame that is not meant to run at the console's speed, or a stop (a menu, a pause,
        // a hitch) between two frames: what was measured does not say how fast the game runs.
        s->window_start = counted ? now_s : -1.0;
        s->last = counted ? now_s : -1.0;
        s->frames = 0;
        s->slow_windows = 0;
        return 0;
    }
    s->last = now_s;
    if (s->window_start < 0.0) {
        s->window_start = now_s;
        s->frames = 0;
        return 0;
    }
    ++s->frames;
    const double span = now_s - s->window_start;
    if (span < kSlowWindowS) return 0;
    const double expected = span / period_s;
    s->slow_windows = s->frames < kSlowShare * expected ? s->slow_windows + 1 : 0;
    s->window_start = now_s;
    s->frames = 0;
    if (s->slow_windows < 2) return 0;
    s->shown = 1;
    return 1;
}

const char* slow_notice_text(int opengl, int scale, int dynamic_resolution_on) {
    if (opengl && scale > 1)
        return dynamic_resolution_on ? "Below full speed: lower Display > Internal resolution"
                                     : "Below full speed: lower Display > Internal resolution, or turn on Automatic "
                                       "resolution";
    return "Below full speed on this machine";
}
