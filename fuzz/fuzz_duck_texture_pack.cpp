// Replacement names and config.yaml of the second pack format come from packs players download:
// any bytes must be refused or taken, never crash. The first byte picks the target: the name
// parser (with a format round trip), or config.yaml read by a pack creation over a small tree
// whose replacements folder holds one image and a link leading out of it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "hd/duck_texture_key.h"
#include "hd/duck_texture_pack.h"

namespace {

std::string s_root;

void setup() {
    if (!s_root.empty()) return;
    // Under the run's temporary folder (scripts/fuzz.sh gives each run one and removes it).
    const char* tmp = std::getenv("TMPDIR");
    s_root = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvx_fuzz_duck_" + std::to_string(getpid());
    mkdir(s_root.c_str(), 0700);
    mkdir((s_root + "/replacements").c_str(), 0700);
    mkdir((s_root + "/outside").c_str(), 0700);
    for (const char* f : {"/replacements/texupload-C16-0000000000001234-64x64-0-0-8x8.png", "/replacements/t.png",
                          "/outside/x.png"})
        if (std::FILE* h = std::fopen((s_root + f).c_str(), "wb")) std::fclose(h);
    symlink((s_root + "/outside").c_str(), (s_root + "/replacements/link").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        DuckTextureKey key{};
        if (duck_texture_parse_name(text.c_str(), &key)) {
            char buf[192];
            if (!duck_texture_format_name(&key, buf, sizeof buf)) __builtin_trap();
            DuckTextureKey back{};
            if (!duck_texture_parse_name(buf, &back) || std::memcmp(&key, &back, sizeof key) != 0) __builtin_trap();
        }
        return 0;
    }
    setup();
    if (std::FILE* f = std::fopen((s_root + "/config.yaml").c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    DuckTexturePack* pack = nullptr;
    if (duck_texture_pack_create(s_root.c_str(), &pack, nullptr, 0)) {
        DuckTexturePackInfo info;
        duck_texture_pack_get_info(pack, &info);
        duck_texture_pack_destroy(pack);
    }
    return 0;
}
