/*
 * Takes a requested netplay match from its options to a started session, or refuses it with a
 * reason. The options are merged into one PsxNetplayConfig, and the later steps check and complete
 * that same object. Admission writes the seat, slot count and plan fingerprint that the start
 * passes on, so it has to run before the start. Questions to the rest of the program that tests
 * need to steer go through replaceable hooks. A process-wide state object carries the disc result,
 * the flags and the last refusal text from step to step.
 */
#include "host/netplay_admission.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/gpu.h"
#include "host/netplay_session.h"
#include "host/pad_sampling.h"
#include "host/start_refusal.h"
#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay_glue.h"
#include "netplay/netplay_interface.h"
#include "machine/scheduler.h"

#include <cfenv>

namespace CorvantixV4 {

namespace {

// Both peers fold the same code, so any fixed values do; these keep the batch profiles apart.
constexpr uint32_t kCycleScaleTagBatch = 0xB5000000u;
constexpr uint32_t kCycleScaleTagPlain = 0xA5000000u;
// The fold writes to positions 56 to 63 without a length check of its own, so this text has to be
// 64 digits long.
constexpr char kFingerprintFiller[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Builds a fresh set on each call, which lets the first use and the test reset begin with the same
// functions.
NetplayAdmissionHooks default_hooks() {
    NetplayAdmissionHooks h;
    h.identify = [](const std::filesystem::path& disc, const std::string& serial) {
        // Online play needs the full .cue dump: both peers must see the same track list.
        NetplayDiscExpect expect;
        expect.require_full_cue = true;
        return identify_disc(disc.string(), serial, 0, false, false, &expect);
    };
    // No mod of this build asks for retained texture banks.
    h.requires_texture_banks = [] { return false; };
    h.texture_banks_supported = [] { return psx_mod_texture_banks_supported() != 0; };
    h.session_plan_fp = [] { return mod_runtime_session_plan_fp(); };
    h.player_has_device = [](int player) { return g_players[player].kind != PSX_PLAYER_NONE; };
    // This hook changes state as well as answering: rounding mode and exception flags belong to
    // the calling thread, so it sets up only the thread it runs on.
    h.fp_environment_default = [] {
        // The canonical simulation FP environment: round to nearest, no exceptions raised.
        return std::fesetround(FE_TONEAREST) == 0 && std::feclearexcept(FE_ALL_EXCEPT) == 0;
    };
    return h;
}

// A character that is no hexadecimal digit counts as 0, so the fold has no failure path for a
// damaged fingerprint.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

NetplayAdmissionState& netplay_admission_state() {
    static NetplayAdmissionState s;
    return s;
}

// The defaults are installed on the first call; assigning to a member of the returned reference
// replaces that one hook for the rest of the process.
NetplayAdmissionHooks& netplay_admission_hooks() {
    static NetplayAdmissionHooks h = default_hooks();
    return h;
}

// Assigns into the existing objects instead of making new ones, so references taken earlier stay
// valid and see the reset values.
void netplay_admission_reset_for_tests() {
    netplay_admission_state() = NetplayAdmissionState{};
    netplay_admission_hooks() = default_hooks();
}

// Layers the sources from weakest to strongest, each overwriting the one before. When the options
// do not enable netplay, whatever the defaults and the environment put into cfg stays as it is.
void netplay_config_from_options(const NetplayOptions& net, PsxNetplayConfig* cfg) {
    psx_netplay_config_defaults(cfg);
    psx_netplay_apply_env(cfg);
    if (!net.enabled) return;
    cfg->enabled = 1;
    cfg->slot = net.slot;
    cfg->input_player = net.input_player;
    cfg->delay = net.delay;
    // Session id 0 counts as not given, so an id from the environment survives; a larger number is
    // cut to its low 32 bits.
    if (net.session_id) cfg->session_id = static_cast<uint32_t>(net.session_id);
    // The command line wins over the environment and the defaults, an empty text included.
    if (net.bind_given || net.bind[0]) std::snprintf(cfg->bind, sizeof cfg->bind, "%s", net.bind);
    if (net.peer_given || net.peer[0]) std::snprintf(cfg->peer, sizeof cfg->peer, "%s", net.peer);
}

// The order of the tests matters for cost: the renderer is asked only when netplay is on and the
// title needs the banks. With the default hooks the need is false and the answer is 0.
int netplay_admission_texture_banks(const PsxNetplayConfig& cfg) {
    NetplayAdmissionHooks& h = netplay_admission_hooks();
    if (cfg.enabled && h.requires_texture_banks() && !h.texture_banks_supported()) {
        std::fprintf(stderr, "corvantix: this title's netplay profile requires OpenGL retained texture banks; the "
                             "backend is unavailable\n");
        return 1;
    }
    return 0;
}

// Scales 0 and 1 give code 0, which leaves the fingerprint digits unchanged when folded. Otherwise
// the tag fills the top byte and the scale the low 24 bits: scale 3 gives a5000003 plain and
// b5000003 with batch.
uint32_t netplay_cycle_scale_code(uint32_t scale, bool batch) {
    if (scale <= 1) return 0;
    return (batch ? kCycleScaleTagBatch : kCycleScaleTagPlain) | (scale & 0x00FFFFFFu);
}

// Combines digit by digit with XOR, so peers with equal content but different scale or batch
// setting end up with different fingerprints. With scale 2 plain the code is a5000002, and a tail
// of 0000000f becomes a500000d. Capital digits in the tail come back in lower case.
std::string netplay_fold_cycle_scale(const std::string& content_fp, uint32_t scale, bool batch) {
    std::string fp = content_fp.size() == 64 ? content_fp : std::string(kFingerprintFiller);
    char code[9];
    std::snprintf(code, sizeof code, "%08x", netplay_cycle_scale_code(scale, batch));
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < 8; ++i) {
        char& d = fp[56 + i];
        d = kDigits[(hex_value(d) ^ hex_value(code[i])) & 15];
    }
    return fp;
}

// Stops at the first failed check and returns 1. The disc and address checks come before any write
// to cfg, so a refusal by either leaves the configuration untouched.
int netplay_admission_admit(PsxNetplayConfig& cfg, const std::filesystem::path& mount_disc,
                            const std::string& expected_serial) {
    if (!cfg.enabled) return 0;
    NetplayAdmissionState& st = netplay_admission_state();
    NetplayAdmissionHooks& h = netplay_admission_hooks();
    // Read before the disc is identified, so a refusal hands on the number as it stood before that
    // work.
    const unsigned seq = psx_host_player_message_seq();
    if (!mount_disc.empty()) {
        const DiscIdentity id = h.identify(mount_disc, expected_serial);
        // Both fields are overwritten even when the disc fails. A bad mount therefore cancels an
        // earlier good one, and a later call without a disc is refused too.
        st.session_disc_fp = id.toc_fingerprint;
        st.session_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(st.session_disc_fp.c_str());
        if (!st.session_disc_ok) {
            const std::string reason =
                id.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_message;
            std::fprintf(stderr, "corvantix: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                         reason.c_str());
            const std::string text =
                "This disc image cannot be used for online play, so the match cannot start.\n\n" +
                (id.netplay_message.empty()
                     ? std::string("Its track list could not be read or does not match the disc this build needs.")
                     : id.netplay_message);
            refuse_start("netplay_disc", "Disc not valid for online play", text.c_str(), seq);
            return 1;
        }
    } else if (!st.session_disc_ok || st.session_disc_fp.empty()) {
        std::fprintf(stderr, "corvantix: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the "
                             "supported .cue dump)\n");
        refuse_start("netplay_disc", "Disc not valid for online play",
                     "Online play needs a verified disc image and none is selected, so the match cannot start. Select "
                     "the disc image this build needs, with its .cue file.",
                     seq);
        return 1;
    }
    if (!cfg.bind[0]) {
        std::fprintf(stderr, "corvantix: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                     cfg.bind, cfg.peer, cfg.session_id);
        refuse_start("netplay_address", "Match could not start",
                     "No address to listen on was given for this match, so it cannot start.", seq);
        return 1;
    }
    // Seats 0 and 1 are kept. From 2 upwards the seat is chosen here: the first player with a
    // device, or 0 when neither has one. With a device only at player 1, input_player 2 becomes 1.
    if (cfg.input_player >= 2) cfg.input_player = h.player_has_device(0) ? 0 : h.player_has_device(1) ? 1 : 0;
    cfg.slots = 2;
    st.present_sim_watermark = 0;
    // Cleared first so that no value from an earlier match is compared; without content
    // negotiation and at scale 1 it stays empty.
    cfg.plan_fingerprint[0] = '\0';
    if (st.content_negotiation) {
        const void* caps = psx_lobby_match_caps();
        // The capabilities are read through their leading 32-bit integer, and the null test has to
        // stand before that read.
        if (cfg.transport == 2 || !caps || *static_cast<const int32_t*>(caps) == 0) {
            const std::string fp = h.session_plan_fp().substr(0, 64);
            std::snprintf(cfg.plan_fingerprint, sizeof cfg.plan_fingerprint, "%s", fp.c_str());
        }
    }
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1) {
        // An empty plan fingerprint is not 64 digits long, so the filler is folded instead and the
        // peers still compare scale and batch setting.
        const std::string folded = netplay_fold_cycle_scale(cfg.plan_fingerprint, scale, g_psx_gcs_batch != 0);
        std::snprintf(cfg.plan_fingerprint, sizeof cfg.plan_fingerprint, "%s", folded.c_str());
        std::printf("corvantix: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", scale,
                    g_psx_gcs_batch ? 1 : 0);
    }
    if (!h.fp_environment_default()) {
        std::fprintf(stderr, "corvantix: canonical simulation FP setup failed\n");
        return 1;
    }
    return 0;
}

// Commits the mod plan, installs the host profile, starts the library, then waits at the barrier.
// A failure in the first three steps falls through to the shared refusal at the end. An already
// requested return to the lobby answers 0 without starting anything.
int netplay_admission_start(PsxNetplayConfig& cfg, const char* disc, int video_width, int video_height) {
    if (!cfg.enabled || psx_return_to_lobby_requested()) return 0;
    std::string error;
    std::string reason;
    // The match runs the mod plan committed for netplay, before anything else is settled.
    if (!netplay_commit_mods(disc, video_width, video_height, &error)) {
        reason = error.empty() ? "the mod plan could not be committed for netplay" : error;
    } else if (psx_install_required_host_profile(&cfg, &error)) {
        // The barrier below samples the local pad for this seat, so it has to be set before the
        // wait begins.
        netplay_session_set_input_player(cfg.input_player);
        const int code = psx_netplay_start(&cfg);
        if (code == 0) {
            // Nothing of the guest runs before both peers admit tick 0 and the host profile
            // they agreed on has settled.
            std::fprintf(stderr, "corvantix: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
            netplay_barrier_admit(-1);
            // The barrier may have ended the match itself with its own exit text. Refusing here
            // again would replace that reason and shut the library down a second time.
            if (psx_return_to_lobby_requested()) return 1;
            // This call empties error before it checks anything, so text left by an earlier step
            // cannot appear as the settlement reason.
            if (psx_log_required_host_profile_settled(psx_get_cycle_count(), static_cast<uint32_t>(psx_netplay_sim_tick()),
                                                      &error))
                return 0;
            return netplay_admission_refuse(error.empty() ? "host profile did not settle" : error,
                                            "netplay_host_profile_unsettled");
        }
        const char* why = netplay_start_failure(code, &cfg);
        reason = why ? why : "netplay start failed";
    } else {
        reason = error.empty() ? "host profile could not be installed" : error;
    }
    return netplay_admission_refuse(reason, "netplay_host_profile_start_failed");
}

// The text is cut to 255 bytes and kept in the process-wide state, so the pointer given to the
// lobby outlives the caller's string, and lobby and log show the same wording.
int netplay_admission_refuse(const std::string& reason, const char* exit_reason) {
    NetplayAdmissionState& st = netplay_admission_state();
    std::snprintf(st.host_reason, sizeof st.host_reason, "%s", reason.c_str());
    psx_lobby_set_last_error(st.host_reason);
    std::fprintf(stderr, "corvantix: netplay refused: %s\n", st.host_reason);
    // A match started from the lobby goes back there with the reason.
    if (netplay_session_from_lobby()) netplay_soft_exit(exit_reason);
    return 1;
}

}  // namespace CorvantixV4
