/* The debug server's screenshot, VRAM and capture-mark commands. The capture mark freezes the
 * GP0 debug ring, the present image ring, the GPU timeline and the display ring so that the
 * frames around an incident survive until a tool reads them. */
#ifndef CVX_DEBUG_CAPTURE_MARK_H
#define CVX_DEBUG_CAPTURE_MARK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the capture mark holds the rings frozen. */
int debug_capture_frozen(void);
/* The mark of the capture_mark command for callers outside the command table; the frozen flag
 * when the rings are already frozen. */
int debug_server_capture_mark(void);

void handle_screenshot(int id, const char* line);
void handle_screenshot_file(int id, const char* line);
void handle_screenshot_hires(int id, const char* line);
void handle_screenshot_wide_hires(int id, const char* line);
void handle_wide_shot(int id, const char* line);
void handle_wide_full(int id, const char* line);
void handle_present_shot(int id, const char* line);
void handle_present_shot_seq(int id, const char* line);
void handle_host_osd_shot(int id, const char* line);
void handle_dump_buffer(int id, const char* line);
void handle_vram_peek(int id, const char* line);
void handle_gl_fbo_peek(int id, const char* line);
void handle_gl_vram_diff(int id, const char* line);
void handle_capture_mark(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
