// modplan-dump: shows what a mods folder resolves to for one game image: the canonical plan
// text, its fingerprint and every diagnostic. With --disc it measures the image itself and
// prints the game id and disc digest a package must target (the game id from --game-id, else from
// the game.toml the program beside the mods folder would take for that disc), and judges the plan
// with the program's own checks on that image, in the program's words. Exit status 0 for an
// accepted plan; 1 for a rejected one (one the program refuses, or runs unmodified), one with a
// disc write that never lands, a manifest that was ignored or a package that was not taken; 2 for
// a usage error or a mods folder that cannot be read; 3 when only a decode can tell (a derived
// disc not yet in the cache). --program names the program the mods folder belongs to (its folder
// and name decide which game.toml it takes); without it the program is the one beside the folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <stdexcept>

#include "config/game_config.h"
#include "host/game_disc_match.h"
#include "host/runtime_files.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_media.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plan_image.h"
#include "mods/mod_texture_install.h"
#include "platform/printable_text.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: modplan-dump --mods-root DIR (--game-id ID --disc-sha256 HEX | [--game-id ID] --disc IMAGE) "
                 "[--exe-sha256 HEX] [--program EXE]\n");
    return 2;
}

// The program the mods folder belongs to: --program, else the program beside the folder: the
// "corvantix" there, else the one executable there whose own game.toml (named as the program
// names it: game_config_name_of_program) lies beside it (a copy started under another name),
// else "corvantix".
std::filesystem::path program_of(const std::filesystem::path& mods_root, const std::string& given) {
    namespace fs = std::filesystem;
    if (!given.empty()) return fs::absolute(given).lexically_normal();
    const fs::path dir = fs::absolute(mods_root).lexically_normal().parent_path();
    std::error_code ec;
    if (fs::is_regular_file(dir / "corvantix", ec)) return dir / "corvantix";
    std::vector<fs::path> named;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path exe = it->path();
        const std::string name = exe.filename().string();
        const std::string tail = ".game.toml";
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) continue;
        std::error_code xec;
        const fs::file_status st = fs::status(exe, xec);
        if (xec || !fs::is_regular_file(st) || (st.permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
        const std::string own = CorvantixV4::game_config_name_of_program(exe);
        if (!own.empty() && fs::is_regular_file(dir / (own + tail), xec)) named.push_back(exe);
    }
    return named.size() == 1 ? named.front() : dir / "corvantix";
}

