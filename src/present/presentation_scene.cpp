// Interpolated presentation scenes: building, sampling between two frames, poses and the timing
// helpers. Everything a frame needs is allocated by create, so building and sampling allocate
// nothing; the previous frame's counterpart of an item is one hash probe sequence away.
#include "gl/presentation_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Stores a frame as items, vertices and resource bytes, and blends two such frames into
// camera-space samples. A scene goes through begin, then resources, then the items that refer to
// them, then seal; only a sealed scene can be read. A refused step sets an error that lasts until
// the next begin and stops the scene from being sealed. Sampling walks the current scene and looks
// up each item's counterpart in the previous one by id, falling back to the current data where the
// two do not match. The pose and timing helpers at the end keep no state.
constexpr uint32_t kMaxItems = 1u << 20;
constexpr uint32_t kMaxVertices = 1u << 24;

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Validates a pose and stores its normalised form in out (which may be the input).
bool pose_normalise(const PresentationPose& in, PresentationPose* out) {
    const double* q = in.rotation;
    if (!finite3(in.position) || !finite3(in.scale)) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    // A zero scale would flatten the item and could not be undone by the inverse transform, which
    // divides by it.
    if (in.scale[0] == 0.0 || in.scale[1] == 0.0 || in.scale[2] == 0.0) return false;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Rejects quaternions shorter than 1e-12, whose direction is not reliable enough to normalise.
    if (!(n2 >= 1e-24)) return false;
    double len = std::sqrt(n2);
    if (!std::isfinite(len)) {
        // Huge but finite components: their squares overflowed, so scale before measuring.
        double m = 0.0;
        for (int i = 0; i < 4; ++i) m = std::fmax(m, std::fabs(q[i]));
        double s = 0.0;
        for (int i = 0; i < 4; ++i) s += (q[i] / m) * (q[i] / m);
        len = m * std::sqrt(s);
    }
    // The result is built in a local copy and stored whole, which is what lets out be the input.
    PresentationPose p = in;
    for (int i = 0; i < 4; ++i) p.rotation[i] = q[i] / len;
    *out = p;
    return true;
}

bool matrix_valid(const double* m) {
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(m[i])) return false;
    // The determinant must be positive, not merely nonzero, so mirroring matrices are refused
    // along with singular ones.
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    return std::isfinite(det) && det > 1e-12;
}

// Rotates v by the unit quaternion q (w, x, y, z); conjugate rotates by its inverse.
void rotate(const double* q, bool conjugate, const double* v, double* out) {
    const double w = q[0];
    const double s = conjugate ? -1.0 : 1.0;
    const double qx = s * q[1], qy = s * q[2], qz = s * q[3];
    // t is twice the cross product of q's vector part and v, and the result is v + w t + q x t,
    // which avoids building a matrix. For a quarter turn about z (w = z = 0.7071) and v = (1, 0,
    // 0), t is (0, 1.4142, 0) and the result (0, 1, 0).
    const double tx = 2.0 * (qy * v[2] - qz * v[1]);
    const double ty = 2.0 * (qz * v[0] - qx * v[2]);
    const double tz = 2.0 * (qx * v[1] - qy * v[0]);
    out[0] = v[0] + w * tx + (qy * tz - qz * ty);
    out[1] = v[1] + w * ty + (qz * tx - qx * tz);
    out[2] = v[2] + w * tz + (qx * ty - qy * tx);
}

// Blends two valid, normalised poses: linear position and scale, the rotation along the shorter
// arc (nearly equal rotations linearly, where the arc's sine would lose precision).
PresentationPose pose_blend(const PresentationPose& a, const PresentationPose& b, double t) {
    // The ends return their pose unchanged, so phase 0 and phase 1 reproduce it without rounding.
    if (t == 0.0) return a;
    if (t == 1.0) return b;
    PresentationPose r;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = (1.0 - t) * a.position[i] + t * b.position[i];
        r.scale[i] = (1.0 - t) * a.scale[i] + t * b.scale[i];
    }
    double bq[4] = {b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]};
    double d = a.rotation[0] * bq[0] + a.rotation[1] * bq[1] + a.rotation[2] * bq[2] + a.rotation[3] * bq[3];
    // q and -q describe the same rotation. Flipping b when the dot product is negative picks the
    // shorter way round and keeps theta within 90 degrees.
    if (d < 0.0) {
        for (double& c : bq) c = -c;
        d = -d;
    }
    double wa, wb;
    if (d > 0.9995) {
        wa = 1.0 - t;
        wb = t;
    } else {
        // For rotations whose quaternions are 45 degrees apart and t = 0.5, both weights are sin
        // 22.5 / sin 45 = 0.541.
        const double theta = std::acos(d);
        const double st = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / st;
        wb = std::sin(t * theta) / st;
    }
    double n2 = 0.0;
    for (int i = 0; i < 4; ++i) {
        r.rotation[i] = wa * a.rotation[i] + wb * bq[i];
        n2 += r.rotation[i] * r.rotation[i];
    }
    // Linear weights cut across the arc and leave the result slightly short, so the length is
    // restored.
    const double len = std::sqrt(n2);
    for (double& c : r.rotation) c /= len;
    return r;
}

