/* The host's own netplay steps: installing the required host simulation profile before the guest
 * runs, the player's text for a failed start, and the small numeric rules of the admission
 * barrier, held presents, host pad capture and the session aspect. */
#ifndef CVX_NETPLAY_NETPLAY_GLUE_H
#define CVX_NETPLAY_NETPLAY_GLUE_H

#include <stdint.h>

#include <string>

#include "netplay/netplay_config.h"
#include "netplay/netplay_host_profile.h"

/* What the host hands to the title's host-profile catalog. */
typedef struct PsxHostSimRequest {
    PsxHostCpu cpu;
    uint32_t compiled_backend;
    uint32_t session_backend;
    uint32_t fp_contract;
    uint32_t word_a;
    uint32_t word_b;
    uint32_t direct_loopback_scope;
    const uint8_t* executable_sha256;
    const char* text;
    const char* bios_name;
    uint32_t bios_identity_high;
    uint32_t bios_identity_zero;
    uint32_t slots;
    uint32_t launch_value;
    uint32_t seat_mask;
    uint32_t mode;
    uint32_t loading;
} PsxHostSimRequest;

/* Runs the install checks when netplay is enabled (or was, once: the latch); true when nothing
 * stands in the way. `out` receives the refusal sentence. */
bool psx_install_required_host_profile(PsxNetplayConfig* cfg, std::string* out);
/* The same with the host's compiled-backend mask and active BIOS backend given. */
struct PsxBiosBackend;
bool psx_install_required_host_profile_with(PsxNetplayConfig* cfg, uint32_t compiled_backends,
                                            const struct PsxBiosBackend* bios, std::string* out);
/* The player's text for a failed psx_netplay_start; also logged to standard error. */
const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg);

/* Environment switches that change how the guest is simulated; any of them set (whatever the
 * value) rules out a netplay host profile. Answers the first one found, or null. */
const char* netplay_sim_testing_override_set(void);
/* PSX_NET_ADMIT_STALL_MS taken when within 2000..600000, else 20000. */
uint32_t netplay_admit_stall_limit_ms(const char* value);
/* Minimum interval between held presents: frame period + 0.5 truncated, clamped to 8..33 ms. */
uint32_t netplay_held_present_interval_ms(double frame_period_ms);
/* Left stick to d-pad: active-low button bits for Up/Down/Left/Right from the axis bytes. */
uint16_t netplay_stick_dpad_buttons(uint16_t buttons, uint8_t x, uint8_t y);
/* Session aspect: 2 for exactly 21:9, 1 for exactly 16:9, else 0. */
int netplay_aspect_mode(int width, int height);
/* Commits the mod plan for a netplay session on `disc`. Under a title netplay profile the session
 * aspect comes from the lobby's match caps when they are valid, else from the player's video
 * aspect (width, height), and falls back to 0 when the profile refuses it. Without a profile the
 * vanilla view (no content negotiation), the host's offered plan (valid caps) or the direct LAN
 * plan is committed. False with the mod runtime's sentence in `error`. */
bool netplay_commit_mods(const char* disc, int video_width, int video_height, std::string* error);

#endif
