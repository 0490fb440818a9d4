// game_config_check: loads a game.toml and prints the loaded record as JSON, or the text of the
// error that stopped the load (exit status 1). The overlay shard folder the configuration's hash
// names goes to standard error, so the JSON stays the whole of standard output. With --disc it
// also says whether the file describes that disc, as the program decides it at start-up: the
// verdict line goes to standard output after the JSON, and a file that is not the disc's exits 3.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/game_config.h"
#include "host/game_disc_match.h"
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
    std::printf("%s\n", CorvantixV4::game_config_to_json(cfg).c_str());
    const uint32_t hash = CorvantixV4::overlay_codegen_config_hash(cfg);
    char folder[64];
    overlay_shard_folder_name(hash, folder, sizeof folder);
    std::fprintf(stderr, "overlay shard folder: %s (config hash %08x)\n", folder, hash);
    if (!disc) return 0;
    const CorvantixV4::GameDiscMatch m = CorvantixV4::game_config_matches_disc(cfg, disc);
    if (!m.read) {
        std::printf("disc: no boot executable could be read from %s\n", disc);
        return 3;
    }
    if (!m.matches) {
        std::printf("disc: not this file's (%s); the program starts it without this file\n", m.why.c_str());
        return 3;
    }
    std::printf("disc: this file's (boots %s at 0x%08X)\n", m.boot_name.c_str(), m.boot_entry);
    if (m.entry_differs())
        std::printf("entry: entry_pc 0x%08X is not the boot executable's entry 0x%08X; the game counts as started "
                    "when it reaches 0x%08X\n",
                    m.config_entry, m.boot_entry, m.config_entry);
    return 0;
}
