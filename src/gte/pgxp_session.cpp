// Session arming of the precision features and the refusal of retired precision switches.
#include "gte/pgxp_session.h"

#include <stdlib.h>
#include <string.h>

#include <stdexcept>
#include <string>

#include "gte/gpu_switches.h"
#include "gte/gte_correction.h"
#include "gte/pgxp.h"
#include "platform/env.h"

namespace {

// Decides at session start which precision features are on and pushes the result into the tracker,
// the GTE and the GPU. Correction requests made beforehand are parked in these variables until
// psx_pgxp_session_arm merges them with environment switches, settings and the mod request, then
// clears the flag. Separately, the retired switches and entry points are refused by throwing
// std::logic_error.
int s_corrections_set = 0;
int s_geometry = 0;
int s_texture = 0;

// -1 unset, 0 empty or starting with '0', 1 otherwise.
int env_switch(const char* name) {
    const auto v = cvx::platform::env_get(name);
    if (!v) return -1;
    return cvx::platform::flag_set_and_nonzero_value(v->c_str()) ? 1 : 0;
}

// Appended to the name of the offending switch, hence the leading space.
const char* const kLegacyTail =
    " is DEPRECATED and disabled. Use PSX_PGXP_DEMAND_REGIONS only with regenerated, qualified ENHANCED sources, or "
    "leave the deprecated options OFF for full precision tracking and REFERENCE builds.";

}  // namespace

extern "C" {

void psx_pgxp_session_arm(PGXPSessionChoice* choice, const PGXPSessionSettings* settings, PGXPSessionReport* report) {
    // Null settings act as all zero, meaning nothing was set explicitly.
    const PGXPSessionSettings st = settings ? *settings : PGXPSessionSettings{};
    const int G = env_switch("PSX_GEOMETRY_CORRECTION");
    const int T = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int C = env_switch("PSX_PGXP_CPU_MODE");
    const int K = env_switch("PSX_PGXP_CULLING");
    int u_cpu = 0, u_cull = 0;
    const int u = pgxp_mod_request_take(&u_cpu, &u_cull);
    const int E = s_corrections_set, Fg = s_geometry, Ft = s_texture;
    // The parked request is good for one arming only.
    s_corrections_set = 0;

    const int gs = st.geometry != 0, ts = st.texture != 0, cs = st.cpu_mode != 0;
    PGXPSessionChoice c{};
    // The first source that applies wins: environment, explicit setting, parked request backed by
    // a mod request, then the mod request alone or combined with the default. With geometry on by
    // default but not set explicitly, a mod request that parked geometry 0 turns it off.
    if (G >= 0) c.geometry = G;
    else if (st.geometry_set) c.geometry = gs;
    else if (u && E) c.geometry = Fg;
    else if (st.mod_only) c.geometry = u;
    else c.geometry = gs || u;

    if (T >= 0) c.texture = T;
    else if (st.texture_set) c.texture = ts;
    else if (u && E) c.texture = Ft;
    else if (st.mod_only) c.texture = u;
    else c.texture = ts || u;

    // The parked request has no say here. A setting not made explicitly is ignored when mod_only
    // is on.
    if (C >= 0) c.cpu_mode = C;
    else c.cpu_mode = (u && u_cpu) || (cs && (st.cpu_mode_set || !st.mod_only));

    // Needs the final geometry choice, so it comes after it. Netplay or missing geometry
    // correction forces culling off, even against the environment switch.
    if (st.netplay || !c.geometry) c.culling = 0;
    else if (K >= 0) c.culling = K;
    else if (u && u_cull) c.culling = 1;
    else c.culling = st.culling != 0;

    pgxp_set_tolerance(st.tolerance_set ? st.tolerance : 0.5f);
    pgxp_set_position_fallback(st.position_fallback_set ? st.position_fallback : 1);
    pgxp_set_preserve_projection(st.preserve_projection);
    pgxp_set_culling(c.culling);
    gte_geometry_correction_set(c.geometry);
    gpu_texture_correction_set(c.texture);
    pgxp_set_cpu_mode(c.cpu_mode);

    // Reports the inputs, not the outcome; an unset environment switch shows as -1. The
    // initializer is positional, so its order must match the struct's fields.
    if (report) {
        *report = PGXPSessionReport{gs, ts, cs, G, T, C, K, u, u_cpu, u_cull, st.mod_only != 0, st.netplay != 0,
                                    E, Fg, Ft, st.geometry_set != 0, st.texture_set != 0, st.cpu_mode_set != 0,
                                    st.culling != 0};
    }
    if (choice) *choice = c;
}

// Only stores the wish. It takes effect at the next arming, and only if a mod request is present
// then.
int psx_pgxp_session_request_corrections(int geometry, int texture) {
    s_corrections_set = 1;
    s_geometry = geometry ? 1 : 0;
    s_texture = texture ? 1 : 0;
    return s_texture;
}

void psx_pgxp_session_reset(void) {
    pgxp_mod_request(0, 0, 0);
    s_corrections_set = 0;
}

// Both operation calls always throw, so neither returns normally.
void psx_pgxp_operation_begin(void) { CorvantixV4::precision::reject_legacy_operations(); }
void psx_pgxp_operation_end(void) { CorvantixV4::precision::reject_legacy_operations(); }

}  // extern "C"

namespace CorvantixV4::precision {

void validate_legacy_environment() {
    static const char* const kNames[3] = {"PSX_NATIVE_PRECISION_SLICES", "PSX_PGXP_DATAFLOW", "PSX_PGXP_OPERATIONS"};
    for (const char* name : kNames) {
        const auto value = cvx::platform::env_get(name);
        if (!value || value->empty()) continue;
        const char* v = value->c_str();
        const size_t n = value->size();
        bool ok = false;
        // The longest accepted word, "false", has five characters, so anything longer is refused
        // without comparing. "OFF" passes after lowering, while "1" or "00" throws.
        if (n <= 5) {
            std::string low(v, n);
            for (char& ch : low)
                if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
            ok = low == "0" || low == "off" || low == "false" || low == "no";
        }
        if (!ok) throw std::logic_error(std::string(name) + kLegacyTail);
    }
}

void reject_legacy_operations() { throw std::logic_error(std::string("PSX_PGXP_OPERATIONS") + kLegacyTail); }

}  // namespace CorvantixV4::precision
