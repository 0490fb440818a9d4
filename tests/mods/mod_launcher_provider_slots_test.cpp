// The launcher provider's resource slots, its two commits and the hide-hidden value, called the
// way the launcher calls them over a mods root made at test time. The texture-pack validation is
// a double: it accepts folders named "good" (answering their normalised path) and refuses others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "disc/disc_roster.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// Answers as a texture-pack validation would: 1 with the path to store, or 0 with a reason and the
// resolved buffer left untouched. The status text is what the launcher record and the error checks
// below expect word for word.
int pack_double(const char* folder, const char*, char* resolved, size_t resolved_size, char* status,
                size_t status_size) {
    // Normalising first turns other/./good into other/good, a difference the test later looks for
    // in the record and in the state file.
    const fs::path p = fs::path(folder).lexically_normal();
    // "a" is accepted as well because packs/a is the default folder of the test package.
    if (p.filename() == "good" || p.filename() == "a") {
        std::snprintf(resolved, resolved_size, "%s", p.string().c_str());
        std::snprintf(status, status_size, "pack ready");
        return 1;
    }
    std::snprintf(status, status_size, "no textures in %s", p.filename().string().c_str());
    return 0;
}

// The plain keys come before [[target]], since in TOML a key after a table header belongs to that
// table; the body must therefore open with a table of its own. The target is the game id the tests
// pass to mod_runtime_initialize().
std::string manifest(const std::string& id, const std::string& body) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"GAME\"\n\n" + body;
}

// Of the six resources, "secret" is hidden and "cond" needs the option "extra", which is off by
// default, so four are listed. "gone" and "none" have no default and start without a path.
const char* kResourcePackage =
    "[[feature]]\nid = \"hd\"\nname = \"HD\"\n\n"
    "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"Replacements\"\ntype = \"boolean\"\n"
    "default = \"true\"\n\n"
    "[[option]]\nfeature = \"hd\"\nid = \"extra\"\nlabel = \"Extra\"\ntype = \"boolean\"\ndefault = \"false\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
    "default = \"packs/a\"\ntexture_game_id = \"GAME-A\"\nrequired = true\nfile_description = \"Pack folder\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"rom\"\nlabel = \"Rom\"\ndefault = \"data/rom.bin\"\n"
    "file_patterns = \"*.bin\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"gone\"\nlabel = \"Gone\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"none\"\nlabel = \"None\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"secret\"\nlabel = \"Secret\"\nhidden = true\ndefault = \"data/rom.bin\"\n\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"cond\"\nlabel = \"Cond\"\nwhen_option = \"extra\"\nwhen_value = \"true\"\n";

// Holds the double in place for one test. The destructor also runs when a failed assertion leaves
// the test early, so the double cannot reach the next one. What the texture code remembers is
// dropped on both sides.
struct ValidatorGuard {
    ValidatorGuard() {
        texture_install_forget();
        texture_install_set_validator(pack_double);
    }
    ~ValidatorGuard() {
        texture_install_set_validator(nullptr);
        texture_install_forget();
    }
};

