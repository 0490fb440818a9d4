/* Mod controller sources and pad transforms over pad frames (sio/pad_frame.h). */
#ifndef CVX_HOST_MOD_CONTROLLER_SOURCES_H
#define CVX_HOST_MOD_CONTROLLER_SOURCES_H

#include <stdint.h>

#include "sio/pad_frame.h" /* PsxNetPad and its hand-off to the serial port */

#ifdef __cplusplus
extern "C" {
#endif


/* What a mod controller source fills; struct_size must be 28. */
typedef struct DAZOvoControllerState {
    uint32_t struct_size;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
    uint32_t analog;
} DAZOvoControllerState;

/* Returns non-zero when it wrote `state`. */
typedef int (*DAZOvoControllerSourceFn)(unsigned port, DAZOvoControllerState* state);

/* What a pad transform sees of the frame; struct_size 44. flags bit 3: from a controller source. */
typedef struct DAZOvoPadFrame {
    uint32_t struct_size;
    uint32_t port;
    uint32_t buttons;
    uint32_t axes[4];
    uint32_t type;
    uint32_t flags;
    uint32_t extra1, extra2;
} DAZOvoPadFrame;

/* A transform's input and answer; struct_size 40. */
typedef struct DAZOvoPadOutput {
    uint32_t struct_size;
    uint32_t buttons;
    uint32_t type;
    uint32_t lx, ly, rx, ry;
    uint32_t negcon_i, negcon_ii, negcon_l;
} DAZOvoPadOutput;

struct DAZOvoPadTransform;
typedef int (*DAZOvoPadTransformFn)(const DAZOvoPadFrame* frame, DAZOvoPadOutput* out,
                                    const struct DAZOvoPadTransform* xf, unsigned port);

/* Registration of a pad transform; struct_size must be 24 (its size on a 64-bit host). */
typedef struct DAZOvoPadTransform {
    uint32_t struct_size;
    uint32_t allowed_types; /* bit set over pad types 0..3 */
    uint32_t initial_type;
    DAZOvoPadTransformFn callback;
} DAZOvoPadTransform;

/* Host callbacks for pad_ext_resolve; any entry may be null. */
typedef struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);
    int (*capture_local)(void* user, int port, PsxNetPad* pad, int guard);
    int (*source_sample)(void* user, int port, DAZOvoControllerState* state, int* released);
    void (*source_release)(void* user, int port, PsxNetPad* pad);
    void (*source_resolve)(void* user, int port, const DAZOvoControllerState* state, int guard,
                           PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int valid, int type, uint16_t buttons, uint8_t* axis2,
                       uint8_t* axis3);
    void (*host_extras)(void* user, int port, uint32_t* flags, uint32_t* extra1, uint32_t* extra2);
    int (*pad_transform)(void* user, int port, const DAZOvoPadFrame* frame,
                         const DAZOvoPadOutput* input, DAZOvoPadOutput* output);
    int (*host_pad)(void* user, int port, uint16_t* buttons, uint8_t axes[4]);
} PadExtOps;

/* Eleven flags: port invalid, headless, netplay active, netplay resimulating, self-check input
 * locked, self-check resimulation, render pass active, save-state menu open, rewind open,
 * save-state input guard, UI capture. */
typedef struct PadExtLiveGates {
    uint32_t flag[11];
} PadExtLiveGates;

/* Controller sources. */
int psx_mod_set_controller_source(unsigned port, DAZOvoControllerSourceFn source);
int psx_mod_set_controller_source_connected(unsigned port, unsigned connected);
int mod_controller_source_connected(unsigned port);
int mod_controller_source_present(unsigned port);
void mod_controller_source_reset(void);
void mod_controller_source_begin_frame(void);
int mod_controller_source_sample(unsigned port, DAZOvoControllerState* state, int* released);

/* Pad transforms. */
int psx_mod_set_pad_transform(unsigned port, const DAZOvoPadTransform* xf);
void mod_pad_transform_reset(void);
unsigned mod_pad_transform_initial_type(unsigned port); /* 0xFFFFFFFF when none */
int mod_pad_transform_run(unsigned port, const DAZOvoPadFrame* frame, const DAZOvoPadOutput* input,
                          DAZOvoPadOutput* out);
/* Runs port's transform (when one is registered) over a finished pad frame and writes its answer
 * back into the frame; 1 when the transform answered. */
int mod_pad_transform_apply(unsigned port, PsxNetPad* pad);

/* Resolving and applying. */
int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* pad);
int pad_ext_live(const PadExtLiveGates* gates);
void psx_netplay_normalize_pad(PsxNetPad* pad);

#ifdef __cplusplus
}
#endif

#endif
