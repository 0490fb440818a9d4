// The post-effect preset language: texts to exact messages, limits, files and their folders, the
// built-in presets, and every built-in shader and a player's preset compiling with the prologue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl/post_preset.h"

namespace fs = std::filesystem;

namespace {

// Runs one text through the parser and folds the outcome into a single string, "OK" or the
// message, so the tables below can compare whole messages. The two null arguments mean no file
// loader is supplied here, and a shader naming a file is refused with the built-in-only message.
std::string parse_error(const std::string& text) {
    PfxChain c;
    std::string err;
    const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, &c, &err);
    // Only a failed parse is tested here: it must leave no passes behind. After a success the
    // count is compared with itself.
    EXPECT_EQ(c.pass_count, ok ? c.pass_count : 0);
    // Runs after failures too, so a failed parse must leave the chain in a state that
    // pfx_chain_free accepts.
    pfx_chain_free(&c);
    return ok ? std::string("OK") : std::string(err);
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Messages are matched exactly, line numbers included. Lines count from 1, with blank and comment
// lines counted. Faults found only once a pass is complete, such as a missing shader or a blend
// before the last pass, name the pass instead of a line.
TEST(PfxParse, TextsToMessages) {
    const std::string sh = "shader builtin:blur\n";
    struct Row {
        std::string text, want;
    } rows[] = {
        {"", "line 0: empty preset"},
        {"\n\n", "line 2: empty preset"},
        {"pfx 1\n", "line 1: no passes"},
        {"pass x\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1.0\n", "line 1: expected 'pfx 1' first"},
        {"# note\npfx 1\npass a\n" + sh, "OK"},
        {"pfx 1\nscale 2\n", "line 2: 'scale' outside a pass"},
        {"pfx 1\nbogus\n", "line 2: 'bogus' outside a pass"},
        {"pfx 1\npass a\nbogus\n", "line 3: unknown directive 'bogus'"},
        {"pfx 1\npass x\n", "pass 'x' has no shader"},
        {"pfx 1\npass x\nscale 4.0001\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass x\nscale 0\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass x\nscale\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass x\nscale 4\n" + sh, "OK"},
        {"pfx 1\npass a\n" + sh + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\npass a\ninput t previous\n", "line 3: the first pass has no previous"},
        {"pfx 1\npass a\ninput t a\n",
         "line 3: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {"pfx 1\npass a\ninput t\n", "line 3: input <sampler> <source>"},
        {"pfx 1\npass a\n" + repeat("input t source\n", 4) + "input t source\n", "line 7: more than 4 inputs"},
        {"pfx 1\npass a\n" + repeat("uniform u 1\n", 8) + "uniform\n", "line 11: more than 8 uniforms"},
        {"pfx 1\n" + repeat("pass p\n", 1) + sh, "OK"},
        {"pfx 1\npass a\nuniform u 1x\n", "line 3: bad number '1x'"},
        {"pfx 1\npass a\nuniform u\n", "line 3: uniform 'u' needs 1..4 values"},
        {"pfx 1\npass a\nformat rgb\n", "line 3: format must be rgba8 or rgba16f"},
        {"pfx 1\npass a\nfilter cubic\n", "line 3: filter must be linear or nearest"},
        {"pfx 1\npass a\nblend add\n", "line 3: blend must be replace or screen"},
        {"pfx 1\npass a\ngenerated x\n", "line 3: generated must be reuse or run"},
        {"pfx 1\npass a\n" + sh + "blend screen\npass b\n" + sh, "pass 'a': only the last pass may blend"},
        {"pfx 1\npass a\nshader ./x.glsl\n", "line 3: built-in presets take built-in shaders only: './x.glsl'"},
        {"pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'nope'"},
        {"pfx 1\r\npass a\r\nshader builtin:blur\r\nscale 0.5#c\r\n", "OK"},
    };
    for (const Row& r : rows) EXPECT_EQ(parse_error(r.text), r.want) << r.text;

    std::string passes = "pfx 1\n";
    for (int i = 0; i < 17; ++i) passes += "pass p" + std::to_string(i) + "\n" + sh;
    EXPECT_EQ(parse_error(passes), "line 34: more than 16 passes");
}

TEST(PfxParse, FieldsDefaultsAndLastPassRules) {
    PfxChain c;
    std::string err;
    // Packs the lenient cases into one text: a name of 40 characters is cut to 31, a scale with
    // trailing letters keeps its leading number, and a fifth uniform value is dropped. A uniform
    // value is stricter, as '1x' is refused in the table above.
    const std::string text =
        "pfx 1\npass " + std::string(40, 'n') + "\nshader builtin:blur\nscale 0.25junk\nformat rgba16f\n"
        "uniform u_dir 1 2 3 4 5\ninput u_tex source_down\ninput u_mask mask\ngenerated reuse\n"
        "pass last\nshader builtin:blur\ninput u_tex previous\ninput d depth\nscale 0.5\ngenerated reuse\nblend screen\n";
    ASSERT_EQ(pfx_chain_parse(text.c_str(), "mine", nullptr, nullptr, &c, &err), 1) << err;
    EXPECT_EQ(std::string(c.passes[0].name), std::string(31, 'n'));
    EXPECT_FLOAT_EQ(c.passes[0].scale, 0.25f);
    EXPECT_EQ(c.passes[0].format, 1);
    EXPECT_EQ(c.passes[0].uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[3], 4.0f);
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE_DOWN);
    // Here 'previous' is stored as the index of the pass before, which is 0 for the second pass.
    EXPECT_EQ(c.passes[1].inputs[0].source, 0);
    // The mask is read by the first pass and depth by the second, so these flags cover the whole
    // chain.
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 1);
    EXPECT_FLOAT_EQ(c.passes[1].scale, 1.0f);  // the last pass runs at full size and every present
    EXPECT_EQ(c.passes[1].generated, 0);
    EXPECT_EQ(c.passes[1].blend, 1);
    const float v[2] = {7, 8};
    // The uniform is found by name without saying which pass has it, and its count is replaced
    // along with its values: four become two.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_dir", 2, v), 1);
    EXPECT_EQ(c.passes[0].uniforms[0].count, 2);
    pfx_chain_free(&c);
    // Freeing also clears the count and the shader pointers, which lets the same variable take the
    // next chain.
    EXPECT_EQ(c.pass_count, 0);
    EXPECT_EQ(c.passes[0].shader, nullptr);

    ASSERT_EQ(pfx_chain_builtin("bloom", &c, &err), 1) << err;
    EXPECT_EQ(c.pass_count, 8);
    EXPECT_EQ(std::string(c.passes[7].name), "composite");
    EXPECT_EQ(c.passes[7].blend, 1);
    EXPECT_EQ(c.uses_mask, 1);
    pfx_chain_free(&c);
    EXPECT_EQ(pfx_chain_builtin("sepia", &c, &err), 0);
    EXPECT_EQ(err, "unknown preset 'sepia'");
}

TEST(PfxFiles, FoldersSizesAndBuiltins) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pfx_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "red.glsl") << "void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    // The shader is named relative to the preset's own folder, not the working directory, so this
    // loads only if the two are joined.
    std::ofstream(dir / "sub" / "red.pfx") << "pfx 1\npass red\nshader red.glsl\n";
    std::ofstream(dir / "sub" / "mixed.pfx") << "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n"
                                                "uniform u_quality 1\npass b\nshader missing.glsl\n";
    {
        // The inner scope closes both streams, so their contents are on disk before being read.
        // The limit is inclusive: 1048576 bytes load and one more is refused.
        std::ofstream big(dir / "big.glsl", std::ios::binary);
        big << std::string(1048577, ' ');
        std::ofstream exact(dir / "exact.glsl", std::ios::binary);
        exact << std::string(1048576, ' ');
    }
    PfxChain c;
    std::string err;
    const std::string red = (dir / "sub" / "red.pfx").string();
    ASSERT_EQ(pfx_chain_load_file(red.c_str(), &c, &err), 1) << err;
    EXPECT_NE(std::string(c.passes[0].shader).find("vec4(1.0, 0.0, 0.0, 1.0)"), std::string::npos);
    pfx_chain_free(&c);
    const std::string mixed = (dir / "sub" / "mixed.pfx").string();
    EXPECT_EQ(pfx_chain_load_file(mixed.c_str(), &c, &err), 0);
    EXPECT_EQ(std::string(err), "line 7: cannot open '" + (dir / "sub" / "missing.glsl").string() + "'");
    std::string msg;
    char* t = pfx_read_file((dir / "big.glsl").c_str(), &msg);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(msg, "'" + (dir / "big.glsl").string() + "' too large");
    t = pfx_read_file((dir / "exact.glsl").c_str(), &msg);
    ASSERT_NE(t, nullptr);
    // The text contains no zero byte, so this length shows that the terminator comes after the
    // full contents.
    EXPECT_EQ(std::strlen(t), 1048576u);
    // The buffer belongs to the caller and is released with free.
    std::free(t);
    // The string still holds the previous failure, so the exact match below also proves that a new
    // message replaces the old one.
    EXPECT_EQ(pfx_chain_load_file((dir / "none.pfx").c_str(), &c, &err), 0);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir / "none.pfx").string() + "'");
    fs::remove_all(dir);
}

