// The per-console names of the gamepad binding store's operations (tui_psx_pad_binds_init and so
// on): each is the generic operation with that console's spec filled in.
#pragma once

#include "bindings/pad_binds.h"

// Stamps out one console's full set of named operations, each passing its arguments on unchanged
// with that console's spec put in front. The prefix is pasted onto each function name, and
// label_name is a separate argument so that the label call can end differently: tui_psx_pad_binds
// with label gives tui_psx_pad_binds_label. The spec's address is taken, so the argument must name
// an object, not a pointer. These are definitions, so expand a prefix in one source file only, or
// the linker meets duplicates. A prefix gets C linkage from an earlier extern "C" declaration, as
// pad_binds.h has for tui_psx_pad_binds, or from an enclosing block.
#define TUI_PAD_BINDS_WRAPPERS(prefix, spec, label_name)                                                          \
    int prefix##_init(const char* path) { return tui_pad_binds_init(&spec, path); }                                \
    void prefix##_##label_name(const char* path, const char* guid, int binding, char* out, int size) {             \
        tui_pad_binds_label(&spec, path, guid, binding, out, size);                                                \
    }                                                                                                              \
    int prefix##_set(const char* path, const char* guid, int binding, int type, int code, int direction) {         \
        return tui_pad_binds_set(&spec, path, guid, binding, type, code, direction);                               \
    }                                                                                                              \
    int prefix##_reset(const char* path, const char* guid) { return tui_pad_binds_reset(&spec, path, guid); }      \
    int prefix##_remember(const char* path, const char* guid, const char* name, int deadzone) {                    \
        return tui_pad_binds_remember(&spec, path, guid, name, deadzone);                                          \
    }                                                                                                              \
    int prefix##_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone) {    \
        return tui_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                              \
    }                                                                                                              \
    int prefix##_rename(const char* path, const char* guid, const char* name) {                                    \
        return tui_pad_binds_rename(&spec, path, guid, name);                                                      \
    }                                                                                                              \
    int prefix##_delete(const char* path, const char* guid) { return tui_pad_binds_delete(&spec, path, guid); }    \
    int prefix##_known_count(const char* path) { return tui_pad_binds_known_count(&spec, path); }                  \
    int prefix##_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out,              \
                          int name_size) {                                                                         \
        return tui_pad_binds_known_at(&spec, path, index, guid_out, guid_size, name_out, name_size);               \
    }                                                                                                              \
    void prefix##_name(const char* path, const char* guid, char* out, int size) {                                  \
        tui_pad_binds_name(&spec, path, guid, out, size);                                                          \
    }                                                                                                              \
    int prefix##_name_is_custom(const char* path, const char* guid) {                                              \
        return tui_pad_binds_name_is_custom(&spec, path, guid);                                                    \
    }                                                                                                              \
    int prefix##_deadzone(const char* path, const char* guid) { return tui_pad_binds_deadzone(&spec, path, guid); }
