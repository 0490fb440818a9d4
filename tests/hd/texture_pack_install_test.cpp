// Install validation over small pack trees made at test time.
#include <gtest/gtest.h>

#include <functional>

#include "hd/texture_pack_install.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using hd_test::make_image;
using hd_test::write_text;

// The keys differ only in the 16-digit field, so a pack holding both has two separate
// replacements. The names carry no extension, because callers add ".png" or ".PNG" themselves.
const std::string kA = "texupload-C16-0000000000001234-64x64-0-0-32x32";
const std::string kB = "texupload-C16-0000000000005678-64x64-0-0-32x32";

// A valid pack with two 64 x 64 images (scale 2) under root/name.
fs::path good_pack(const fs::path& root, const std::string& name) {
    // Answers the pack folder itself, so a row can select it, its parent, or the replacements
    // folder inside it.
    const fs::path p = root / name;
    make_image(p / "replacements" / (kA + ".png"), 64, 64, "PNG");
    // The subfolder and the upper-case extension are deliberate: the expected count of 2 holds
    // only if the search descends into folders and matches the extension in either case.
    make_image(p / "replacements" / "sub" / (kB + ".PNG"), 64, 64, "PNG");
    // Must not be counted or refused, otherwise the "2 validated images" text would no longer
    // match.
    write_text(p / "replacements" / "README.txt", "ignored");
    return p;
}

// One row for the two table tests. `make` gets the path of a new temporary directory and may
// answer that directory, a folder below it, or a path that does not exist.
struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // builds the tree, answers the selection
    int result;
    // Only the last character is tested for '*', so a star inside the text, as in `own_ok` below,
    // is compared literally.
    std::string status;  // exact, or a prefix when it ends with '*'
};

