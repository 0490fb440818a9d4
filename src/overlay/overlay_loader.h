/* The compiled-overlay loader as replays and the self-check see it. No compiled overlay units
 * exist in this build: nothing is ever loaded, the code set is empty, the cache holds no unit,
 * and the freeze and admission switches are plain flags that nothing else reads yet. */
#ifndef CVX_OVERLAY_OVERLAY_LOADER_H
#define CVX_OVERLAY_OVERLAY_LOADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*overlay_code_observer_fn)(char kind, const char* name);

void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_registered_count(void);
/* The code generator native units must match. */
uint32_t overlay_loader_codegen_hash(void);
/* The loaded units as text lines and their count (caller frees); null when none. */
char* overlay_loader_code_set_lines(uint32_t* count);
void overlay_loader_set_code_observer(overlay_code_observer_fn observer);
void overlay_loader_admit_begin(void);
void overlay_loader_admit_end(void);
int overlay_loader_admission_on(void);
int overlay_loader_admit(const char* name);
void overlay_loader_admit_rescan(void);
int overlay_loader_unit_present(const char* name);
int overlay_loader_load_unit(const char* name);
void overlay_autocapture_watch(void (*callback)(void));
void overlay_autocapture_replay_set(int mode);
int overlay_autocapture_replay_mode(void);
void overlay_autocapture_tick(void);
int overlay_autocapture_replay_has_work(void);
int overlay_autocapture_replay_capture(void);
/* The active native-code provider's table; none in this build. */
const void* code_provider_active(void);

#ifdef __cplusplus
}
#endif

#endif
