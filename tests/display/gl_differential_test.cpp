// The GL backend against the software rasteriser at 1x: each command file of gl_diff/ runs
// through gpu_replay with both renderers and the two VRAM dumps are compared word for word.
// Rectangles, fills, copies, transfers, the mask bit and the blend modes must agree exactly, and
// so must textured rectangles (4-, 8- and 15-bit pages, CLUTs at the VRAM edges, the wrapping
// 8-bit page at x 960, texture windows, the four semi-transparency modes with STP and non-STP
// texels, raw and modulated, mask set and check, stretched and mirrored quads that become
// rectangles, colour mode 3), drawn by the textured program from the raw VRAM words.
// Triangles (flat, Gouraud, textured and shaded textured) at 1x are walked by the programs as
// the software rasteriser walks them (same pixels, same truncated edge and span steps, same
// single-precision texel coordinates), so they agree exactly as well, with no UV offset
// (600 random opaque ones in tex_random_tris). The files keep semi-transparent layers of modes
// 0, 1 and 3 from stacking: GL's fixed-function blend keeps 8 bits per channel between layers
// where the software keeps 5, so a third or fourth layer can round one step apart.
// Where the renderer's own rules make GL rasterise differently, the row names the rule and the
// exact number of differing words on Mesa's software GL:
//  - lines: at 1x without a wide target a line is drawn at once as a GL line (diamond-exit
//    rule, zero-length lines draw nothing), not by the software line walk;
//  - overlapping copies: the GL copy reads its source from a scratch copy, so source and
//    destination may overlap; the software copy goes row by row, so a copy a few rows down
//    onto itself reads rows it has already written;
//  - dithering: the software rasteriser has none, so the rows above replay with the renderer's
//    dithering off. With it on (the player's default), the Gouraud and modulated textured
//    primitives of a file whose draw mode sets the dither bit differ by the pattern; flat
//    primitives and rectangles are never dithered and still agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kReplay = std::string(CVX_BINARY_DIR) + "/src/gpu_replay";
const std::string kFiles = std::string(CVX_SOURCE_DIR) + "/tests/display/gl_diff/";

fs::path scratch_dir(const char* what) {
    const fs::path d = fs::temp_directory_path() / ("cvx_gl_" + std::string(what) + "_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Runs a command; its standard output, and the exit status in *status. */
std::string run(const std::string& cmd, int* status) {
    std::string out;
    if (std::FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        *status = pclose(p);
    } else {
        *status = -1;
    }
    return out;
}

struct Row {
    const char* file;
    int differing_words;
    int dither = 0;  // the renderer's dithering setting; a flat primitive is never dithered
};

/* The textured files ("tex_" names) are written at test time by textured_files.py. */
std::string command_file(const fs::path& generated, const char* name) {
    const std::string n = name;
    if (n.rfind("tex_", 0) == 0) return (generated / (n + ".gpu")).string();
    return kFiles + n + ".gpu";
}

/* The VRAM words two raw dumps differ in; -1 when either is not a whole VRAM. */
int differing_words(const fs::path& a, const fs::path& b) {
    const std::vector<uint8_t> wa = read_all(a), wb = read_all(b);
    if (wa.size() != 1024u * 512u * 2u || wb.size() != wa.size()) return -1;
    int diff = 0;
    for (size_t i = 0; i < wa.size(); i += 2)
        if (wa[i] != wb[i] || wa[i + 1] != wb[i + 1]) ++diff;
    return diff;
}

TEST(GlDifferential, GlAgainstSoftwareAt1x) {
    const Row rows[] = {
        {"rectangles", 0},        {"fills", 0},         {"copies", 0},          {"transfers", 0},
        {"mask_bits", 0},         {"semi_modes", 0},    {"flat_triangles", 0},  {"flat_quads", 0},
        {"offset_area", 0},       {"gouraud_triangles", 0}, {"gouraud_quads", 0},
        {"lines", 328},           {"copy_overlap_down", 100}, {"textured", 0},
        {"tex_rects", 0},         {"tex_windows", 0},   {"tex_semi", 0},        {"tex_mask", 0},
        {"tex_quad_rects", 0},    {"tex_tri_exact", 0}, {"tex_triangles", 0},   {"flat_triangles", 0, 1},
        {"mask_bits", 0, 2},       {"tex_random_tris", 0},      {"tex_untextured_rows", 0},
        {"tex_untextured_one_colour_rows", 0}, {"tex_tall_walked_tris", 0},
        // 30: the last column stacks three mode-3 layers, which GL's blend keeps at 8 bits per
        // channel between layers where the software keeps 5.
        {"tex_mixed_batches", 30},
        // With the renderer's dithering on: the dither pattern where the draw mode asks for it.
        {"gouraud_triangles", 20898, 1}, {"gouraud_quads", 5000, 1}, {"tex_triangles", 14888, 1},
        {"rectangles", 0, 1},            {"tex_rects", 0, 1},
    };
    const fs::path dir = scratch_dir("diff");
    {
        int st = 0;
        const std::string out = run("/usr/bin/python3 " + kFiles + "textured_files.py " + dir.string(), &st);
        ASSERT_EQ(st, 0) << out;
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string in = command_file(dir, r.file);
        const fs::path a = dir / "a.bin", b = dir / "b.bin";
        int st = 0;
        std::string out = run(kReplay + " --renderer software --raw " + a.string() + " " + in, &st);
        ASSERT_EQ(st, 0) << out;
        out = run(kReplay + " --renderer opengl --scale 1 --dither " + std::to_string(r.dither) + " --raw " +
                      b.string() + " " + in,
                  &st);
        ASSERT_EQ(st, 0) << out;
        EXPECT_EQ(differing_words(a, b), r.differing_words);
    }
    fs::remove_all(dir);
}

/* Checked drawing after drawing that neither set nor checked the mask bit over mask-set pixels
 * (flat and Gouraud triangles, lines, quads, rectangles, semi-transparent ones, one clipped by a
 * draw area at a draw offset, and set-and-check drawing in between): it must refuse exactly the
 * pixels whose mask bit is still set. The rectangle file covers the same pixels at every internal
 * scale, so its scaled replays must agree with the software rasteriser too. */
TEST(GlDifferential, MaskCheckAfterUncheckedDrawing) {
    struct Case {
        const char* file;
        int scale;
    };
    const Case cases[] = {
        {"mask_unchecked_rects", 1}, {"mask_unchecked_rects", 2}, {"mask_unchecked_rects", 4},
        {"mask_unchecked_prims", 1},
    };
    const fs::path dir = scratch_dir("mask_unchecked");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.scale) + "x");
        const std::string in = kFiles + c.file + ".gpu";
        const fs::path a = dir / "a.bin", b = dir / "b.bin";
        int st = 0;
        std::string out = run(kReplay + " --renderer software --raw " + a.string() + " " + in, &st);
        ASSERT_EQ(st, 0) << out;
        out = run(kReplay + " --renderer opengl --scale " + std::to_string(c.scale) + " --raw " + b.string() + " " + in,
                  &st);
        ASSERT_EQ(st, 0) << out;
        EXPECT_EQ(differing_words(a, b), 0);
    }
    fs::remove_all(dir);
}

