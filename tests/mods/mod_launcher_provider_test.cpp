// The launcher's mod provider table walked at the C level, the way the launcher calls it, over a
// mods root made at test time: record filling and cutting, version order, edits that rewrite
// state.toml (read back with python's tomllib), a refused texture-pack enable, and the install slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mods/mod_launcher_provider.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

std::string links(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "[[author_link]]\nname = \"L" + std::to_string(i) + "\"\nurl = \"https://x/" + std::to_string(i) + "\"\n";
    return s;
}

std::string manifest(const std::string& id, const std::string& version, const std::string& extra,
                     const std::string& head = "") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" +
           head + "\n[[target]]\ngame_id = \"GAME\"\n\n" + extra;
}

int refuse_pack(const char*, const char*, char*, size_t, char* status, size_t size) {
    std::snprintf(status, size, "pack folder has no textures");
    return 0;
}

std::string toml(const fs::path& file, const std::string& expr) {
    std::string out;
    cvx_test::run_command("python3 -c \"import tomllib,sys; t=tomllib.load(open(sys.argv[1],'rb')); print(" + expr +
                              ", end='')\" '" + file.string() + "'",
                          &out);
    return out;
}

// The mod screens show what a package must target: the game id at once, the disc digest once
// a commit measured the disc.
TEST(ModLauncherProvider, TargetTextNamesTheGameIdAndTheMeasuredDisc) {
    cvx_test::TempDir dir;
    fs::create_directories(dir / "mods");
    const fs::path disc = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    std::string error, sum;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + disc.string(), &sum), 0);
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "SLUS-00001", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    ASSERT_NE(t->target_text, nullptr);
    EXPECT_STREQ(t->target_text(t->user), "Packages for this game target game_id = \"SLUS-00001\" (choose a disc to "
                                          "see its digest)");
    // The disc the launcher chose is measured when the line is asked for: before any commit.
    mod_launcher_note_disc(disc.c_str());
    EXPECT_EQ(std::string(t->target_text(t->user)),
              "Packages for this game target game_id = \"SLUS-00001\"; disc_sha256 = \"" + sum.substr(0, 64) + "\"");
    ASSERT_EQ(t->commit(t->user, disc.c_str()), 1) << t->error(t->user);
    EXPECT_EQ(std::string(t->target_text(t->user)),
              "Packages for this game target game_id = \"SLUS-00001\"; disc_sha256 = \"" + sum.substr(0, 64) + "\"");
}

const char* g_gate_answer = nullptr;