// Folds the high bits into the low ones, because only the low bits survive the mask. size must be
// a power of two for the mask to cover the table.
uint32_t id_slot(uint64_t x, uint32_t size) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x) & (size - 1u);
}

// The index of the item with this id, or -1.
int64_t find_item(const PresentationScene* s, uint64_t id) {
    uint32_t slot = id_slot(id, s->hash_size);
    for (uint32_t probes = 0; probes < s->hash_size; ++probes) {
        // Entries hold the item index plus one, so 0 can mean empty. Items are not removed one by
        // one, so an empty slot proves that the id is absent. The probe order must stay the same
        // as in append.
        const uint32_t e = s->hash[slot];
        if (e == 0) return -1;
        if (s->items[e - 1].item.id == id) return static_cast<int64_t>(e - 1);
        slot = (slot + 1u) & (s->hash_size - 1u);
    }
    return -1;
}

bool building(const PresentationScene* s) { return s->open && !s->sealed && !s->error; }

// Records the failure in the scene itself, so a caller may ignore single results and still learn
// of the error from seal.
int refuse(PresentationScene* s) {
    s->error = 1;
    return 0;
}

// Compared exactly, because sampling blends only the pose and the matrix of the view; the
// projection values are taken from the current scene.
bool same_projection(const PresentationView& a, const PresentationView& b) {
    return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.near_depth == b.near_depth;
}

// Blending a scale of -1 into 1 would pass through 0 and collapse the item halfway, so a change of
// sign rules out interpolation.
bool same_scale_signs(const PresentationPose& a, const PresentationPose& b) {
    for (int i = 0; i < 3; ++i)
        if ((a.scale[i] < 0.0) != (b.scale[i] < 0.0)) return false;
    return true;
}

}  // namespace

extern "C" {

PresentationScene* psx_presentation_scene_create(uint32_t item_capacity, uint32_t vertex_capacity,
                                                 uint32_t resource_capacity, uint64_t data_bytes) {
    if (item_capacity < 1 || item_capacity > kMaxItems || resource_capacity < 1 || resource_capacity > kMaxItems ||
        vertex_capacity < 1 || vertex_capacity > kMaxVertices || data_bytes < 1)
        return nullptr;
    auto* s = static_cast<PresentationScene*>(std::calloc(1, sizeof(PresentationScene)));
    if (!s) return nullptr;
    // The smallest power of two that is at least twice the item capacity: 3 items need 6, giving 8
    // slots. At most half the table fills, so probe runs stay short and end at an empty slot.
    uint32_t hash_size = 2;
    while (hash_size < 2ull * item_capacity) hash_size <<= 1;
    s->items = static_cast<PresentationSceneItem*>(std::calloc(item_capacity, sizeof(PresentationSceneItem)));
    s->vertices = static_cast<PresentationVertex*>(std::calloc(vertex_capacity, sizeof(PresentationVertex)));
    s->resources = static_cast<PresentationResource*>(std::calloc(resource_capacity, sizeof(PresentationResource)));
    // The size is 64-bit, so it is checked against what size_t can hold before being narrowed.
    s->data = data_bytes <= SIZE_MAX ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(data_bytes))) : nullptr;
    s->hash = static_cast<uint32_t*>(std::calloc(hash_size, sizeof(uint32_t)));
    if (!s->items || !s->vertices || !s->resources || !s->data || !s->hash) {
        psx_presentation_scene_destroy(s);
        return nullptr;
    }
    s->item_capacity = item_capacity;
    s->vertex_capacity = vertex_capacity;
    s->resource_capacity = resource_capacity;
    s->hash_size = hash_size;
    s->data_capacity = data_bytes;
    return s;
}

