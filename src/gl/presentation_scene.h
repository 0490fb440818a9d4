/* Interpolated presentation: a producer describes each finished guest frame as a scene (a camera
 * view, posed items with triangle-list vertices, byte resources the items name), and sampling two
 * consecutive scenes at a phase in [0, 1] gives every vertex's camera-space position between the
 * two frames. Plain computation on memory the scene preallocates: no GL, no global state, nothing
 * logged; every function answers 1 (or a pointer) for success and 0 (or null) for refusal.
 * The two timing helpers decide when a picture between guest frames is due. All times are
 * unsigned 64-bit values of one clock (nanoseconds for the present paths).
 * Declared here for the OpenGL presenter and the provider; defined in
 * present/presentation_scene.cpp. */
#ifndef CVX_GL_PRESENTATION_SCENE_H
#define CVX_GL_PRESENTATION_SCENE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Position, rotation quaternion (w first) and per-axis scale. Valid when all ten values are
 * finite, the quaternion's squared length is at least 1e-24 and no scale component is 0; a
 * stored pose is always normalised. */
typedef struct PresentationPose {
    double position[3];
    double rotation[4]; /* w, x, y, z */
    double scale[3];
} PresentationPose;

/* The camera. Its pose's scale must be exactly 1. The matrix L (row-major) is applied after the
 * camera transform; mode bit 0 says it is given (clear: identity). */
typedef struct PresentationView {
    PresentationPose pose;
    double fx, fy;      /* focal factors, > 0 */
    double cx, cy;      /* projection centre offsets */
    double near_depth;  /* near-plane depth, > 0 */
    double matrix[9];
    uint32_t mode;
} PresentationView;

typedef struct PresentationVertex {
    double x, y, z; /* in the item's own space */
    float u, v;
    uint32_t color; /* red in the low byte, then green, blue, alpha */
} PresentationVertex;

/* Item flags: bit 0 or bit 1 in the current frame's item, or bit 1 in the previous frame's, keeps
 * the item from being blended (bit 1 thus cuts in both directions); bit 2 must agree in both
 * frames and makes clipped texture coordinates screen-linear. */
#define PRESENTATION_ITEM_SCREEN_LINEAR_UV 4u
#define PRESENTATION_ITEM_FLAGS_MAX 7u

typedef struct PresentationItem {
    uint64_t id;            /* non-zero, unique within a scene; pairs the item across frames */
    uint64_t match_keys[2]; /* must be equal in both frames for blending */
    PresentationPose pose;
    const PresentationVertex* vertices;
    uint32_t vertex_count;   /* a positive multiple of 3 (a triangle list) */
    uint32_t resource_index; /* returned by psx_presentation_scene_resource */
    uint32_t flags;          /* 0..7 */
} PresentationItem;

/* The scene's own copy of an item: its pose normalised and its vertices in the scene. */
typedef struct PresentationSceneItem {
    PresentationItem item;
    uint32_t first_vertex;
} PresentationSceneItem;

typedef struct PresentationResource {
    uint64_t offset, size;
} PresentationResource;

typedef struct PresentationScene {
    PresentationSceneItem* items;
    PresentationVertex* vertices;
    PresentationResource* resources;
    uint8_t* data;
    uint32_t* hash; /* item index + 1 by id, 0 = empty; linear probing */
    uint32_t item_capacity, vertex_capacity, resource_capacity, hash_size;
    uint32_t item_count, vertex_count, resource_count;
    uint64_t data_capacity, data_used;
    uint64_t epoch; /* scenes blend only within one epoch */
    uint64_t time;  /* the previous scene must be older */
    PresentationView view;
    uint32_t open, sealed, error;
} PresentationScene;

/* One output vertex, in camera space after L. */
typedef struct PresentationSample {
    uint64_t item_id;
    uint32_t vertex_index; /* within the item */
    uint32_t resource_index;
    double x, y, z;
    float u, v;
    uint32_t color;
    uint32_t flags;
    uint32_t interpolated; /* 1 when blended with the previous frame's counterpart */
} PresentationSample;

typedef struct PresentationExtraSlot {
    uint64_t time;
    uint64_t deadline;
    double phase;
} PresentationExtraSlot;

/* Item and resource capacities 1..1,048,576, vertices 1..16,777,216, data at least 1 byte. */
PresentationScene* psx_presentation_scene_create(uint32_t item_capacity, uint32_t vertex_capacity,
                                                 uint32_t resource_capacity, uint64_t data_bytes);
void psx_presentation_scene_destroy(PresentationScene* scene);

/* Starts a new frame. A refused view (or a refused resource or item later) latches the scene's
 * error flag: the rest of the frame's building and its seal then fail until the next begin. */
int psx_presentation_scene_begin(PresentationScene* scene, uint64_t epoch, uint64_t time,
                                 const PresentationView* view);
int psx_presentation_scene_resource(PresentationScene* scene, const void* data, uint64_t length,
                                    uint32_t* index);
/* Resources come first: the item's resource index must already exist. */
int psx_presentation_scene_append(PresentationScene* scene, const PresentationItem* item);
int psx_presentation_scene_seal(PresentationScene* scene);

/* Only sealed scenes answer these. */
const void* psx_presentation_scene_resource_data(const PresentationScene* scene, uint32_t index,
                                                 uint64_t* size);
uint32_t psx_presentation_scene_vertices(const PresentationScene* scene);

/* Every vertex of `current` at `phase` between `previous` (may be null) and `current`, in scene
 * order. On a non-finite result the call fails and the samples written before stay written. */
int psx_presentation_scene_sample(const PresentationScene* previous, const PresentationScene* current,
                                  double phase, PresentationView* view_out, PresentationSample* samples,
                                  uint32_t sample_capacity);

/* A pose from a row-major 3 x 3 matrix whose columns are the rotated and scaled axes, and a
 * position. Rigid: the axes must be unit length (within 1/256) and keep handedness. */
int psx_presentation_pose_from_matrix(PresentationPose* out, const double matrix[9], const double position[3],
                                      int rigid);
/* Transforms a point by the pose, or by its inverse. */
int psx_presentation_pose_point(const PresentationPose* pose, const double point[3], int inverse,
                                double out[3]);

/* How far `now` lies between the previous and the current frame's times (1.0 from the current
 * time on); fails before max(previous, earliest). */
int psx_presentation_phase(uint64_t previous_time, uint64_t current_time, uint64_t earliest, uint64_t now,
                           double* phase);
/* The n-th extra display slot of a guest frame [start, end) at the display interval; fails when
 * it does not exist or lies within half an interval of the frame's end. */
int psx_presentation_extra_slot(uint64_t frame_start, uint64_t frame_end, uint64_t interval, uint32_t n,
                                PresentationExtraSlot* slot);

#ifdef __cplusplus
}
#endif

#endif
