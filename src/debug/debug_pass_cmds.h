/* Debug commands of the render-pass layer, the stereo pairs and the user's post-effect preset:
 * statistics, image-dump switches, the forced refusal and the preset loader. They validate keys
 * and print; the layers they call do the work (present/render_pass.h, gl/gl_pass.h). */
#ifndef CVX_DEBUG_DEBUG_PASS_CMDS_H
#define CVX_DEBUG_DEBUG_PASS_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_render_pass_stats(int id, const char* line);
void handle_render_pass_dump(int id, const char* line);
void handle_render_pass_refuse(int id, const char* line);
void handle_stereo_stats(int id, const char* line);
void handle_stereo_dump(int id, const char* line);
void handle_post_shader(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
