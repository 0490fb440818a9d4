/* A test-only gamepad: with PSX_TEST_VIRTUAL_GAMEPAD set (not empty, not "0") SDL's virtual
 * joystick is attached as a standard game controller whenever SDL's controller subsystem starts,
 * so display tests can drive the real gamepad road (hot-plug, mapping, polling) without hardware.
 * Its buttons and axes are set through the debug server's "virtual_pad" command. */
#ifndef CVX_PLATFORM_SDL_VIRTUAL_PAD_H
#define CVX_PLATFORM_SDL_VIRTUAL_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches the virtual gamepad when the switch asks for one and none is attached; call after each
 * start of SDL's controller subsystem (a subsystem quit detaches it). Answers 1 when one is there. */
int sdl_virtual_pad_attach_if_asked(void);
/* Whether the switch is on. */
int sdl_virtual_pad_asked(void);
/* Sets a button ("a", "back", "leftstick": SDL's game-controller names) down or up, or an axis
 * ("leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger") to -32768..32767. 0 when
 * there is no virtual gamepad or the name is unknown. */
int sdl_virtual_pad_set_button(const char* name, int down);
int sdl_virtual_pad_set_axis(const char* name, int value);

#ifdef __cplusplus
}
#endif

#endif
