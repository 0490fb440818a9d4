// Overlay autocapture is not built: the replay host's switches are only remembered and there is
// never capture work. (The code provider is autocompile's, in autocompile.cpp.)
#include "overlay/overlay_loader.h"

namespace {
int s_capture_mode = 0;
void (*s_capture_watch)(void) = nullptr;
}  // namespace

extern "C" {
void overlay_autocapture_watch(void (*callback)(void)) { s_capture_watch = callback; }
void overlay_autocapture_replay_set(int mode) { s_capture_mode = mode; }
int overlay_autocapture_replay_mode(void) { return s_capture_mode; }
void overlay_autocapture_tick(void) {}
int overlay_autocapture_replay_has_work(void) { return 0; }
int overlay_autocapture_replay_capture(void) { return 0; }
}
