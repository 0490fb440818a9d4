/*
 * Finds the disc image to start and decides whether this build may start it. The search tries the
 * command line, the configured disc, the remembered one and then a file picker, turning each
 * candidate into its mountable path before checking it. The check weighs size, required content,
 * serial and image condition against the shared disc set tables, which must be filled in before it
 * runs. A serial or cut-image refusal leaves its sentence in shared state until the next check;
 * other refusals speak for themselves and leave it empty.
 */
#include "host/launch_disc.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/disc_roster.h"
#include "base/host_paths.h"
#include "host/runtime_files.h"
#include "host/start_refusal.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

std::string s_sentence;

// `number` counts from 1, while roster indexes count from 0, so callers add one: roster index 2 is
// disc 3.
bool boots(const DiscSetTables& t, int number) {
    return std::find(t.program_discs.begin(), t.program_discs.end(), number) != t.program_discs.end();
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

// Unknown text falls back to 1, normal speed. "instant" gives 0, which can't be used as a divisor
// and has to be handled apart.
int disc_speed_divisor(const std::string& text) {
    if (text == "instant") return 0;
    if (text == "4x") return 4;
    if (text == "2x") return 2;
    return 1;
}

// Built on first use, so it is ready even when called during static initialisation. Callers share
// and may change the same object.
DiscSetTables& disc_set_tables() {
    static DiscSetTables t;
    return t;
}

// An empty sentence doesn't mean the disc was accepted: refusals for size, content or an
// unreadable image leave it empty too.
const std::string& wrong_disc_sentence() { return s_sentence; }

// When neither serial is known the result is empty, which validate_disc_for_launch takes as no
// refusal.
std::string wrong_disc_sentence_for(const std::string& disc_serial, const std::string& needed) {
    if (!disc_serial.empty())
        return needed.empty() ? "This disc is " + disc_serial + ". This build is made for another disc."
                              : "This disc is " + disc_serial + ". This build needs " + needed + ".";
    if (!needed.empty()) return "No serial was found on this disc. This build needs " + needed + ".";
    return {};
}

bool disc_belongs_to_other_program(const fs::path& disc) {
    const DiscSetTables& t = disc_set_tables();
    // Without a list of bootable discs no disc can be said to belong elsewhere.
    if (t.program_discs.empty() || disc.empty()) return false;
    // A place in the roster settles it without opening the image. Otherwise the image is compared
    // with the serial of each disc this program doesn't boot; a disc matching none of them isn't
    // claimed by another program.
    const int idx = disc_roster_index(t.roster, disc);
    if (idx >= 0) return !boots(t, idx + 1);
    for (size_t n = 1; n <= t.serials.size(); ++n) {
        const std::string& serial = t.serials[n - 1];
        if (serial.empty() || boots(t, static_cast<int>(n))) continue;
        const DiscIdentity id = identify_disc(disc.string(), serial, 0, false, false, nullptr);
        if (id.image_opened && id.has_iso9660 && id.serial_matches) return true;
    }
    return false;
}

bool validate_disc_for_launch(const fs::path& disc, const std::string& expected_serial) {
    // Cleared first, so an early return can't leave the previous disc's sentence behind.
    s_sentence.clear();
    const DiscSetTables& t = disc_set_tables();
    std::string error;
    // A file far larger than any CD is refused by its size before the checks below hash it whole.
    if (const std::string big = disc_image_size_refusal(resolve_disc_path(disc).data_path); !big.empty()) {
        const std::string text = big + "\n\nSelected path:\n" + disc.string();
        launcher_warning("Disc Image Too Large", text.c_str());
        return false;
    }
    if (!required_disc_content_matches(disc, required_disc_sha256(), &error, required_disc_fps())) {
        std::fprintf(stderr, "corvantix: %s\n", error.c_str());
        return false;
    }
    // The roster may know which serial belongs at this path, so the expected serial is worked out
    // from the tables as well as from the caller's value. It can still be empty, which selects the
    // broader test below.
    const std::string expected =
        disc_roster_expected_serial(t.roster, t.serials, t.program_discs, disc, expected_serial);
    const DiscIdentity id = identify_disc(disc.string(), expected, 0, false, false, nullptr);
    // A sheet's doubtful values are taken as written; the player hears each once, with its line.
    {
        const DiscPathResolution res = resolve_disc_path(disc);
        for (const std::string& w : res.cue_warnings)
            std::fprintf(stderr, "corvantix: cue sheet %s: %s\n", res.requested.string().c_str(), w.c_str());
    }

    bool accepted = true;
    if (!expected.empty()) {
        accepted = id.serial_matches;
    } else if (id.image_opened && id.has_iso9660) {
        // With no single serial expected, the disc must match one of the set, but only if the list
        // is complete. Two roster entries with one serial, or a blank serial, leave the set open,
        // and then an unlisted disc is let through.
        const bool open_set = disc_roster_index(t.roster, disc) >= 0 || t.serials.empty() ||
                              t.serials.size() < t.roster.size() ||
                              std::any_of(t.serials.begin(), t.serials.end(), [](const std::string& s) { return s.empty(); });
        if (!open_set) {
            const std::string key = disc_roster_serial_key(id.serial);
            accepted = !id.serial.empty() &&
                       std::any_of(t.serials.begin(), t.serials.end(),
                                   [&](const std::string& s) { return disc_roster_serial_key(s) == key; });
        }
    }
    // A damaged image is said to be damaged, not missing, and is not started with (a garbled
    // one would fail later, at the mods, with a reason that points elsewhere).
    if (!id.image_opened || id.damaged || id.refused) {
        // The order of the titles matters: damage is named first, then a sheet that exists but
        // can't be used. A .cue path with no file behind it doesn't count as a sheet and is
        // normally reported as not found.
        std::error_code ec;
        const bool sheet = path_has_extension_ci(disc, ".cue") && fs::exists(disc, ec);
        const char* title = id.damaged   ? "Disc Image Damaged"
                            : sheet       ? "Cue Sheet Cannot Be Used"
                            : id.refused  ? "Disc Image Cannot Be Used"
                                          : "Disc Image Not Found";
        const std::string text = id.message + "\n\nSelected path:\n" + disc.string();
        launcher_warning(title, text.c_str());
        return false;
    }
    // A cut copy boots and then reads zeros past its end: refused here as the launcher refuses it.
    if (const std::string cut = disc_cut_short_reason(id); !cut.empty()) s_sentence = cut;
    else if (id.has_iso9660 && !accepted) {
        // Names the one expected serial when there is one, otherwise the whole set.
        const std::string needed = disc_roster_serial_list(expected.empty() ? t.serials
                                                                            : std::vector<std::string>{upper(expected)});
        s_sentence = wrong_disc_sentence_for(id.serial, needed);
    }
    if (!s_sentence.empty()) {
        std::fprintf(stderr, "Disc verification failed: %s\n", s_sentence.c_str());
        // Noted as the player's last message, so the refusal that follows records it as is.
        psx_host_player_message_note("Disc verification failed", s_sentence.c_str());
        return false;
    }
    // A missing ISO 9660 file system is a warning, not a refusal, even when a serial was expected:
    // the serial refusal above applies only to discs that have one.
    if (!id.has_iso9660) {
        const std::string text = id.message + "\n\nDisc image:\n" + disc.string() +
                                 "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
        launcher_warning("Disc Image Warning", text.c_str());
    }
    return true;
}

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    if (path.empty()) return path;
    return resolve_disc_path(path).mount_path;
}

