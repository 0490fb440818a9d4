/* Which precision features run in a game session (geometry correction, perspective texturing,
 * PGXP CPU mode, precise culling and the tolerance settings), decided from the environment,
 * the player's settings, netplay and mod requests; and the refusal of retired switches. */
#ifndef CVX_GTE_PGXP_SESSION_H
#define CVX_GTE_PGXP_SESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PGXPSessionSettings {
    int32_t geometry;
    int32_t texture;
    int32_t cpu_mode;
    float tolerance;
    int32_t position_fallback;
    int32_t tolerance_set;
    int32_t position_fallback_set;
    int32_t preserve_projection;
    int32_t mod_only;
    int32_t netplay;
    int32_t geometry_set;
    int32_t texture_set;
    int32_t cpu_mode_set;
    int32_t culling;
} PGXPSessionSettings;

typedef struct PGXPSessionChoice {
    int32_t geometry;
    int32_t texture;
    int32_t cpu_mode;
    int32_t culling;
} PGXPSessionChoice;

typedef struct PGXPSessionReport {
    int32_t geometry_setting, texture_setting, cpu_mode_setting;
    int32_t env_geometry, env_texture, env_cpu_mode, env_culling; /* -1 unset, 0, 1 */
    int32_t mod_request, mod_request_cpu, mod_request_cull;
    int32_t mod_only, netplay;
    int32_t corrections_set, requested_geometry, requested_texture;
    int32_t geometry_set, texture_set, cpu_mode_set;
    int32_t culling_setting;
} PGXPSessionReport;

void psx_pgxp_session_arm(PGXPSessionChoice* choice, const PGXPSessionSettings* settings, PGXPSessionReport* report);
int psx_pgxp_session_request_corrections(int geometry, int texture);
void psx_pgxp_session_reset(void);
/* Retired hooks: both raise the refusal (a std::logic_error). */
void psx_pgxp_operation_begin(void);
void psx_pgxp_operation_end(void);

#ifdef __cplusplus
}

namespace CorvantixV4::precision {
/* Throws std::logic_error naming the first retired precision switch that is set to anything
 * but an "off" value. */
void validate_legacy_environment();
[[noreturn]] void reject_legacy_operations();
}  // namespace CorvantixV4::precision
#endif

#endif
