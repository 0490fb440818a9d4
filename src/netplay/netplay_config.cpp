/*
 * Builds a session record in two steps, defaults and then environment. psx_netplay_config_defaults
 * has to run first because it wipes the whole record, while psx_netplay_apply_env writes just the
 * fields whose variable holds text, plus a final check on the mode. Releasing the pads is separate
 * and uses no configuration.
 */
#include "netplay/netplay_config.h"

#include <cstdlib>
#include <cstring>

#include "mods/mod_snapshot.h"
#include "sio/sio_pad.h"

namespace {

// Treats a variable that is set but empty as unset; otherwise atoi would turn an empty
// PSX_NET_SLOTS into 0 and replace the default 2.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Switches read as "on unless it starts with 0"; the caller decides whether off clears.
bool env_on(const char* v) { return v[0] != '0'; }

// Bounded copy that always terminates, so a long address can never run past the field.
void copy_text(char* dst, std::size_t cap, const char* src) {
    std::size_t n = std::strlen(src);
    // One byte is kept for the terminator, so a 64-byte field holds at most 63 characters. cap
    // must be at least 1.
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    copy_text(cfg->bind, sizeof cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    const char* v;
    // Can only switch on: "0" leaves the earlier value, whereas PSX_NET_GUEST_MEMCARD further down
    // writes 0 for off.
    if ((v = env_value("PSX_NETPLAY")) && env_on(v)) cfg->enabled = 1;
    // atoi/strtoul: leading spaces and a sign allowed, reading stops at the first non-digit.
    if ((v = env_value("PSX_NET_SLOT"))) cfg->slot = std::atoi(v);
    if ((v = env_value("PSX_NET_SLOTS"))) cfg->slots = std::atoi(v);
    if ((v = env_value("PSX_NET_INPUT_PLAYER"))) cfg->input_player = std::atoi(v);
    if ((v = env_value("PSX_NET_DELAY"))) cfg->delay = std::atoi(v);
    if ((v = env_value("PSX_NET_PREDICTION"))) cfg->prediction = std::atoi(v);
    if ((v = env_value("PSX_NET_SESSION_ID"))) cfg->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if ((v = env_value("PSX_NET_BIND"))) copy_text(cfg->bind, sizeof cfg->bind, v);
    if ((v = env_value("PSX_NET_PEER"))) copy_text(cfg->peer, sizeof cfg->peer, v);
    if ((v = env_value("PSX_NET_TRANSPORT"))) {
        // Only these exact spellings count; "Ice" matches neither branch and keeps the earlier
        // transport.
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if ((v = env_value("PSX_NET_FORCE_TURN")) && env_on(v)) cfg->force_turn = 1;
    if ((v = env_value("PSX_NET_MODE"))) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->mode = 0;
    }
    if ((v = env_value("PSX_NET_GUEST_MEMCARD"))) cfg->guest_memcard = env_on(v) ? 1 : 0;
    if ((v = env_value("PSX_NET_HOST_SPECTATES"))) cfg->host_spectates = env_on(v) ? 1 : 0;
    // Has to follow the PSX_NET_MODE block, which may just have stored 1.
    if (!psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

int psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads();
    return 0;
}

}  // extern "C"