TEST(TexturePackInstall, Table) {
    // The target is the id handed to the call, not the folder's spelling: "TEST-00001" and
    // "test_00001" both report TEST00001, so case and the separator do not count in the match.
    const std::string ok = "Installed - 2 validated images; target TEST00001. Asset coverage depends on the pack.";
    const std::vector<Case> cases = {
        {"replacements folder selected", [](const fs::path& t) { return good_pack(t, "TEST-00001") / "replacements"; }, 1,
         ok},
        {"game-ID folder inside the selection", [](const fs::path& t) { good_pack(t / "x" / "y", "test_00001"); return t; },
         1, ok},
        {"pack at depth 4 is not found",
         [](const fs::path& t) { good_pack(t / "a" / "b" / "c" / "d", "TEST00001"); return t; }, 0,
         "Not installed - Incompatible or unidentified pack: no target for TEST00001. Select a matching game-ID folder "
         "or a pack declaring game_ids in texture-pack.toml."},
        {"texture-pack.toml names the game",
         [](const fs::path& t) {
             // The folder name "any" matches nothing, so only the list can identify this pack. Its
             // second entry matches, which shows that the whole list is searched and that case and
             // the hyphen are ignored there too.
             write_text(good_pack(t, "any") / "texture-pack.toml", "game_ids = [\"OTHER\", \"test-00001\"]\n");
             return t;
         },
         1, ok},
        {"texture-pack.toml lists another game",
         [](const fs::path& t) {
             // The folder name alone would match. The declared list takes precedence over it, so
             // the pack is still refused.
             write_text(good_pack(t, "TEST00001") / "texture-pack.toml", "game_ids = [\"OTHER\"]\n");
             return t;
         },
         0, "Not installed - Incompatible or unidentified pack*"},
        {"texture-pack.toml without game_ids",
         [](const fs::path& t) {
             // A TOML file that has no game_ids also stops the fallback to the matching folder
             // name. Only the start of the message is held here; the check after the loop looks
             // for the key's name in it.
             write_text(good_pack(t, "TEST00001") / "texture-pack.toml", "name = \"x\"\n");
             return t;
         },
         0, "Not installed - *"},
        {"two matching packs",
         [](const fs::path& t) {
             // Both packs are valid and equally deep, so nothing ranks one above the other and the
             // call must refuse to choose.
             good_pack(t / "a", "TEST00001");
             good_pack(t / "b", "TEST00001");
             return t;
         },
         0, "Not installed - Several compatible packs found; select the desired pack folder."},
        {"linked image",
         [](const fs::path& t) {
             const fs::path p = good_pack(t, "TEST00001");
             // The link points to a valid image of the same pack, so the refusal can only come
             // from the file being a link, not from what it leads to.
             fs::create_symlink(p / "replacements" / (kA + ".png"), p / "replacements" / "link.png");
             return p;
         },
         0, "Not installed - Linked replacement files are not supported."},
        {"empty image",
         [](const fs::path& t) {
             const fs::path p = good_pack(t, "TEST00001");
             // Replaces one good image with a zero-length file. This has its own message, distinct
             // from the "Invalid image" text for bytes that do not decode.
             write_text(p / "replacements" / (kA + ".png"), "");
             return p;
         },
         0, "Not installed - Replacement image is an empty file: " + kA + ".png"},
        {"96 x 64 for a 32 x 32 key",
         [](const fs::path& t) {
             const fs::path p = good_pack(t, "TEST00001");
             // 96 / 32 is 3 across but 64 / 32 is 2 down. Each is a whole number, so the row fails
             // because the two axes disagree.
             make_image(p / "replacements" / (kA + ".png"), 96, 64, "PNG");
             return p;
         },
         0, "Not installed - Replacement image has an incompatible scale: " + kA + ".png"},
        {"an alias makes the counts differ",
         [](const fs::path& t) {
             const fs::path p = good_pack(t, "TEST00001");
             // The alias gives a third key to the file of `kA`: three replacements stand against
             // two image files, and the counts must be equal.
             write_text(p / "config.yaml",
                        "Aliases:\n  texupload-C16-0000000000009999-64x64-0-0-32x32: " + kA + ".png\n");
             return p;
         },
         0, "Not installed - Incomplete or aliased pack: replacement/image counts differ."},
        {"no images", [](const fs::path& t) { fs::create_directories(t / "TEST00001" / "replacements"); return t; }, 0,
         "No texture pack installed"},
        {"missing selection", [](const fs::path& t) { return t / "nothing"; }, 0,
         "No texture pack installed - selected folder is missing."},
    };
    for (const Case& c : cases) {
        // A new directory for each row, since a pack left over from an earlier row could be found
        // as a second match.
        cvx_test::TempDir tmp;
        const fs::path sel = c.make(tmp.path());
        // `resolved` starts as "x" so that the empty-string check below proves the call clears it
        // on refusal, rather than leaving it untouched.
        char resolved[4096] = "x", status[1024] = {};
        const int r = gpu_hd_textures_validate_install(sel.c_str(), "TEST00001", resolved, sizeof resolved, status,
                                                       sizeof status);
        EXPECT_EQ(r, c.result) << c.what << ": " << status;
        // `back()` needs a non-empty string, hence the first test. `rfind(prefix, 0)` can match
        // only at position 0, so a result of 0 means the status starts with the prefix.
        if (!c.status.empty() && c.status.back() == '*')
            EXPECT_EQ(std::string(status).rfind(c.status.substr(0, c.status.size() - 1), 0), 0u) << c.what << ": " << status;
        else
            EXPECT_EQ(std::string(status), c.status) << c.what;
        // On success the answer is the folder that directly holds replacements/, so selecting
        // replacements/ itself has to resolve to its parent.
        if (r == 1)
            EXPECT_TRUE(fs::path(resolved).is_absolute() && fs::is_directory(fs::path(resolved) / "replacements"))
                << c.what << ": " << resolved;
        else
            EXPECT_STREQ(resolved, "") << c.what;
    }
    // The TOML reader's own message follows "Not installed - " for a file without game_ids.
    cvx_test::TempDir tmp;
    write_text(good_pack(tmp.path(), "TEST00001") / "texture-pack.toml", "name = \"x\"\n");
    char status[1024];
    gpu_hd_textures_validate_install(tmp.path().c_str(), "TEST00001", nullptr, 0, status, sizeof status);
    EXPECT_NE(std::string(status).find("game_ids"), std::string::npos) << status;
    // An empty selection gives the bare text, without the "selected folder is missing" ending that
    // a path to nowhere gets. A null game id and a null `resolved` are accepted on this path.
    EXPECT_EQ(gpu_hd_textures_validate_install("", nullptr, nullptr, 0, status, sizeof status), 0);
    EXPECT_STREQ(status, "No texture pack installed");
    // Success needs a resolved buffer that holds the path.
    char tiny[4];
    // Without the TOML file the folder name identifies the pack again, so the 4-byte buffer is the
    // only reason left for the next call to fail.
    fs::remove(tmp / "TEST00001" / "texture-pack.toml");
    EXPECT_EQ(gpu_hd_textures_validate_install((tmp.path() / "TEST00001").c_str(), "TEST00001", tiny, sizeof tiny,
                                               status, sizeof status),
              0);
    EXPECT_STREQ(status, "Not installed - Selected path is too long.");
}

