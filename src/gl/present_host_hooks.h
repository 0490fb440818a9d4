/* What the presenters (OpenGL, software, the render passes) ask of the host: the frame capture's
 * picture feed, and the host's clocks and fast-forward state they time and pace their work by.
 * Declared here, below every presenter, so presentation never reaches up into the host, which
 * defines them (host/capture.cpp, host/telemetry.cpp, host/frame_pacer.cpp,
 * host/speed_control.cpp). */
#ifndef CVX_GL_PRESENT_HOST_HOOKS_H
#define CVX_GL_PRESENT_HOST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the frame capture (--capture) ---- */
int psx_capture_requested(void);
int psx_capture_active(void);
/* Either pointer may be null; 0, 0 when no size was requested. */
void psx_capture_size(int* w, int* h);
/* 1 when the picture presented this frame will be written (or lies next to one that will):
 * the frames --capture-every passes over are not read back. */
int psx_capture_wants_readback(void);
/* Hands in the presented picture: 8-bit RGB, rows of width * 3 bytes, top row first. */
void psx_capture_store_frame(const uint8_t* rgb, int width, int height);

/* ---- clocks and speed ---- */
/* The telemetry's performance counter and its frequency (ticks per second). */
uint64_t psx_telemetry_counter(void);
uint64_t psx_telemetry_frequency(void);
/* Host milliseconds since an arbitrary origin (the frame pacer's clock). */
uint64_t psx_host_mono_ms(void);
/* 1 while the frame runs faster than real time. */
int psx_presentation_fast_forward(void);

#ifdef __cplusplus
}
#endif

#endif
