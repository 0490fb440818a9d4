/* Our thin layer over SDL2's game controllers in the newer interface's terms: the connected
 * gamepads by instance id, opening and closing them, their 21 buttons and 6 axes, and the
 * gyroscope. */
#ifndef CVX_PLATFORM_SDL_GAMEPADS_H
#define CVX_PLATFORM_SDL_GAMEPADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SdlGamepad SdlGamepad;

enum { SDL_GAMEPADS_BUTTON_COUNT = 21, SDL_GAMEPADS_AXIS_COUNT = 6 };

/* Instance ids of the connected joysticks that SDL knows as game controllers, in SDL's order,
 * into out (at most cap); returns how many are connected. */
int sdl_gamepads_list(uint32_t* out, int cap);
SdlGamepad* sdl_gamepads_open(uint32_t instance_id);
void sdl_gamepads_close(SdlGamepad* pad);
/* Name, GUID text and mapping of a connected id (empty texts when unknown). */
void sdl_gamepads_describe(uint32_t instance_id, char* name, int name_cap, char* guid, int guid_cap);
/* The mapping string of an open pad (SDL frees nothing of ours: the caller frees with free()). */
char* sdl_gamepads_mapping(SdlGamepad* pad);
int sdl_gamepads_button(SdlGamepad* pad, int button);
int sdl_gamepads_axis(SdlGamepad* pad, int axis);
int sdl_gamepads_has_gyro(SdlGamepad* pad);
int sdl_gamepads_set_gyro(SdlGamepad* pad, int on);
/* Three values of the gyroscope; 0 on success. */
int sdl_gamepads_read_gyro(SdlGamepad* pad, float* xyz);
/* Updates the controllers' state from the devices (SDL_GameControllerUpdate). */
void sdl_gamepads_update(void);

#ifdef __cplusplus
}
#endif

#endif
