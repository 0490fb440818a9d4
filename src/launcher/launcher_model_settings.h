/* Editing the launcher's settings copy: the cycles, toggles and labels the settings screens
 * call. Every editor clamps or ignores values out of range and does nothing when its option is
 * not offered or the model is null. Label functions return a constant text or a static buffer
 * that the next call of the same function overwrites. */
#ifndef CVX_LAUNCHER_LAUNCHER_MODEL_SETTINGS_H
#define CVX_LAUNCHER_LAUNCHER_MODEL_SETTINGS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This query takes a const model, while the three calls below take a writable one. Request,
   restore and cancel are separate entries, so a screen can put a confirmation between the request
   and the restore. */
int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_open_config(LauncherModel* model, int seat);

void launcher_model_cycle_scale(LauncherModel* model);
/* Nothing is returned, so the caller cannot tell whether the value was taken, clamped or ignored.
   Read launcher_model_scale_label afterwards rather than showing the number that was passed in. */
void launcher_model_set_scale(LauncherModel* model, int scale);
const char* launcher_model_scale_label(const LauncherModel* model);
int launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int value);
int launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
int launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);

void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int which);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
/* The step is signed, so one entry serves both directions, while the cycle functions take no
   direction. At an end of the range the label can stay the same after a call. */
int launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);

int launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
/* Opposite steps need not cancel out near a limit. With 3 left before the upper limit, +5 either
   stops at the limit or does nothing, and a following -5 then ends 2 or 5 below the starting
   volume. */
void launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
/* Takes the wanted number of frames itself, not a step to add as the two delta functions do. */
void launcher_model_set_run_ahead(LauncherModel* model, int frames);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
const char* launcher_model_user_dir(const LauncherModel* model);

int launcher_model_renderer_count(const LauncherModel* model);
int launcher_model_renderer_offered(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
/* Two labels of the list must not be held at once without a copy: the text for index 0 may sit in
   the same buffer that the call for index 1 fills, and both pointers would then show the second
   label. */
const char* launcher_model_renderer_label_at(const LauncherModel* model, int index);
const char* launcher_model_renderer_label(const LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int index);
/* Selects by the id text, where launcher_model_set_renderer selects by position. The list is asked
   of the model, so a position has meaning only together with that model's list. */
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_apply_renderer_settings(LauncherModel* model);
int launcher_model_render_pipeline_offered(const LauncherModel* model);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* model);
const char* launcher_model_vsync_forced_off_by(const LauncherModel* model);
void launcher_model_set_vsync(LauncherModel* model, int code);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);

void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_toggle_automatic_quality(LauncherModel* model);
int launcher_model_internal_resolution_offered(const LauncherModel* model);
int launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int index);
/* A position in the list that the count and label_at functions describe, in the form
   launcher_model_set_internal_resolution takes. Read it again after setting, since an index out of
   range is not kept as given. */
int launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int index);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
/* The model is const here, so the normalized value is only returned; a caller that wants it kept
   has to store the result itself. */
int launcher_model_normalize_texture_filter(const LauncherModel* model, int value);
int launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_screen_kind_count(const LauncherModel* model);
const char* launcher_model_screen_kind_name(const LauncherModel* model, int index);
void launcher_model_set_screen_kind(LauncherModel* model, int index);
int launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
/* After a call, launcher_model_scanline_strength_pct gives the strength in effect, which differs
   from pct when the value was out of range. */
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int pct);
int launcher_model_scanline_strength_pct(const LauncherModel* model);

/* Only editors that return void and take just the model match this type. The fullscreen, window
   size, freq and screen kind cycles return int, so they need a small wrapper; calling them through
   a cast pointer is undefined behaviour. */
typedef void (*LauncherCycleFn)(LauncherModel* model);
/* Label functions that also take an index, such as launcher_model_renderer_label_at, do not fit
   this type. */
typedef const char* (*LauncherLabelFn)(const LauncherModel* model);
/* The label may point into the static buffer of the label function, so a visitor that keeps the
   text after it returns must copy it. */
typedef void (*LauncherVisitFn)(const char* label, void* user);
/* The cycle and label passed in must belong to the same setting, otherwise the label does not
   follow the steps of the cycle. The model is const although the cycle function needs a writable
   one, so a caller's model is not to be changed by listing its labels. */
int launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherVisitFn visit, void* user);

int launcher_model_record_replay_available(const LauncherModel* model);
const char* launcher_model_record_replay_tooltip(const LauncherModel* model);
void launcher_model_toggle_record_replay(LauncherModel* model);

/* These three name lookups take no model, so they can be called before one exists, and the rule
   for a null model does not concern them. */
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);
const char* launcher_view_name(int index);

#ifdef __cplusplus
}
#endif

#endif