void psx_presentation_scene_destroy(PresentationScene* scene) {
    if (!scene) return;
    std::free(scene->items);
    std::free(scene->vertices);
    std::free(scene->resources);
    std::free(scene->data);
    std::free(scene->hash);
    std::free(scene);
}

int psx_presentation_scene_begin(PresentationScene* scene, uint64_t epoch, uint64_t time,
                                 const PresentationView* view) {
    if (!scene) return 0;
    // The reset comes before the view is checked. A bad view therefore leaves an empty scene
    // marked with an error, not the contents of the previous frame.
    scene->item_count = scene->vertex_count = scene->resource_count = 0;
    scene->data_used = 0;
    scene->open = 1;
    scene->sealed = 0;
    scene->error = 0;
    // Old entries would point at items of the previous frame and make their ids look like
    // duplicates.
    std::memset(scene->hash, 0, sizeof(uint32_t) * scene->hash_size);
    scene->epoch = epoch;
    scene->time = time;
    if (!view) return refuse(scene);
    PresentationView v = *view;
    if (!pose_normalise(view->pose, &v.pose)) return refuse(scene);
    const double proj[5] = {v.fx, v.fy, v.cx, v.cy, v.near_depth};
    for (double x : proj)
        if (!std::isfinite(x)) return refuse(scene);
    if (!(v.fx > 0.0) || !(v.fy > 0.0) || !(v.near_depth > 0.0)) return refuse(scene);
    // A camera must have unit scale, since sampling applies only its rotation and position.
    if (v.pose.scale[0] != 1.0 || v.pose.scale[1] != 1.0 || v.pose.scale[2] != 1.0) return refuse(scene);
    if (v.mode > 1) return refuse(scene);
    if (v.mode == 1 && !matrix_valid(v.matrix)) return refuse(scene);
    if (v.mode == 0) {
        static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(v.matrix, kIdentity, sizeof kIdentity);
    }
    // Mode 0 has just been given the identity matrix, so every stored view carries a usable matrix
    // and sampling need not look at the mode.
    v.mode = 1;
    scene->view = v;
    return 1;
}

int psx_presentation_scene_resource(PresentationScene* scene, const void* data, uint64_t length,
                                    uint32_t* index) {
    if (!scene) return 0;
    if (!building(scene) || !data || length == 0 || !index) return refuse(scene);
    if (scene->resource_count >= scene->resource_capacity) return refuse(scene);
    // Written as a subtraction because data_used does not exceed the capacity, whereas adding a
    // huge length could wrap around.
    if (length > scene->data_capacity - scene->data_used) return refuse(scene);
    PresentationResource& r = scene->resources[scene->resource_count];
    r.offset = scene->data_used;
    r.size = length;
    std::memcpy(scene->data + scene->data_used, data, static_cast<size_t>(length));
    scene->data_used += length;
    *index = scene->resource_count++;
    return 1;
}

// Copies the item and its vertices into the scene. The counts and the hash entry change only after
// every check has passed, so a refused item leaves no trace but the error.
int psx_presentation_scene_append(PresentationScene* scene, const PresentationItem* item) {
    if (!scene) return 0;
    if (!building(scene) || !item) return refuse(scene);
    const PresentationItem& it = *item;
    if (it.id == 0 || !it.vertices || it.vertex_count == 0 || it.vertex_count % 3 != 0) return refuse(scene);
    if (it.vertex_count > scene->vertex_capacity - scene->vertex_count) return refuse(scene);
    if (scene->item_count >= scene->item_capacity) return refuse(scene);
    // The resource must already be registered, so resources have to be added before the items that
    // use them.
    if (it.resource_index >= scene->resource_count || it.flags > PRESENTATION_ITEM_FLAGS_MAX) return refuse(scene);
    PresentationPose pose;
    if (!pose_normalise(it.pose, &pose)) return refuse(scene);
    // Free slot for the id (the table is at least twice the item capacity, so one exists).
    uint32_t slot = id_slot(it.id, scene->hash_size);
    while (scene->hash[slot] != 0) {
        // Each id may occur once per scene; a second item with it could not be told apart when
        // frames are matched.
        if (scene->items[scene->hash[slot] - 1].item.id == it.id) return refuse(scene);
        slot = (slot + 1u) & (scene->hash_size - 1u);
    }
    PresentationVertex* dst = scene->vertices + scene->vertex_count;
    for (uint32_t i = 0; i < it.vertex_count; ++i) {
        const PresentationVertex& v = it.vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.u) ||
            !std::isfinite(v.v))
            return refuse(scene);  // what was copied lies past the vertex count: not in the scene
        dst[i] = v;
    }
    PresentationSceneItem& stored = scene->items[scene->item_count];
    stored.item = it;
    stored.item.pose = pose;
    // Points the stored item at the scene's own copy, so the caller's vertex array is no longer
    // needed afterwards.
    stored.item.vertices = dst;
    stored.first_vertex = scene->vertex_count;
    scene->vertex_count += it.vertex_count;
    // The count after the increment is the index plus one, the form find_item expects: the first
    // item is stored as 1.
    scene->hash[slot] = ++scene->item_count;
    return 1;
}

