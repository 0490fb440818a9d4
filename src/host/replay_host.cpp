// The host's side of replays: the callbacks the replay session reaches the program through,
// the settings text a replay carries, the default file name of a recording from boot, the
// product text, the process exit of a headless replay run and the built-in plugin
// "psx.playable-replays". Main thread only.
#include "host/replay_host.h"

#include <time.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/debug_server_hooks.h"
#include "disc/cdrom.h"
#include "host/capture.h"
#include "host/cmdline.h"
#include "host/pad_sampling.h"
#include "host/speed_control.h"
#include "kernel/bios_hle.h"
#include "machine/crash_trace.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "mods/mod_plugin_registry.h"
#include "host/host_events.h"
#include "mods/mod_runtime_state.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_loader.h"
#include "platform/clock.h"
#include "state/frontend_hooks.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "base/hash_crc32.h"
#include "base/hash_sha256.h"
#include "machine/host_polls.h"
#include "base/host_sha256.h"
#include "state/netplay_state_digest.h"
#include "state/replay_frontend.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"
#include "state/savestate.h"
#include "state/selfcheck.h"
#include "platform/regular_file.h"
#include "platform/writable_folder.h"

namespace {

namespace fs = std::filesystem;

// Borrowed, not owned. Until replay_host_set_cpu has supplied it, replay_host_state_digest answers
// 0 and leaves its output untouched.
const CPUState* s_cpu = nullptr;
std::string s_serial, s_bios_path;
// Says that the executable hash and BIOS CRC below were already tried, not that they succeeded: an
// empty s_exe_hex or a false s_bios_crc_valid marks the one that failed.
bool s_product_ready = false;
std::string s_exe_hex;
bool s_bios_crc_valid = false;
uint32_t s_bios_crc = 0;
int s_recording_requested = 0;
// The settings in force just before a replay's own were applied, in the text form
// replay_settings_capture writes. Empty until the first apply, in which case a restore changes
// nothing.
std::string s_saved_settings;
replay_code_observer_fn s_code_observer = nullptr;

// Cuts text that does not fit and still ends it with a NUL; a null or zero-sized buffer is left
// alone, so callers can pass their optional error buffers straight through.
void copy_out(char* out, size_t size, const std::string& text) {
    if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

// Reads in 1 MiB pieces, so the file's size does not matter for memory. The register starts at all
// ones and is inverted at the end, which makes an empty file come out as 0. *out is written only
// after a read that reached the end without an error, so a partial checksum is not handed on.
bool file_crc32(const std::string& path, uint32_t* out) {
    std::FILE* f = cvx::platform::open_regular_file(path);
    if (!f) return false;
    std::string buf(1u << 20, '\0');
    uint32_t crc = 0xFFFFFFFFu;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) crc = crc32_update(crc, buf.data(), n);
    const bool ok = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (ok) *out = crc ^ 0xFFFFFFFFu;
    return ok;
}

int pad_analog_value(uint32_t port) { return sio_get_pad_analog(port); }

// The environment is looked at once, on the first call; a later change to the variable is not
// noticed.
uint64_t load_slot_env_set() {
    static const int set = std::getenv("PSX_LOAD_SLOT") != nullptr ? 1 : 0;
    return static_cast<uint64_t>(set);
}

// Relays a capture to the observer with the code 'C' and no unit name. The null check matters
// because replay_code_on_capture can arrive here while nobody is watching.
void code_capture_seen() {
    if (s_code_observer) s_code_observer('C', nullptr);
}

}  // namespace

// --- Session wiring ---

void replay_host_set_cpu(const CPUState* cpu) { s_cpu = cpu; }

// Clears the cached hashes along with the names, so the next replay_host_product call computes
// them again for the new BIOS path. Null strings are stored as empty ones.
void replay_host_set_identity(const char* serial, const char* disc_path, const char* bios_path) {
    replay_identity_set_product(serial, disc_path, bios_path);
    s_serial = serial ? serial : "";
    s_bios_path = bios_path ? bios_path : "";
    s_product_ready = false;
    s_exe_hex.clear();
    s_bios_crc_valid = false;
}

