/* What every present path feeds the video telemetry: each swap and the picture composition.
 * Declared here, below the OpenGL and software presenters that feed it; the debug server's video
 * telemetry defines it (debug/video_telemetry.cpp) and reads it back. */
#ifndef CVX_GL_VIDEO_TELEMETRY_FEED_H
#define CVX_GL_VIDEO_TELEMETRY_FEED_H

#ifdef __cplusplus
extern "C" {
#endif

/* One swap: status 0 is a failed swap (counted as an error), any other a present; negative
 * statuses mark the status as unavailable. */
void psx_video_telemetry_present(int status);
/* mode 1 software presenter, 2 OpenGL. */
void psx_video_telemetry_compose(int mode, int scale, int src_w, int src_h, int out_w, int out_h, int pic_w,
                                 int pic_h);

#ifdef __cplusplus
}
#endif

#endif
