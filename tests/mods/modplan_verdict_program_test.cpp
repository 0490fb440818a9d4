// modplan-dump --disc and the installed program judge one mods folder alike: for each plan of
// the table the program is started on the disc as a player starts it, and the dump of the same
// folder says "rejected" with the program's own reason (status 1), or gives the fingerprint the
// program applied (status 0; 1 with the same "not applied" words when part of it never lands, 3
// when only a decode the dump does not run can tell).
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

// A legacy package (format 1, on through state.toml) of `body` entries, for any game.
void legacy_package(const fs::path& mods, const std::string& id, const std::string& body) {
    write_text(mods / "installed" / id / "1.0.0" / "manifest.toml",
               "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"T\"\n\n[[target]]\ngame_id = "
               "\"*\"\n\n" + body);
    write_text(mods / "state.toml", "format_version = 2\n\n[[package]]\nid = \"" + id + "\"\nenabled = true\n");
}

std::string sha256_of(const fs::path& file) {
    std::string out;
    cvx_test::run_command("sha256sum " + cvx_test::shell_quote(file), &out);
    return out.substr(0, 64);
}

// A derived disc of the demo: a delta to the demo cut to 64 KiB, with the digests given ("" for
// the delta's own and the image's).
void derived_package(const fs::path& mods, const std::string& patch_sha, const std::string& output_sha,
                     uint64_t declared_size = 65536) {
    const fs::path pkg = mods / "installed" / "t.derived" / "1.0.0";
    fs::create_directories(pkg);
    std::vector<uint8_t> out = cvx_test::read_file(kDemo);
    out.resize(65536);
    cvx_test::write_file(pkg / "out.iso", out);
    cvx_test::run_command("xdelta3 -e -s " + cvx_test::shell_quote(kDemo) + " " + cvx_test::shell_quote(pkg / "out.iso") +
                          " " + cvx_test::shell_quote(pkg / "disc.vcdiff"));
    const std::string real_out = sha256_of(pkg / "out.iso");
    fs::remove(pkg / "out.iso");
    legacy_package(mods, "t.derived",
                   "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                       (patch_sha.empty() ? sha256_of(pkg / "disc.vcdiff") : patch_sha) +
                       "\"\noutput_size = " + std::to_string(declared_size) + "\noutput_sha256 = \"" + (output_sha.empty() ? real_out : output_sha) +
                       "\"\n");
}

// The demo's DEMO.EXE lies at LBA 24: its text (loaded at 0x80010000) from user offset
// 24 * 2048 + 2048, so the green sky's guard at 0x80010640 is the disc's bytes at 52800.
constexpr uint64_t kSkyOnDisc = 24 * 2048 + 2048 + 0x640;

// An overlay that puts "11 11 48 00" where the executable holds the green sky's "10 10 48 00",
// and a RAM write guarded by `expected`.
void overlaid_exe_package(const fs::path& mods, const std::string& expected) {
    const fs::path pkg = mods / "installed" / "t.overlaid" / "1.0.0";
    fs::create_directories(pkg);
    cvx_test::write_file(pkg / "sky.bin", {0x11, 0x11, 0x48, 0x00});
    // An overlay names the disc it is for.
    write_text(pkg / "manifest.toml",
               "format_version = 5\nid = \"t.overlaid\"\nversion = \"1.0.0\"\nname = \"T\"\n\n[[target]]\n"
               "game_id = \"*\"\ndisc_sha256 = \"" + sha256_of(kDemo) +
                   "\"\n\n[[feature]]\nid = \"sky\"\nname = \"Sky\"\ndefault_enabled = true\n\n[[overlay]]\n"
                   "feature = \"sky\"\ntarget = \"disc_user\"\noffset = " + std::to_string(kSkyOnDisc) +
                   "\nfile = \"sky.bin\"\nsha256 = \"" + sha256_of(pkg / "sky.bin") +
                   "\"\n\n[[patch]]\nfeature = \"sky\"\ntarget = \"main_exe\"\naddress = 0x80010640\nexpected = \"" +
                   expected + "\"\nreplace = \"10 c8 10 00\"\n");
}