// --- Callbacks ---

// Every replay note is one subject on the on-screen display: a newer word on the replay (saved
// after stopped, finished after playing) replaces the older at once, while the notes of other
// subjects (a card, a disc) keep their turn.
void replay_host_osd(const char* text, int milliseconds) {
    if (!text) return;
    std::printf("replay_osd: %s\n", text);
    std::fflush(stdout);
    host_osd_push_about("replay", text, milliseconds);
}

const char* replay_host_halt_reason(void) { return g_psx_fatal_reason; }

int replay_host_identity(ReplayIdentity* out, char* error, size_t size) {
    // This build always boots through the native kernel and services kernel calls natively.
    return replay_identity_current(out, psx_bios_hle_enabled(), 1, error, size);
}

// Builds key=value lines. The two file hashes are computed on the first call after
// replay_host_set_identity and reused from then on; a hash that could not be made simply leaves
// its line out, so a reader must not expect exe_sha256 or bios_crc32 to be present.
void replay_host_product(char* out, size_t size) {
    if (!s_product_ready) {
        // Set before the attempts, so a file that cannot be read is not tried again on each call.
        s_product_ready = true;
        uint8_t d[32];
        char hex[65];
        // /proc/self/exe leads to the image this process runs, even when another file has since
        // taken its path.
        if (psx_sha256_file("/proc/self/exe", d) == PSX_FILE_HASH_OK) {
            psx_sha256_to_hex(d, hex);
            s_exe_hex = hex;
        }
        s_bios_crc_valid = !s_bios_path.empty() && file_crc32(s_bios_path, &s_bios_crc);
    }
    std::string text;
    if (!s_exe_hex.empty()) text += "exe_sha256=" + s_exe_hex + "\n";
    char line[64];
    std::snprintf(line, sizeof line, "codegen=%08x\n", overlay_loader_codegen_hash());
    text += line;
    if (s_bios_crc_valid) {
        std::snprintf(line, sizeof line, "bios_crc32=%08x\n", s_bios_crc);
        text += line;
    }
    text += "renderer=software\nplatform=linux-x64\n";
    copy_out(out, size, text);
}

// True only while no replay frame has passed and the machine did not begin from a saved state,
// whether asked for through PSX_LOAD_SLOT or already loaded by the frontend.
int replay_host_at_power_on(void) {
    return replay_frontend_frame() == 0 && !load_slot_env_set() && !psx_frontend_state_was_loaded() ? 1 : 0;
}

int replay_host_request_anchor(void) { return savestate_request_anchor(nullptr, 0); }

int replay_host_take_anchor(uint8_t** blob, size_t* length, uint8_t* cards, uint32_t* mask) {
    return savestate_take_anchor(blob, length, cards, mask);
}

int replay_host_load_anchor(const uint8_t* blob, size_t length) {
    return savestate_request_load_blob_quiet(blob, length);
}

// Polled after replay_host_load_anchor: 1 when the load completed, -1 when it failed, 0 while
// neither has been reported.
int replay_host_take_load_result(void) {
    if (savestate_take_load_completed()) return 1;
    if (savestate_take_load_failed()) return -1;
    return 0;
}

// cards must have room for two images of REPLAY_CARD_BYTES each, slot 1's following slot 0's. Bit
// c of the mask is set when slot c could be exported: both give 3, only the second gives 2. The
// result is 1 even when neither could, so the mask is what tells a caller which images are valid.
int replay_host_cards_capture(uint8_t* cards, uint32_t* mask) {
    uint32_t m = 0;
    for (uint32_t c = 0; c < 2; ++c)
        if (memcard_export_raw(c, cards + c * REPLAY_CARD_BYTES) == 0) m |= 1u << c;
    if (mask) *mask = m;
    // A recording from power-on starts with these cards as its playback will, freshly inserted
    // (a recording from a state takes the card status with the state), so both runs go on alike.
    sio_cards_replaced();
    return 1;
}

