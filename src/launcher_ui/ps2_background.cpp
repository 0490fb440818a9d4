// The PS2 start-up backdrop. All randomness comes from fixed seeds through lowbias32, so every run
// draws the same towers, heights and specks.
#include "launcher_ui/ps2_background.h"

#include <algorithm>
#include <cmath>

namespace cvx::launcher_ui {

namespace ps2_background_detail {

// Paints a perspective scene with flat 2D quads, without a depth buffer. Each frame takes the
// camera from the time, collects the tower and cube faces in a fixed-size list, sorts them from
// far to near and paints them over one another. A tower's details follow its top face at once, so
// nearer faces can still cover them. The tower field is built once and shared by the face and
// shadow code; everything else is worked out again from the time, and no animation state is kept
// between frames.
uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

float random01(uint32_t n) { return static_cast<float>(lowbias32(n) & 0xFFFFu) / 65535.0f; }

namespace {

struct Cell {
  uint32_t index;
  float key;
};

// Gives each cell of a 12 by 10 grid a scrambled key, sorts by it and keeps the first 90, which
// leaves 30 gaps scattered over the field.
std::array<Column, 90> build_columns() {
  Cell cells[120];
  for (uint32_t i = 0; i < 120; ++i) {
    uint32_t x = i * 0x7D7B7073u + 0x767F4D91u;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    cells[i] = Cell{i, static_cast<float>(x & 0xFFFFu) / 65535.0f};
  }
  std::sort(std::begin(cells), std::end(cells), [](const Cell& a, const Cell& b) {
    // Equal keys fall back to the cell index, so the order, and with it the choice of cells, does
    // not depend on how std::sort treats ties.
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  std::array<Column, 90> field{};
  for (int i = 0; i < 90; ++i) {
    const uint32_t c = cells[i].index;
    Column& col = field[i];
    // The offsets centre the grid on the origin: cell 0 lands at x -12.375, z -7.74 and cell 119
    // at x 12.375, z 7.74. The spacing exceeds the default width and depth, so towers never touch.
    col.x = (static_cast<float>(c % 12) - 5.5f) * 2.25f;
    col.z = (static_cast<float>(c / 12) - 4.5f) * 1.72f;
    col.seed = c * 47u + 809u;
    col.height = 3.3f + 8.6f * random01(col.seed);
  }
  return field;
}

}  // namespace

const std::array<Column, 90>& columns() {
  static const std::array<Column, 90> field = build_columns();
  return field;
}

Camera camera_at(double time) {
  if (!std::isfinite(time)) time = 0.0;
  const float t = static_cast<float>(time);
  // A smoothstep over the first six seconds lowers the eye from 31 to 30, where it stays. At 3
  // seconds r is 0.5 and the height 30.5. Negative times count as the start for the height, while
  // the yaw keeps swaying between -0.01 and 0.06 radians.
  const float r = std::min(std::max(t / 6.0f, 0.0f), 1.0f);
  return Camera{0.025f + 0.035f * std::sin(0.045f * t), 31.0f - r * r * (3.0f - 2.0f * r)};
}

}  // namespace ps2_background_detail

namespace {

using namespace ps2_background_detail;

// Enough for the whole scene: 90 towers with at most three faces make 270, and eight cubes with
// six faces make 48, so 318 in all. Adding objects means raising this.
constexpr int kMaxFaces = 320;
// The eye's horizontal distance from the target. It is small beside a height of 30 or more, so the
// towers are seen almost from straight above.
constexpr float kEyeReach = 1.65f;
constexpr float kTargetY = 2.6f;

struct V3 {
  float x, y, z;
};

struct Face {
  V3 c[4];
  ImU32 colour;
  float depth;
  int column;  // the column's number for a top face, -1 otherwise
  bool side;
};

// The camera in the form the projection needs: s and c are the sine and cosine of the yaw, b is
// the distance from eye to target, and (v*s, w, v*c) is the unit vector from target to eye. The y
// axis points up.
struct View {
  float s, c, v, w, b;
  ImVec2 pos, size;
  V3 eye;