// An open scene without errors can be sealed even if it is empty, and sealing again succeeds.
// Further resources and items are refused until the next begin.
int psx_presentation_scene_seal(PresentationScene* scene) {
    if (!scene || !scene->open || scene->error) return 0;
    scene->sealed = 1;
    return 1;
}

// The pointer leads into the scene's own memory. It dies with destroy, and the bytes behind it may
// be overwritten once the scene is begun again.
const void* psx_presentation_scene_resource_data(const PresentationScene* scene, uint32_t index,
                                                 uint64_t* size) {
    if (!scene || !scene->sealed || index >= scene->resource_count) {
        if (size) *size = 0;
        return nullptr;
    }
    const PresentationResource& r = scene->resources[index];
    if (size) *size = r.size;
    return scene->data + r.offset;
}

// Gives the sample capacity that psx_presentation_scene_sample needs for this scene.
uint32_t psx_presentation_scene_vertices(const PresentationScene* scene) {
    return scene && scene->sealed ? scene->vertex_count : 0;
}

// Writes one sample per vertex of the current scene, in item order, so three consecutive samples
// form a triangle. A false result may leave view_out and part of the samples already written, so
// they must not be used then.
int psx_presentation_scene_sample(const PresentationScene* previous, const PresentationScene* current,
                                  double phase, PresentationView* view_out, PresentationSample* samples,
                                  uint32_t sample_capacity) {
    if (!current || !current->sealed || !view_out || !samples) return 0;
    if (sample_capacity < current->vertex_count || !std::isfinite(phase) || phase < 0.0 || phase > 1.0) return 0;

    PresentationView view = current->view;
    bool interpolating = false;
    // Blending needs an earlier sealed scene of the same epoch and projection. Otherwise the
    // current scene is sampled as it stands, whatever the phase.
    if (previous && previous->sealed && previous->epoch == current->epoch && previous->time < current->time &&
        same_projection(previous->view, current->view)) {
        view.pose = pose_blend(previous->view.pose, current->view.pose, phase);
        for (int i = 0; i < 9; ++i)
            view.matrix[i] = (1.0 - phase) * previous->view.matrix[i] + phase * current->view.matrix[i];
        interpolating = true;
    }
    *view_out = view;
    // Two valid matrices can blend into a singular one. The identity and a half turn about z give
    // diag(0, 0, 1) at phase 0.5, with determinant 0.
    if (!matrix_valid(view.matrix)) return 0;

    const double* L = view.matrix;
    const double* cq = view.pose.rotation;
    const double* cpos = view.pose.position;
    PresentationSample* out = samples;
    for (uint32_t n = 0; n < current->item_count; ++n) {
        const PresentationItem& cur = current->items[n].item;
        const PresentationItem* prev = nullptr;
        // Either of the two lowest flag bits on the current item turns its interpolation off. On
        // the previous item only bit 2 does so, and bit 4 must be equal in both.
        if (interpolating && (cur.flags & 3u) == 0) {
            const int64_t k = find_item(previous, cur.id);
            if (k >= 0) {
                const PresentationItem& p = previous->items[k].item;
                if (p.match_keys[0] == cur.match_keys[0] && p.match_keys[1] == cur.match_keys[1] &&
                    p.vertex_count == cur.vertex_count && (p.flags & 2u) == 0 && (p.flags & 4u) == (cur.flags & 4u) &&
                    same_scale_signs(p.pose, cur.pose))
                    prev = &p;
            }
        }
        const PresentationPose pose = prev ? pose_blend(prev->pose, cur.pose, phase) : cur.pose;
        for (uint32_t i = 0; i < cur.vertex_count; ++i) {
            const PresentationVertex& v = cur.vertices[i];
            double p[3] = {v.x, v.y, v.z};
            if (prev) {
                const PresentationVertex& pv = prev->vertices[i];
                p[0] = (1.0 - phase) * pv.x + phase * v.x;
                p[1] = (1.0 - phase) * pv.y + phase * v.y;
                p[2] = (1.0 - phase) * pv.z + phase * v.z;
            }
            // Model to world applies scale, then rotation, then translation. Subtracting the
            // camera position and rotating by its inverse leads to camera space, and the view
            // matrix comes last. Changing this order would move the result.
            for (int c = 0; c < 3; ++c) p[c] *= pose.scale[c];
            double world[3];
            rotate(pose.rotation, false, p, world);
            double rel[3];
            for (int c = 0; c < 3; ++c) rel[c] = pose.position[c] + world[c] - cpos[c];
            double cam[3];
            rotate(cq, true, rel, cam);
            const double x = L[0] * cam[0] + L[1] * cam[1] + L[2] * cam[2];
            const double y = L[3] * cam[0] + L[4] * cam[1] + L[5] * cam[2];
            const double z = L[6] * cam[0] + L[7] * cam[1] + L[8] * cam[2];
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
            out->item_id = cur.id;
            out->vertex_index = i;
            out->resource_index = cur.resource_index;
            out->x = x;
            out->y = y;
            out->z = z;
            // Texture coordinates, colour, flags and resource come from the current frame; only
            // position and pose are blended.
            out->u = v.u;
            out->v = v.v;
            out->color = v.color;
            out->flags = cur.flags;
            out->interpolated = prev ? 1u : 0u;
            ++out;
        }
    }
    return 1;
}

