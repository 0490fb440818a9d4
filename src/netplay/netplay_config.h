/* The netplay session configuration: filled at start-up from defaults, then the environment, then
 * the command line (so options win), then a launcher handover. This edition has no netplay
 * library, so the record only decides whether a start is attempted and what the host reports. */
#ifndef CVX_NETPLAY_NETPLAY_CONFIG_H
#define CVX_NETPLAY_NETPLAY_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NETPLAY_SEAT_MAP_LEN 9
#define PSX_NETPLAY_TEXT_LEN 64
#define PSX_NETPLAY_FINGERPRINT_LEN 68

typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t spectator;
    int32_t launch_value_a;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[PSX_NETPLAY_SEAT_MAP_LEN];
    int32_t slots;
    int32_t launch_value_b;
    uint32_t seat_mask;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    int32_t launch_flag_c;
    int32_t launch_flag_d;
    int32_t relay_hub;
    int32_t force_turn;
    int32_t transport; /* 0 default, 1 ICE, 2 LAN */
    int32_t mode;      /* 0 delay-based lockstep, 1 rollback */
    int32_t guest_memcard;
    char plan_fingerprint[PSX_NETPLAY_FINGERPRINT_LEN];
    uint32_t session_id;
    char bind[PSX_NETPLAY_TEXT_LEN];
    char peer[PSX_NETPLAY_TEXT_LEN];
    int32_t host_profile_latch;
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
/* Reads the PSX_NETPLAY / PSX_NET_* variables; a title without rollback support forces mode 0. */
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
/* Puts both console pads into their canonical session state. */
int psx_netplay_release_pads(void);

#ifdef __cplusplus
}
#endif

#endif