  // Distance from the eye along the viewing axis, not in a straight line. The target itself has
  // depth b, and points nearer the eye have less.
  float depth(const V3& p) const {
    const float y = p.y - kTargetY, f = s * p.x + c * p.z;
    return b - v * f - w * y;
  }
  ImVec2 project(const V3& p) const {
    const float y = p.y - kTargetY, f = s * p.x + c * p.z;
    // The lower limit of 2 keeps the division positive for points close to or behind the eye. The
    // scale depends on the height alone, so a wide window shows more floor instead of stretching
    // the scene.
    const float k = 0.92f * size.y / std::max(depth(p), 2.0f);
    return ImVec2(pos.x + size.x * 0.5f + (c * p.x - s * p.z) * k, pos.y + size.y * 0.5f - (v * y - w * f) * k);
  }
};

ImU32 rgba(float r, float g, float b, int a) {
  // Brightness factors can push a channel past 255, which would spill into the neighbouring
  // channel's bits when packed. Alpha is not clamped, so callers pass 0 to 255.
  auto ch = [](float v) { return static_cast<int>(std::min(std::max(v, 0.0f), 255.0f)); };
  return IM_COL32(ch(r), ch(g), ch(b), a);
}

const ImU32 kFloor = IM_COL32(22, 22, 24, 255);

class FaceList {
public:
  void add(const Face& f) {
    // Faces beyond the capacity are dropped without a sign, so whatever is added last would go
    // missing first.
    if (count_ < kMaxFaces) faces_[count_++] = f;
  }
  Face* begin() { return faces_; }
  Face* end() { return faces_ + count_; }

private:
  Face faces_[kMaxFaces];
  int count_ = 0;
};

Face make_face(const View& view, const V3 (&corners)[4], ImU32 colour, int column, bool side) {
  Face f{};
  float d = 0.0f;
  for (int i = 0; i < 4; ++i) {
    f.c[i] = corners[i];
    d += view.depth(corners[i]);
  }
  // The mean depth of the corners is the sort key for the whole face.
  f.depth = d * 0.25f;
  f.colour = colour;
  f.column = column;
  f.side = side;
  return f;
}

void add_blocks(const View& view, FaceList& faces) {
  const auto& field = columns();
  for (int i = 0; i < 90; ++i) {
    const Column& col = field[i];
    const float dist = std::sqrt(col.x * col.x + col.z * col.z);
    // Towers darken from distance 7 outwards, while the extra blue in their sides runs out at 14.
    // At distance 7, fade is still 0 and near is 0.5.
    const float fade = std::min(std::max((dist - 7.0f) / 9.0f, 0.0f), 1.0f);
    const float near = std::max(1.0f - dist / 14.0f, 0.0f);
    const float tone = (0.66f + 0.39f * random01(col.seed + 5)) * (1.0f - 0.38f * fade);
    const ImU32 dark = rgba(48 * tone, 53 * tone, 65 * tone + 14 * near, 255);
    const ImU32 light = rgba(69 * tone, 74 * tone, 87 * tone + 15 * near, 255);
    const float x0 = col.x - col.width * 0.5f, x1 = col.x + col.width * 0.5f;
    const float z0 = col.z - col.depth * 0.5f, z1 = col.z + col.depth * 0.5f;
    const float h = col.height;
    // The eye's position over the floor. A side is added only if the eye lies beyond its plane, so
    // a tower shows at most one side per axis, and none where the eye is between the two planes.
    const float ex = kEyeReach * view.s, ez = kEyeReach * view.c;
    // Side faces: corners 0, 1 on the floor, 2, 3 at the top.
    if (ex > x1) faces.add(make_face(view, {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}}, dark, -1, true));
    else if (ex < x0) faces.add(make_face(view, {{x0, 0, z1}, {x0, 0, z0}, {x0, h, z0}, {x0, h, z1}}, light, -1, true));
    if (ez > z1) faces.add(make_face(view, {{x1, 0, z1}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}}, light, -1, true));
    else if (ez < z0) faces.add(make_face(view, {{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}}, dark, -1, true));
    // The top carries the tower's number, which later tells the paint loop whose specks and
    // shadows to add.
    faces.add(make_face(view, {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}},
                        rgba(174 * tone, 180 * tone, 195 * tone, 255), i, false));
  }
}

V3 rotate(V3 p, float tilt_x, float tilt_z, float yaw) {
  // Tilt about x, then about z, then turn about the vertical axis.
  float cy = std::cos(tilt_x), sy = std::sin(tilt_x);
  p = V3{p.x, cy * p.y - sy * p.z, sy * p.y + cy * p.z};
  cy = std::cos(tilt_z);
  sy = std::sin(tilt_z);
  p = V3{cy * p.x - sy * p.y, sy * p.x + cy * p.y, p.z};
  cy = std::cos(yaw);
  sy = std::sin(yaw);
  return V3{cy * p.x + sy * p.z, p.y, -sy * p.x + cy * p.z};
}

void add_cube(const View& view, FaceList& faces, V3 centre, float half, float tilt_x, float tilt_z, float yaw,
              int alpha_front, int alpha_back) {
  // Unit cube faces: normal and four corners in a consistent order.
  static const float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Each face is its normal plus or minus two axes, scaled by half and then turned. For normal (1,
  // 0, 0) the axes are y and z, so with half 1.37 the first corner is (1.37, -1.37, -1.37) before
  // turning.
  for (const auto& n : kFaces) {
    // Two axes spanning the face.
    const V3 u = n[0] != 0 ? V3{0, 1, 0} : V3{1, 0, 0};
    const V3 w = n[2] != 0 ? V3{0, 1, 0} : V3{0, 0, 1};
    const float su[4] = {-1, 1, 1, -1}, sw[4] = {-1, -1, 1, 1};
    V3 corners[4];
    for (int i = 0; i < 4; ++i) {
      const V3 local{half * (n[0] + su[i] * u.x + sw[i] * w.x), half * (n[1] + su[i] * u.y + sw[i] * w.y),
                     half * (n[2] + su[i] * u.z + sw[i] * w.z)};
      const V3 r = rotate(local, tilt_x, tilt_z, yaw);
      corners[i] = V3{centre.x + r.x, centre.y + r.y, centre.z + r.z};
    }
    const V3 normal = rotate(V3{n[0], n[1], n[2]}, tilt_x, tilt_z, yaw);
    const float lit = std::max(0.0f, 0.93f * normal.x - 0.31f * normal.y + 0.17f * normal.z);
    // Corners 0 and 2 are opposite each other, so their midpoint is the centre of the face.
    const V3 mid{(corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f,
                 (corners[0].z + corners[2].z) * 0.5f};
    // Positive when the outside of the face looks towards the eye. Faces turned away are kept with
    // a lower alpha, because the cubes are translucent and their far sides show through.
    const float facing = normal.x * (view.eye.x - mid.x) + normal.y * (view.eye.y - mid.y) +
                         normal.z * (view.eye.z - mid.z);
    faces.add(make_face(view, corners, rgba(61 + 62 * lit, 71 + 62 * lit, 97 + 71 * lit, facing > 0 ? alpha_front : alpha_back),
                        -1, false));
  }
}

void add_boxes(const View& view, FaceList& faces, float t) {
  static const V3 kCentres[4] = {{-8.5f, 11.0f, -4.7f}, {7.6f, 11.3f, -4.0f}, {-7.8f, 11.4f, 6.3f}, {-1.0f, 12.1f, -0.3f}};
  for (int j = 0; j < 4; ++j) {
    const float fj = static_cast<float>(j);
    V3 c = kCentres[j];
    c.y += 0.25f * std::sin(1.6f * fj + 0.5f * t);
    // Both cubes at one place share the centre and the yaw but tilt at different rates, so they
    // turn against each other.
    const float yaw = 0.3f * 1.4f * fj + 0.11f * t;
    add_cube(view, faces, c, 1.37f, 0.29f * t + 1.4f * fj, 0.2f * t + 1.4f * fj, yaw, 63, 31);
    add_cube(view, faces, c, 0.86f, 0.21f * t + 1.4f * fj, -0.17f * t + 1.4f * fj, yaw, 104, 56);
  }
}

void quad(ImDrawList* list, ImVec2 p[4], ImU32 colour) {
  // Dear ImGui expects filled shapes in clockwise order for its anti-aliased edge. A negative
  // cross product means the points run the other way on screen, so they are passed in reverse; the
  // caller's array keeps its order.
  const float cross = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (cross < 0) list->AddQuadFilled(p[3], p[2], p[1], p[0], colour);
  else list->AddQuadFilled(p[0], p[1], p[2], p[3], colour);
}

// The side faces fade into the floor: vertex colours blend from the floor tone at the bottom edge
// to the face colour at the top edge.
void fade_side(ImDrawList* list, int first, ImVec2 bottom, ImVec2 top, ImU32 colour) {
  const float dx = top.x - bottom.x, dy = top.y - bottom.y;
  const float len2 = dx * dx + dy * dy;
  const ImVec4 face = ImGui::ColorConvertU32ToFloat4(colour), floor = ImGui::ColorConvertU32ToFloat4(kFloor);
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    ImDrawVert& v = list->VtxBuffer[i];
    // The anti-aliased edge consists of extra vertices with zero alpha. Each vertex keeps its own
    // alpha, since writing the face's alpha there would turn the soft edge into a solid rim.
    const ImU32 alpha = v.col & IM_COL32_A_MASK;
    // When top and bottom nearly coincide on screen there is no direction to blend along, and the
    // division below would blow up.
    if (len2 < 0.001f) {
      v.col = (colour & ~IM_COL32_A_MASK) | alpha;
      continue;
    }
    float p = ((v.pos.x - bottom.x) * dx + (v.pos.y - bottom.y) * dy) / len2;
    // Edge vertices lie slightly outside the face, so the position along it can fall just below 0
    // or above 1.
    p = std::min(std::max(p, 0.0f), 1.0f);
    const float a = p * p * (3.0f - 2.0f * p);
    const ImVec4 mix(floor.x + a * (face.x - floor.x), floor.y + a * (face.y - floor.y),
                     floor.z + a * (face.z - floor.z), 1.0f);
    v.col = (ImGui::ColorConvertFloat4ToU32(mix) & ~IM_COL32_A_MASK) | alpha;
  }
}

void top_details(ImDrawList* list, const View& view, const Column& col, int index) {
  const float x0 = col.x - col.width * 0.5f, z0 = col.z - col.depth * 0.5f, h = col.height;
  for (uint32_t k = 0; k < 24; ++k) {
    const uint32_t state = col.seed + 173u * k;
    // Seeded by tower and speck, so specks stay put from frame to frame. An offset is at most 0.92
    // and a size at most 0.05 of the side, so a speck ends by 0.97 and never overhangs the top.
    const float fx = 0.04f + 0.88f * random01(state + 1), fz = 0.04f + 0.88f * random01(state + 2);
    const float sx = (0.018f + 0.032f * random01(state + 3)) * col.width;
    const float sz = (0.018f + 0.032f * random01(state + 4)) * col.depth;
    const float ax = x0 + fx * col.width, az = z0 + fz * col.depth;
    ImVec2 p[4] = {view.project({ax, h, az}), view.project({ax + sx, h, az}), view.project({ax + sx, h, az + sz}),
                   view.project({ax, h, az + sz})};
    quad(list, p, (k % 2 == 0) ? IM_COL32(9, 12, 20, 22) : IM_COL32(235, 237, 244, 18));
  }
  const auto& field = columns();
  int shadows = 0;
  // Takes the first four overlapping shadows in field order, not the nearest or largest, which
  // limits the quads per tower.
  for (int o = 0; o < 90 && shadows < 4; ++o) {
    const Column& other = field[o];
    if (o == index || other.height <= h) continue;
    const float lift = other.height - h;
    // A taller tower's outline is shifted in proportion to how far it rises above this top: 2
    // units higher moves it 0.62 along x and -0.34 along z. It is then cut to this top, and an
    // empty overlap is skipped.
    const float ox0 = other.x - other.width * 0.5f + 0.31f * lift, ox1 = ox0 + other.width;
    const float oz0 = other.z - other.depth * 0.5f - 0.17f * lift, oz1 = oz0 + other.depth;
    const float cx0 = std::max(ox0, x0), cx1 = std::min(ox1, x0 + col.width);
    const float cz0 = std::max(oz0, z0), cz1 = std::min(oz1, z0 + col.depth);
    if (cx0 >= cx1 || cz0 >= cz1) continue;
    ImVec2 p[4] = {view.project({cx0, h, cz0}), view.project({cx1, h, cz0}), view.project({cx1, h, cz1}),
                   view.project({cx0, h, cz1})};
    quad(list, p, IM_COL32(8, 12, 25, 92));
    ++shadows;
  }
}

}  // namespace

void draw_ps2_startup_background(ImDrawList* list, ImVec2 pos, ImVec2 size, double time) {
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!list || !(size.x > 0.0f) || !(size.y > 0.0f)) return;
  if (!std::isfinite(time)) time = 0.0;
  const float t = static_cast<float>(time);
  const Camera cam = camera_at(time);
  View view{};
  view.s = std::sin(cam.yaw);
  view.c = std::cos(cam.yaw);
  view.b = std::sqrt(cam.height * cam.height + kEyeReach * kEyeReach);
  view.v = kEyeReach / view.b;
  view.w = cam.height / view.b;
  view.pos = pos;
  view.size = size;
  view.eye = V3{kEyeReach * view.s, kTargetY + cam.height, kEyeReach * view.c};
  const ImVec2 end(pos.x + size.x, pos.y + size.y);