// A package's own pack folder ("pack" inside the package) is the pack whatever its name; its
// images are held to the same rules, and a numeric-PNG pack's images are decoded too.
TEST(TexturePackInstall, OwnPackAndHashesIniImages) {
    // The target part repeats the label passed to the call word for word, quotes and star
    // included, where the other check prints a game id.
    const std::string own_ok = "Installed - 2 validated images; target the package's game_id \"*\". Asset coverage "
                               "depends on the pack.";
    const Case cases[] = {
        {"own folder named pack", [](const fs::path& t) { return good_pack(t, "pack"); }, 1, own_ok},
        {"own folder, replacements selected", [](const fs::path& t) { return good_pack(t, "pack") / "replacements"; }, 1,
         own_ok},
        {"own folder with an undecodable image",
         [](const fs::path& t) {
             const fs::path p = good_pack(t, "pack");
             // The file is not empty, so it gets past the empty-file check and fails in decoding.
             // The reason after the colon is left open by the star.
             write_text(p / "replacements" / (kA + ".png"), "not a picture");
             return p;
         },
         0, "Not installed - Invalid image " + kA + ".png: *"},
        {"own folder without replacements/", [](const fs::path& t) {
             // The folder exists but holds nothing, so the text is the plain one and not "selected
             // folder is missing".
             fs::create_directories(t / "pack");
             return t / "pack";
         }, 0, "No texture pack installed"},
    };
    for (const Case& c : cases) {
        cvx_test::TempDir tmp;
        const fs::path sel = c.make(tmp.path());
        char resolved[4096] = "x", status[1024] = {};
        const int r = gpu_hd_textures_validate_own_pack(sel.c_str(), "the package's game_id \"*\"", resolved,
                                                        sizeof resolved, status, sizeof status);
        EXPECT_EQ(r, c.result) << c.what << ": " << status;
        // No test for an empty status is needed here, because each row of this table has a text.
        if (c.status.back() == '*')
            EXPECT_EQ(std::string(status).rfind(c.status.substr(0, c.status.size() - 1), 0), 0u) << c.what << ": " << status;
        else
            EXPECT_EQ(std::string(status), c.status) << c.what;
        // The same folder picked by the player is held to the game-id rule: "pack" names no game.
        if (r == 1)
            EXPECT_EQ(gpu_hd_textures_validate_install(sel.c_str(), "TEST00001", resolved, sizeof resolved, status,
                                                       sizeof status),
                      0)
                << c.what;
    }

    // A numeric-PNG pack whose image does not decode is not installed; with a real image it is.
    for (const bool decodes : {true, false}) {
        cvx_test::TempDir tmp;
        const fs::path pack = tmp.path() / "ini";
        // An empty Hashes.ini is enough to mark the folder as a numeric-PNG pack.
        write_text(pack / "Hashes.ini", "");
        if (decodes) make_image(pack / "93dda62c-00000000.png", 32, 32, "PNG");
        else write_text(pack / "93dda62c-00000000.png", "not a picture");
        char resolved[4096] = {}, status[1024] = {};
        // The game id is empty and the folder is called "ini", yet the decodable pack is expected
        // to install: this format is accepted here without a game match.
        const int r =
            gpu_hd_textures_validate_install(pack.c_str(), "", resolved, sizeof resolved, status, sizeof status);
        EXPECT_EQ(r, decodes ? 1 : 0) << status;
        if (!decodes)
            EXPECT_EQ(std::string(status).rfind("Not installed - Invalid image 93dda62c-00000000.png: ", 0), 0u) << status;
    }
}

