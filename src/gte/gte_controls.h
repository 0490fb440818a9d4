/* Projection controls: the widescreen horizontal scale, the field-of-view scale of H, far
 * (dome) geometry rules, the depth statistics and dome probe that help tune them, and the
 * reader of the field-of-view setting. */
#ifndef CVX_GTE_GTE_CONTROLS_H
#define CVX_GTE_GTE_CONTROLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Display width : height; not positive: no horizontal scale. */
void gte_set_display_aspect(int num, int den);
/* H is used as H * num / den; not positive: 1/1. */
void gte_set_fov_scale(int num, int den);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
/* Reads and resets the depth statistics (min is 0 when nothing was counted). */
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far_count);
void gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(int32_t* sites, int32_t* counts, int32_t* max_sz, int capacity);
/* The field-of-view scale of the game configuration's [video] fov_scale, from the text the
 * configuration was read as through the configuration door (`name` labels messages; the file is
 * not opened again); 1.0 when absent or invalid (reported on stderr). */
double psx_projection_scale_from_config(const char* text, size_t length, const char* name);

#ifdef __cplusplus
}
#include <string>
/* The same by the same rule, saying nothing: an ignored value's reason goes to `why` (emptied
 * when the value is taken or absent). game_config_check shows what the program reads with it. */
double psx_projection_scale_checked(const char* text, size_t length, const char* name, std::string* why);
#endif

#endif