// The game id the program would resolve with: the [game] id of the game.toml `program` takes
// (found as the program finds it, by its name: beside it or above it, never from a folder another
// user may write), and none when that file does not describe the disc, as the program then starts
// without it; empty without one, as the program's is.
bool game_id_of_program(const std::filesystem::path& program, const std::string& image, std::string* id) {
    const std::filesystem::path program_dir = program.parent_path();
    std::vector<std::string> refused;
    // Read once, through the configuration door, as the program reads it: the text checked is
    // the text parsed.
    CorvantixV4::TakenConfig taken;
    const std::filesystem::path config =
        CorvantixV4::find_game_config_from(program_dir, CorvantixV4::game_config_name_of_program(program), &refused,
                                           &taken);
    for (const std::string& r : refused)
        std::fprintf(stderr, "modplan-dump: configuration not taken from %s: another user could have put it there\n",
                     cvx::platform::printable_text(r).c_str());
    id->clear();
    if (config.empty()) {
        std::fprintf(stderr, "modplan-dump: no game.toml for the program in %s (beside it or above it): the game id "
                             "is empty, as the program's without one\n", program_dir.string().c_str());
        return true;
    }
    CorvantixV4::GameConfig cfg;
    try {
        if (!taken.failure.empty()) throw std::runtime_error(config.string() + ": " + taken.failure);
        cfg = CorvantixV4::load_game_config_text(config, taken.text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modplan-dump: %s\n", e.what());
        return false;
    }
    if (!image.empty()) {
        const CorvantixV4::GameDiscMatch m = CorvantixV4::game_config_matches_disc(cfg, image);
        if (!m.matches) {
            std::fprintf(stderr, "modplan-dump: %s is not this disc's configuration (%s): the game id is empty, as "
                                 "the program's, which starts without it\n", config.string().c_str(), m.why.c_str());
            return true;
        }
    }
    *id = cfg.id;
    std::fprintf(stderr, "modplan-dump: game id from %s\n", config.string().c_str());
    return true;
}

// The mods folder must be a folder this user can list: a missing one, a file or a FIFO is a
// mistake in the command, not an empty mods folder.
bool mods_root_readable(const std::string& root, std::string* why) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(root, ec);
    if (ec || !std::filesystem::exists(st)) {
        *why = ec ? ec.message() : std::strerror(ENOENT);
        return false;
    }
    if (!std::filesystem::is_directory(st)) {
        *why = "not a folder";
        return false;
    }
    std::filesystem::directory_iterator it(root, ec);
    if (ec) {
        *why = ec.message();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, game_id, disc, exe, image, program;
    bool have_root = false, have_game = false, have_disc = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--mods-root") {
            root = v;
            have_root = true;
        } else if (a == "--game-id") {
            game_id = v;
            have_game = true;
        } else if (a == "--disc-sha256") {
            disc = v;
            have_disc = true;
        } else if (a == "--disc") {
            image = v;
        } else if (a == "--exe-sha256") {
            exe = v;
        } else if (a == "--program") {
            program = v;
        } else {
            return usage();
        }
    }
    if (!have_root || have_disc == !image.empty() || (have_disc && !have_game)) return usage();
    {
        std::string why;
        if (!mods_root_readable(root, &why)) {
            std::fprintf(stderr, "modplan-dump: cannot read the mods folder %s: %s\n",
                         cvx::platform::printable_text(root).c_str(), why.c_str());
            return 2;
        }
    }
    const std::filesystem::path program_path = program_of(root, program);
    if (!have_game) std::fprintf(stderr, "modplan-dump: the program is %s\n", program_path.string().c_str());
    if (!have_game && !game_id_of_program(program_path, image, &game_id)) return 2;
    if (!image.empty()) {
        std::string why;
        if (!CorvantixV4::measured_disc_digest(image, &disc, &why)) {
            std::fprintf(stderr, "modplan-dump: cannot measure %s: %s\n", image.c_str(), why.c_str());
            return 2;
        }
        // The program matches a target's exe_sha256 against the same measurement when it is given
        // no stock disc of its own.
        if (exe.empty()) exe = disc;
        // What a package's [[target]] names to apply to this disc.
        std::printf("game_id=%s\ndisc_sha256=%s\nexe_sha256=%s\n", game_id.c_str(), disc.c_str(), exe.c_str());
    }

    // The program's mods root is the absolute folder beside it; resource paths in the plan are
    // absolute under it, so the dump names the folder the same way.
    std::error_code canonical_error;
    std::filesystem::path mods_root = std::filesystem::weakly_canonical(std::filesystem::absolute(root), canonical_error);
    if (canonical_error) mods_root = std::filesystem::absolute(root).lexically_normal();
    CorvantixV4::ModPackageManager manager(mods_root);
    // A quick try that only reads: nothing in the mods folder is moved, swept or made.
    manager.read_only = true;
    std::string error;
    if (!manager.scan(&error) || !manager.load_state(&error)) {
        std::fprintf(stderr, "modplan-dump: %s\n", error.c_str());
        return 2;
    }
    // An ignored manifest is a package the plan silently lacks: the dump does not count as accepted.
    for (const std::string& w : manager.scan_warnings)
        std::fprintf(stderr, "ignored manifest: %s\n", cvx::platform::printable_text(w, true).c_str());
    // A package the scan did not take is installed but absent from the plan, as in the program.
    size_t not_taken = 0;
    for (const CorvantixV4::ModPackageManager::LoadFailure& f : manager.load_failures)
        if (f.refused) {
            ++not_taken;
            std::printf("not loaded: %s in %s: %s\n", cvx::platform::printable_text(f.name).c_str(),
                        cvx::platform::printable_text(f.folder.string()).c_str(),
                        cvx::platform::printable_text(f.message).c_str());
        }
    // Resolved as the program resolves: an HD texture pack nobody chose is its default folder
    // (not made here: the dump only reads).
    CorvantixV4::give_texture_packs_default_folders(manager, game_id, false);
    CorvantixV4::ModResolution plan = manager.resolve(game_id, exe, disc, false);
    // The program's own checks of the plan, in its words: the texture packs, the stock ranges
    // the overlays replace, the disc guards against the image's sectors and the RAM guards
    // against the boot executable's bytes. Without the image only the packs can be checked.
    std::vector<std::string> notes, not_applied;
    if (plan.ok && !image.empty()) {
        std::vector<std::string> refusals =
            CorvantixV4::mod_plan_image_refusals(manager, game_id, plan, image, &notes, &not_applied);
        if (!refusals.empty()) {
            plan.errors.insert(plan.errors.end(), refusals.begin(), refusals.end());
            plan.ok = false;
        }
    } else if (plan.ok) {
        if (const std::string why = CorvantixV4::mod_plan_texture_refusal(manager, game_id, plan, &notes); !why.empty()) {
            plan.errors.push_back(why);
            plan.ok = false;
        }
        std::fprintf(stderr, "modplan-dump: without --disc the plan's overlays and guards are not held to the image, "
                             "as the program holds them\n");
    }
    for (const std::string& n : notes)
        std::fprintf(stderr, "modplan-dump: %s\n", cvx::platform::printable_text(n).c_str());
    if (plan.ok) {
        std::fputs(CorvantixV4::ModPackageManager::canonical_text(plan, disc).c_str(), stdout);
        std::printf("fingerprint=%s\n", plan.fingerprint.c_str());
        // Applied, but not whole: the program's "applied" line says the same.
        for (const std::string& n : not_applied) std::printf("not applied: %s\n", n.c_str());
    } else {
        std::printf("rejected\n");
    }
    for (const CorvantixV4::ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("implicit: %s/%s required by %s/%s\n", f.package.c_str(), f.feature.c_str(),
                    f.required_by_package.c_str(), f.required_by_feature.c_str());
    for (const CorvantixV4::ModResolution::Diagnostic& d : plan.diagnostics)
        std::printf("diagnostic: [%s] %s\n", d.code.c_str(), d.message.c_str());
    for (const std::string& e : plan.errors) std::printf("error: %s\n", e.c_str());
    if (!manager.scan_warnings.empty())
        std::fprintf(stderr, "modplan-dump: %zu manifest(s) ignored; the plan above lacks them\n",
                     manager.scan_warnings.size());
    if (not_taken)
        std::fprintf(stderr, "modplan-dump: %zu package(s) not taken; the plan above lacks them\n", not_taken);
    // A derived disc not yet in the cache: only the program's decode shows its output, so the
    // dump can give no verdict on it (said in a line above).
    // A plan already known to be refused or incomplete is that (status 1) whatever the decode
    // would show.
    if (!(plan.ok && not_applied.empty() && manager.scan_warnings.empty() && not_taken == 0)) return 1;
    std::filesystem::path cached;
    if (!image.empty() && !plan.derived_discs.empty() &&
        CorvantixV4::derived_disc_precheck(manager, plan, image, &cached).empty() && cached.empty())
        return 3;
    return 0;
}
