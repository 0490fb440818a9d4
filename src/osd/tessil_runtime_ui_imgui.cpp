// Skeleton of the ImGui renderer of the runtime menu.
#include "osd/tessil_runtime_ui_imgui.h"

extern "C" void tessil_runtime_ui_render_imgui(TessilRuntimeUi*) {}

namespace cvx::osd {
RuntimeUiImguiGeometry runtime_ui_imgui_geometry(const TessilRuntimeUi*, float, float, float) { return {}; }
}  // namespace cvx::osd
