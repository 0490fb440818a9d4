/*
 * Prepares a netplay start and turns its settings into values the host can use. The largest part
 * checks the host in a fixed order, seals overlays to interpreted execution, asks the title's
 * catalog for rules and registers the offers that match; a refusal on the way undoes the seal. The
 * other functions word a start failure, bound two time values, map a stick to the d-pad, and
 * choose which mod commit a match needs. They share no state with the profile check.
 */
#include "netplay/netplay_glue.h"

#include <cstdio>
#include <cstdlib>

#include "machine/bios_registry.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_snapshot.h"
#include "netplay/netplay_host_profile.h"
#include "netplay/netplay_interface.h"
#include "netplay/netplay_messages.h"
#include "overlay/autocompile.h"
#include "base/hash_sha256.h"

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

// Returns the first name found, or null when none is set. Presence alone counts, so a switch set
// to "0" is reported too.
const char* netplay_sim_testing_override_set(void) {
    for (const char* name : k_sim_testing_switches)
        if (std::getenv(name)) return name;
    return nullptr;
}

bool psx_install_required_host_profile(PsxNetplayConfig* cfg, std::string* out) {
    return psx_install_required_host_profile_with(cfg, static_cast<uint32_t>(psx_host_compiled_backend()), psx_bios_active,
                                                  out);
}

// Returns true at once when netplay is neither enabled nor latched; otherwise true means the
// offers were registered. out is optional and is cleared first, so text in it after the call
// belongs to this attempt.
bool psx_install_required_host_profile_with(PsxNetplayConfig* cfg, uint32_t compiled_backends,
                                            const PsxBiosBackend* bios, std::string* out) {
    if (out) out->clear();
    if (!cfg || (!cfg->enabled && !cfg->host_profile_latch)) return true;
    // Latches the requirement: a later call with the same record runs every check again even if
    // enabled has gone back to 0.
    cfg->host_profile_latch = 1;
    psx_netplay_host_profile_register(nullptr, nullptr);
    bool sealed = false;
    auto refuse = [&](const char* text) {
        // Asks the provider as well as the local flag, so a seal left by an earlier attempt is
        // also ended when this one fails before sealing.
        if (out) *out = text;
        // Overlays go back to their ordinary path when the profile is not installed.
        if (sealed || code_provider_session_interpreted_sealed()) code_provider_session_end_interpreted();
        // The text goes back to the caller, which reports the refusal once.
        return false;
    };
    const DAZOvoHostProfilesFn catalog = psx_mod_netplay_host_profiles();
    if (!catalog) return refuse("This title has no qualified host simulation catalog.");
    if (netplay_sim_testing_override_set())
        return refuse("Simulation testing overrides are not qualified for netplay host profiles.");
    if (!psx_host_fp_environment_is_default()) return refuse("The host floating-point environment is not canonical.");
    PsxHostCpu cpu;
    psx_host_cpu_detect_sdl3(&cpu);
    const int contract = psx_host_fp_environment_contract();
    // Architecture 2 needs contract 2, and every other known architecture needs contract 1.
    // Architecture 0 is refused whatever the contract.
    if (cpu.arch == 0 || contract != (cpu.arch == 2 ? 2 : 1))
        return refuse("This host floating-point and CPU contract is not supported.");
    const uint32_t backend = static_cast<uint32_t>(psx_host_compiled_backend());
    // The backend must be non-zero and share a bit with the mask: a mask of 3 accepts backend 2, a
    // mask of 1 does not.
    if (backend == 0 || !(compiled_backends & backend)) return refuse("The simulation backend has not initialized.");
    bool builtin = false;
    // Compares addresses, not contents, so a copy of a built-in backend does not qualify. A null
    // bios leaves builtin false, which keeps the image test below from dereferencing it.
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i)
        builtin = builtin || (bios && psx_bios_builtin_registry[i] == bios);
    if (!builtin || !bios->image) return refuse("Native BIOS modules are not qualified for this host profile.");
    // Compilation stops before the seal is set. From the next line on, each failure must leave
    // through refuse, or overlays would stay interpreted.
    autocompile_shutdown();
    code_provider_session_seal_interpreted();
    sealed = true;
    if (!code_provider_session_interpreted_sealed())
        return refuse("The interpreted overlay session could not be sealed before gameplay.");
    uint8_t exe[32];
    if (!psx_running_executable_sha256(exe)) return refuse("The running executable could not be identified safely.");
    PsxHostCaps caps;
    if (!psx_host_caps_init(&caps, &cpu, static_cast<int32_t>(backend), static_cast<int32_t>(backend), exe))
        return refuse("Host simulation capabilities are invalid.");
    PsxHostSimRequest request{};
    request.cpu = cpu;
    request.compiled_backend = backend;
    request.session_backend = backend;
    request.fp_contract = static_cast<uint32_t>(contract);
    request.word_a = request.word_b = 1;
    request.direct_loopback_scope = static_cast<uint32_t>(psx_netplay_direct_loopback_scope(cfg));
    // The request borrows this local array, so it must not be used after the function returns.
    request.executable_sha256 = exe;
    request.text = "";
    request.bios_name = bios->image->image_id ? bios->image->image_id : "";
    request.bios_identity_high = bios->image->crc32;
    request.slots = static_cast<uint32_t>(cfg->slots);
    request.launch_value = static_cast<uint32_t>(cfg->launch_value_b);
    request.seat_mask = cfg->seat_mask;
    request.mode = static_cast<uint32_t>(cfg->mode);
    request.loading = static_cast<uint32_t>(psx_mod_netplay_loading());
    PsxHostProfileRuleList rules{};
    if (!catalog(&request, &rules, 0.0, 0.0) || !rules.rules || rules.count < 1 || rules.count > PSX_HOST_MAX_RULES)
        return refuse("No qualified simulation profile is available for this host.");
    for (uint32_t i = 0; i < rules.count; ++i) {
        const PsxHostProfileRule& r = rules.rules[i];
        // Flag 4 admits spectators, flag 1 admits a CPU whose features are unknown, and flag 2
        // demands a direct loopback scope. A rule with flags 5 passes all three tests for a
        // spectator on such a CPU, while flags 2 alone fails for that spectator at the first.
        if (cfg->spectator && !(r.flags & 4u)) continue;
        if (!(r.flags & 1u) && !cpu.features_known) continue;
        if ((r.flags & 2u) && request.direct_loopback_scope == 0) continue;
        psx_host_caps_offer(&caps, &r, backend);
    }
    if (caps.offer_count == 0 || !psx_host_caps_validate(&caps, &rules))
        return refuse("No qualified simulation profile matches this CPU, backend and session route.");
    // The library keeps the policy; this edition has none, so no qualified host reaches play.
    if (!psx_netplay_host_profile_register(&caps, &rules))
        return refuse("Host simulation policy could not be installed before transport.");
    // Room for 64 hex digits of a 32-byte hash and the terminator; the buffer is reused for each
    // offer below.
    char hex[65];
    psx_sha256_to_hex(caps.executable_sha256, hex);
    std::fprintf(stderr,
                 "corvantix: actual-image-sha256=%s cpu-arch=%u features=%llx backend=%u fp=%u overlays=interpreted "
                 "offers=%u features-known=%u compiled-backends=%u available-backends=%u\n",
                 hex, caps.arch, static_cast<unsigned long long>(caps.features), backend, static_cast<unsigned>(contract),
                 caps.offer_count, caps.features_known, static_cast<unsigned>(caps.compiled_backends),
                 static_cast<unsigned>(caps.available_backends));
    for (uint32_t i = 0; i < caps.offer_count; ++i) {
        psx_sha256_to_hex(caps.offers[i].qualification_sha256, hex);
        std::fprintf(stderr, "corvantix: host offer profile=%s revision=%u backend=%u qualification_sha256=%s\n",
                     caps.offers[i].name, caps.offers[i].revision, caps.offers[i].backend, hex);
    }
    return true;
}

