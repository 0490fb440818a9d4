// modplan-dump --disc and the installed program judge one mods folder alike: for each plan of
// the table the program is started on the disc as a player starts it, and the dump of the same
// folder says "rejected" with the program's own reason (status 1), or gives the fingerprint the
// program applied (status 0).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "hd/hd_fixture.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

// An outside homebrew disc (not the demo): CVX_WORKLOADS_DIR, else shared/workloads beside the
// checkout, or beside the folder that holds the checkout (a worktree's).
fs::path workload(const std::string& name) {
    if (const char* dir = std::getenv("CVX_WORKLOADS_DIR"); dir && *dir) return fs::path(dir) / name;
    const fs::path source = fs::weakly_canonical(fs::path(CVX_SOURCE_DIR));
    for (const fs::path& up : {source.parent_path(), source.parent_path().parent_path()})
        if (fs::exists(up / "shared" / "workloads" / name)) return up / "shared" / "workloads" / name;
    return source.parent_path() / "shared" / "workloads" / name;
}
const fs::path kBalls = workload("balls.iso");

// A package whose feature opens its own texture pack folder, pack/ (`required` as given).
std::string pack_manifest(const std::string& id, bool required) {
    return "format_version = 5\nid = \"" + id +
           "\"\nversion = \"1.0.0\"\nname = \"Pack\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"hd\"\n"
           "name = \"HD\"\ndefault_enabled = true\n\n[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\n"
           "format = \"directory\"\ndefault = \"pack\"\n" +
           (required ? "required = true\n" : "") + "\n[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n";
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The 64-hex-digit fingerprint right after `prefix` in `text`, or empty.
std::string fingerprint_after(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    return at == std::string::npos || at + prefix.size() + 64 > text.size() ? std::string()
                                                                             : text.substr(at + prefix.size(), 64);
}

std::string with_fingerprint(std::string reason, const std::string& fp) {
    if (const size_t at = reason.find("<fp>"); at != std::string::npos) reason.replace(at, 4, fp);
    return reason;
}

TEST(ModplanVerdictProgram, TheDumpGivesTheProgramsVerdictStatusAndReason) {
    ASSERT_TRUE(fs::exists(kDemo));
    const struct Case {
        const char* name;
        fs::path disc;
        std::function<void(const fs::path& mods)> make;
        int program_status;  // the start's exit status
        // The program's reason, "<fp>" for the plan's fingerprint; empty: the plan is applied.
        std::string reason;
        // A line (under the package's folder, "<pkg>") that both say exactly once.
        std::string once;
    } cases[] = {
        {"an own pack's image at a scale its texture cannot have", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.scale" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.scale", false));
             hd_test::make_image(pkg / "pack" / "replacements" / "texupload-C16-0000000000001234-64x64-0-0-32x32.png", 96,
                                 64, "PNG");
         },
         1,
         "Not installed - Replacement image has an incompatible scale: texupload-C16-0000000000001234-64x64-0-0-32x32.png", ""},
        {"a Hashes.ini pack whose image does not decode", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.hashes" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.hashes", false));
             write_text(pkg / "pack" / "Hashes.ini", "");
             write_text(pkg / "pack" / "93dda62c-00000000.png", "not a picture\n");
         },
         1, "Not installed - Invalid image 93dda62c-00000000.png: texture image must be PNG, JPEG, or WebP", ""},
        {"a required pack without an image", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.required" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.required", true));
             fs::create_directories(pkg / "pack" / "replacements");
         },
         1, "t.required/hd: required resource pack: No texture pack installed", ""},
        {"a disc guard over SYSTEM.CNF that the disc does not hold", kDemo,
         [](const fs::path& mods) {
             // The demo's SYSTEM.CNF lies at LBA 26 and begins "BOOT".
             write_text(mods / "installed" / "t.cnf" / "1.0.0" / "manifest.toml",
                        "format_version = 1\nid = \"t.cnf\"\nversion = \"1.0.0\"\nname = \"Cnf\"\n\n[[target]]\n"
                        "game_id = \"*\"\n\n[[patch]]\ntarget = \"disc_user\"\noffset = 53248\nexpected = \"00 11\"\n"
                        "replace = \"22 33\"\n");
             write_text(mods / "state.toml", "format_version = 2\n\n[[package]]\nid = \"t.cnf\"\nenabled = true\n");
         },
         1,
         "the disc mod plan was rejected while reading SYSTEM.CNF (an expected-byte guard failed); the game was not "
         "started with part of the plan", ""},
        {"the guide's green sky on a disc that is not the demo", kBalls,
         [](const fs::path& mods) {
             fs::create_directories(mods / "installed" / "example.demo-green-sky");
             fs::copy(fs::path(CVX_SOURCE_DIR) / "docs" / "examples" / "demo-green-sky",
                      mods / "installed" / "example.demo-green-sky" / "1.0.0",
                      fs::copy_options::recursive);
         },
         // The program plays on, unmodified.
         0, "mod plan <fp> rejected at 0x80010640 (expected-byte guard failed; booting unmodified)", ""},
        // A folder the player picked must be a pack, required or not.
        {"a picked folder that holds no pack", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.picked" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.picked", false));
             fs::create_directories(mods / ".." / "picked" / "replacements");
             write_text(mods / "state.toml",
                        "format_version = 2\n\n[[package]]\nid = \"t.picked\"\n\n[[feature]]\npackage_id = \"t.picked\"\n"
                        "id = \"hd\"\nenabled = true\n\n[feature.resources]\npack = \"" +
                            (mods / ".." / "picked").lexically_normal().string() + "\"\n");
         },
         1,
         "Not installed - Incompatible or unidentified pack: no target for game. Select a matching game-ID folder or a "
         "pack declaring game_ids in texture-pack.toml.",
         ""},
        // Only `required = true` stops the start: the game runs without the pack's replacements.
        {"an optional own pack that holds no image yet", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.optional" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.optional", false));
             fs::create_directories(pkg / "pack" / "replacements");
         },
         0, "",
         "t.optional/hd: texture pack <mods>/installed/t.optional/1.0.0/pack holds no replacement image; the feature "
         "runs without replacements\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(c.disc)) {
            // The outside discs lie beside the checkout, not in it.
            std::printf("skipped \"%s\": %s is not here\n", c.name, c.disc.string().c_str());
            continue;
        }
        cvx_test::TempDir dir;
        const fs::path exe = cvx_test::install_program(dir / "bin");
        fs::create_directories(dir / "bin" / "mods" / "installed");
        c.make(dir / "bin" / "mods");
        std::string out, dump;
        const int status = cvx_test::run_command(
            "cd " + cvx_test::shell_quote(dir / "bin") + " && timeout 60 ./corvantix --no-launcher --headless " +
                "--exit-at-frame 30 --disc " + cvx_test::shell_quote(c.disc) + " 2>&1",
            &out);
        const int dump_status = cvx_test::run_command(
            cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") + " --mods-root " +
                cvx_test::shell_quote(dir / "bin" / "mods") + " --disc " + cvx_test::shell_quote(c.disc) + " 2>&1",
            &dump);
        EXPECT_EQ(status, c.program_status) << out;
        if (!c.once.empty()) {
            std::string line = c.once;
            line.replace(line.find("<mods>"), 6, (dir / "bin" / "mods").string());
            for (const std::string* text : {&out, &dump}) {
                const size_t at = text->find(line);
                EXPECT_NE(at, std::string::npos) << line << *text;
                EXPECT_EQ(text->find(line, at + 1), std::string::npos) << "said twice: " << line << *text;
            }
        }
        if (c.reason.empty()) {
            const std::string fp = fingerprint_after(out, "corvantix: applied mod plan ");
            ASSERT_FALSE(fp.empty()) << out;
            EXPECT_EQ(dump_status, 0) << dump;
            EXPECT_TRUE(cvx_test::contains(dump, "\nfingerprint=" + fp + "\n")) << dump;
            EXPECT_FALSE(cvx_test::contains(dump, "rejected")) << dump;
            continue;
        }
        const std::string fp = fingerprint_after(out, "mod plan ");
        const std::string reason = with_fingerprint(c.reason, fp);
        EXPECT_TRUE(cvx_test::contains(out, reason + (c.program_status ? "" : "\n"))) << reason << "\n" << out;
        EXPECT_FALSE(cvx_test::contains(out, "applied mod plan")) << out;
        EXPECT_EQ(dump_status, 1) << dump;
        EXPECT_TRUE(cvx_test::contains(dump, "\nrejected\n")) << dump;
        EXPECT_TRUE(cvx_test::contains(dump, "\nerror: " + reason + "\n")) << dump;
        EXPECT_FALSE(cvx_test::contains(dump, "fingerprint=")) << dump;
    }
}

}  // namespace
