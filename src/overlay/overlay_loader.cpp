// The compiled-overlay loader's least form: no units are compiled or cached in this build, so
// every query answers "none" and the switches are only remembered.
#include "overlay/overlay_loader.h"

#include <cstring>

namespace {
int s_freeze = 0;
int s_admission = 0;
int s_capture_mode = 0;
overlay_code_observer_fn s_observer = nullptr;
void (*s_capture_watch)(void) = nullptr;
}  // namespace

extern "C" {

void overlay_loader_set_load_freeze(int on) { s_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_freeze; }
void overlay_loader_clear_lazy_miss(void) {}
int overlay_loader_registered_count(void) { return 0; }
uint32_t overlay_loader_codegen_hash(void) { return 0xF401F067u; }
char* overlay_loader_code_set_lines(uint32_t* count) {
    if (count) *count = 0;
    return nullptr;
}
void overlay_loader_set_code_observer(overlay_code_observer_fn observer) { s_observer = observer; }
void overlay_loader_admit_begin(void) { s_admission = 1; }
void overlay_loader_admit_end(void) { s_admission = 0; }
int overlay_loader_admission_on(void) { return s_admission; }
int overlay_loader_admit(const char* name) {
    // The admission list is never consulted: with no cache, no unit maps into it.
    (void)name;
    return 0;
}
void overlay_loader_admit_rescan(void) {}
int overlay_loader_unit_present(const char* name) {
    (void)name;
    return 0;
}
int overlay_loader_load_unit(const char* name) {
    (void)name;
    return 0;
}
void overlay_autocapture_watch(void (*callback)(void)) { s_capture_watch = callback; }
void overlay_autocapture_replay_set(int mode) { s_capture_mode = mode; }
int overlay_autocapture_replay_mode(void) { return s_capture_mode; }
void overlay_autocapture_tick(void) {}
int overlay_autocapture_replay_has_work(void) { return 0; }
int overlay_autocapture_replay_capture(void) { return 0; }
const void* code_provider_active(void) { return nullptr; }

}  // extern "C"