// An empty pack is one kind in both formats, whatever its text: the caller that skips an empty
// own pack decides by the kind, so a Hashes.ini alone (the first step of such a pack) is skipped
// as an empty replacements/ folder is, while a pack with a bad image is refused in either.
TEST(TexturePackInstall, TheVerdictKindOfAnEmptyPackIsTheSameInBothFormats) {
    const struct {
        const char* what;
        std::function<fs::path(const fs::path&)> make;
        int kind;
        // Compared as a prefix in each row, so no star is needed. The first text is also the start
        // of the longer ones, which is why `kind` has to tell the rows apart.
        const char* status_prefix;
    } cases[] = {
        {"replacements/ without an image", [](const fs::path& t) {
             fs::create_directories(t / "pack" / "replacements");
             return t / "pack";
         }, kTextureNoImage, "No texture pack installed"},
        {"a Hashes.ini alone", [](const fs::path& t) {
             write_text(t / "pack" / "Hashes.ini", "");
             return t / "pack";
         }, kTextureNoImage, "No texture pack installed - Hashes.ini pack holds no replacement image: put numeric PNGs"},
        {"a Hashes.ini with an empty replacement folder", [](const fs::path& t) {
             write_text(t / "pack" / "Hashes.ini", "");
             // The folder is recognised by its "-texture-replacements" ending, whatever comes
             // before it. It changes the message from the row above but not the kind.
             fs::create_directories(t / "pack" / "mine-texture-replacements");
             return t / "pack";
         }, kTextureNoImage, "No texture pack installed - replacement directory has no numeric PNGs"},
        {"no folder", [](const fs::path& t) { return t / "pack"; }, kTextureFolderMissing,
         "No texture pack installed - selected folder is missing."},
        {"a Hashes.ini pack with an image that does not decode", [](const fs::path& t) {
             write_text(t / "pack" / "Hashes.ini", "");
             write_text(t / "pack" / "93dda62c-00000000.png", "not a picture");
             return t / "pack";
         }, kTextureRefused, "Not installed - Invalid image 93dda62c-00000000.png: "},
        {"two replacement folders beside a Hashes.ini", [](const fs::path& t) {
             write_text(t / "pack" / "Hashes.ini", "");
             // Both folders are empty, yet the kind is refused and not "no image": the ambiguity
             // between two folders outweighs the lack of images.
             fs::create_directories(t / "pack" / "a-texture-replacements");
             fs::create_directories(t / "pack" / "b-texture-replacements");
             return t / "pack";
         }, kTextureRefused, "Not installed - pack root holds 2 *-texture-replacements folders"},
    };
    for (const auto& c : cases) {
        cvx_test::TempDir tmp;
        const fs::path sel = c.make(tmp.path());
        char resolved[4096] = {}, status[1024] = {};
        EXPECT_EQ(gpu_hd_textures_validate_kind(sel.c_str(), "the package's games", 1, resolved, sizeof resolved, status,
                                                sizeof status),
                  c.kind)
            << c.what << ": " << status;
        // Must stay ahead of the next call, which writes its own text into the same `status`
        // buffer.
        EXPECT_EQ(std::string(status).rfind(c.status_prefix, 0), 0u) << c.what << ": " << status;
        // The two checks of the C interface answer only installed or not.
        EXPECT_EQ(gpu_hd_textures_validate_own_pack(sel.c_str(), "the package's games", resolved, sizeof resolved,
                                                    status, sizeof status),
                  0)
            << c.what;
    }
}

}  // namespace
