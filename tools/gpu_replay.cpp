// gpu_replay: feeds a file of GPU command words to the GPU over the software rasteriser (or the
// OpenGL renderer in a hidden window) and writes the resulting VRAM as a PNG and/or as raw
// little-endian words, so a person can look at what a command stream draws and the two
// renderers can be compared byte for byte.
//
// usage: gpu_replay [--renderer software|opengl] [--scale N] [--dither 0|1|2] [--raw FILE]
//                   [--dump-shaders DIR] <commands.txt> [vram.png]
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
#include <string>

#include <SDL.h>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/sw/sw_vram_png.h"
#include "platform/regular_file.h"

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

// One line without its end; false at the end of the input or on a read error.
bool read_line(std::FILE* in, std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') return true;
        line->push_back(static_cast<char>(c));
    }
    return !line->empty() && !std::ferror(in);
}

int usage() {
    std::fprintf(stderr,
                 "usage: gpu_replay [--renderer software|opengl] [--scale N] [--dither 0|1|2] [--raw FILE]\n"
                 "                  [--dump-shaders DIR] <commands.txt> [vram.png]\n");
    return 2;
}

bool parse_int(const char* text, int lo, int hi, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

/* A hidden window with an OpenGL 3.3 core context and the GL pipeline on it. */
SDL_Window* open_gl(int scale, int dither) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gpu_replay: SDL_Init failed: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("gpu_replay", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        std::fprintf(stderr, "gpu_replay: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return nullptr;
    }
    // The requested scale reaches the renderer through its table before the context comes up.
    GL_BACKEND.set_scale(scale);
    gl_renderer_set_dithering(dither);
    if (!gl_renderer_init_context(w)) {
        SDL_DestroyWindow(w);
        return nullptr;
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    bool opengl = false;
    int scale = 1, dither = 1;
    const char* raw_path = nullptr;
    const char* shader_dir = nullptr;
    const char* positional[2] = {nullptr, nullptr};
    int npos = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--renderer" && has_value) {
            const std::string v = argv[++i];
            if (v == "opengl") opengl = true;
            else if (v != "software") return usage();
        } else if (a == "--scale" && has_value) {
            if (!parse_int(argv[++i], 1, 32, &scale)) return usage();
        } else if (a == "--dither" && has_value) {
            if (!parse_int(argv[++i], 0, 2, &dither)) return usage();
        } else if (a == "--raw" && has_value) {
            raw_path = argv[++i];
        } else if (a == "--dump-shaders" && has_value) {
            shader_dir = argv[++i];
        } else if (!a.empty() && a[0] != '-' && npos < 2) {
            positional[npos++] = argv[i];
        } else {
            return usage();
        }
    }
    if (npos < 1 || (npos < 2 && !raw_path && !shader_dir)) return usage();
    if (shader_dir) {
        const int n = gl_renderer_dump_shaders(shader_dir);
        if (n < 0) {
            std::fprintf(stderr, "gpu_replay: cannot write shaders into %s\n", shader_dir);
            return 1;
        }
        std::printf("gpu_replay: %d shader texts written to %s\n", n, shader_dir);
    }
    // Only a regular file: a device or FIFO (/dev/zero, a pipe nobody closes) would be read for
    // ever, and an endless stream is no command list.
    std::string open_error;
    std::FILE* in = cvx::platform::open_regular_file(positional[0], &open_error);
    if (!in) {
        std::fprintf(stderr, "gpu_replay: cannot read %s\n", open_error.c_str());
        return 1;
    }
    SDL_Window* window = nullptr;
    if (opengl) {
        window = open_gl(scale, dither);
        if (!window) {
            std::fprintf(stderr, "gpu_replay: the OpenGL renderer did not come up\n");
            return 1;
        }
        gr_set_backend(1);
    } else {
        gr_set_backend(0);
    }
    gpu_init();

    std::string line;
    unsigned line_no = 0, words = 0;
    while (read_line(in, &line)) {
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
            std::fprintf(stderr, "gpu_replay: %s:%u: not a 32-bit hexadecimal word\n", positional[0], line_no);
            std::fclose(in);
            return 1;
        }
        if (gp1)
            gpu_write_gp1(w);
        else
            gpu_write_gp0(w);
        ++words;
    }
    const bool read_failed = std::ferror(in) != 0;
    const int read_errno = errno;
    std::fclose(in);
    if (read_failed) {
        std::fprintf(stderr, "gpu_replay: cannot read %s: %s\n", positional[0], std::strerror(read_errno));
        return 1;
    }
    if (opengl) gl_renderer_sync_cpu();
    int status = 0;
    if (raw_path) {
        // Little-endian words whatever the host order.
        std::string bytes(sizeof vram, '\0');
        for (size_t i = 0; i < GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT; ++i) {
            bytes[2 * i] = static_cast<char>(vram[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(vram[i] >> 8);
        }
        std::string error;
        if (!sw_write_file(raw_path, bytes.data(), bytes.size(), &error)) {
            std::fprintf(stderr, "gpu_replay: %s\n", error.c_str());
            status = 1;
        }
    }
    if (positional[1]) {
        std::string error;
        if (!sw_write_vram_png(positional[1], &error)) {
            std::fprintf(stderr, "gpu_replay: %s\n", error.c_str());
            status = 1;
        }
    }
    if (status == 0) std::printf("gpu_replay: %u words replayed\n", words);
    if (window) {
        gl_renderer_shutdown();
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    return status;
}
