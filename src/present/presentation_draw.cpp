// Presentation scene drawing: each sampled triangle is clipped as a polygon in homogeneous
// screen space (X = fx x + cx z, Y = fy y + cy z, w = z), so the near plane and the four screen
// edges are all linear planes, and what survives is fanned out from its first vertex.
#include "present/presentation_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns depth-carrying samples, taken three at a time, into screen triangles. A PresentationDraw
// owns one sample buffer and one triangle buffer, and both are reused by each call. A build first
// has the scene module fill the sample buffer, then follows the same path as samples handed in
// directly: validate, clip against five planes, fan out, append. The valid flag is cleared at the
// start and set only after the last triangle succeeds, so the accessor offers either the complete
// result of the latest call or nothing.
constexpr uint32_t kMaxCapacity = 1u << 24;
constexpr int kMaxPolygon = 10;  // a triangle cut by five planes needs 8; more means bad input

struct ClipVertex {
    double X, Y, w, u, v, r, g, b, a;
};

bool bounds_valid(const PresentationBounds* b) {
    return b && std::isfinite(b->x0) && std::isfinite(b->y0) && std::isfinite(b->x1) && std::isfinite(b->y1) &&
           b->x0 < b->x1 && b->y0 < b->y1;
}

bool projection_valid(const PresentationView* v) {
    return std::isfinite(v->fx) && std::isfinite(v->fy) && std::isfinite(v->cx) && std::isfinite(v->cy) &&
           std::isfinite(v->near_depth) && v->fx > 0.0 && v->fy > 0.0 && v->near_depth > 0.0;
}

// Signed distance, positive inside and zero on the plane. The bounds are multiplied by w instead
// of dividing X and Y by it, which keeps each test linear along an edge. With x1 = 320, w = 2 and
// X = 700, plane 2 gives 640 - 700 = -60: outside, as 700 / 2 = 350 lies past 320.
double plane_distance(int plane, const ClipVertex& c, double near_depth, const PresentationBounds& b) {
    switch (plane) {
        case 0: return c.w - near_depth;
        case 1: return c.X - b.x0 * c.w;
        case 2: return b.x1 * c.w - c.X;
        case 3: return c.Y - b.y0 * c.w;
        default: return b.y1 * c.w - c.Y;
    }
}

double lerp(double a, double b, double f) { return a + f * (b - a); }

// The point where the edge c -> n crosses the plane; false when it cannot be placed soundly.
bool intersect(const ClipVertex& c, const ClipVertex& n, double dc, double dn, bool screen_linear_uv,
               ClipVertex* out) {
    // Dividing by the larger magnitude first keeps dc - dn from overflowing when both are huge.
    // For dc = 1 and dn = -3, t = (1/3) / (1/3 + 1) = 0.25.
    const double m = std::fmax(std::fabs(dc), std::fabs(dn));
    if (!std::isfinite(m) || !(m > 0.0)) return false;
    const double t = (dc / m) / (dc / m - dn / m);
    ClipVertex r;
    r.X = lerp(c.X, n.X, t);
    r.Y = lerp(c.Y, n.Y, t);
    r.w = lerp(c.w, n.w, t);
    if (!std::isfinite(r.X) || !std::isfinite(r.Y) || !std::isfinite(r.w) || !(r.w > 0.0)) return false;
    // For depths 1 and 3 with t = 0.5, r.w is 2 and s = 0.5 * 3 / 2 = 0.75: the midpoint in space
    // lies three quarters along the projected edge. Colours use s, while texture coordinates use t
    // unless the item asks for screen-linear ones.
    const double s = t * n.w / r.w;  // the same point as a fraction of the edge on screen
    const double fu = screen_linear_uv ? s : t;
    r.u = lerp(c.u, n.u, fu);
    r.v = lerp(c.v, n.v, fu);
    r.r = lerp(c.r, n.r, s);
    r.g = lerp(c.g, n.g, s);
    r.b = lerp(c.b, n.b, s);
    r.a = lerp(c.a, n.a, s);
    *out = r;
    return true;
}

