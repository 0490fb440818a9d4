/*
 * Keeps three plain settings for audio-buffer pacing, with the enabled flag deciding whether the
 * getters report the stored target and diagnostics.
 */
#include "host/audio_sync.h"

namespace {
constexpr int kDefaultTarget = 70;
int s_enabled = 0;
int s_target = kDefaultTarget;
int s_diagnostics = 0;
}  // namespace

extern "C" {

void psx_audio_sync_set_enabled(int on) {
    s_enabled = on != 0;
    if (!s_enabled) {
        s_target = kDefaultTarget;
        s_diagnostics = 0;
    }
}

int psx_audio_sync_enabled(void) { return s_enabled; }

int psx_audio_sync_set_target(unsigned ms) {
    if (ms < 20 || ms > 180 || ms % 5 != 0) return 0;
    // A target set while sync is off is kept and takes effect once sync is turned on.
    s_target = static_cast<int>(ms);
    return 1;
}

int psx_audio_sync_target(int fallback) { return s_enabled ? s_target : fallback; }

void psx_audio_sync_set_diagnostics(int on) { s_diagnostics = on != 0; }

int psx_audio_sync_diagnostics(void) { return s_enabled && s_diagnostics ? 1 : 0; }

}  // extern "C"
