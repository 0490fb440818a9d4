/* The debug server's present telemetry and latency ring. Not built yet: this is their least
 * form; the presenters mark their steps here and nothing is recorded. */
#ifndef CVX_DEBUG_LATENCY_RING_H
#define CVX_DEBUG_LATENCY_RING_H

#ifdef __cplusplus
extern "C" {
#endif

void latency_ring_mark(int stage);
void latency_ring_set_present_mode(int interval);
void latency_ring_set_backend(const char* name);
void psx_video_telemetry_compose(int software, int scale, int a, int b, int out_w, int out_h, int c, int d);
void psx_video_telemetry_present(int result);

#ifdef __cplusplus
}
#endif

#endif