// Performs the perspective divide, which clipping to w >= near_depth > 0 has made possible. The
// narrowing to float can overflow a finite double, so the results are tested after conversion, and
// out is written only if all of them are finite.
bool emit_vertex(const ClipVertex& c, PresentationDrawVertex* out) {
    PresentationDrawVertex v;
    v.x_w = c.X / c.w;
    v.y_w = c.Y / c.w;
    v.inv_w = 1.0 / c.w;
    v.u = static_cast<float>(c.u);
    v.v = static_cast<float>(c.v);
    v.red = static_cast<float>(c.r);
    v.green = static_cast<float>(c.g);
    v.blue = static_cast<float>(c.b);
    v.alpha = static_cast<float>(c.a);
    if (!std::isfinite(v.x_w) || !std::isfinite(v.y_w) || !std::isfinite(v.inv_w) || !std::isfinite(v.u) ||
        !std::isfinite(v.v) || !std::isfinite(v.red) || !std::isfinite(v.green) || !std::isfinite(v.blue) ||
        !std::isfinite(v.alpha))
        return false;
    *out = v;
    return true;
}

// The three corners must agree on item, resource and flags, because the emitted triangle takes
// these from its first corner. The first corner is compared with itself, so for it only the value
// checks matter.
bool sample_usable(const PresentationSample& s, const PresentationSample& first) {
    return s.item_id != 0 && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.u) &&
           std::isfinite(s.v) && s.flags <= PRESENTATION_ITEM_FLAGS_MAX && s.item_id == first.item_id &&
           s.resource_index == first.resource_index && s.flags == first.flags;
}

// Clips one triangle and appends its pieces; false fails the whole call.
bool clip_triangle(PresentationDraw* d, const PresentationSample* tri, const PresentationView& view,
                   const PresentationBounds& bounds) {
    ClipVertex poly[2][kMaxPolygon];
    int count = 3;
    for (int i = 0; i < 3; ++i) {
        const PresentationSample& s = tri[i];
        ClipVertex& c = poly[0][i];
        // The principal point is multiplied by z so that the later division by w gives fx x / z +
        // cx. No division happens here, since z may still be zero or negative.
        c.X = view.fx * s.x + view.cx * s.z;
        c.Y = view.fy * s.y + view.cy * s.z;
        c.w = s.z;
        if (!std::isfinite(c.X) || !std::isfinite(c.Y)) return false;
        c.u = s.u;
        c.v = s.v;
        // Red sits in the lowest byte and alpha in the highest: 0xff000080 gives red 128/255 and
        // alpha 1.
        c.r = (s.color & 0xffu) / 255.0;
        c.g = ((s.color >> 8) & 0xffu) / 255.0;
        c.b = ((s.color >> 16) & 0xffu) / 255.0;
        c.a = (s.color >> 24) / 255.0;
    }
    const bool screen_linear_uv = (tri[0].flags & PRESENTATION_ITEM_SCREEN_LINEAR_UV) != 0;
    int src = 0;
    // The near plane goes first, so the screen edges are tested only on vertices with positive w.
    // The two buffers swap roles after each plane.
    for (int plane = 0; plane < 5; ++plane) {
        const ClipVertex* in = poly[src];
        ClipVertex* out = poly[src ^ 1];
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& c = in[i];
            const ClipVertex& n = in[(i + 1) % count];
            const double dc = plane_distance(plane, c, view.near_depth, bounds);
            const double dn = plane_distance(plane, n, view.near_depth, bounds);
            if (!std::isfinite(dc) || !std::isfinite(dn)) return false;
            // A vertex exactly on the plane is kept here, and the crossing test below needs
            // strictly opposite signs, so such a vertex is not added a second time as an
            // intersection.
            if (dc >= 0.0) {
                if (kept == kMaxPolygon) return false;
                out[kept++] = c;
            }
            if ((dc > 0.0 && dn < 0.0) || (dc < 0.0 && dn > 0.0)) {
                if (kept == kMaxPolygon) return false;
                if (!intersect(c, n, dc, dn, screen_linear_uv, &out[kept++])) return false;
            }
        }
        count = kept;
        src ^= 1;
        if (count == 0) return true;  // wholly outside this plane: dropped
    }
    const ClipVertex* p = poly[src];
    // A polygon of five vertices gives three triangles, 0-1-2, 0-2-3 and 0-3-4. One or two
    // vertices left touching a plane give none.
    for (int l = 2; l < count; ++l) {
        if (d->triangle_count >= d->triangle_capacity) return false;
        PresentationTriangle& t = d->triangles[d->triangle_count];
        t.item_id = tri[0].item_id;
        t.resource_index = tri[0].resource_index;
        t.flags = tri[0].flags;
        if (!emit_vertex(p[0], &t.vertices[0]) || !emit_vertex(p[l - 1], &t.vertices[1]) ||
            !emit_vertex(p[l], &t.vertices[2]))
            return false;
        // Counted only once all three vertices are stored, so a triangle that fails halfway stays
        // past the count.
        ++d->triangle_count;
    }
    return true;
}

}  // namespace

