/* The bindings library's entry points the launcher model calls. The bindings files themselves
 * (keybinds.ini, input.ini and the other consoles' files) are not built yet: these calls keep
 * their interface and change nothing. */
#ifndef CVX_BINDINGS_LAUNCHER_BINDS_H
#define CVX_BINDINGS_LAUNCHER_BINDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the light-gun options (mouse aiming, crosshair) in the bindings file. Not built yet:
 * does nothing. */
void launcher_binds_set_zapper(int mouse, int crosshair);

#ifdef __cplusplus
}
#endif

#endif
