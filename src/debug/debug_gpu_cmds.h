/* The debug server's GPU command-ring, opcode, shaded-quad and HD-texture commands, and the
 * presentation reports of layers this edition lacks (Vulkan, render thread, frame generation). */
#ifndef CVX_DEBUG_DEBUG_GPU_CMDS_H
#define CVX_DEBUG_DEBUG_GPU_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gpu_ring_stats(int id, const char* line);
void handle_gpu_state(int id, const char* line);
void handle_gpu_opcodes(int id, const char* line);
void handle_gpu_frame_dump(int id, const char* line);
void handle_capture_quads(int id, const char* line);
void handle_get_quads(int id, const char* line);
void handle_synth_recurse(int id, const char* line);
void handle_vk_perf(int id, const char* line);
void handle_render_thread(int id, const char* line);
void handle_frame_gen(int id, const char* line);
void handle_hd_textures(int id, const char* line);
void handle_hd_uploads(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