// mygame.game.toml beside the program (game id MYGAME) and the green sky for that id only.
void mygame_package(const fs::path& mods) {
    write_text(mods / ".." / "mygame.game.toml", "[game]\nname = \"Mine\"\nid = \"MYGAME\"\nexe = "
                                                 "\"DEMO.EXE\"\nload_address = \"80010000\"\ntext_size = \"800\"\n");
    fs::create_directories(mods / "installed" / "example.demo-green-sky");
    fs::copy(fs::path(CVX_SOURCE_DIR) / "docs" / "examples" / "demo-green-sky",
             mods / "installed" / "example.demo-green-sky" / "1.0.0", fs::copy_options::recursive);
    const fs::path manifest = mods / "installed" / "example.demo-green-sky" / "1.0.0" / "manifest.toml";
    std::string text;
    cvx_test::run_command("cat " + cvx_test::shell_quote(manifest), &text);
    text.replace(text.find("game_id = \"*\""), 13, "game_id = \"MYGAME\"");
    write_text(manifest, text);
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
        // Set before both commands (a decoder, ...).
        std::string env = "";
        // The name the program is installed and started under.
        std::string program = "corvantix";
        // What of an applied plan never lands, as the "applied" line and the dump's "not applied:"
        // both say it ("<fp>" for the fingerprint); the dump then exits 1.
        std::string not_applied = "";
        // The dump cannot know (status 3) and says so in this line.
        std::string dump_unknown = "";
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
        // A hash one digit short: the refusal names the file to rename.
        {"an own pack's image under a name no texture has", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.misnamed" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.misnamed", false));
             hd_test::make_image(pkg / "pack" / "replacements" / "texupload-C16-000000000000123-64x64-0-0-32x32.png", 64,
                                 64, "PNG");
         },
         1, "Not installed - invalid or unsupported replacement filename: texupload-C16-000000000000123-64x64-0-0-32x32.png",
         ""},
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
        // The manifest's default folder was left out of the package: both name the package.
        {"an own pack whose default folder is not shipped", kDemo,
         [](const fs::path& mods) {
             write_text(mods / "installed" / "t.noship" / "1.0.0" / "manifest.toml", pack_manifest("t.noship", false));
         },
         0, "",
         "t.noship/hd: texture pack <mods>/installed/t.noship/1.0.0/pack is not in the package (its manifest's default "
         "folder); the feature runs without replacements\n"},
        // The guide's first step of a Hashes.ini pack: skipped with the same line as the other format.
        {"an optional own Hashes.ini pack that holds no image yet", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.ini" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.ini", false));
             write_text(pkg / "pack" / "Hashes.ini", "");
         },
         0, "",
         "t.ini/hd: texture pack <mods>/installed/t.ini/1.0.0/pack holds no replacement image; the feature runs "
         "without replacements\n"},
        // A package needed by another one is installed but not taken: the refusal says so, not
        // only that it is not enabled.
        {"a dependency on a package left out for its file modes", kDemo,
         [](const fs::path& mods) {
             legacy_package(mods, "t.base", "");
             fs::permissions(mods / "installed" / "t.base" / "1.0.0" / "manifest.toml", fs::perms::others_write,
                             fs::perm_options::add);
             write_text(mods / "installed" / "t.dep" / "1.0.0" / "manifest.toml",
                        "format_version = 1\nid = \"t.dep\"\nversion = \"1.0.0\"\nname = \"T\"\n\n[[target]]\n"
                        "game_id = \"*\"\n\n[[dependency]]\nid = \"t.base\"\n");
             write_text(mods / "state.toml", "format_version = 2\n\n[[package]]\nid = \"t.base\"\nenabled = true\n\n"
                                             "[[package]]\nid = \"t.dep\"\nenabled = true\n");
         },
         1, "t.dep requires enabled package t.base; its package in <mods>/installed/t.base/1.0.0 is installed but "
            "not taken: manifest.toml is writable by every user; make the package writable only by you: chmod -R "
            "go-w <mods>/installed/t.base/1.0.0", ""},
        // An image misnamed in it is named, as the other format names one.
        {"an optional own Hashes.ini pack whose image is misnamed", kDemo,
         [](const fs::path& mods) {
             const fs::path pkg = mods / "installed" / "t.ini" / "1.0.0";
             write_text(pkg / "manifest.toml", pack_manifest("t.ini", false));
             write_text(pkg / "pack" / "Hashes.ini", "");
             write_text(pkg / "pack" / "sky texture.png", "not read");
         },
         0, "",
         "t.ini/hd: texture pack <mods>/installed/t.ini/1.0.0/pack holds no replacement image (<mods>/installed/"
         "t.ini/1.0.0/pack/sky texture.png is not named <upload hash>-<palette key>.png); the feature runs without "
         "replacements\n"},
        {"a derived disc whose delta is not the one its manifest names", kDemo,
         [](const fs::path& mods) { derived_package(mods, std::string(64, 'b'), ""); }, 1,
         "t.derived: derived-disc patch checksum failed", ""},
        {"a derived disc with no decoder to build it", kDemo,
         [](const fs::path& mods) { derived_package(mods, "", ""); }, 1,
         "this mod needs the trusted xdelta3 decoder, but it is missing: /nonexistent/xdelta3", "",
         "CORVANTIX_XDELTA3=/nonexistent/xdelta3"},
        // Only the decode shows a wrong output_sha256: the dump says it cannot tell.
        {"a derived disc whose output_sha256 is not the image's", kDemo,
         [](const fs::path& mods) { derived_package(mods, "", std::string(64, 'a')); }, 1,
         "t.derived: derived disc checksum failed", "", "CORVANTIX_XDELTA3=/usr/bin/xdelta3", "corvantix", "",
         "the plan's derived disc is not built yet: the program decodes it at its first start and only that decode "
         "shows whether the image has the declared output_size and output_sha256 (not checked here)"},
        // A wrong output_size is remembered as a wrong checksum is: the dump then knows.
        {"a derived disc whose output_size is not the image's", kDemo,
         [](const fs::path& mods) { derived_package(mods, "", "", 70000); }, 1,
         "t.derived: derived disc has the wrong output size (the delta makes 65536 bytes, the manifest declares "
         "70000)",
         "", "CORVANTIX_XDELTA3=/usr/bin/xdelta3", "corvantix", "",
         "the plan's derived disc is not built yet"},
        {"a RAM guard on the stock bytes an overlay of the plan changed", kDemo,
         [](const fs::path& mods) { overlaid_exe_package(mods, "10 10 48 00"); }, 0,
         "mod plan <fp> rejected at 0x80010640 (expected-byte guard failed; booting unmodified)", ""},
        {"a RAM guard on the bytes an overlay of the plan put there", kDemo,
         [](const fs::path& mods) { overlaid_exe_package(mods, "11 11 48 00"); }, 0, "", ""},
        // Started as mygame, the program takes mygame.game.toml: the package targets its game id.
        {"a program started under another name", kDemo,
         mygame_package,
         0, "", "", "", "mygame"},
        // A program with an extension in its name takes its game.toml by its name without it, and
        // so does the dump.
        {"a program started as mygame.x86_64", kDemo,
         mygame_package,
         0, "", "", "", "mygame.x86_64"},
        // The game never reads LBA 100 in its first frames: the write cannot land, and both say so.
        {"a disc guard on a sector the disc does not hold there", kDemo,
         [](const fs::path& mods) {
             legacy_package(mods, "t.far", "[[patch]]\ntarget = \"disc_user\"\noffset = " + std::to_string(100 * 2048) +
                                               "\nexpected = \"55 66\"\nreplace = \"77 88\"\n");
         },
         0, "", "", "", "corvantix",
         "1 disc write whose expected bytes the disc does not hold, so it never lands (the first at LBA 100+0: when "
         "the game reads that sector, disc mod plan <fp> is rejected there and its disc side turns off)"},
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
        if (c.program != "corvantix") fs::rename(exe, dir / "bin" / c.program);
        fs::create_directories(dir / "bin" / "mods" / "installed");
        c.make(dir / "bin" / "mods");
        const std::string env = c.env.empty() ? std::string() : c.env + " ";
        std::string out, dump;
        // The dump first: it reads only, so what it says is of the folder the program then starts.
        const int dump_status = cvx_test::run_command(
            env + cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") + " --mods-root " +
                cvx_test::shell_quote(dir / "bin" / "mods") + " --disc " + cvx_test::shell_quote(c.disc) + " 2>&1",
            &dump);
        const int status = cvx_test::run_command(
            "cd " + cvx_test::shell_quote(dir / "bin") + " && " + env + "timeout 60 ./" + c.program +
                " --no-launcher --headless --exit-at-frame 30 --disc " + cvx_test::shell_quote(c.disc) + " 2>&1",
            &out);
        EXPECT_EQ(status, c.program_status) << out;
        if (!c.dump_unknown.empty()) {
            EXPECT_EQ(dump_status, 3) << dump;
            EXPECT_TRUE(cvx_test::contains(dump, c.dump_unknown)) << dump;
            EXPECT_TRUE(cvx_test::contains(out, c.reason)) << out;
            // Once the program's decode has failed, the dump gives its verdict: the start refuses
            // the same decode at once.
            dump.clear();
            EXPECT_EQ(cvx_test::run_command(
                          env + cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") +
                              " --mods-root " + cvx_test::shell_quote(dir / "bin" / "mods") + " --disc " +
                              cvx_test::shell_quote(c.disc) + " 2>&1",
                          &dump),
                      1)
                << dump;
            EXPECT_TRUE(cvx_test::contains(dump, "\nerror: " + c.reason + " (at an earlier start")) << dump;
            continue;
        }
        if (!c.once.empty()) {
            std::string line = c.once;
            for (size_t at; (at = line.find("<mods>")) != std::string::npos;)
                line.replace(at, 6, (dir / "bin" / "mods").string());
            for (const std::string* text : {&out, &dump}) {
                const size_t at = text->find(line);
                EXPECT_NE(at, std::string::npos) << line << *text;
                EXPECT_EQ(text->find(line, at + 1), std::string::npos) << "said twice: " << line << *text;
            }
        }
        if (c.reason.empty()) {
            const std::string fp = fingerprint_after(out, "corvantix: applied mod plan ");
            ASSERT_FALSE(fp.empty()) << out;
            if (!c.not_applied.empty()) {
                const std::string part = with_fingerprint(c.not_applied, fp);
                EXPECT_TRUE(cvx_test::contains(out, "; not applied: " + part + "\n")) << part << "\n" << out;
                EXPECT_TRUE(cvx_test::contains(dump, "\nnot applied: " + part + "\n")) << part << "\n" << dump;
                EXPECT_EQ(dump_status, 1) << dump;
                EXPECT_TRUE(cvx_test::contains(dump, "\nfingerprint=" + fp + "\n")) << dump;
                continue;
            }
            EXPECT_EQ(dump_status, 0) << dump;
            EXPECT_TRUE(cvx_test::contains(dump, "\nfingerprint=" + fp + "\n")) << dump;
            EXPECT_FALSE(cvx_test::contains(dump, "rejected")) << dump;
            continue;
        }
        const std::string fp = fingerprint_after(out, "mod plan ");
        std::string reason = with_fingerprint(c.reason, fp);
        for (size_t at; (at = reason.find("<mods>")) != std::string::npos;)
            reason.replace(at, 6, (dir / "bin" / "mods").string());
        EXPECT_TRUE(cvx_test::contains(out, reason + (c.program_status ? "" : "\n"))) << reason << "\n" << out;
        EXPECT_FALSE(cvx_test::contains(out, "applied mod plan")) << out;
        EXPECT_EQ(dump_status, 1) << dump;
        EXPECT_TRUE(cvx_test::contains(dump, "\nrejected\n")) << dump;
        EXPECT_TRUE(cvx_test::contains(dump, "\nerror: " + reason + "\n")) << dump;
        EXPECT_FALSE(cvx_test::contains(dump, "fingerprint=")) << dump;
    }
}

}  // namespace

