/* Debug commands that read and change the renderer's live settings. Each hands a value of 0 or
 * more to the renderer's setter and answers with what the renderer reads back. */
#ifndef CVX_DEBUG_DEBUG_RENDER_CMDS_H
#define CVX_DEBUG_DEBUG_RENDER_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_dithering(int id, const char* line);
void handle_texture_filter(int id, const char* line);
void handle_accurate_blending(int id, const char* line);
void handle_texture_lod(int id, const char* line);
void handle_post_aa(int id, const char* line);
void handle_gl_ws_ablate(int id, const char* line);
void handle_gl_wide_fast(int id, const char* line);
void handle_gl_texwin_batch(int id, const char* line);
void handle_bloom(int id, const char* line);
void handle_scanline(int id, const char* line);
void handle_gl_interp(int id, const char* line);
void handle_batch_sites(int id, const char* line);
void handle_gl_programs(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