TEST(ModLauncherProviderSlots, FeatureResourcesAreListedWithTheirStatusAndNewPathsAreChecked) {
    cvx_test::TempDir dir;
    const fs::path root = dir / "mods";
    // Packages are found under installed, then the id, then the version; both names repeat what
    // the manifest says.
    const fs::path pkg = root / "installed/res/1.0.0";
    fs::create_directories(pkg / "packs/a");
    fs::create_directories(pkg / "data");
    cvx_test::write_text(pkg / "data/rom.bin", "rom");
    cvx_test::write_text(pkg / "manifest.toml", manifest("res", kResourcePackage));
    fs::create_directories(dir / "other/good");
    fs::create_directories(dir / "bad");
    // Set up before the runtime is initialised, so no folder is checked without the double.
    ValidatorGuard validator;
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    // The provider is a table of function pointers. They are checked first so that a slot left
    // empty fails the test instead of crashing it.
    ASSERT_NE(t->feature_resource_count, nullptr);
    ASSERT_NE(t->feature_resource_get, nullptr);
    ASSERT_NE(t->feature_resource_set_path, nullptr);

    // Hidden resources and those whose condition does not hold are left out.
    ASSERT_EQ(t->feature_resource_count(t->user, "res", "hd"), 4);
    // An unknown feature, an unknown package and a null id give an empty list, not an error value.
    EXPECT_EQ(t->feature_resource_count(t->user, "res", "nothing"), 0);
    EXPECT_EQ(t->feature_resource_count(t->user, "nobody", "hd"), 0);
    EXPECT_EQ(t->feature_resource_count(t->user, nullptr, "hd"), 0);

    // A chosen file that went away afterwards.
    cvx_test::write_text(dir / "gone.bin", "x");
    // The file has to exist at this moment, because a path that is not a file is refused, as the
    // edits below show. It is deleted right after, which leaves a stored path that leads nowhere.
    ASSERT_EQ(t->feature_resource_set_path(t->user, "res", "hd", "gone", (dir / "gone.bin").c_str()), 1)
        << t->error(t->user);
    fs::remove(dir / "gone.bin");

    struct Row {
        const char* id;
        const char* status;
        int ready;
        const char* kind;
        bool has_path;
    };
    // The rows follow the order of the manifest. A missing file keeps its path, so the launcher
    // can show what was chosen, while a resource without a choice has an empty one.
    const Row rows[] = {
        {"pack", "pack ready", 1, "directory", true},
        {"rom", "Selected", 1, "file", true},
        {"gone", "Selected path is missing", 0, "file", true},
        {"none", "Not selected", 0, "file", false},
    };
    for (int i = 0; i < 4; ++i) {
        TessilLauncherCModResource r;
        // Filled with a nonzero pattern, so a field the provider does not set would show up as
        // garbage.
        std::memset(&r, 0x5A, sizeof r);
        ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", i, &r), 1) << i;
        EXPECT_STREQ(r.id, rows[i].id);
        EXPECT_STREQ(r.status, rows[i].status) << rows[i].id;
        EXPECT_EQ(r.ready, rows[i].ready) << rows[i].id;
        EXPECT_STREQ(r.kind, rows[i].kind) << rows[i].id;
        EXPECT_EQ(r.path[0] != '\0', rows[i].has_path) << rows[i].id;
        EXPECT_EQ(r.import_on_pick, 0) << "the record is zeroed first";
    }
    TessilLauncherCModResource r;
    ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", 0, &r), 1);
    EXPECT_EQ(r.required, 1);
    EXPECT_STREQ(r.file_description, "Pack folder");
    // The default is written relative in the manifest and comes back joined to the package folder.
    EXPECT_EQ(fs::path(r.path), pkg / "packs/a");
    ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", 1, &r), 1);
    EXPECT_STREQ(r.file_patterns, "*.bin");
    // The index runs from 0 to 3 over the listed resources; hidden ones cannot be reached with a
    // higher number.
    EXPECT_EQ(t->feature_resource_get(t->user, "res", "hd", 4, &r), 0);
    EXPECT_EQ(t->feature_resource_get(t->user, "res", "hd", -1, &r), 0);
    EXPECT_EQ(t->feature_resource_get(t->user, "res", "hd", 0, nullptr), 0);

    // The conditional resource appears once its option holds.
    ASSERT_EQ(t->feature_set_option(t->user, "res", "hd", "extra", "true"), 1) << t->error(t->user);
    EXPECT_EQ(t->feature_resource_count(t->user, "res", "hd"), 5);

    // New paths: a texture pack folder is validated and stored normalised; a refused one, or a
    // path of the wrong kind, changes nothing on disk.
    const fs::path state = root / "state.toml";
    // One attempt to choose a path: the expected answer and the exact error text, which is empty
    // on success.
    struct Edit {
        const char* resource;
        fs::path path;
        int answer;
        const char* message;
    };
    // The refused edits come first, so the accepted ones also show that the old error message is
    // cleared.
    const Edit edits[] = {
        {"pack", dir / "bad", 0, "no textures in bad"},
        {"rom", dir / "missing.bin", 0, "selected resource path is not a file"},
        {"pack", dir / "other/./good", 1, ""},
        {"rom", pkg / "data/rom.bin", 1, ""},
    };
    for (const Edit& e : edits) {
        // Read anew for each edit, so a refusal is compared with the file as the edit before it
        // left it. A state file that does not exist counts as empty.
        const std::string before = fs::exists(state) ? cvx_test::read_text(state) : "";
        EXPECT_EQ(t->feature_resource_set_path(t->user, "res", "hd", e.resource, e.path.c_str()), e.answer)
            << e.resource << " " << e.path;
        EXPECT_STREQ(t->error(t->user), e.message);
        if (e.answer == 0) {
            EXPECT_EQ(fs::exists(state) ? cvx_test::read_text(state) : "", before);
        }
    }
    ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", 0, &r), 1);
    EXPECT_EQ(std::string(r.path), (dir / "other/good").string()) << "the validation's normalised path is kept";
    EXPECT_NE(cvx_test::read_text(state).find((dir / "other/good").string()), std::string::npos);
    // A null path is refused; it is not a way to clear the choice.
    EXPECT_EQ(t->feature_resource_set_path(t->user, "res", "hd", "pack", nullptr), 0);

    // With replacements off the folder is not checked; switching them back on checks it now.
    ASSERT_EQ(t->feature_set_option(t->user, "res", "hd", "replacements", "false"), 1) << t->error(t->user);
    // The same folder was refused above; the option alone makes the difference.
    EXPECT_EQ(t->feature_resource_set_path(t->user, "res", "hd", "pack", (dir / "bad").c_str()), 1)
        << t->error(t->user);
    // Taken after the unchecked folder was stored, so the comparison covers just the attempt to
    // switch the option on.
    const std::string before = cvx_test::read_text(state);
    // The option and the folder are checked together: a folder stored while replacements were off
    // is not let through later. The refusal leaves the option off on disk.
    EXPECT_EQ(t->feature_set_option(t->user, "res", "hd", "replacements", "true"), 0);
    EXPECT_STREQ(t->error(t->user), "no textures in bad");
    EXPECT_EQ(cvx_test::read_text(state), before);
    ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", 0, &r), 1);
    // The option is still off, yet the record reports what the validation says of the stored
    // folder, so the launcher can show why switching it on failed.
    EXPECT_EQ(r.ready, 0);
    EXPECT_STREQ(r.status, "no textures in bad");
}

