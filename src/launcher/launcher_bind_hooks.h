/* What the launcher model calls of the binding stores: the NES profile's Zapper options, written
 * into the bind file's [zapper] when the cartridge page changes them. Declared here, with the
 * model, so the launcher never reaches up into the binding stores that sit on it; they define it
 * (bindings/launcher_binds.cpp). */
#ifndef CVX_LAUNCHER_LAUNCHER_BIND_HOOKS_H
#define CVX_LAUNCHER_LAUNCHER_BIND_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_binds_set_zapper(int mouse, int crosshair);

#ifdef __cplusplus
}
#endif

#endif