// Both swaps put other cards in the slots under the running game: it must see them as newly
// inserted, or it goes on from the directory it read off the cards it had.
int replay_host_cards_install(const uint8_t* cards, uint32_t mask) {
    // A non-zero result means the swap did not happen; the game is then not told of new cards.
    if (memcard_replay_begin(cards, mask) != 0) return 0;
    sio_cards_replaced();
    return 1;
}

void replay_host_cards_restore(void) {
    sio_cards_replaced();
    memcard_replay_end();
}

// Gives the first reason that applies, in the order tested, and writes error only when the answer
// is 0. The slot path is asked for just to learn whether save states work for this game; the path
// itself is dropped.
int replay_host_can_record(char* error, size_t size) {
    const char* reason = nullptr;
    char slot[4096];  // a slot path as long as the save-state code holds one
    if (psx_netplay_active())
        reason = "netplay is active";
    else if (sio_get_multitap() || g_offline_pad_count > 2)
        reason = "a multitap is attached";
    else if (psx_selfcheck_input_locked())
        reason = "a self-check owns input";
    else if (!memcard_replay_supported())
        reason = "these memory cards cannot be stored in a replay";
    else if (!savestate_slot_path(0, slot, sizeof slot))
        reason = "save states are not available for this game";
    if (!reason) return 1;
    copy_out(error, size, reason);
    return 0;
}

// Decides whether the present controllers can be described by a replay and packs their layout into
// one number. Bits 0 and 1 are port 0's connected and config-capable flags, bits 2 and 3 port 1's,
// and the host type generation sits above them. One connected, capable pad in port 0 at generation
// 2 gives 3 | (2 << 4) = 35. On refusal the reason goes to error and *profile is not written.
int replay_sio_input_contract(uint64_t* profile, char* error, size_t size) {
    if (sio_get_multitap() || sio_get_pads_swapped()) {
        copy_out(error, size, "this controller layout is not supported");
        return 0;
    }
    uint64_t bits = 0;
    for (uint32_t p = 0; p < 2; ++p) {
        if (sio_get_port_device(p) != SIO_DEVICE_PAD || pad_analog_value(p) > 1) {
            copy_out(error, size, "special peripherals are not supported");
            return 0;
        }
        if (sio_get_pad_connected(p)) bits |= 1ull << (2 * p);
        if (sio_get_pad_config_capable(p)) bits |= 1ull << (2 * p + 1);
    }
    // A second pad may stay plugged in as long as it is untouched, since its input would be
    // missing from the recording. Buttons are active-low, so 0xFFFF means none is held.
    if (sio_get_pad_connected(1)) {
        bool idle = static_cast<uint16_t>(sio_get_pad_buttons_slot(1)) == 0xFFFF;
        // Stick positions count only for a pad in analog or config mode; there each axis has to
        // rest exactly at the centre, 0x80. A digital pad is judged by its buttons alone.
        if (idle && (sio_get_pad_analog(1) || sio_get_pad_config_mode(1))) {
            uint8_t s[4];
            sio_get_pad_sticks(1, s);
            idle = s[0] == 0x80 && s[1] == 0x80 && s[2] == 0x80 && s[3] == 0x80;
        }
        if (!idle) {
            copy_out(error, size, "Player 2 input is not recorded");
            return 0;
        }
    }
    // The shift by four keeps the generation clear of the four port flags. A change of generation
    // therefore changes the profile even when the flags stay equal.
    if (profile) *profile = bits | (sio_pad_host_type_generation() << 4);
    return 1;
}

// The same controller rules with netplay refused first; replay_sio_input_contract itself does not
// look at netplay.
int replay_host_recording_input_contract(uint64_t* profile, char* error, size_t size) {
    if (psx_netplay_active()) {
        copy_out(error, size, "netplay is active");
        return 0;
    }
    return replay_sio_input_contract(profile, error, size);
}