int psx_presentation_pose_from_matrix(PresentationPose* out, const double matrix[9], const double position[3],
                                      int rigid) {
    if (!out || !matrix || !position) return 0;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(matrix[i])) return 0;
    if (!finite3(position)) return 0;
    double R[9];
    double scale[3];
    for (int j = 0; j < 3; ++j) {
        // The length of each matrix column is the scale of that axis. Dividing it out leaves the
        // rotation, possibly mirrored.
        const double len = std::hypot(matrix[j], matrix[3 + j], matrix[6 + j]);
        if (!std::isfinite(len) || !(len >= 1e-12)) return 0;
        if (rigid) {
            // A rigid matrix may be off by rounding of up to 1/256 in length. The scale is then
            // stored as exactly 1, as begin requires of a camera pose.
            if (!(std::fabs(len - 1.0) <= 1.0 / 256.0)) return 0;
            scale[j] = 1.0;
        } else {
            scale[j] = len;
        }
        for (int i = 0; i < 3; ++i) R[i * 3 + j] = matrix[i * 3 + j] / len;
    }
    auto col_dot = [&](int a, int b) { return R[a] * R[b] + R[3 + a] * R[3 + b] + R[6 + a] * R[6 + b]; };
    // The normalised columns must be nearly perpendicular, as a sheared matrix cannot be expressed
    // as scale and rotation.
    if (std::fabs(col_dot(0, 1)) > 0.002 || std::fabs(col_dot(0, 2)) > 0.002 || std::fabs(col_dot(1, 2)) > 0.002)
        return 0;
    const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                       R[2] * (R[3] * R[7] - R[4] * R[6]);
    if (!std::isfinite(det) || !(std::fabs(det) >= 0.99)) return 0;
    if (det < 0.0) {
        if (rigid) return 0;  // a mirror is not a rotation
        // A mirror moves into the scale by negating the first axis in both places, which leaves
        // their product unchanged. For diag(-2, 1, 1) the scale becomes (-2, 1, 1) and the
        // rotation the identity.
        scale[0] = -scale[0];
        R[0] = -R[0];
        R[3] = -R[3];
        R[6] = -R[6];
    }
    PresentationPose p;
    double* q = p.rotation;
    const double trace = R[0] + R[4] + R[8];
    // Each branch takes its divisor from a component that is not close to zero. The identity has
    // trace 3, so s = 4 and w = 1. A half turn about z has trace -1 and takes the last branch,
    // where s = 4 and z = 1.
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q[0] = s / 4.0;
        q[1] = (R[7] - R[5]) / s;
        q[2] = (R[2] - R[6]) / s;
        q[3] = (R[3] - R[1]) / s;
    } else if (R[0] > R[4] && R[0] > R[8]) {
        const double s = 2.0 * std::sqrt(1.0 + R[0] - R[4] - R[8]);
        q[0] = (R[7] - R[5]) / s;
        q[1] = s / 4.0;
        q[2] = (R[1] + R[3]) / s;
        q[3] = (R[2] + R[6]) / s;
    } else if (R[4] > R[8]) {
        const double s = 2.0 * std::sqrt(1.0 + R[4] - R[0] - R[8]);
        q[0] = (R[2] - R[6]) / s;
        q[1] = (R[1] + R[3]) / s;
        q[2] = s / 4.0;
        q[3] = (R[5] + R[7]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + R[8] - R[0] - R[4]);
        q[0] = (R[3] - R[1]) / s;
        q[1] = (R[2] + R[6]) / s;
        q[2] = (R[5] + R[7]) / s;
        q[3] = s / 4.0;
    }
    for (int i = 0; i < 3; ++i) {
        p.position[i] = position[i];
        p.scale[i] = scale[i];
    }
    // The columns were only nearly perpendicular, so the quaternion may be slightly off unit
    // length; this corrects it before out is written.
    PresentationPose normalised;
    if (!pose_normalise(p, &normalised)) return 0;
    *out = normalised;
    return 1;
}

