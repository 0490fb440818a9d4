/* The small video setters mod plugins and the game's own plugins call: texture filter,
 * widescreen HUD size, display aspect (fixed, adaptive, the host's own), native vblank rate, FMV
 * skip, bezel artwork, frame interpolation and the native-wide switch. The host applies them to
 * the live video settings and defines them (host/video_live.cpp); host/video_live.h includes
 * this header. */
#ifndef CVX_MODS_VIDEO_PLUGIN_SETTERS_H
#define CVX_MODS_VIDEO_PLUGIN_SETTERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Plugin setters: 1 accepted, 0 rejected (with a line on standard error). */
void psx_mod_set_texture_filter(unsigned f);
int psx_mod_set_widescreen_hud_size(unsigned s);
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_auto_skip_fmv(unsigned on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_frame_interpolation(unsigned v);
int psx_mod_set_frame_interpolation_blend(unsigned v);
int psx_mod_set_frame_interpolation_source(unsigned v);

int psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

/* The host's display aspect (num or den <= 0: 4:3): stored, handed to the renderers and the
 * software presenter that exist, and the widescreen projection computed again. */
void psx_host_set_display_aspect(int num, int den);

#ifdef __cplusplus
}
#endif

#endif
