// Defined in present/psx_openxr.cpp; declared here in gl/ for the callers in this folder.
/* The OpenXR front end: the one place through which the program talks to a VR headset (enable,
 * recentre, the begin / view / end cycle of a stereo frame, a flat quad layer, two textured
 * surfaces in the room, controller input and hand poses).
 *
 * This edition is built without an OpenXR runtime: the stage is always "not_compiled", no session
 * ever starts, every runtime-facing call answers 0 and the statistics stay zero apart from the
 * stage. What is real: the records and their validation, the test overrides of input, hands and
 * head pose, recentring and the snapshots the debug server and plugins read.
 *
 * Records a caller passes in carry their size in bytes first; it is checked before anything else.
 * Refusals answer 0 and change nothing. No locks: the main thread and the thread that owns the GL
 * context call in.
 * Declared here for the OpenGL presenter; defined in present/psx_openxr.cpp. */
#ifndef CVX_GL_PSX_OPENXR_H
#define CVX_GL_PSX_OPENXR_H

#include <stdint.h>

#include "gl/render_pose.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpenXrEyePose {
    float position[3];
    float orientation[4]; /* x, y, z, w */
} OpenXrEyePose;

/* The statistics; member names are the debug server's keys. */
typedef struct OpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure; /* null: none */
    uint64_t view_flags;
    const char* stage; /* "not_compiled" here */
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    OpenXrEyePose eye_pose[2];
    float eye_fov[2][4]; /* left, right, up, down (radians) */
    RenderPose eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
} OpenXrStats;

typedef struct OpenXrHandPose {
    uint32_t active; /* 0 or 1 */
    uint32_t flags;  /* 0..15; bits 0 and 1 say the pose holds a position and an orientation */
    float position[3];
    float orientation[4];
} OpenXrHandPose;

typedef struct OpenXrHands {
    uint32_t size; /* 240 */
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence; /* grows with every reset, override and recentre */
    uint64_t predicted_time;
    uint32_t age_ms; /* 0xFFFFFFFF when unknown */
    double origin_position[3];
    double origin_orientation[4];
    OpenXrHandPose pose[2][2]; /* left, right hand x two poses */
} OpenXrHands;

typedef struct OpenXrInput {
    uint32_t size; /* 96 */
    uint32_t focused;
    uint32_t active[2]; /* left, right controller */
    uint32_t synthetic;
    float stick[2][2]; /* per controller x, y */
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2];
    uint32_t buttons[2], buttons_active[2];
} OpenXrInput;

typedef struct OpenXrSurface {
    uint32_t size;  /* 64 */
    uint32_t index; /* 0 or 1 */
    uint32_t width, height; /* 1..1024 pixels */
    uint32_t flags; /* bit 0: the surface turns to face the viewer */
    float position[3];
    float orientation[4];
    float width_m, height_m; /* 0.001..2 */
    const void* pixels; /* width x height RGBA8, rows tightly packed */
} OpenXrSurface;

#ifdef __cplusplus
static_assert(sizeof(OpenXrHands) == 240 && sizeof(OpenXrInput) == 96 && sizeof(OpenXrSurface) == 64,
              "plugin records keep their sizes");
#endif

/* A front end with a runtime calls this at the end of a frame to fill the runtime's image of an
 * eye (or the flat picture): eye, target texture, target width and height. */
typedef int (*OpenXrCopyFn)(int eye, uint32_t target, int width, int height);

/* Session and frame. */
int psx_openxr_enable(int on); /* 1 for off; enabling is refused (0) */
int psx_openxr_session_active(void);
void psx_openxr_stats(OpenXrStats* out);
int psx_openxr_begin(int width, int height, double units_per_meter);
int psx_openxr_view(int eye, RenderPose* out);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(int submit, OpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t metadata);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_shutdown(void);

/* Overrides and snapshots. */
int psx_openxr_input_override(const OpenXrInput* in);
int psx_openxr_input(OpenXrInput* out);
void psx_openxr_input_snapshot(OpenXrInput* out);
int psx_openxr_hands_override(const OpenXrHands* in);
int psx_openxr_hands(OpenXrHands* out);
uint64_t psx_openxr_recenter(void);
int psx_openxr_pose_override(double x, double y, double z);
int psx_openxr_pose_pitch_override(double pitch_deg);
void psx_openxr_pose_clear(void);
void psx_openxr_pose_bob(float orientation[2][4], float position[2][3]);
int psx_openxr_surface_valid(const OpenXrSurface* s);
int psx_openxr_surface(const OpenXrSurface* s);
int psx_openxr_surface_get(unsigned index, OpenXrSurface* out);

/* Tests only: stands in for a runtime's frame by setting frame_open, tracking, the swapchain
 * format and the eyes' poses and fields of view (null: left as they are). */
void psx_openxr_test_set_frame(uint32_t frame_open, uint32_t tracking, int64_t swapchain_format,
                               const OpenXrEyePose eye_pose[2], const float eye_fov[2][4]);

#ifdef __cplusplus
}
#endif

#endif
