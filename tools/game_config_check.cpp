// game_config_check: loads a game.toml and prints the loaded record as JSON, or the text of the
// error that stopped the load (exit status 1). The overlay shard folder the configuration's hash
// names goes to standard error, so the JSON stays the whole of standard output.
#include <cstdio>
#include <string>

#include "config/game_config.h"
#include "overlay/overlay_loader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_config_check <game.toml>\n");
        return 2;
    }
    try {
        const CorvantixV4::GameConfig cfg = CorvantixV4::load_game_config(argv[1]);
        std::printf("%s\n", CorvantixV4::game_config_to_json(cfg).c_str());
        const uint32_t hash = CorvantixV4::overlay_codegen_config_hash(cfg);
        char folder[64];
        overlay_shard_folder_name(hash, folder, sizeof folder);
        std::fprintf(stderr, "overlay shard folder: %s (config hash %08x)\n", folder, hash);
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}
