/* Extra render views (another camera, VR eyes, mod views) as the GTE projects them, and the
 * projection parameters the GTE hands outward: the presentation capture for mods and the
 * post-effect publication read by the renderer thread. */
#ifndef CVX_GTE_GTE_VIEWS_H
#define CVX_GTE_GTE_VIEWS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteRenderPose {
    uint32_t size;        /* producer's record size; 0 switches the integer rotation off */
    int32_t m[9];         /* rotation after the GTE transform, 4.12, row by row */
    int32_t vx, vy, vz;   /* view offset in translation units */
    uint32_t projective;  /* 1: projective mapping instead of the divide */
    uint32_t href;        /* reference distance: focal lengths scale by Hs / href when nonzero */
    int32_t fx, fy;       /* projective focal lengths, 16.16 */
    int32_t off_x, off_y; /* projective screen offsets, 16.16 */
    uint32_t float_pose;  /* 1: replace the transform by d and t */
    double d[9];
    double t[3];
} GteRenderPose;

void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* pose);
void gte_render_view_set(int32_t vx, int32_t vy, int32_t vz);
void gte_render_view_get(int32_t* vx, int32_t* vy, int32_t* vz);

/* Capture of the last three projections; switching clears the records. Returns 0. */
int gte_presentation_capture(int on);
/* 1 and (x_focal, focal, ofx, ofy, near) of record `index` (0 oldest .. 2 newest) when it is
 * valid and was produced for exactly (sxy, sz); else 0. */
int gte_presentation_projection(int index, uint32_t sxy, uint32_t sz, double* out5);

/* One record of the capture as it stands, whatever its point and validity, for tools that show
 * it: 1 and the record while the capture is on and index is 0..2, else 0 (the record zeroed). */
typedef struct GtePresentationRecord {
    double x_focal, focal, ofx, ofy, near_plane;
    uint32_t sxy, sz;
    uint8_t valid;
} GtePresentationRecord;
int gte_presentation_capturing(void);
int gte_presentation_record(int index, GtePresentationRecord* out);

/* Publication of H, OFX, OFY to the renderer thread (lock-free, sequence counted). */
void gte_postfx_projection_enable(int on);
/* 1 and a consistent (H, OFX, OFY) published under the current switch; else 0. Any thread. */
int gte_postfx_projection_read(int32_t* out3);

#ifdef __cplusplus
}
#endif

#endif