/* The programs built for batches that take less (textured: without the exact walk, the filters
 * or HD textures; untextured: without the exact walk or the dither) against the general
 * programs on the same commands, word for word, with the renderer's dithering off and on
 * (software replays leave dithering to the GL setting). */
TEST(GlDifferential, ProgramVariantsDrawAsTheGeneralProgram) {
    const fs::path dir = scratch_dir("variants");
    int st = 0;
    {
        const std::string out = run("/usr/bin/python3 " + kFiles + "textured_files.py " + dir.string(), &st);
        ASSERT_EQ(st, 0) << out;
    }
    for (const char* file : {"tex_mixed_batches", "tex_random_tris", "tex_tri_exact", "tex_semi", "tex_mask",
                             "gouraud_triangles", "semi_modes", "mask_bits", "tex_untextured_one_colour_rows"}) {
        for (int dither : {0, 1}) {
            SCOPED_TRACE(std::string(file) + " dither " + std::to_string(dither));
            const std::string in = command_file(dir, file), args = " --renderer opengl --scale 1 --dither " +
                                                                    std::to_string(dither) + " --raw ";
            const fs::path a = dir / "general.bin", b = dir / "variants.bin";
            std::string out = run("PSX_GL_PROGRAM_VARIANTS=0 " + kReplay + args + a.string() + " " + in, &st);
            ASSERT_EQ(st, 0) << out;
            out = run(kReplay + args + b.string() + " " + in, &st);
            ASSERT_EQ(st, 0) << out;
            EXPECT_EQ(differing_words(a, b), 0);
        }
    }
    fs::remove_all(dir);
}

TEST(GlDifferential, BringUpMessagesAndScaleClamp) {
    const std::string in = kFiles + "fills.gpu";
    const fs::path dir = scratch_dir("clamp");
    int st = 0;
    std::string out = run(kReplay + " --renderer opengl --scale 1 --raw " + (dir / "x.bin").string() + " " + in, &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("corvantix: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\n"),
              std::string::npos);
    out = run("PSX_GL_HIRES_WINDOW=0 PSX_GL_VRAM_BUDGET_MB=64 PSX_GL_MAX_DIM=8192 " + kReplay +
                  " --renderer opengl --scale 8 --raw " + (dir / "x.bin").string() + " " + in,
              &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("\ncorvantix: GL internal scale 8x clamped to 4x (memory budget ; GPU max texture 8192, "
                       "budget 64 MiB)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("GL GPU pipeline ready (internal scale 4x,"), std::string::npos) << out;
    fs::remove_all(dir);
}

TEST(GlDifferential, EveryShaderTextPassesTheReferenceCompiler) {
    const fs::path dir = scratch_dir("shaders");
    int st = 0;
    std::string out = run(kReplay + " --dump-shaders " + dir.string() + " --raw " + (dir / "x.bin").string() + " " +
                              kFiles + "fills.gpu",
                          &st);
    ASSERT_EQ(st, 0) << out;
    int checked = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".vert" && ext != ".frag") continue;
        out = run("glslangValidator " + e.path().string(), &st);
        EXPECT_EQ(st, 0) << e.path() << "\n" << out;
        ++checked;
    }
    EXPECT_GE(checked, 12);
    fs::remove_all(dir);
}

}  // namespace
