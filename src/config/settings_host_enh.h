#ifndef CORVANTIX_CONFIG_SETTINGS_HOST_ENH_H
#define CORVANTIX_CONFIG_SETTINGS_HOST_ENH_H
/* The player's catalogue settings turned into the host enhancement requests: small integer
 * codes that the resolution, presentation and audio code read at session start. The launcher
 * bridge clears the player record and sets each stored value; psx_host_enh_reset latches it for
 * the next session; readers get copies. Main thread only. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHostEnhRequests {
    int32_t screen_set;          /* 1 once a screen-group setting was given */
    int32_t screen_kind;         /* -1 keep, 0 raw, 1 crt, 2 composite, 3 trinitron */
    int32_t scanlines;           /* -1 keep, 0 off, 1 on */
    int32_t scanline_strength;   /* percent 0..100 */
    int32_t image_set;           /* 1 once an image-group setting was given */
    int32_t smooth_scaling;      /* -1 keep, 0 off, 1 on */
    int32_t texture_filter;      /* -1 keep, 0 nearest, 1 bilinear, 2 stable, 3 xbr */
    int32_t fmv_filter;          /* -1 keep, 0 nearest, 1 bilinear, 2 sharp, 3 bicubic */
    int32_t dithering;           /* -1 keep, 0 off, 1 native, 2 fine */
    int32_t spu_hq;              /* 0 not given, 1 on, 2 off */
    int32_t rewind;              /* 0 off, 1 on */
    int32_t rewind_depth;        /* 50, 100, 150 or 200 */
    int32_t rewind_interval;     /* 1, 4, 8, 12 or 15 frames */
    int32_t resolution_set;      /* 0 only in a record never initialised */
    int32_t internal_resolution; /* resolution code; 0 keeps the host's choice */
    int32_t resolution_min;      /* automatic-resolution floor: code or lines; 0 none */
    int32_t supersample_milli;   /* 1000..4000; 0 not given */
    int32_t dynamic_resolution;  /* 0 not given, 1 off, 2 on */
    int32_t post_set;            /* 1 once a post-group setting was given */
    int32_t post_aa;             /* -1 keep, 0 off, 1 fxaa, 2 fxaa_hq */
    int32_t bloom;               /* -1 keep, 0 off, 1 on */
    int32_t bloom_strength;      /* percent 1..200 */
    int32_t post_shader_set;     /* -1 keep, 0 none, 1 use post_shader */
    char post_shader[4096];      /* NUL-terminated, at most 4095 bytes */
} PsxHostEnhRequests;

int psx_host_enh_player_clear(void);
int psx_host_enh_player_set(const char* id, const char* value);
void psx_host_enh_reset(void);
/* Both records back to a fresh process's zeros, the player record not yet initialised. */
void psx_host_enh_forget_for_test(void);
void psx_host_enh_requests(PsxHostEnhRequests* out);

int psx_host_enh_parse_screen_kind(const char* text);
int psx_host_enh_parse_tristate(const char* text);
int psx_host_enh_parse_strength(const char* text);
int psx_host_enh_parse_smoothing(const char* text);
int psx_host_enh_parse_dithering(const char* text);
int psx_host_enh_parse_texture_filter(const char* text);
int psx_host_enh_parse_fmv_filter(const char* text);
int psx_host_enh_parse_rewind_depth(const char* text);
int psx_host_enh_parse_internal_resolution(const char* text);
int psx_host_enh_parse_resolution_min(const char* text);
int psx_host_enh_parse_supersample(const char* text);
int psx_host_enh_parse_post_aa(const char* text);
int psx_host_enh_parse_rewind_interval(const char* text);

/* The renderer's integer scale for a resolution request; always at least 1. */
unsigned psx_host_enh_render_scale(int ir_code, int ref_lines, int display_lines, int max_scale,
                                   int supersample_milli, int display_max_lines, int title_scale,
                                   bool mod_supersample);

#ifdef __cplusplus
}
#endif

#endif
