/* The pose record a plugin hands to a render pass for the view it renders from: the GTE's render
 * pose (gte/gte_views.h) with the field names plugins use. 176 bytes; every byte not named is 0.
 * Declared here for the OpenGL presenter and the VR geometry of the present step. */
#ifndef CVX_GL_RENDER_POSE_H
#define CVX_GL_RENDER_POSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPose {
    uint32_t struct_size;   /* at least 176 */
    int32_t rotation[9];    /* row-major, 4096 = 1.0 */
    int32_t translation[3]; /* guest units */
    uint32_t selector;      /* 1: a projection follows */
    uint32_t reference;     /* the word after the selector (a reference distance; 0 here) */
    int32_t projection[4];  /* fx, fy, cx, cy in 16.16; cx, cy from the target's middle */
    uint32_t has_float;     /* 1: rotation_f and translation_f hold the unrounded view */
    double rotation_f[9];
    double translation_f[3];
} RenderPose;

#ifdef __cplusplus
}
static_assert(sizeof(RenderPose) == 176, "plugins pass the pose record by its 176-byte layout");
#endif

#endif