// An option the running title refuses reads as the start will run it: off and disabled, with the
// gate's reason in the refusal slot; the player's stored value is kept for a title that allows it.
TEST(ModLauncherProvider, AnOptionTheTitleRefusesIsOffAndDisabledWithTheReason) {
    cvx_test::TempDir dir;
    const fs::path root = dir / "mods";
    fs::create_directories(root / "installed/gated/1.0.0");
    cvx_test::write_text(root / "installed/gated/1.0.0/manifest.toml",
                         manifest("gated", "1.0.0",
                                  "[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[option]]\nfeature = \"main\"\n"
                                  "id = \"wide\"\nlabel = \"Wide\"\ntype = \"boolean\"\ndefault = true\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    ASSERT_EQ(mod_register_option_gate("gated", "main", "wide", [] { return g_gate_answer; }), 1);
    EXPECT_EQ(mod_register_option_gate("gated", "main", "wide", [] { return g_gate_answer; }), 0)
        << "the first gate of an option stays";
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    ASSERT_NE(t->feature_option_refusal, nullptr);
    const struct {
        const char* answer;
        const char* value;
        int disabled;
    } cases[] = {{"the title cannot", "false", 1}, {nullptr, "true", 0}};
    for (const auto& c : cases) {
        g_gate_answer = c.answer;
        TessilLauncherCModOption o;
        ASSERT_EQ(t->feature_option_get(t->user, "gated", "main", 0, &o), 1);
        EXPECT_STREQ(o.value, c.value);
        EXPECT_EQ(o.disabled, c.disabled);
        const char* why = t->feature_option_refusal(t->user, "gated", "main", "wide");
        EXPECT_EQ(why ? std::string(why) : "", c.answer ? std::string(c.answer) : "");
    }
    EXPECT_EQ(t->feature_option_refusal(t->user, "gated", "main", "other"), nullptr);
    g_gate_answer = nullptr;
}

TEST(ModLauncherProvider, WalksPackagesFeaturesAndVersionsAndEditsTheSelections) {
    cvx_test::TempDir dir;
    const fs::path root = dir / "mods";
    const std::string long_text(600, 'd');
    for (const char* v : {"installed/alpha/1.9.0", "installed/alpha/1.10.0"}) fs::create_directories(root / v);
    cvx_test::write_text(root / "installed/alpha/1.9.0/manifest.toml",
                         manifest("alpha", "1.9.0", "[[feature]]\nid = \"main\"\nname = \"Main\"\n"));
    cvx_test::write_text(root / "installed/alpha/1.10.0/manifest.toml",
                         manifest("alpha", "1.10.0",
                                  "[[feature]]\nid = \"main\"\nname = \"Main\"\ndescription = \"" + long_text +
                                      "\"\n\n[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n"
                                      "type = \"choice\"\ndefault = \"a\"\nchoice = [{ value = \"a\", label = \"A\" }, "
                                      "{ value = \"b\", label = \"B\" }]\n",
                                  "description = \"" + long_text + "\"\n" + links(9)));
    fs::create_directories(root / "installed/tex/1.0.0/packs/a");
    cvx_test::write_text(root / "installed/tex/1.0.0/manifest.toml",
                         manifest("tex", "1.0.0",
                                  "[[feature]]\nid = \"hd\"\nname = \"HD\"\n\n"
                                  "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                                  "format = \"directory\"\ndefault = \"packs/a\"\ntexture_game_id = \"GAME-A\"\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    ASSERT_NE(t->feature_set_quick, nullptr);

    ASSERT_EQ(t->package_count(t->user), 2);
    TessilLauncherCModPackage pkg;
    ASSERT_EQ(t->package_get(t->user, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "alpha");
    EXPECT_STREQ(pkg.version, "1.10.0") << "the newest version is the selected one";
    EXPECT_EQ(pkg.link_count, 8);
    EXPECT_STREQ(pkg.links[7].name, "L7");
    EXPECT_EQ(std::string(pkg.description), std::string(511, 'd'));
    EXPECT_EQ(pkg.removable, 1);
    EXPECT_EQ(t->package_get(t->user, 2, &pkg), 0);
    EXPECT_EQ(t->package_get(t->user, -1, &pkg), 0);

    ASSERT_EQ(t->version_count(t->user, "alpha"), 2);
    TessilLauncherCModVersion v;
    ASSERT_EQ(t->version_get(t->user, "alpha", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");
    EXPECT_EQ(v.selected, 1);
    ASSERT_EQ(t->version_get(t->user, "alpha", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(t->version_count(t->user, "nobody"), 0);

    ASSERT_EQ(t->feature_count(t->user), 2);
    TessilLauncherCModFeature f;
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "alpha");
    EXPECT_EQ(f.link_count, 8);
    EXPECT_EQ(f.description[510], 'd');
    EXPECT_EQ(f.description[511], '\0');
    EXPECT_EQ(f.option_count, 1);
    EXPECT_EQ(t->feature_get(t->user, 2, &f), 0);

    TessilLauncherCModOption o;
    ASSERT_EQ(t->feature_option_get(t->user, "alpha", "main", 0, &o), 1);
    EXPECT_STREQ(o.key, "speed");
    EXPECT_STREQ(o.value, "a");
    EXPECT_EQ(o.choice_count, 2);
    TessilLauncherCModChoice c;
    ASSERT_EQ(t->feature_choice_get(t->user, "alpha", "main", "speed", 1, &c), 1);
    EXPECT_STREQ(c.label, "B");
    EXPECT_EQ(t->feature_choice_get(t->user, "alpha", "main", "speed", 2, &c), 0);

    // Edits save state.toml; python reads it back.
    ASSERT_EQ(t->feature_enable(t->user, "alpha", "main", 1), 1) << t->error(t->user);
    ASSERT_EQ(t->feature_set_option(t->user, "alpha", "main", "speed", "b"), 1) << t->error(t->user);
    const fs::path state = root / "state.toml";
    EXPECT_EQ(toml(state, "[(f['package_id'], f['id'], f['enabled'], f['values']['speed']) for f in t['feature']]"),
              "[('alpha', 'main', True, 'b')]");
    ASSERT_EQ(t->feature_option_get(t->user, "alpha", "main", 0, &o), 1);
    EXPECT_STREQ(o.value, "b");
    EXPECT_EQ(mod_runtime_state().recorded_files.count(state), 1u);
    ASSERT_EQ(t->package_get(t->user, 0, &pkg), 1);
    EXPECT_EQ(pkg.enabled, 1);
    EXPECT_EQ(pkg.removable, 0) << "a package with a feature on is not removable";

    // A texture pack whose folder fails validation is not switched on, and nothing is written.
    texture_install_forget();
    texture_install_set_validator(refuse_pack);
    const std::string before = cvx_test::read_text(state);
    EXPECT_EQ(t->feature_enable(t->user, "tex", "hd", 1), 0);
    EXPECT_STREQ(t->error(t->user), "pack folder has no textures");
    EXPECT_EQ(cvx_test::read_text(state), before);
    texture_install_set_validator(nullptr);
    texture_install_forget();

    // The install slot installs, rescans, selects and saves.
    ASSERT_EQ(cvx_test::run_command("python3 '" CVX_SOURCE_DIR "/tests/mods/fixtures/make_zip.py' package '" +
                                    (dir / "pkg").string() + "' && cd '" + (dir / "pkg").string() +
                                    "' && python3 -m zipfile -c '" + (dir / "pkg.zip").string() + "' ."),
              0);
    ASSERT_EQ(t->install(t->user, (dir / "pkg.zip").c_str()), 1) << t->error(t->user);
    EXPECT_EQ(t->package_count(t->user), 3);
    EXPECT_EQ(t->version_count(t->user, "test.pkg"), 1);
    EXPECT_EQ(toml(state, "[p.get('version') for p in t['package'] if p['id'] == 'test.pkg']"), "['1.0.0']");
    EXPECT_EQ(t->install(t->user, nullptr), 0);
    EXPECT_EQ(t->install(t->user, (dir / "missing.zip").c_str()), 0);
    EXPECT_STRNE(t->error(t->user), "");
}

}  // namespace

namespace {

bool feature_on(const char* package, const char* feature) {
    return mod_runtime_manager().feature_enabled(package, feature);
}

}  // namespace

// Every road a player edits the selection by, over a state.toml the start did not take: the edit
// applies (the answer is success, no error), one note says it lasts for this run with how to have
// the file taken, the file stays as it is, and initialising the mods for another game (the
// launcher's disc change) keeps the edit rather than reading the file back.
TEST(ModLauncherProvider, EditsOverARefusedStateTomlApplyForTheRunAndSurviveReinitialising) {
    struct Road {
        const char* what;
        std::function<int32_t(TessilLauncherCModProvider*)> edit;
        std::function<bool()> took;
    };
    const Road roads[] = {
        {"feature switch", [](TessilLauncherCModProvider* t) { return t->feature_enable(t->user, "pkg", "main", 1); },
         [] { return feature_on("pkg", "main"); }},
        {"feature option",
         [](TessilLauncherCModProvider* t) { return t->feature_set_option(t->user, "pkg", "main", "speed", "b"); },
         [] { return mod_runtime_manager().feature_option_value("pkg", "main", "speed") == "b"; }},
        {"quick list", [](TessilLauncherCModProvider* t) { return t->feature_set_quick(t->user, "pkg", "main", 1); },
         [] { return mod_runtime_manager().quick_visible("pkg", "main"); }},
        {"in-game menu edit then save",
         [](TessilLauncherCModProvider*) {
             return psx_mod_feature_enable("pkg", "main", 1) && psx_mod_save_selection();
         },
         [] { return feature_on("pkg", "main"); }},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        cvx_test::TempDir dir;
        const fs::path root = dir / "mods";
        fs::create_directories(root / "installed/pkg/1.0.0");
        cvx_test::write_text(root / "installed/pkg/1.0.0/manifest.toml",
                             manifest("pkg", "1.0.0",
                                      "[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[option]]\nfeature = \"main\"\n"
                                      "id = \"speed\"\nlabel = \"Speed\"\ntype = \"choice\"\ndefault = \"a\"\n"
                                      "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n",
                                      "[[target]]\ngame_id = \"OTHER\"\n"));
        const fs::path state = root / "state.toml";
        const std::string before = "format_version = 2\n# the player's own\n";
        cvx_test::write_text(state, before);
        const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(state, fs::perms::all & ~exec);  // 0666: every user may write it
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
        ASSERT_FALSE(mod_runtime_manager().state_refusal.empty());
        TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
        ASSERT_NE(t->kept_note, nullptr);
        EXPECT_EQ(t->kept_note(t->user), nullptr);  // nothing edited yet
        EXPECT_EQ(r.edit(t), 1) << t->error(t->user);
        EXPECT_STREQ(t->error(t->user), "");
        EXPECT_TRUE(r.took());
        const std::string note = t->kept_note(t->user) ? t->kept_note(t->user) : "";
        EXPECT_EQ(note.rfind("Applied for this run only, not saved: " + state.string() + " was not taken (", 0), 0u)
            << note;
        EXPECT_NE(note.find("; to have it taken, make it writable only by you (chmod 644 " + state.string() + ")"),
                  std::string::npos)
            << note;
        EXPECT_EQ(cvx_test::read_text(state), before);
        // Another game's initialisation (a disc picked in the launcher), then back.
        ASSERT_TRUE(mod_runtime_initialize(root, "OTHER", 0x80010000, {}, &error)) << error;
        ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
        EXPECT_TRUE(r.took()) << "the edit was undone by reading the file back";
        EXPECT_EQ(cvx_test::read_text(state), before);
        mod_runtime_state().selection_in_memory_only = false;  // the next road starts from a fresh run
    }
}

// A plan is judged for the disc it is committed for: after a commit for one disc, a commit for
// another measures that disc as its stock disc (the launcher's preview of one disc, then PLAY for
// another, must not judge the second by the first's digest).
TEST(ModLauncherProvider, EachCommitIsJudgedForItsOwnDisc) {
    cvx_test::TempDir dir;
    fs::create_directories(dir / "mods");
    const fs::path demo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    const fs::path other = dir / "other.iso";
    fs::copy_file(demo, other);
    {
        std::ofstream f(other, std::ios::binary | std::ios::app);
        f << std::string(2048, '\0');  // one more sector: another image
    }
    std::string error, sum_demo, sum_other;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + demo.string(), &sum_demo), 0);
    ASSERT_EQ(cvx_test::run_command("sha256sum " + other.string(), &sum_other), 0);
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "", 0x80010000, {}, &error)) << error;
    for (const fs::path& disc : {demo, other, demo}) {
        SCOPED_TRACE(disc.string());
        ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
        const std::string want = (disc == demo ? sum_demo : sum_other).substr(0, 64);
        EXPECT_EQ(mod_runtime_state().disc_digest, want);
        EXPECT_EQ(mod_runtime_state().stock_disc_sha256, want);
        EXPECT_EQ(mod_runtime_stock_digest_for(disc, want), want);
    }
}