// Fills the four digests from the machine as it stands at the call, so two runs are comparable
// only when both ask at the same point of a frame.
int replay_host_state_digest(ReplayStateDigest* d) {
    if (!s_cpu || !d) return 0;
    d->core = netplay_core_digest(s_cpu);
    d->av = netplay_av_digest();
    d->aux = netplay_aux_digest();
    d->ext = netplay_baseline_ext_digest();
    return 1;
}

const uint8_t* replay_host_ram(void) { return g_psx_ram; }
uint64_t replay_host_cycle(void) { return psx_cycle_count; }

// --- Settings text ---

std::string replay_mods_fingerprint(void) {
    // Keeps only printable ASCII without the space, at most 200 characters. The value therefore
    // cannot contain a line break that would split its line in the settings text, and it fits the
    // fixed buffer of replay_settings_capture. Nothing left gives "none", so the value is not
    // empty.
    std::string out;
    for (char c : CorvantixV4::mod_runtime_fingerprint())
        if (c >= 0x21 && c <= 0x7E && out.size() < 200) out += c;
    return out.empty() ? "none" : out;
}

// The keys written here are the ones replay_settings_apply_text knows. A setting added here needs
// a branch there too, or applying this text, and restoring from it, reports the key as
// unsupported.
std::string replay_settings_capture(void) {
    const PsxSpeedSettings* sp = psx_speed_settings();
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "cd_speed=%d\ncd_instant_rate=%d\nturbo_loads=%d\nturbo_load_wall=%d\np1_connected=%d\n"
                  "p1_config_capable=%d\nmods=%s\ncd_game_speed=%d\nauto_skip_fmv=%d\nidle_skip=%d\np1_analog=%d\n"
                  "p2_connected=%d\np2_config_capable=%d\np2_analog=%d\n",
                  cdrom_get_speed(), cdrom_get_instant_rate(), sp->turbo_loads_enabled, sp->turbo_load_wall_multiplier,
                  sio_get_pad_connected(0), sio_get_pad_config_capable(0), replay_mods_fingerprint().c_str(),
                  cdrom_get_game_speed(), sp->auto_skip_fmv, g_idle_skip_enabled ? 1 : 0, sio_get_pad_analog(0),
                  sio_get_pad_connected(1), sio_get_pad_config_capable(1), sio_get_pad_analog(1));
    return buf;
}