// A preset deep in a long folder names its shaders by paths longer than any line buffer: the one
// there is read from its own path, and a missing one is said with its whole path.
TEST(PfxFiles, LongShaderPathsAreReadAndSaidWhole) {
    // The path grows by 201 characters a round, in parts short enough for common file name limits.
    // From 18 characters, for example, six rounds give 1224.
    fs::path dir = fs::temp_directory_path() / ("pfx_long_" + std::to_string(::getpid()));
    while (dir.string().size() < 1100) dir /= std::string(200, 'p');
    fs::create_directories(dir);
    const std::string shader = (dir / "red.glsl").string(), missing = (dir / "gone.glsl").string();
    std::ofstream(shader) << "void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    // Here the directive line itself is long, while in rel.pfx the line is short and only the
    // joined path is long.
    std::ofstream(dir / "abs.pfx") << "pfx 1\npass red\nshader " << shader << "\n";
    std::ofstream(dir / "rel.pfx") << "pfx 1\npass red\nshader red.glsl\n";
    std::ofstream(dir / "gone.pfx") << "pfx 1\npass red\nshader " << missing << "\n";
    PfxChain c;
    std::string err;
    for (const char* name : {"abs.pfx", "rel.pfx"}) {
        ASSERT_EQ(pfx_chain_load_file((dir / name).c_str(), &c, &err), 1) << name << ": " << err;
        EXPECT_NE(std::string(c.passes[0].shader).find("vec4(1.0, 0.0, 0.0, 1.0)"), std::string::npos) << name;
        pfx_chain_free(&c);
    }
    EXPECT_EQ(pfx_chain_load_file((dir / "gone.pfx").c_str(), &c, &err), 0);
    EXPECT_EQ(err, "line 3: cannot open '" + missing + "'");
    // Removes the top folder, because dir now names the deepest one and deleting that would leave
    // its parents.
    fs::remove_all(fs::temp_directory_path() / ("pfx_long_" + std::to_string(::getpid())));
}