  list->PushClipRect(pos, end, true);
  list->AddRectFilled(pos, end, kFloor);

  const ImVec2 glow = view.project({0.0f, 4.0f, 0.0f});
  // Eight nearly transparent discs, from 0.376 down to 0.152 of the height in radius, pile up
  // towards the middle and give a soft glow.
  for (int n = 8; n >= 1; --n) list->AddCircleFilled(glow, (0.12f + 0.032f * n) * size.y, IM_COL32(29, 45, 102, 5), 32);

  FaceList faces;
  add_blocks(view, faces);
  add_boxes(view, faces, t);
  // Far faces come first, so nearer ones paint over them. The stable sort keeps faces of equal
  // depth in the order they were added, so they do not swap places between frames.
  std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
  const auto& field = columns();
  for (const Face& f : faces) {
    ImVec2 p[4];
    for (int i = 0; i < 4; ++i) p[i] = view.project(f.c[i]);
    // Taken before the quad adds its vertices, so fade_side recolours this face only; nothing else
    // may be drawn between the two calls.
    const int first = list->VtxBuffer.Size;
    quad(list, p, f.colour);
    if (f.side) {
      const ImVec2 bottom((p[0].x + p[1].x) * 0.5f, (p[0].y + p[1].y) * 0.5f);
      const ImVec2 top((p[2].x + p[3].x) * 0.5f, (p[2].y + p[3].y) * 0.5f);
      fade_side(list, first, bottom, top, f.colour);
    }
    if (f.column >= 0) top_details(list, view, field[f.column], f.column);
  }