// Applies the lines in the order they stand and collects what it cannot honour as a
// comma-separated list: "cd_speed=2\nfoo=1\nbar=3" sets the speed and yields "foo, bar". A key
// that is absent leaves its setting as it is, and a line without '=' is skipped. A null text
// applies nothing; a null unsupported drops the list.
void replay_settings_apply_text(const char* text, char* unsupported, size_t size) {
    std::string list;
    auto unsupported_item = [&](const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    PsxSpeedSettings* sp = psx_speed_settings();
    const std::string all = text ? text : "";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        // The last line may lack its line break; pos then moves past the end and the loop stops.
        if (nl == std::string::npos) nl = all.size();
        const std::string line = all.substr(pos, nl - pos);
        pos = nl + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const int v = std::atoi(value.c_str());
        // Turns the digit after 'p' into a zero-based port: "p2_analog" gives '2' - '1' = 1. Other
        // keys starting with 'p' get a meaningless number here, which is harmless because only the
        // exact p1_ and p2_ names below use it.
        const uint32_t port = key.size() > 1 && key[0] == 'p' ? static_cast<uint32_t>(key[1] - '1') : 0;
        if (key == "cd_speed") {
            cdrom_set_speed(v);
        } else if (key == "cd_instant_rate") {
            // A rate of zero or less, which is also what atoi makes of a value that is not a
            // number, keeps the current rate.
            if (v > 0) cdrom_set_instant_rate(v);
        } else if (key == "turbo_loads") {
            sp->turbo_loads_enabled = v != 0;
        } else if (key == "turbo_load_wall") {
            sp->turbo_load_wall_multiplier = v;
        } else if (key == "p1_connected" || key == "p2_connected") {
            sio_set_pad_connected(port, v != 0);
        } else if (key == "p1_config_capable" || key == "p2_config_capable") {
            sio_set_pad_config_capable(port, v != 0);
        } else if (key == "mods") {
            // Mods cannot be switched from here, so the recorded fingerprint is only compared. It
            // must go through the same filter and 200-character cut as replay_mods_fingerprint for
            // equal mod sets to match.
            if (value != replay_mods_fingerprint()) unsupported_item("enabled mods");
        } else if (key == "cd_game_speed") {
            cdrom_set_game_speed(v);
        } else if (key == "auto_skip_fmv") {
            sp->auto_skip_fmv = v != 0;
        } else if (key == "idle_skip") {
            psx_idle_skip_set_enabled(v != 0);
        } else if (key == "p1_analog" || key == "p2_analog") {
            // Setting the type also passes centred sticks (128 each), so a pad that already has
            // the recorded type is left alone and keeps its stick positions.
            if (sio_get_pad_analog(port) != v) sio_set_pad_type(port, static_cast<uint32_t>(v), 128, 128, 128, 128);
        } else {
            unsupported_item(key);
        }
    }
    if (unsupported && size) std::snprintf(unsupported, size, "%s", list.c_str());
}

void replay_host_settings_capture(char* out, size_t size) { copy_out(out, size, replay_settings_capture()); }

void replay_host_settings_apply(const char* recorded, char* unsupported, size_t size) {
    // Must be captured before the recorded text is applied. There is one saved copy, so a second
    // apply without a restore in between would save the first replay's settings in place of the
    // player's.
    s_saved_settings = replay_settings_capture();
    replay_settings_apply_text(recorded, unsupported, size);
}

void replay_host_settings_restore(void) { replay_settings_apply_text(s_saved_settings.c_str(), nullptr, 0); }