extern "C" {

PresentationDraw* psx_presentation_draw_create(uint32_t sample_capacity, uint32_t triangle_capacity) {
    if (sample_capacity < 1 || sample_capacity > kMaxCapacity || triangle_capacity < 1 ||
        triangle_capacity > kMaxCapacity)
        return nullptr;
    auto* d = static_cast<PresentationDraw*>(std::calloc(1, sizeof(PresentationDraw)));
    if (!d) return nullptr;
    // The struct came zeroed from calloc, so if either allocation fails, destroy sees a null
    // pointer for it, which free accepts.
    d->samples = static_cast<PresentationSample*>(std::calloc(sample_capacity, sizeof(PresentationSample)));
    d->triangles = static_cast<PresentationTriangle*>(std::calloc(triangle_capacity, sizeof(PresentationTriangle)));
    if (!d->samples || !d->triangles) {
        psx_presentation_draw_destroy(d);
        return nullptr;
    }
    d->sample_capacity = sample_capacity;
    d->triangle_capacity = triangle_capacity;
    return d;
}

void psx_presentation_draw_destroy(PresentationDraw* draw) {
    if (!draw) return;
    std::free(draw->samples);
    std::free(draw->triangles);
    std::free(draw);
}

int psx_presentation_draw_samples(PresentationDraw* draw, const PresentationSample* samples, uint32_t sample_count,
                                  const PresentationView* view, const PresentationBounds* bounds) {
    if (!draw) return 0;
    // Cleared before any check, so a refused call also withdraws the triangles of the previous
    // one.
    draw->triangle_count = 0;
    draw->valid = 0;
    if (sample_count > draw->sample_capacity || sample_count % 3 != 0 || (sample_count && !samples) || !view ||
        !bounds)
        return 0;
    if (!bounds_valid(bounds) || !projection_valid(view)) return 0;
    // Build passes the draw's own buffer, which needs no copy. memmove allows the caller's array
    // to overlap that buffer.
    if (sample_count && samples != draw->samples)
        std::memmove(draw->samples, samples, sizeof(PresentationSample) * sample_count);
    const PresentationView v = *view;
    const PresentationBounds b = *bounds;
    for (uint32_t i = 0; i < sample_count; i += 3) {
        const PresentationSample* tri = draw->samples + i;
        if (!sample_usable(tri[0], tri[0]) || !sample_usable(tri[1], tri[0]) || !sample_usable(tri[2], tri[0]))
            return 0;
        if (!clip_triangle(draw, tri, v, b)) return 0;
    }
    // Zero samples also end here: a valid draw with no triangles, for which the accessor returns a
    // non-null pointer and a count of 0.
    draw->valid = 1;
    return 1;
}

int psx_presentation_draw_build(PresentationDraw* draw, const PresentationScene* previous,
                                const PresentationScene* current, double phase, const PresentationBounds* bounds) {
    if (!draw) return 0;
    draw->triangle_count = 0;
    draw->valid = 0;
    if (!bounds_valid(bounds)) return 0;
    PresentationView view;
    if (!psx_presentation_scene_sample(previous, current, phase, &view, draw->samples, draw->sample_capacity))
        return 0;
    // current can be dereferenced here because sampling fails on a null scene. Its vertex count is
    // exactly the number of samples written.
    return psx_presentation_draw_samples(draw, draw->samples, current->vertex_count, &view, bounds);
}

const PresentationTriangle* psx_presentation_draw_triangles(const PresentationDraw* draw, uint32_t* count) {
    if (!draw || !draw->valid) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = draw->triangle_count;
    return draw->triangles;
}

}  // extern "C"
