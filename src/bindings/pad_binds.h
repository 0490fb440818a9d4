/* The gamepad binding store: per console, which gamepad source drives each console input, for
 * every pad the player has used (known by its SDL GUID text), plus one shared mapping new pads
 * start from. One INI file per console spec (input.ini for the PlayStation); the runtime reads
 * the same input.ini, and its [controller] section is carried along untouched. */
#ifndef CVX_BINDINGS_PAD_BINDS_H
#define CVX_BINDINGS_PAD_BINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TUI_PAD_MAX_STORES = 4, TUI_PAD_MAX_PADS = 16, TUI_PAD_MAX_BINDINGS = 24 };

typedef struct TuiPadSpec {
    const char* const* keys;
    const char* const* defaults;
    int32_t count;
    int32_t cardinal_count;
    int32_t deadzone;
    int32_t key_width;
    const char* seed;
    const char* const* legacy_probes;
    int32_t cardinal_start;
} TuiPadSpec;

extern const TuiPadSpec kPsxPadSpec;
extern const TuiPadSpec kTuiGbaPadSpec;

int tui_pad_binds_init(const TuiPadSpec* spec, const char* path);
int tui_pad_binds_remember(const TuiPadSpec* spec, const char* path, const char* guid, const char* name, int deadzone);
int tui_pad_binds_save_profile(const TuiPadSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone);
int tui_pad_binds_rename(const TuiPadSpec* spec, const char* path, const char* guid, const char* name);
int tui_pad_binds_delete(const TuiPadSpec* spec, const char* path, const char* guid);
int tui_pad_binds_set(const TuiPadSpec* spec, const char* path, const char* guid, int binding, int type, int code,
                      int direction);
int tui_pad_binds_reset(const TuiPadSpec* spec, const char* path, const char* guid);
void tui_pad_binds_label(const TuiPadSpec* spec, const char* path, const char* guid, int binding, char* out, int size);
int tui_pad_binds_known_count(const TuiPadSpec* spec, const char* path);
int tui_pad_binds_known_at(const TuiPadSpec* spec, const char* path, int index, char* guid_out, int guid_size,
                           char* name_out, int name_size);
void tui_pad_binds_name(const TuiPadSpec* spec, const char* path, const char* guid, char* out, int size);
int tui_pad_binds_name_is_custom(const TuiPadSpec* spec, const char* path, const char* guid);
int tui_pad_binds_deadzone(const TuiPadSpec* spec, const char* path, const char* guid);
/* The pad's own source for a binding ("" unbound), or the shared one when guid is empty; for
 * checks against the runtime's reader. */
void tui_pad_binds_source(const TuiPadSpec* spec, const char* path, const char* guid, int binding, char* out,
                          int size);

int tui_psx_pad_binds_init(const char* path);
void tui_psx_pad_binds_label(const char* path, const char* guid, int binding, char* out, int size);
int tui_psx_pad_binds_set(const char* path, const char* guid, int binding, int type, int code, int direction);
int tui_psx_pad_binds_reset(const char* path, const char* guid);
int tui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int tui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int tui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
int tui_psx_pad_binds_delete(const char* path, const char* guid);
int tui_psx_pad_binds_known_count(const char* path);
int tui_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out,
                               int name_size);
void tui_psx_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_psx_pad_binds_deadzone(const char* path, const char* guid);

/* Forgets every store; for tests that load several files in one process. */
void tui_pad_binds_forget_all(void);

#ifdef __cplusplus
}
#endif

#endif
