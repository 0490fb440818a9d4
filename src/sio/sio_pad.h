/* Host side of the controller ports: input, device kinds and state read-back. */
#ifndef CVX_SIO_SIO_PAD_H
#define CVX_SIO_SIO_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Emulated pad kind; values above 3 count as digital. */
typedef enum SioPadType {
    SIO_PAD_DIGITAL = 0,
    SIO_PAD_ANALOG = 1,
    SIO_PAD_JOGCON = 2,
    SIO_PAD_NEGCON = 3
} SioPadType;

/* What is plugged into a port; other values mean a pad. */
typedef enum SioPortDevice {
    SIO_DEVICE_PAD = 0,
    SIO_DEVICE_MOUSE = 1,
    SIO_DEVICE_GUNCON = 3
} SioPortDevice;

/* A digital pad as the guest would resolve it without missing presses. */
typedef struct SioPadHistory {
    uint32_t held;         /* active high: the button word inverted */
    uint32_t epoch;        /* advances on every reset; 0 means never reset */
    uint32_t presses[16];  /* newly pressed edges per button bit */
} SioPadHistory;

void sio_set_pad_connected(uint32_t port, int connected);
void sio_connect_pad(uint32_t port);
void sio_set_pad_state_slot(uint32_t port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(uint32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(uint32_t port, uint8_t i, uint8_t ii, uint8_t l);
void sio_set_pad_config_capable(uint32_t port, int capable);
void sio_set_guncon_state(uint32_t port, uint16_t buttons, uint16_t x, uint16_t y);
void sio_mouse_add_motion(uint32_t port, int32_t dx, int32_t dy);
void sio_set_mouse_buttons(uint32_t port, int left, int right);
void sio_mouse_latch_press(uint32_t port, int left, int right);
void sio_mouse_clear_motion(uint32_t port);
void sio_mouse_clear_input(uint32_t port);
void sio_set_pads_swapped(int swapped);
void sio_set_legacy_cfg(int on);
void sio_set_multitap(int value);
void sio_set_multitap_port(int value);
void sio_set_multitap_analog(int on);

void sio_set_pad_type(uint32_t port, uint32_t kind, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(uint32_t port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(uint32_t port, uint32_t kind);
int sio_toggle_pad_mode(uint32_t port);
void sio_reset_dualshock(uint32_t port);
void sio_set_port_device(uint32_t port, uint32_t device);
void sio_netplay_canonicalize_session_pads(void);

int sio_get_pad_connected(uint32_t port);
uint16_t sio_get_pad_buttons(void);
int32_t sio_get_pad_buttons_slot(uint32_t port);
void sio_get_pad_sticks(uint32_t port, uint8_t out[4]);
int sio_get_pad_analog(uint32_t port);
int sio_get_pad_config_mode(uint32_t port);
int sio_get_pad_config_capable(uint32_t port);
int sio_get_pad_mode_locked(uint32_t port);
/* 1 while a toggle of the analog/digital mode waits for the SIO's next safe point. */
int sio_get_pad_mode_flip_pending(uint32_t port);
void sio_get_pad_negcon(uint32_t port, uint8_t out[3]);
uint8_t sio_get_pad_rumble(uint32_t port, uint8_t* small_motor, uint8_t* large_motor);
uint8_t sio_get_pad_jogcon_motor(uint32_t port, uint8_t* command, uint8_t* strength);
int sio_get_port_device(uint32_t port);
int sio_get_resolved_digital_pad(uint32_t port, SioPadHistory* out);
uint64_t sio_pad_host_type_generation(void);
int sio_get_pads_swapped(void);
int sio_get_legacy_cfg(void);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(void);
int sio_get_multitap_analog(void);

#ifdef __cplusplus
}
#endif

#endif
