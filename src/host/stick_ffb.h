/* Host stick values to DualShock stick bytes, and a steering wheel's haptic device driven by the
 * JogCon's motor commands. */
#ifndef CVX_HOST_STICK_FFB_H
#define CVX_HOST_STICK_FFB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One wheel's haptic device: its handle (sdl_input haptic, null when closed) and the ids of the
 * two effects made at open, -1 when absent. */
typedef struct PsxJogconHaptic {
    void* haptic;
    int32_t constant_id;
    int32_t spring_id;
} PsxJogconHaptic;

/* One force-feedback command: constant force (sign = direction) and spring strength. */
typedef struct PsxJogconFfb {
    int16_t constant;
    uint16_t spring;
} PsxJogconFfb;

typedef struct PsxJogconHapticBackend {
    void* state;
    void (*play)(void* state, const PsxJogconFfb* ffb, unsigned duration_ms);
    void (*stop)(void* state);
} PsxJogconHapticBackend;

/* Radial dead zone, the remaining travel rescaled onto (anti_deadzone, 32767]. */
int psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                           unsigned char* out_y);

/* A trigger axis (0..32767) as a pad byte 0..255. */
unsigned char psx_trigger_byte(int v);

/* Opens the haptic device of the gamepad behind `gamepad` (an sdl_input handle) with a constant
 * and a spring effect; 1 when at least one effect is usable. */
int psx_jogcon_haptic_open(PsxJogconHaptic* h, int gamepad);
void psx_jogcon_haptic_close(PsxJogconHaptic* h);
PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* out, PsxJogconHaptic* h);
void ffb_play(void* state, const PsxJogconFfb* ffb, unsigned duration_ms);
void ffb_stop(void* state);

/* Test seam: a backend table that psx_jogcon_haptic_backend hands out instead of the SDL one
 * (its state is replaced by the record asked for); null restores SDL. The opener may be replaced
 * too: it answers instead of the SDL device (null restores SDL). */
void psx_jogcon_haptic_test_backend(const PsxJogconHapticBackend* fake);
void psx_jogcon_haptic_test_opener(int (*open)(PsxJogconHaptic* h, int gamepad));

#ifdef __cplusplus
}
#endif

#endif