// The resource record's fields keep their fixed sizes: a path longer than its field is not
// handed over at all (the launcher would open a cut path as another folder) and is named in a
// line; a status longer than its field ends at a whole word, marked as shortened, never in the
// middle of the path it names.
int naming_double(const char* folder, const char*, char*, size_t, char* status, size_t status_size) {
    // Puts the whole folder path in the middle of the message. With a path of more than 1100 bytes
    // the message is longer than the record's status field, and the cut has to deal with a very
    // long word.
    std::snprintf(status, status_size, "no textures in %s; pick the folder that holds the pack", folder);
    return 0;
}

TEST(ModLauncherProviderSlots, ALongPathIsNotHandedOverCutAndALongStatusEndsAtAWord) {
    cvx_test::TempDir dir;
    // Folder names of 200 characters are added until the path has at least 1100, beyond the limit
    // of 1023 bytes. Splitting it up keeps each name below the 255 bytes that common file systems
    // allow.
    fs::path deep = dir.path();
    while (deep.string().size() < 1100) deep /= std::string(200, 'd');
    const fs::path root = deep / "mods";
    const fs::path pkg = root / "installed/res/1.0.0";
    fs::create_directories(pkg / "packs/a");
    fs::create_directories(pkg / "data");
    cvx_test::write_text(pkg / "data/rom.bin", "rom");
    cvx_test::write_text(pkg / "manifest.toml", manifest("res", kResourcePackage));
    texture_install_forget();
    // Set by hand and not through ValidatorGuard, because it is taken out again in the middle of
    // the test, before the checks.
    texture_install_set_validator(naming_double);
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    // Starts after initialisation, so the log holds what fetching the records writes.
    testing::internal::CaptureStderr();
    TessilLauncherCModResource r;
    const struct {
        int index;
        fs::path path;
    } rows[] = {{0, pkg / "packs/a"}, {1, pkg / "data/rom.bin"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string().size());
        std::memset(&r, 0x5A, sizeof r);
        // The resource is still listed and the call succeeds; the path alone is left empty.
        ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", row.index, &r), 1);
        EXPECT_STREQ(r.path, "") << "a cut path is handed over";
    }
    // Fetched again because the loop ended on the rom, and the status checked below belongs to the
    // pack folder at index 0.
    ASSERT_EQ(t->feature_resource_get(t->user, "res", "hd", 0, &r), 1);
    // Ends the capture before the checks, so their own output goes to the real stderr again.
    const std::string log = testing::internal::GetCapturedStderr();
    texture_install_set_validator(nullptr);
    texture_install_forget();
    for (const auto& row : rows)
        EXPECT_NE(log.find("corvantix: mods: the resource path " + row.path.string() +
                           " is too long (1023 bytes at most); it is not taken\n"),
                  std::string::npos)
            << log;
    const std::string whole = "no textures in " + (pkg / "packs/a").string() + "; pick the folder that holds the pack";
    const std::string status = r.status, mark = " \xE2\x80\xA6 (the whole message is in the log)";
    // The subtraction below works on unsigned sizes and would wrap around if the status were
    // shorter than the mark.
    ASSERT_GT(status.size(), mark.size());
    EXPECT_LT(status.size(), sizeof r.status);
    EXPECT_EQ(status.substr(status.size() - mark.size()), mark);
    const std::string shown = status.substr(0, status.size() - mark.size());
    // What stands before the mark has to be an unchanged beginning of the full message.
    EXPECT_EQ(whole.compare(0, shown.size(), shown), 0) << status;
    // The next character of the full message is a space, so the cut falls between two words and
    // not inside the path.
    EXPECT_EQ(whole[shown.size()], ' ') << "ends at a whole word: " << status;
    // The log has the message uncut, which is what the mark in the record promises.
    EXPECT_NE(log.find("corvantix: mods: " + whole + "\n"), std::string::npos) << log;
}