  // Drawn after all the faces, so towers and boxes never hide the lights. Their positions follow
  // the projection, but their radii are fixed in pixels.
  for (int k = 0; k < 7; ++k) {
    const float fk = static_cast<float>(k);
    const float angle = (0.4f + 0.033f * fk) * t + 0.897f * fk;
    const float radius = 4.0f + 0.38f * fk;
    const ImVec2 at = view.project({radius * std::cos(angle), 10.3f + 1.5f * std::sin(1.3f * angle), radius * std::sin(angle)});
    const bool warm = k == 1 || k == 5;
    list->AddCircleFilled(at, 7.0f, warm ? IM_COL32(188, 80, 66, 10) : IM_COL32(123, 157, 230, 12), 12);
    list->AddCircleFilled(at, 3.2f, warm ? IM_COL32(220, 108, 87, 35) : IM_COL32(161, 190, 244, 45), 10);
    list->AddCircleFilled(at, 1.3f, IM_COL32(225, 228, 242, 130), 8);
  }

  const ImU32 dark = IM_COL32(0, 0, 0, 155), clear = IM_COL32(0, 0, 0, 0);
  // The four edge bands go on last and darken the lights as well. They overlap in the corners,
  // which therefore come out darkest.
  const float bx = 0.18f * size.x, by = 0.16f * size.y;
  list->AddRectFilledMultiColor(pos, ImVec2(pos.x + bx, end.y), dark, clear, clear, dark);
  list->AddRectFilledMultiColor(ImVec2(end.x - bx, pos.y), end, clear, dark, dark, clear);
  list->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + by), dark, dark, clear, clear);
  list->AddRectFilledMultiColor(ImVec2(pos.x, end.y - by), end, clear, clear, dark, dark);
  list->PopClipRect();
}

}  // namespace cvx::launcher_ui
