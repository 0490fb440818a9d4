/* The keyboard adapter: one record per system through which system-independent code (keyboard
 * profiles, the key stamp) reads, defaults and writes one player's keyboard bindings without
 * knowing the system's store. Players are 0-based inside the adapter. */
#ifndef CVX_BINDINGS_KB_ADAPTER_H
#define CVX_BINDINGS_KB_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TuiKbAdapter TuiKbAdapter;
struct TuiKbAdapter {
    const char* id;
    const char* profiles_env;
    const char* profiles_dir;
    const int32_t* index_map;
    int32_t players;
    int32_t buttons;
    int32_t slots;
    const char* const* label_ids;
    int (*get)(const TuiKbAdapter* a, const char* path, int player, int button, int slot);
    int (*def)(const TuiKbAdapter* a, int player, int button, int slot);
    void (*apply)(const TuiKbAdapter* a, const char* path, int player, const int32_t* values);
    void (*reset)(const TuiKbAdapter* a, const char* path, int player);
    int (*save_file)(const TuiKbAdapter* a, const char* path, int player, const char* file);
    int (*load_file)(const TuiKbAdapter* a, const char* path, int player, const char* file);
    int (*matches_file)(const TuiKbAdapter* a, const char* path, int player, const char* file);
    int (*is_default)(const TuiKbAdapter* a, const char* path, int player);
};

/* The PlayStation adapters: "psx" and "ps2"; null for any other id. */
const TuiKbAdapter* tui_psx_kb_adapter(const char* id);

#ifdef __cplusplus
}
#endif

#endif
