/* Presentation scene drawing: sampled presentation vertices projected with the view's pinhole
 * parameters, clipped against the near plane and a screen rectangle, and emitted as triangles
 * with perspective-ready vertices. Pure computation on buffers allocated once by create; what a
 * producer then draws with the triangles (and the resources they name) is its own business. */
#ifndef CVX_PRESENT_PRESENTATION_DRAW_H
#define CVX_PRESENT_PRESENTATION_DRAW_H

#include <stdint.h>

#include "gl/presentation_scene.h"

#ifdef __cplusplus
extern "C" {
#endif

/* w is the camera-space depth; colour channels 0..1. */
typedef struct PresentationDrawVertex {
    double x_w, y_w; /* screen position */
    double inv_w;
    float u, v;
    float red, green, blue, alpha;
} PresentationDrawVertex;

typedef struct PresentationTriangle {
    uint64_t item_id;
    uint32_t resource_index;
    uint32_t flags;
    PresentationDrawVertex vertices[3];
} PresentationTriangle;

typedef struct PresentationDraw {
    PresentationSample* samples;
    PresentationTriangle* triangles;
    uint32_t sample_capacity, triangle_capacity;
    uint32_t triangle_count;
    uint32_t valid; /* 1 after a successful build or drawing of samples */
} PresentationDraw;

/* Screen bounds x0 < x1, y0 < y1, in the units of the projected position fx x / z + cx,
 * fy y / z + cy. */
typedef struct PresentationBounds {
    double x0, y0, x1, y1;
} PresentationBounds;

/* Both capacities 1..16,777,216. */
PresentationDraw* psx_presentation_draw_create(uint32_t sample_capacity, uint32_t triangle_capacity);
void psx_presentation_draw_destroy(PresentationDraw* draw);
/* Clips and emits the triangles of `sample_count` samples taken three at a time. Any bad sample
 * fails the whole call and no triangle is offered. */
int psx_presentation_draw_samples(PresentationDraw* draw, const PresentationSample* samples, uint32_t sample_count,
                                  const PresentationView* view, const PresentationBounds* bounds);
/* Samples the two scenes into the draw's own sample buffer and draws them. */
int psx_presentation_draw_build(PresentationDraw* draw, const PresentationScene* previous,
                                const PresentationScene* current, double phase, const PresentationBounds* bounds);
/* The triangles of a valid draw; otherwise null and a count of 0. count may be null. */
const PresentationTriangle* psx_presentation_draw_triangles(const PresentationDraw* draw, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
