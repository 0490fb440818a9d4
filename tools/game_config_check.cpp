// game_config_check: loads a game.toml and prints the loaded record as JSON, or the text of the
// error that stopped the load (exit status 1). The overlay shard folder the configuration's hash
// names goes to standard error, so the JSON stays the whole of standard output. With --disc it
// also says whether the file describes that disc, as the program decides it at start-up: the
// verdict line goes to standard output after the JSON, and a file that is not the disc's exits 3.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "gte/gte_controls.h"
#include "host/game_disc_match.h"
#include "host/runtime_files.h"
#include "widescreen/ws_startup.h"
#include "overlay/overlay_loader.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: game_config_check <game.toml> [--disc <image>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
    const char* disc = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--disc")) {
            if (++i >= argc || disc) return usage();
            disc = argv[i];
        } else if (!file) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file) return usage();
    CorvantixV4::GameConfig cfg;
    try {
        cfg = CorvantixV4::load_game_config(file);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    // What the start ignores, as it says it.
    for (const std::string& line : cfg.ignored_values) std::fprintf(stderr, "%s: %s\n", file, line.c_str());
    // The field-of-view scale as the start reads it, by the start's own reader (a separate one
    // of [video], so the record above does not hold it), on the error stream with the above.
    {
        std::vector<std::string> refused;
        const CorvantixV4::TakenConfig taken = CorvantixV4::take_config_file(file, &refused);
        std::string why;
        const double scale = psx_projection_scale_checked(taken.text.data(), taken.text.size(), file, &why);
        if (!why.empty())
            std::fprintf(stderr, "%s: [video] fov_scale ignored (%s); the program uses 1.0 (faithful)\n", file,
                         why.c_str());
        else if (scale != 1.0 || taken.text.find("fov_scale") != std::string::npos)
            std::fprintf(stderr, "%s: [video] fov_scale %g: the program's field-of-view scale (%s); a settings.toml "
                                 "[video] fov_scale or PSX_GTE_FOV_SCALE takes its place\n",
                         file, scale,
                         scale == 1.0 ? "faithful" : scale > 1.0 ? "a wider field of view" : "a narrower field of view");
    }
    // The record as the start decides it: the disc's entry for a file that names none, and
    // whether the title draws native wide.
    CorvantixV4::GameDiscMatch m;
    if (disc) m = CorvantixV4::game_config_matches_disc(cfg, disc);
    const std::string entry_line = CorvantixV4::game_config_take_disc_entry(cfg, m);
    cfg.native_wide = CorvantixV4::widescreen_title_native_wide(cfg);
    std::printf("%s\n", CorvantixV4::game_config_to_json(cfg).c_str());
    const uint32_t hash = CorvantixV4::overlay_codegen_config_hash(cfg);
    char folder[64];
    overlay_shard_folder_name(hash, folder, sizeof folder);
    std::fprintf(stderr, "overlay shard folder: %s (config hash %08x)\n", folder, hash);
    if (!disc) {
        if (!cfg.entry_pc_given && !cfg.entry_pc_from_exe)
            std::fprintf(stderr, "entry: entry_pc not named; the start takes the boot executable header's (--disc says it)\n");
        return 0;
    }
    if (!m.read) {
        std::printf("disc: no boot executable could be read from %s\n", disc);
        return 3;
    }
    if (!m.matches) {
        std::printf("disc: not this file's (%s); the program starts it without this file\n", m.why.c_str());
        return 3;
    }
    std::printf("disc: this file's (boots %s at 0x%08X)\n", m.boot_name.c_str(), m.boot_entry);
    if (!entry_line.empty()) std::printf("entry: %s\n", entry_line.c_str());
    if (m.entry_differs())
        std::printf("entry: entry_pc 0x%08X is not the boot executable's entry 0x%08X; the game counts as started "
                    "when it reaches 0x%08X\n",
                    m.config_entry, m.boot_entry, m.config_entry);
    return 0;
}
