// The PS2 theme's animated backdrop: towers on a grid seen from above by a swaying camera, two
// turning boxes at four places, a glow, seven orbiting lights and darkened edges, drawn with the
// 2D draw list only. Only the "ps2" profile's theme asks for it (background style 1).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

namespace cvx::launcher_ui {

// Paints the scene into `list` inside pos .. pos + size; `time` is the interface time in seconds.
void draw_ps2_startup_background(ImDrawList* list, ImVec2 pos, ImVec2 size, double time);

namespace ps2_background_detail {

struct Column {
  float x, z;                 // centre
  float width = 1.58f, depth = 1.36f;
  float height;
  uint32_t seed;
};

// The 90 columns, built once on first use and constant afterwards.
const std::array<Column, 90>& columns();

uint32_t lowbias32(uint32_t x);
// A value from 0 to 1 derived from n.
float random01(uint32_t n);

struct Camera {
  float yaw;     // radians
  float height;  // the eye's height above the target
};
// The camera at `time` seconds (a time that is not finite counts as 0).
Camera camera_at(double time);

}  // namespace ps2_background_detail

}  // namespace cvx::launcher_ui