// A relative entry is taken from the program's folder, not the working directory, so it survives a
// start from elsewhere: "game.cue" with "/opt/x" becomes "/opt/x/game.cue".
fs::path resolve_persisted_disc_path(const fs::path& stored, const fs::path& exe_dir) {
    if (stored.empty()) return {};
    const fs::path p = host_path_is_absolute(stored) ? stored : exe_dir / stored;
    return normalize_disc_path_for_launch(p);
}

namespace {

// Lets the search pass over a configured or remembered disc that is gone without the warning box
// that validation would show.
bool disc_entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

}  // namespace

fs::path resolve_disc_for_runtime(const fs::path& configured_disc, const char* command_line_disc,
                                  const std::string& expected_serial, const char* argv0,
                                  const std::string& picker_game_name) {
    // A disc named on the command line is final: if it is refused the result is empty, and no
    // other source is tried.
    if (command_line_disc && *command_line_disc) {
        const fs::path d = normalize_disc_path_for_launch(fs::path(command_line_disc));
        return validate_disc_for_launch(d, expected_serial) ? d : fs::path();
    }
    if (!configured_disc.empty()) {
        fs::path d = configured_disc;
        if (!host_path_is_absolute(d)) {
            // When the lookup finds nothing, the relative name is kept as given.
            const fs::path found = resolve_existing_runtime_path(d.string().c_str(), argv0);
            if (!found.empty()) d = found;
        }
        d = normalize_disc_path_for_launch(d);
        // A refused configured disc does not stop the search.
        if (disc_entry_exists(d) && validate_disc_for_launch(d, expected_serial)) return d;
    }
    // A remembered disc of another program in the set is skipped before validation, so the player
    // sees no refusal for it.
    if (const fs::path stored = read_cached_path(argv0, "disc.cfg"); !stored.empty()) {
        const fs::path d = resolve_persisted_disc_path(stored, exe_dir_from_argv(argv0));
        if (!d.empty() && disc_entry_exists(d) && !disc_belongs_to_other_program(d) &&
            validate_disc_for_launch(d, expected_serial))
            return d;
    }
    const std::string title =
        "Select " + (picker_game_name.empty() ? std::string("Corvantix") : picker_game_name) +
        " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    // Asks again after each refused pick and ends with an empty path when the picker returns
    // nothing. Only an accepted disc is remembered, so a bad pick can't replace a good entry.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), "--disc", &picked)) return {};
        const fs::path d = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(d, expected_serial)) {
            write_cached_path(argv0, "disc.cfg", d);
            return d;
        }
    }
}

}  // namespace CorvantixV4
