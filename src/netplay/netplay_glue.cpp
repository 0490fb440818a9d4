#include "netplay/netplay_glue.h"

#include <cstdio>
#include <cstdlib>

#include "mods/mod_netplay.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_snapshot.h"
#include "netplay/netplay_interface.h"
#include "netplay/netplay_messages.h"

namespace {

constexpr const char* k_sim_testing_switches[] = {
    "PSX_FORCE_INTERP",  "PSX_LOAD_DELAY",      "PSX_MMIO_WAIT",       "PSX_POLL_PROOF",
    "PSX_IDLE_SKIP",     "PSX_SHELLWIN_INTERP", "PSX_KERNEL_BLESS",    "PSX_KERNEL_PATCH_RANGES",
    "PSX_TOLK_CARD_EVCB_PROTECT", "PSX_EVENT_STEP_CONSERVATIVE", "PSX_RB_CD_BISECT", "PSX_ND_SIB_OT_BATCH",
    "PSX_ND_SIB_OT_AVSZ", "PSX_ND_SIB_OT_BIAS", "PSX_ND_SIB_OT_IDX", "PSX_FIBER_STACK_KB",
    "PSX_FAIL_FAST_UNKNOWN_DISPATCH",
};

// Pad bits, active low, in the console's button word.
constexpr uint16_t k_up = 1u << 4, k_right = 1u << 5, k_down = 1u << 6, k_left = 1u << 7;

}  // namespace

const char* netplay_sim_testing_override_set(void) {
    for (const char* name : k_sim_testing_switches)
        if (std::getenv(name)) return name;
    return nullptr;
}

bool psx_install_required_host_profile(PsxNetplayConfig* cfg, std::string* out) {
    if (out) out->clear();
    if (!cfg || (!cfg->enabled && !cfg->host_profile_latch)) return true;
    cfg->host_profile_latch = 1;
    psx_netplay_host_profile_register(nullptr, nullptr);
    auto refuse = [&](const char* text) {
        if (out) *out = text;
        return false;
    };
    if (!psx_mod_netplay_host_profiles()) return refuse("This title has no qualified host simulation catalog.");
    if (netplay_sim_testing_override_set())
        return refuse("Simulation testing overrides are not qualified for netplay host profiles.");
    // The library refuses every registration in this edition, so no qualified host reaches play.
    return refuse("Host simulation policy could not be installed before transport.");
}

const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg) {
    static char text[192];
    const char* bind = cfg ? cfg->bind : "";
    const char* peer = cfg ? cfg->peer : "";
    netplay_start_failure_text(code, 0, bind, peer, -1, 0, "", text, sizeof text);
    std::fprintf(stderr, "corvantix: netplay start failed (%d) \u2014 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, text,
                 "", "", "", cfg ? cfg->slot : 0, bind, peer);
    return text;
}

uint32_t netplay_admit_stall_limit_ms(const char* value) {
    if (!value || !*value) return 20000;
    const long long v = std::strtoll(value, nullptr, 10);
    return (v >= 2000 && v <= 600000) ? static_cast<uint32_t>(v) : 20000;
}

uint32_t netplay_held_present_interval_ms(double frame_period_ms) {
    long long ms = static_cast<long long>(frame_period_ms + 0.5);
    if (ms < 8) ms = 8;
    if (ms > 33) ms = 33;
    return static_cast<uint32_t>(ms);
}

uint16_t netplay_stick_dpad_buttons(uint16_t buttons, uint8_t x, uint8_t y) {
    if (x <= 115) buttons = static_cast<uint16_t>(buttons & ~k_left);
    else if (x >= 141) buttons = static_cast<uint16_t>(buttons & ~k_right);
    if (y <= 115) buttons = static_cast<uint16_t>(buttons & ~k_up);
    else if (y >= 141) buttons = static_cast<uint16_t>(buttons & ~k_down);
    return buttons;
}

int netplay_aspect_mode(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const long long w = width, h = height;
    if (w * 9 == h * 21) return 2;
    if (w * 9 == h * 16) return 1;
    return 0;
}

bool netplay_commit_mods(const char* disc, int video_width, int video_height, std::string* error) {
    using namespace CorvantixV4;
    const std::filesystem::path path = disc ? std::filesystem::path(disc) : std::filesystem::path();
    const PsxLobbyMatchCaps* caps = mod_runtime_match_caps();
    const bool caps_valid = caps && caps->valid != 0;
    if (psx_mod_netplay_profile()) {
        const int aspect = caps_valid ? netplay_aspect_mode(caps->aspect_width, caps->aspect_height)
                                      : netplay_aspect_mode(video_width, video_height);
        if (!psx_mod_netplay_set_aspect(aspect)) psx_mod_netplay_set_aspect(0);
        return mod_runtime_commit_netplay(path, error);
    }
    if (!mod_runtime_netplay_content_negotiation()) return mod_runtime_commit_netplay_view(path, error);
    if (caps_valid) return mod_runtime_commit_for_netplay(path, error);
    return mod_runtime_commit_for_direct_netplay(path, error);
}
