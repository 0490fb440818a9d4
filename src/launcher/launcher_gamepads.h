/* One connected gamepad as the launcher's per-frame gamepad poll lists it. */
#ifndef CVX_LAUNCHER_LAUNCHER_GAMEPADS_H
#define CVX_LAUNCHER_LAUNCHER_GAMEPADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherGamepadInfo {
    uint32_t instance_id;
    char name[64]; /* "Gamepad" when SDL has none */
    char guid[40];
    int gyro_valid;
    float gyro_z;
} LauncherGamepadInfo;

#ifdef __cplusplus
}
#endif

#endif
