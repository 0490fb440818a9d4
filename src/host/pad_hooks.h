/* The host's callbacks behind the mods' pad routing, the save-state input guard they share,
 * and three pad services of the mods' C interface. */
#ifndef CVX_HOST_PAD_HOOKS_H
#define CVX_HOST_PAD_HOOKS_H

#include <stdint.h>

#include "host/mod_controller_sources.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A mod-owned record the debounced digital reader keeps between calls; struct_size 152. */
typedef struct DAZOvoDigitalPadState {
    uint32_t struct_size;
    uint32_t epoch;
    uint32_t buttons; /* last answer: held mask in PS1 bit order, 1 = held */
    uint32_t valid;
    uint64_t frame;
    uint32_t last_counts[16];
    uint32_t pending[16];
} DAZOvoDigitalPadState;

/* The input guard after state actions and port swaps: SDL milliseconds, 0 = not armed. */
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
/* Set by the host frame when a debug-server pad word was injected this frame. */
extern int s_digital_pad_injected_frame;

/* Arms the guard for at least min_ms and at most max_ms from now. */
void savestate_input_guard_arm(uint32_t min_ms, uint32_t max_ms);
int savestate_input_guard_active(void);

int pad_ext_guard_active(void* user);
void pad_ext_host_extras(void* user, int slot, uint32_t* flags, uint32_t* l2, uint32_t* r2);
void pad_ext_mouse_reset(void* user);
void pad_ext_mouse_fold(void* user, int valid, int kind, uint16_t buttons, uint8_t* rx, uint8_t* ry);

int psx_mod_read_digital_pad(int player, DAZOvoDigitalPadState* state, unsigned seed, unsigned* out);
int psx_mod_read_local_pad_sticks(unsigned player, unsigned char out[4]);
int psx_mod_allow_direct_shortcut(unsigned kind);

/* Test seam: the host frame number the digital reader follows (null restores the host frame's). */
void pad_hooks_test_frame_source(uint64_t (*frame)(void));

#ifdef __cplusplus
}
#endif

#endif