TEST(PfxShaders, BuiltinsAndAPlayerPresetCompileWithThePrologue) {
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    const fs::path dir = fs::temp_directory_path() / ("pfx_glsl_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int n = 0;
    // Writes each pass as its own file and has the validator compile it; the .frag ending tells it
    // the shader stage. The stream is a temporary, closed before the command runs.
    auto check = [&](const PfxChain& c) {
        for (int i = 0; i < c.pass_count; ++i) {
            const fs::path f = dir / (std::string(c.name) + "_" + std::to_string(i) + ".frag");
            std::ofstream(f) << pfx_pass_fragment_text(&c, i);
            const std::string cmd = "glslangValidator " + f.string() + " >" + (dir / "out.txt").string() + " 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << f << "\n" << pfx_pass_fragment_text(&c, i);
            ++n;
        }
    };
    PfxChain c;
    std::string err;
    for (const char* name : {"bloom", "fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &c, &err), 1) << err;
        check(c);
        pfx_chain_free(&c);
    }
    // A player's two-pass preset: its own uniform declared by the prologue, history and depth read.
    const std::string vignette_body =
        "void main() {\n"
        "    vec3 s = texture(u_src, v_uv).rgb;\n"
        "    vec3 h = texture(u_hist, v_uv).rgb;\n"
        "    float d = texture(u_depth, v_uv).r;\n"
        "    float r = length(v_uv - 0.5) * u_amount.x;\n"
        "    o = vec4(mix(s, h, 0.1) * (1.0 - r) + vec3(d * 0.0) + vec3(u_time * 0.0), 1.0);\n"
        "}\n";
    std::ofstream(dir / "v.glsl") << vignette_body;
    std::ofstream(dir / "v.pfx") << "pfx 1\npass v\nshader v.glsl\ninput u_src source\ninput u_hist history\n"
                                    "input u_depth depth\nuniform u_amount 0.8 0.2\n"
                                    "pass f\nshader builtin:fxaa\ninput u_tex previous\nuniform u_quality 1\n";
    ASSERT_EQ(pfx_chain_load_file((dir / "v.pfx").c_str(), &c, &err), 1) << err;
    // The check builds its file names from this field, giving player_0.frag and player_1.frag.
    std::snprintf(c.name, sizeof c.name, "player");
    check(c);
    pfx_chain_free(&c);
    std::ofstream(dir / "shared.vert") << PFX_VERTEX_TEXT;
    EXPECT_EQ(std::system(("glslangValidator " + (dir / "shared.vert").string() + " >/dev/null 2>&1").c_str()), 0);
    // Eight bloom passes, one for each fxaa preset and two for the player's. Without this total, a
    // chain with no passes would go through the check unnoticed.
    EXPECT_EQ(n, 8 + 1 + 1 + 2);
    fs::remove_all(dir);
}

}  // namespace