const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg) {
    // The returned text lives in this one static buffer, so the next call overwrites it; a caller
    // that needs it longer must copy it. A null cfg is reported with slot 0 and blank addresses.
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
    // Out-of-range values fall back to 20000 and are not clamped: "1999" gives 20000, while "2000"
    // and "3000ms" give 2000 and 3000.
    return (v >= 2000 && v <= 600000) ? static_cast<uint32_t>(v) : 20000;
}

uint32_t netplay_held_present_interval_ms(double frame_period_ms) {
    // Rounds to the nearest millisecond before clamping to 8..33: 16.67 becomes 17, 4.0 becomes 8
    // and 50.0 becomes 33.
    long long ms = static_cast<long long>(frame_period_ms + 0.5);
    if (ms < 8) ms = 8;
    if (ms > 33) ms = 33;
    return static_cast<uint32_t>(ms);
}

// Adds stick directions to the held buttons by clearing bits, so it never releases a d-pad press.
// Values 116 to 140 are the dead zone on each axis; 0xFFFF with x 0 and y 128 gives 0xFF7F, left
// alone.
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
    // Cross-multiplying in 64 bits avoids rounding and overflow, so only exact ratios match:
    // 1920x1080 gives 17280 on both sides of the 16:9 test, while 2560x1080 matches neither and
    // returns 0.
    if (w * 9 == h * 21) return 2;
    if (w * 9 == h * 16) return 1;
    return 0;
}

bool netplay_commit_mods(const char* disc, int video_width, int video_height, std::string* error) {
    using namespace CorvantixV4;
    const std::filesystem::path path = disc ? std::filesystem::path(disc) : std::filesystem::path();
    const PsxLobbyMatchCaps* caps = mod_runtime_match_caps();
    const bool caps_valid = caps && caps->valid != 0;
    // Titles with a netplay profile settle the aspect before committing. Valid match caps take
    // precedence over the local video size, so that size matters only without them.
    if (psx_mod_netplay_profile()) {
        const int aspect = caps_valid ? netplay_aspect_mode(caps->aspect_width, caps->aspect_height)
                                      : netplay_aspect_mode(video_width, video_height);
        // A rejected aspect falls back to mode 0, and the commit goes ahead either way.
        if (!psx_mod_netplay_set_aspect(aspect)) psx_mod_netplay_set_aspect(0);
        return mod_runtime_commit_netplay(path, error);
    }
    // Without content negotiation the match caps play no part; with it, valid caps choose the
    // match commit and their absence the direct one.
    if (!mod_runtime_netplay_content_negotiation()) return mod_runtime_commit_netplay_view(path, error);
    if (caps_valid) return mod_runtime_commit_for_netplay(path, error);
    return mod_runtime_commit_for_direct_netplay(path, error);
}