namespace {

// A package copied by hand with files every user may write (a plain unzip of an archive that
// stored 0666, a copy from a FAT stick): the program and the dump both name every such file and
// the remedy at once, the start's line for its selection says it is installed but not taken, and
// the dump does not count the plan without it as accepted.
TEST(ModplanVerdictProgram, APackageLeftOutForItsFileModesIsNamedWithAllItsFilesAndTheRemedy) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    cvx_test::install_program(dir / "bin");
    const fs::path mods = dir / "bin" / "mods";
    const fs::path pkg = mods / "installed" / "t.loose" / "1.0.0";
    legacy_package(mods, "t.loose", "");
    write_text(pkg / "data" / "a.bin", "a");
    write_text(pkg / "data" / "b.bin", "b");
    write_text(pkg / "notes.txt", "kept as it came\n");
    for (const char* f : {"manifest.toml", "data/a.bin", "data/b.bin"})
        fs::permissions(pkg / f, fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
    std::string out, dump;
    const int status = cvx_test::run_command(
        "cd " + cvx_test::shell_quote(dir / "bin") + " && timeout 60 ./corvantix --no-launcher --headless " +
            "--exit-at-frame 5 --disc " + cvx_test::shell_quote(kDemo) + " 2>&1",
        &out);
    const int dump_status = cvx_test::run_command(
        cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") + " --mods-root " +
            cvx_test::shell_quote(mods) + " --disc " + cvx_test::shell_quote(kDemo) + " 2>&1",
        &dump);
    const std::string why = "3 files are writable by every user: data/a.bin, data/b.bin, manifest.toml; make the "
                            "package writable only by you: chmod -R go-w " + pkg.string();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: mod selection kept but inactive: t.loose: its package in " +
                                            pkg.string() + " is installed but not taken: " + why + "\n"))
        << out;
    EXPECT_FALSE(cvx_test::contains(out, "is not in this build's mod catalog")) << out;
    EXPECT_EQ(dump_status, 1) << dump;
    EXPECT_TRUE(cvx_test::contains(dump, "\nnot loaded: t.loose 1.0.0 in " + pkg.string() + ": " + why + "\n")) << dump;
    // After the remedy the package is taken.
    ASSERT_EQ(cvx_test::run_command("chmod -R go-w " + cvx_test::shell_quote(pkg)), 0);
    dump.clear();
    EXPECT_EQ(cvx_test::run_command(cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") +
                                        " --mods-root " + cvx_test::shell_quote(mods) + " --disc " +
                                        cvx_test::shell_quote(kDemo) + " 2>&1",
                                    &dump),
              0)
        << dump;
    EXPECT_FALSE(cvx_test::contains(dump, "not loaded")) << dump;
}

}  // namespace

