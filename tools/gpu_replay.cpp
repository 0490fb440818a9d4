// gpu_replay: feeds a file of GPU command words to the GPU over the software rasteriser and
// writes the resulting VRAM as a PNG, so a person can look at what a command stream draws.
//
// Input: text, one word per line as hexadecimal, optionally prefixed "gp0 " or "gp1 "
// (default gp0); '#' starts a comment. Example:
//   gp1 00000000
//   02FF0000      # fill red
//   00000000
//   00F00140
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/sw/sw_vram_png.h"

namespace {

bool parse_word(const std::string& text, uint32_t* out) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gpu_replay <commands.txt> <vram.png>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "gpu_replay: cannot read %s\n", argv[1]);
        return 1;
    }
    gr_set_backend(0);
    gpu_init();

    std::string line;
    unsigned line_no = 0, words = 0;
    while (std::getline(in, line)) {
        ++line_no;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        bool gp1 = false;
        if (line.rfind("gp0", 0) == 0 || line.rfind("gp1", 0) == 0) {
            gp1 = line[2] == '1';
            line = trim(line.substr(3));
        }
        uint32_t w;
        if (!parse_word(line, &w)) {
            std::fprintf(stderr, "gpu_replay: %s:%u: not a 32-bit hexadecimal word\n", argv[1], line_no);
            return 1;
        }
        if (gp1)
            gpu_write_gp1(w);
        else
            gpu_write_gp0(w);
        ++words;
    }
    std::string error;
    if (!sw_write_vram_png(argv[2], &error)) {
        std::fprintf(stderr, "gpu_replay: %s\n", error.c_str());
        return 1;
    }
    std::printf("gpu_replay: %u words, VRAM written to %s\n", words, argv[2]);
    return 0;
}