// Forward applies scale, rotation and translation, and inverse undoes them in reverse order. With
// scale 2, no rotation and position (1, 0, 0), the point (3, 0, 0) maps to (7, 0, 0) and back.
// Intermediate values are held locally, so out may be the same array as point.
int psx_presentation_pose_point(const PresentationPose* pose, const double point[3], int inverse,
                                double out[3]) {
    if (!pose || !point || !out) return 0;
    PresentationPose p;
    if (!pose_normalise(*pose, &p) || !finite3(point)) return 0;
    double r[3];
    if (!inverse) {
        const double s[3] = {p.scale[0] * point[0], p.scale[1] * point[1], p.scale[2] * point[2]};
        rotate(p.rotation, false, s, r);
        for (int i = 0; i < 3; ++i) out[i] = p.position[i] + r[i];
    } else {
        const double d[3] = {point[0] - p.position[0], point[1] - p.position[1], point[2] - p.position[2]};
        rotate(p.rotation, true, d, r);
        for (int i = 0; i < 3; ++i) out[i] = r[i] / p.scale[i];
    }
    return finite3(out) ? 1 : 0;
}

int psx_presentation_phase(uint64_t previous_time, uint64_t current_time, uint64_t earliest, uint64_t now,
                           double* phase) {
    if (!phase || previous_time >= current_time) return 0;
    // lower is at least previous_time, so the unsigned subtraction below cannot wrap. For times
    // 100 and 200 with earliest 0, now = 150 gives 0.5; from 200 on the phase stays at 1.
    const uint64_t lower = previous_time > earliest ? previous_time : earliest;
    if (now < lower) return 0;
    if (now >= current_time) {
        *phase = 1.0;
    } else {
        *phase = static_cast<double>(now - previous_time) / static_cast<double>(current_time - previous_time);
    }
    return 1;
}

int psx_presentation_extra_slot(uint64_t frame_start, uint64_t frame_end, uint64_t interval, uint32_t n,
                                PresentationExtraSlot* slot) {
    if (!slot || frame_start >= frame_end || interval == 0 || n == 0) return 0;
    const uint64_t span = frame_end - frame_start;
    if (span / interval < n) return 0;
    const uint64_t offset = static_cast<uint64_t>(n) * interval;  // at most span: no overflow
    // The slot must leave more than half an interval before the frame ends. For a span of 1000 and
    // an interval of 300, slots 1 and 2 fit, but slot 3 at 900 leaves only 100 and is refused.
    if (interval / 2 >= span - offset) return 0;
    slot->time = frame_start + offset;
    // A quarter interval of lateness still falls before frame_end, because more than half an
    // interval remains.
    slot->deadline = slot->time + interval / 4;
    // Phases of extra slots lie in the upper half: offset 300 of 1000 gives 0.5 + 0.15 = 0.65.
    slot->phase = 0.5 + 0.5 * static_cast<double>(offset) / static_cast<double>(span);
    return 1;
}

}  // extern "C"