namespace {

// What lies in a folder, every entry with its kind, mode, size and contents' digest: equal
// listings are the same folder to the byte.
std::string folder_listing(const fs::path& dir) {
    std::string out;
    cvx_test::run_command("cd " + cvx_test::shell_quote(dir) +
                              " && find . -printf '%p %y %m %s\\n' | LC_ALL=C sort && find . -type f -print0 | "
                              "LC_ALL=C sort -z | xargs -0 -r sha256sum",
                          &out);
    return out;
}

std::string dump_of(const fs::path& mods, const std::string& env, int* status) {
    std::string out;
    *status = cvx_test::run_command(env + cvx_test::shell_quote(fs::path(CVX_BINARY_DIR) / "src" / "modplan-dump") +
                                        " --mods-root " + cvx_test::shell_quote(mods) + " --disc " +
                                        cvx_test::shell_quote(kDemo) + " 2>&1",
                                    &out);
    return out;
}

// The dump is a quick try that only reads: a folder in the older packages/ layout and what a
// killed install left in .staging are read where they lie and left as they are, and the plan is
// the one the program then applies after moving them.
TEST(ModplanVerdictProgram, TheDumpLeavesTheModsFolderAsItFoundIt) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    cvx_test::install_program(dir / "bin");
    const fs::path mods = dir / "bin" / "mods";
    fs::create_directories(mods / "packages" / "example.demo-green-sky");
    fs::copy(fs::path(CVX_SOURCE_DIR) / "docs" / "examples" / "demo-green-sky",
             mods / "packages" / "example.demo-green-sky" / "1.0.0", fs::copy_options::recursive);
    write_text(mods / ".staging" / "install-1.2.3.tmp" / "manifest.toml", "half unpacked\n");
    ASSERT_EQ(cvx_test::run_command("touch -d '2 hours ago' " + cvx_test::shell_quote(mods / ".staging" / "install-1.2.3.tmp")),
              0);
    const std::string before = folder_listing(mods);
    int dump_status = 0;
    const std::string dump = dump_of(mods, "", &dump_status);
    EXPECT_EQ(folder_listing(mods), before) << dump;
    EXPECT_EQ(dump_status, 0) << dump;
    const std::string fp = fingerprint_after(dump, "fingerprint=");
    ASSERT_FALSE(fp.empty()) << dump;
    std::string out;
    EXPECT_EQ(cvx_test::run_command("cd " + cvx_test::shell_quote(dir / "bin") +
                                        " && timeout 60 ./corvantix --no-launcher --headless --exit-at-frame 30 --disc " +
                                        cvx_test::shell_quote(kDemo) + " 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_EQ(fingerprint_after(out, "corvantix: applied mod plan "), fp) << out;
    // The program's own start moves the old layout, as it always has.
    EXPECT_TRUE(fs::exists(mods / "installed" / "example.demo-green-sky" / "1.0.0" / "manifest.toml"));
}

// A mods folder another user may change offers nothing to the program: the dump says so with the
// folder and its remedy and does not call the empty plan accepted, the installer refuses before it
// unpacks anything, and a plan whose decode the dump cannot tell is still refused (status 1) for
// what the dump does know.
TEST(ModplanVerdictProgram, ARefusedModsFolderIsSaidWithItsRemedyAndStatusOneIsNotHidden) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    cvx_test::install_program(dir / "bin");
    const fs::path mods = dir / "bin" / "mods";
    fs::create_directories(mods / "installed");
    fs::permissions(mods, fs::perms::all);
    int status = 0;
    std::string dump = dump_of(mods, "", &status);
    EXPECT_EQ(status, 1) << dump;
    EXPECT_TRUE(cvx_test::contains(dump, "\nnot loaded: the mods folder in " + mods.string() +
                                             ": the folder is writable by every user; to have it taken, make it "
                                             "writable only by you (chmod go-w " + mods.string() + ")\n"))
        << dump;
    fs::permissions(mods, fs::perms::others_write | fs::perms::group_write, fs::perm_options::remove);

    // A package folder, or the installed/ folder above it, another user may write: the line of
    // the package says which folder and the chmod that mends it.
    legacy_package(mods, "t.open", "");
    const fs::path pkg = mods / "installed" / "t.open" / "1.0.0";
    const struct {
        fs::path folder;
        std::string remedy;
    } open_folders[] = {
        {pkg, "chmod -R go-w " + pkg.string()},
        {mods / "installed", "chmod go-w " + (mods / "installed").string()},
    };
    for (const auto& c : open_folders) {
        SCOPED_TRACE(c.folder.string());
        fs::permissions(c.folder, fs::perms::all);
        dump = dump_of(mods, "", &status);
        EXPECT_EQ(status, 1) << dump;
        const size_t at = dump.find("\nnot loaded: t.open 1.0.0 in " + pkg.string() + ": ");
        ASSERT_NE(at, std::string::npos) << dump;
        const std::string line = dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
        EXPECT_TRUE(cvx_test::contains(line, c.remedy)) << line;
        EXPECT_FALSE(cvx_test::contains(line, "the folder is the folder")) << line;
        fs::permissions(c.folder, fs::perms::others_write | fs::perms::group_write, fs::perm_options::remove);
    }
    fs::remove_all(mods / "installed" / "t.open");
    fs::remove(mods / "state.toml");

    // A derived disc not yet decoded beside a manifest that does not load: 1, not 3.
    derived_package(mods, "", "");
    write_text(mods / "installed" / "t.broken" / "1.0.0" / "manifest.toml", "format_version = 5\nid = 7\n");
    dump = dump_of(mods, "CORVANTIX_XDELTA3=/usr/bin/xdelta3 ", &status);
    EXPECT_EQ(status, 1) << dump;
    fs::remove_all(mods / "installed" / "t.broken");

    // A cache another user may write: the derived disc is refused with what makes the cache used.
    fs::create_directories(mods / "cache");
    fs::permissions(mods / "cache", fs::perms::all);
    dump = dump_of(mods, "CORVANTIX_XDELTA3=/usr/bin/xdelta3 ", &status);
    EXPECT_EQ(status, 1) << dump;
    EXPECT_TRUE(cvx_test::contains(dump, "\nerror: t.derived: the derived-disc cache " + (mods / "cache").string() +
                                             " is not used (the folder is writable by every user); the derived disc "
                                             "is not built; to have it used, make it writable only by you (chmod go-w " +
                                             (mods / "cache").string() + ")\n"))
        << dump;
}

}  // namespace