TEST(ModLauncherProviderSlots, CommitsThePlanAndTheNetplaySessionAndGivesTheSelectionsBack) {
    cvx_test::TempDir dir;
    const fs::path root = dir / "mods";
    // alpha has no resources and can be shared as it is. beta names a file without a size or hash
    // in its manifest, which matters for the last part of the test.
    fs::create_directories(root / "installed/alpha/1.0.0");
    cvx_test::write_text(root / "installed/alpha/1.0.0/manifest.toml",
                         manifest("alpha", "[[feature]]\nid = \"main\"\nname = \"Main\"\n"));
    fs::create_directories(root / "installed/beta/1.0.0/data");
    cvx_test::write_text(root / "installed/beta/1.0.0/data/rom.bin", "rom");
    cvx_test::write_text(root / "installed/beta/1.0.0/manifest.toml",
                         manifest("beta", "[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[resource]]\n"
                                          "feature = \"main\"\nid = \"rom\"\nlabel = \"Rom\"\ndefault = \"data/rom.bin\"\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    ASSERT_NE(t->commit, nullptr);
    ASSERT_NE(t->commit_netplay, nullptr);
    ASSERT_EQ(t->feature_enable(t->user, "alpha", "main", 1), 1) << t->error(t->user);
    RuntimeMods& s = mod_runtime_state();

    // A null disc path leaves out the disc check, so the plan is all that is committed here.
    ASSERT_EQ(t->commit(t->user, nullptr), 1) << t->error(t->user);
    EXPECT_STREQ(t->error(t->user), "");
    EXPECT_TRUE(s.plan_installed);
    ASSERT_TRUE(s.committed.ok);
    ASSERT_EQ(s.committed.fingerprint.size(), 64u);
    // The fingerprint of the plan with alpha alone; the steps below compare against it to see
    // which plan is in force.
    const std::string own = s.committed.fingerprint;
    EXPECT_EQ(s.recorded_files.count(root / "state.toml"), 1u) << "the commit's save is recorded";

    // A disc the game does not accept is refused by both commits; the plan stays.
    required_disc_sha256().push_back(std::string(64, '0'));
    const fs::path disc = dir / "wrong.iso";
    // Arbitrary content, so its hash does not match the one digest now on the accepted list.
    cvx_test::write_text(disc, std::string(4096, 'x'));
    EXPECT_EQ(t->commit(t->user, disc.c_str()), 0);
    EXPECT_NE(std::string(t->error(t->user)).find("Unsupported disc image"), std::string::npos) << t->error(t->user);
    EXPECT_EQ(t->commit_netplay(t->user, disc.c_str()), 0);
    EXPECT_NE(std::string(t->error(t->user)).find("Unsupported disc image"), std::string::npos);
    // The list is global. With an entry left in it, later code that commits with a disc would be
    // held to this test's digest.
    required_disc_sha256().clear();
    EXPECT_EQ(s.committed.fingerprint, own);

    // Without content negotiation the session is vanilla: an empty plan, selections untouched.
    mod_runtime_set_netplay_content_negotiation(false);
    ASSERT_EQ(t->commit_netplay(t->user, nullptr), 1) << t->error(t->user);
    // An empty plan still counts as installed; vanilla is a committed state, not a missing one.
    EXPECT_TRUE(s.plan_installed);
    EXPECT_TRUE(s.committed.fingerprint.empty());
    // The plan was emptied but the selection was not, so the next commit can build the player's
    // plan again.
    EXPECT_TRUE(s.manager.feature_enabled("alpha", "main"));

    // With it, the player's own plan is the LAN plan; its fingerprint becomes the session's and
    // the player's selections are held until the session ends.
    mod_runtime_set_netplay_content_negotiation(true);
    ASSERT_EQ(t->commit_netplay(t->user, nullptr), 1) << t->error(t->user);
    // The same selections give the same fingerprint as the offline commit, so the LAN plan is the
    // player's own and not a rebuilt variant.
    EXPECT_EQ(s.committed.fingerprint, own);
    EXPECT_EQ(mod_runtime_session_plan_fp(), own);
    EXPECT_TRUE(s.offline_manager_before_netplay.has_value());
    // A change made during the session, there to be undone: without it, the check after the end
    // could not tell a restored selection from one that was never touched.
    s.manager.set_feature_enabled("alpha", "main", false, nullptr);
    // Ends the session: the fingerprint is cleared, the held selections are put back and the
    // session's plan is emptied. The player's plan is not rebuilt here.
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    EXPECT_FALSE(s.offline_manager_before_netplay.has_value());
    EXPECT_TRUE(s.manager.feature_enabled("alpha", "main")) << "the held selections came back";
    EXPECT_TRUE(s.committed.fingerprint.empty()) << "the player's plan waits for the next commit";

    // A plan whose resource has no verified media cannot be shared: the LAN commit fails and the
    // player's plan and selections stay as they were.
    ASSERT_EQ(t->feature_enable(t->user, "beta", "main", 1), 1) << t->error(t->user);
    ASSERT_EQ(t->commit(t->user, nullptr), 1) << t->error(t->user);
    const std::string with_rom = s.committed.fingerprint;
    // Adding beta changes the fingerprint, so the comparison after the failed LAN commit can tell
    // which plan stayed.
    EXPECT_NE(with_rom, own);
    EXPECT_EQ(t->commit_netplay(t->user, nullptr), 0);
    // The message names package, feature and resource. The offline commit just above took the same
    // plan, so the demand applies to netplay alone.
    EXPECT_STREQ(t->error(t->user), "beta/main: netplay requires a verified size and SHA-256 for resource rom");
    EXPECT_EQ(s.committed.fingerprint, with_rom);
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    // The failure comes back without holding any selections, so there is nothing for a session end
    // to restore.
    EXPECT_FALSE(s.offline_manager_before_netplay.has_value());
    EXPECT_TRUE(s.manager.feature_enabled("beta", "main"));
    // Puts the process-wide switch back to off for the tests that follow.
    mod_runtime_set_netplay_content_negotiation(false);
}

TEST(ModLauncherProviderSlots, AnEnabledFeatureShowsItsStatusFileFromTheGameFolder) {
    cvx_test::TempDir dir;
    const fs::path root = dir / "mods";
    fs::create_directories(root / "installed/st/1.0.0/logs");
    fs::create_directories(dir / "logs");
    cvx_test::write_text(root / "installed/st/1.0.0/manifest.toml",
                         manifest("st", "[[feature]]\nid = \"main\"\nname = \"Main\"\nstatus_file = \"logs/status.txt\"\n"));
    // Two files share the same relative name, one here beside the mods folder and one inside the
    // package, with different text, so the answer shows which was read. The second line must not
    // appear in the status.
    cvx_test::write_text(dir / "logs/status.txt", "Pack 3 of 7 ready\nmore");
    cvx_test::write_text(root / "installed/st/1.0.0/logs/status.txt", "package folder\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    TessilLauncherCModFeature f;
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    EXPECT_STREQ(f.status, "") << "only an enabled feature reads its status file";
    ASSERT_EQ(t->feature_enable(t->user, "st", "main", 1), 1) << t->error(t->user);
    // The record is a snapshot filled in by the call, so it has to be fetched again after the
    // feature was enabled.
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    EXPECT_STREQ(f.status, "Pack 3 of 7 ready");
    // Text from a status file is plain information and does not mark the feature as having a
    // problem.
    EXPECT_EQ(f.has_diagnostic, 0);
}

TEST(ModLauncherProviderSlots, HideHiddenFeaturesIsAValueInSlotThirty) {
    // The pointer is taken before the value changes, so the checks also show that the setter
    // writes into the table the launcher already holds.
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(t->hide_hidden_features, 1);
    EXPECT_EQ(t->prepare_version, 0) << "the slot's second half: commits run synchronously at PLAY";
    EXPECT_EQ(t->prepare_status, nullptr);
    EXPECT_EQ(t->prepare_revision, nullptr);
    EXPECT_EQ(t->commit_with_progress, nullptr);
    // The provider outlives this test, so the value is set back, which checks the way from 1 to 0
    // as well.
    mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(t->hide_hidden_features, 0);
}

}  // namespace
