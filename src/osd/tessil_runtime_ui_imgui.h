/* The launcher-styled face of the runtime menu: draws the menu and its toast with Dear ImGui
 * inside whatever ImGui frame the caller has begun, in the launcher theme named by the menu's
 * theme_id, with hover and click, "-"/"+" buttons for ranges and an inline field for text items.
 * It reads and changes the model only through the model's own operations and fields. */
#ifndef CVX_OSD_TESSIL_RUNTIME_UI_IMGUI_H
#define CVX_OSD_TESSIL_RUNTIME_UI_IMGUI_H

#include "osd/tessil_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nothing without a model or a current ImGui context. Open: backdrop, menu window, then the toast
 * when visible; closed: only the toast when visible. */
void tessil_runtime_ui_render_imgui(TessilRuntimeUi* ui);

#ifdef __cplusplus
}

namespace cvx::osd {

// The sizes the renderer derives from a display, for checks without drawing.
struct RuntimeUiImguiGeometry {
    float scale = 0;           // ui scale g (1 in the touch layout)
    float metric_scale = 0;    // factor applied to the theme metrics (g, or t in the touch layout)
    float window_w = 0, window_h = 0;
    bool two_panes = false;
    bool drawn = false;        // false: a side was 0 or less
};
RuntimeUiImguiGeometry runtime_ui_imgui_geometry(const TessilRuntimeUi* ui, float display_w, float display_h,
                                                 float theme_row_height);

}  // namespace cvx::osd
#endif

#endif
