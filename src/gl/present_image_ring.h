/* The present image ring: 120-row RGB565 thumbnails of the last 600 presented frames, so a tool
 * can fetch the picture that was on screen at a given frame or present sequence after the fact.
 * The 103,680,000-byte pixel block is allocated at the first push; the capture mark freezes the
 * ring. PSX_PRESENT_IMAGE_RING starting with "0" switches it off. The software and OpenGL present
 * paths push once a debug client has spoken.
 * Declared here with its writers, the present paths; defined in debug/present_image_ring.cpp,
 * which the debug server reads. */
#ifndef CVX_GL_PRESENT_IMAGE_RING_H
#define CVX_GL_PRESENT_IMAGE_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRESENT_IMAGE_RING_SLOTS 600
#define PRESENT_IMAGE_RING_HEIGHT 120
#define PRESENT_IMAGE_RING_MAX_W 720

int present_image_ring_accepting(void);
/* The presenters push only once armed: the debug server arms the ring at the first command a
 * client sends, so a run nobody inspects pays one flag load per present. */
void present_image_ring_arm(void);
int present_image_ring_armed(void);
/* The presenters' push of a composed CPU picture under the debug server's frame number; does
 * nothing until armed. */
void present_image_ring_note_argb(const uint32_t* pixels, int width, int height, int stride);

int present_image_ring_thumb_w(int width, int height);
/* A picture already 120 rows high: R, G, B, (ignored) bytes per pixel, rows `stride` bytes
 * apart; flip != 0 reads the rows bottom-up. */
void present_image_ring_push(int frame, const uint8_t* rgba, int width, int stride, int flip);
/* Any 32-bit CPU picture (0x00RRGGBB words, rows `stride` pixels apart), box-filtered down. */
void present_image_ring_push_argb(int frame, const uint32_t* pixels, int width, int height, int stride);
int present_image_ring_set_frozen(int on);
int present_image_ring_frozen(void);
void present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count);
void present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest);
/* The thumbnail as 24-bit RGB (width x 120 x 3 bytes, caller frees with free()). 0 when absent. */
int present_image_ring_get_rgb(int frame, uint8_t** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height, int* frame);
/* Tests: forgets the slots, the sequence, the frozen flag and the environment decision (the
 * pixel block stays). */
void present_image_ring_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