// Returns the first free name, or an empty string when states_dir is empty or all hundred names
// for this second are taken. The file is not created, so the name is free only at the time of the
// check. A failure to make the folder is not reported here and shows when the file is opened.
std::string replay_boot_path_in(const std::string& states_dir, const std::string& serial, time_t now) {
    if (states_dir.empty()) return {};
    const fs::path folder = fs::path(states_dir) / "replays";
    std::error_code ec;
    cvx::platform::make_player_folders(folder.string(), ec);
    std::string stem = serial.empty() ? "game" : serial;
    // The name follows the disc's boot file (ABCD_123.45, its dot made "_"), which the identity
    // keeps in its normalised form ABCD-12345.
    const bool normalised = stem.size() == 10 && stem[4] == '-' &&
                            std::all_of(stem.begin(), stem.begin() + 4, [](char c) { return std::isupper(static_cast<unsigned char>(c)); }) &&
                            std::all_of(stem.begin() + 5, stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    // ABCD-12345 becomes ABCD_123_45. A serial of another shape skips this step and only has its
    // other characters replaced below, so it cannot bring a path separator into the name.
    if (normalised) stem = stem.substr(0, 4) + "_" + stem.substr(5, 3) + "_" + stem.substr(8, 2);
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    struct tm tm_utc {};
    // UTC, hence the Z in the stamp: names neither repeat nor run backwards when local time shifts
    // by an hour.
    gmtime_r(&now, &tm_utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%SZ", &tm_utc);
    // Numbers recordings begun within the same second: the first has no suffix, the next ones get
    // -1, -2 and so on up to -99.
    for (int n = 0; n < 100; ++n) {
        std::string name = stem + "-boot-" + stamp;
        if (n) name += "-" + std::to_string(n);
        name += ".crvnpl";
        const fs::path candidate = folder / name;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
    }
    return {};
}

std::string replay_boot_path(void) {
    const char* dir = savestate_dir();
    return replay_boot_path_in(dir ? dir : "", s_serial, time(nullptr));
}

std::string replay_host_boot_path(void) { return replay_boot_path(); }

// --- Native code ---

char* replay_host_code_set(uint32_t* count) { return overlay_loader_code_set_lines(count); }

// Null ends the watch. The pointer is stored before the hooks are set, so a capture reported right
// after them already finds the new observer.
void replay_host_code_watch(replay_code_observer_fn observer) {
    s_code_observer = observer;
    overlay_loader_set_code_observer(observer);
    overlay_autocapture_watch(observer ? code_capture_seen : nullptr);
}

void replay_code_on_capture(void) { code_capture_seen(); }

void replay_host_code_admit(int on) {
    if (on)
        overlay_loader_admit_begin();
    else
        overlay_loader_admit_end();
}

int replay_host_code_admit_unit(const char* name) { return overlay_loader_admit(name); }
void replay_host_code_rescan(void) { overlay_loader_admit_rescan(); }

void replay_host_code_capture_schedule(int mode) {
    // 0 and 2 pass through; any other mode is taken as 1.
    overlay_autocapture_replay_set(mode == 0 ? 0 : (mode == 2 ? 2 : 1));
}

namespace {
// One step of the wait loops: the provider commits and ends runs, autocapture ticks; work is
// pending while autocapture has some or a compile run is alive.
bool code_work_pending() {
    const auto* provider = static_cast<const CodeProviderOps*>(code_provider_active());
    if (provider && provider->poll_main) provider->poll_main();
    overlay_autocapture_tick();
    return overlay_autocapture_replay_has_work() != 0 || (provider && provider->busy && provider->busy() != 0);
}
}  // namespace

// Blocks until both autocapture and the compiler are idle, stepping them every 5 ms, so the
// capture starts with no earlier work outstanding.
int replay_host_code_capture(void) {
    while (code_work_pending()) cvx::platform::sleep_us(5000);
    return overlay_autocapture_replay_capture();
}

// Answers 0 when the unit is not there. With wait set it first keeps the compile work going until
// the unit appears or nothing is left that could produce it. With load set the result is the
// loader's own; otherwise 1 just means the unit is present.
int replay_host_code_unit(const char* name, int load, int wait) {
    if (!overlay_loader_unit_present(name)) {
        if (!wait) return 0;
        const uint64_t t0 = cvx::platform::monotonic_ns();
        bool waited = false;
        while (!overlay_loader_unit_present(name) && code_work_pending()) {
            waited = true;
            cvx::platform::sleep_us(5000);
        }
        if (waited)
            std::printf("replay_code_wait: unit=%s ms=%llu\n", name,
                        static_cast<unsigned long long>((cvx::platform::monotonic_ns() - t0) / 1000000u));
        // Asked again because the loop also ends when work ran out, and the last step may have
        // delivered the unit.
        if (!overlay_loader_unit_present(name)) return 0;
    }
    return load ? overlay_loader_load_unit(name) : 1;
}

int replay_host_fast_forward(void) { return g_manual_turbo_latched; }
void replay_host_set_fast_forward(int on) { g_manual_turbo_latched = on ? 1 : 0; }

// --- Exit ---

int replay_exit_status(const ReplayExitOps& ops, int status, const char** origin) {
    if (ops.finish_capture) ops.finish_capture();
    if (status == 0 && ops.capture_failed && ops.capture_failed()) {
        status = 2;
        *origin = "capture-output-failed";
    }
    return status;
}

[[noreturn]] void replay_exit(int status, const char* origin) {
    const ReplayExitOps ops{psx_capture_finish, psx_capture_failed};
    status = replay_exit_status(ops, status, &origin);
    std::fflush(stdout);
    std::fflush(stderr);
    // Set after replay_exit_status may have replaced the origin and before std::exit, which does
    // not return and runs the exit handlers itself.
    psx_crash_trace_set_exit_origin(origin);
    std::exit(status);
}

void replay_host_exit(int status, const char* origin) { replay_exit(status, origin); }

// --- Recording request and the built-in plugin ---

int replay_recording_request(int on) {
    s_recording_requested = on ? 1 : 0;
    return s_recording_requested;
}
int replay_recording_requested(void) { return s_recording_requested; }

namespace {
void replay_on() { replay_recording_request(1); }
void replay_off() { replay_recording_request(0); }

// Both callbacks share one id: activating the plugin raises the recording request and a session
// reset drops it, so a request does not carry over into a session where the plugin is not
// activated.
void register_replay_plugin() {
    psx_mod_register_activation_plugin("psx.playable-replays", replay_on);
    psx_mod_register_session_reset_plugin("psx.playable-replays", replay_off);
}
struct BuiltinReplayPlugin {
    BuiltinReplayPlugin() { CorvantixV4::mod_add_builtin_plugins(register_replay_plugin); }
};
// Its constructor, run during static initialisation, hands over the registration function. Nothing
// refers to the object by name, yet removing it would drop the plugin.
const BuiltinReplayPlugin psx_register_builtin_replay_plugin;
}  // namespace

// --- The host frame's two steps ---


int replay_host_frame_prepare(uint16_t* buttons, uint8_t sticks[4]) {
    // The first call configures the frontend from the command line's replay options; later calls
    // skip this, so the sweep below runs once too and cannot touch the lock of a recording begun
    // afterwards.
    if (!replay_frontend_configured()) {
        const ReplayFrontendConfig config =
            replay_frontend_config_from(CorvantixV4::g_replay_cli_path.c_str(), CorvantixV4::g_replay_cli_verdict.c_str(),
                                        CorvantixV4::g_replay_cli_fast);
        replay_frontend_configure(&config);
        // The start sweeps what killed recordings into the player's replays folder left.
        if (const char* dir = savestate_dir(); dir && dir[0])
            replay_session_sweep_killed_locks((fs::path(dir) / "replays").string().c_str());
    }
    if (psx_selfcheck_input_locked()) return 0;
    // -1 tells the frontend there is no live pad to consider. It cannot be mistaken for button
    // data, which is 16 bits wide and so never negative here.
    int live = -1;
    uint8_t live_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (replay_session_state() == 4 && !g_headless) {
        // The player's own pad 1, for the takeover: any input after a released pad ends playback.
        PsxNetPad pad{};
        if (capture_pad_slot_exclusive(0, &pad, 0)) {
            live = pad.buttons;
            std::memcpy(live_sticks, pad.axes, 4);
        }
    }
    return replay_frontend_prepare(live, live_sticks, buttons, sticks);
}

// Reads pad 0 back from the SIO side, so the frontend sees the input the game is given, not the
// host device's. It stands aside for a self-check just as the prepare step does.
void replay_host_frame_observe(void) {
    if (psx_selfcheck_input_locked()) return;
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    replay_frontend_observe(static_cast<uint16_t>(sio_get_pad_buttons_slot(0)), sticks);
}

void replay_host_test_hooks(void) {
    // CORVANTIX_TEST_REPLAY_FLIP_AT=<frame>: flips one RAM byte at that replay frame, so tests can
    // make a playback diverge on purpose.
    static const long flip_at = [] {
        const char* v = std::getenv("CORVANTIX_TEST_REPLAY_FLIP_AT");
        return v ? std::atol(v) : -1L;
    }();
    // Without the variable flip_at is -1 and this does nothing. XOR undoes itself, so the hook has
    // to run once per replay frame: a second call at the same frame would put the byte back.
    if (flip_at >= 0 && replay_frontend_frame() == flip_at && g_psx_ram) {
        g_psx_ram[0x1FF000] ^= 0x5A;
        psx_code_write_gen_move();
    }
}
