// Regional editions: the catalog's rules, matching a disc to its edition, the start-up's
// hand-off to another edition (a stub script records the arguments it was started with) and
// the selection record; the built program is copied into a package folder for the end-to-end
// cases, because a symlink would resolve outside the package and be refused as escaping.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/regional.h"
#include "platform/process.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
namespace rg = CorvantixV4::regional;

// Single quotes keep spaces and other shell characters literal, provided the path holds no single
// quote of its own.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A disc whose SYSTEM.CNF boots `serial` (e.g. "SLES_111.11" reads as "SLES-11111").
fs::path make_disc(const fs::path& dir, const std::string& exe_name) {
    // The argument reaches the script as cdrom:\\SLES_111.11;1\nTCB = 4 and so on, with each \n
    // still a backslash and a letter, not a line break. The single quotes around it below keep the
    // shell from taking the semicolon as the end of the command.
    const std::string cnf = "BOOT = cdrom:\\\\" + exe_name + ";1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFFF0\\n";
    const int rc = cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(dir) +
                                         " --exe " + exe_name + " --cnf '" + cnf + "' >/dev/null");
    // ASSERT_EQ would not compile here, since it returns without a value from a function that has
    // to give a path. A failed script is recorded and the path is returned all the same.
    EXPECT_EQ(rc, 0);
    return dir / "disc.iso";
}

// sha256sum is the outside judge of the digests the catalog holds.
std::string sha256sum(const fs::path& p) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command("sha256sum " + q(p), &out), 0);
    // The tool prints 64 hex digits, then the file name; the cut drops the name and the line
    // break.
    return out.substr(0, 64);
}

// Replaces what the file held. The stream is a temporary, closed at the end of its statement, so
// the text is on file before the caller changes its mode or loads it.
void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Digest and size are read from the data file at the time of the call, so the file must be
// complete by then. The backend is written as given, relative to the folder of the catalog.
std::string profile_toml(const std::string& id, const fs::path& data, const std::string& backend) {
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha256sum(data) + "\"\nsize = " +
           std::to_string(fs::file_size(data)) + "\nbackend = \"" + backend + "\"\n";
}

// A stub edition: writes its own path and arguments, NUL-separated, beside itself.
fs::path make_stub(const fs::path& p) {
    // printf reuses its format for each argument, so an empty one still leaves its NUL. The text
    // goes to a temporary name first and is then renamed, so a reader that sees the .args file
    // sees all of it.
    write_text(p, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    ::chmod(p.c_str(), 0755);
    return p;
}

// The program that starts the stub may end before the stub has written, so this polls for up to
// 200 x 50 ms = 10 seconds. If the file does not appear, the list comes back empty and the
// caller's comparison fails.
std::vector<std::string> wait_for_args(const fs::path& stub) {
    const fs::path f = stub.string() + ".args";
    for (int i = 0; i < 200 && !fs::exists(f); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    std::vector<std::string> args;
    size_t start = 0;
    // A NUL ends an argument rather than standing between two: the bytes a, NUL, NUL, b, NUL give
    // "a", "" and "b", with no extra empty entry at the end.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    return args;
}

struct RunOut {
    int status = -1;
    std::string out;
};

// Starts the program as a child that inherits cwd. The current folder belongs to the whole test
// process, so the old one is kept and put back once the child has ended.
RunOut run(const std::vector<std::string>& argv, const fs::path& cwd) {
    RunOut r;
    const fs::path old = fs::current_path();
    fs::current_path(cwd);
    cvx::platform::ProcessOptions options;
    options.timeout_ms = 60000;
    const cvx::platform::ProcessResult pr =
        cvx::platform::run_process(argv, [&](const char* d, size_t n) { r.out.append(d, n); }, options);
    fs::current_path(old);
    r.status = pr.exit_code;
    return r;
}

// A package: this edition (a copy of the built program) serves SLES-11111, a stub edition
// serves SLES-22222.
struct Package {
    cvx_test::TempDir tmp;
    fs::path root, self_exe, stub, own_disc, other_disc;
    Package() {
        root = tmp / "pkg";
        own_disc = make_disc(tmp / "own", "SLES_111.11");
        other_disc = make_disc(tmp / "other", "SLES_222.22");
        self_exe = root / "bin" / "corvantix";
        cvx_test::install_program(self_exe.parent_path());
        stub = make_stub(root / "eu" / "edition.sh");
        // Written last, because profile_toml hashes and measures the finished discs. The order
        // counts too: the stub edition is the second profile, which a later test reaches as
        // profiles[1].
        write_text(root / "regional-launch.toml", profile_toml("SLES-11111", own_disc, "bin/corvantix") +
                                                      profile_toml("SLES-22222", other_disc, "eu/edition.sh"));
    }
};

// The regional code keeps its catalog, root, flags and chosen disc at namespace scope, shared by
// the tests in this process, so they are cleared before and after each test. reset() leaves the
// self override standing, which the loops below rely on when they reset between rows; TearDown
// therefore clears it separately.
class Regional : public ::testing::Test {
protected:
    void SetUp() override { rg::testing::reset(); }
    void TearDown() override {
        rg::testing::reset();
        rg::testing::set_self_override({});
    }
};

TEST_F(Regional, CatalogRulesAndTheirMessages) {
    cvx_test::TempDir tmp;
    const fs::path exe = tmp / "pkg" / "bin" / "game";
    write_text(exe, "x");
    write_text(tmp / "outside" / "x", "x");
    // By its spelling bin/link lies inside the package; it is found to escape when the link is
    // followed.
    fs::create_symlink(tmp / "outside" / "x", tmp / "pkg" / "bin" / "link");
    rg::testing::set_self_override(exe);
    const std::string sha(64, 'a');
    auto prof = [&](const std::string& id, const std::string& s, const std::string& size, const std::string& backend) {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + s + "\"\nsize = " + size + "\nbackend = \"" + backend +
               "\"\n";
    };
    // Declares the running program itself, so that a row starting with it gets as far as the rule
    // it is meant to break and does not end at "Executable not declared in regional catalog".
    const std::string self_prof = prof("SLES-00001", sha, "10", "bin/game");
    // Each row breaks one rule. The 63-digit digest is one short, and bin/../bin/game is a
    // duplicate because it comes down to the same file as bin/game. The last two rows leave out
    // self_prof on purpose. bin/other does not exist, which is no bar to loading.
    const struct {
        std::string catalog;
        std::string message;
    } rows[] = {
        {self_prof + prof("SLES-2", sha, "10", ""), "Profile backend must be relative"},
        {self_prof + prof("SLES-2", sha, "10", "/usr/bin/true"), "Profile backend must be relative"},
        {self_prof + prof("SLES-2", sha, "10", "../x"), "Profile backend escapes package"},
        {self_prof + prof("SLES-2", sha, "10", "bin/link"), "Profile backend escapes package"},
        {self_prof + prof("SLES-2", std::string(63, 'a'), "10", "bin/other"), "Invalid regional identity"},
        {self_prof + prof("", sha, "10", "bin/other"), "Invalid regional identity"},
        {self_prof + prof("SLES-2", sha, "0", "bin/other"), "Invalid regional identity"},
        {self_prof + prof("SLES-00001", sha, "10", "bin/other"), "Duplicate regional profile"},
        {self_prof + prof("SLES-2", sha, "10", "bin/../bin/game"), "Duplicate regional profile"},
        {prof("SLES-2", sha, "10", "bin/other"), "Executable not declared in regional catalog"},
        {"profile = []\n", "Executable not declared in regional catalog"},
    };
    for (const auto& row : rows) {
        rg::testing::reset();
        write_text(tmp / "pkg" / "regional-launch.toml", row.catalog);
        try {
            rg::load("game");
            // Reached when load() returns without throwing, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "accepted: " << row.catalog;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message) << row.catalog;
        }
    }
}

TEST_F(Regional, CatalogIsFoundUpToThreeFoldersAbove) {
    cvx_test::TempDir tmp;
    // The program's folder is d, so c, b and a are one, two and three folders above it, and the
    // temporary folder is the fourth.
    const fs::path exe = tmp / "a" / "b" / "c" / "d" / "game";
    write_text(exe, "x");
    rg::testing::set_self_override(exe);
    // The backend is relative to the catalog, so a/b/c/d/game from the top and c/d/game from b
    // name the same program. The first catalog would be valid if it were found, so the empty list
    // shows that the search stopped short of it.
    auto catalog = [](const std::string& backend) {
        return "[[profile]]\nid = \"S\"\nsha256 = \"" + std::string(64, 'a') + "\"\nsize = 1\nbackend = \"" +
               backend + "\"\n";
    };
    write_text(tmp / "regional-launch.toml", catalog("a/b/c/d/game"));  // four folders up: out of reach
    rg::load("game");
    EXPECT_TRUE(rg::profiles.empty());
    const char* argv[] = {"game", "--regional-probe", nullptr};
    // -1 tells the caller to go on with the normal start. Without a catalog even the probe flag is
    // not acted on, and it is not kept in launch_flags.
    EXPECT_EQ(rg::startup(2, const_cast<char**>(argv)), -1);
    EXPECT_TRUE(rg::launch_flags.empty());

    rg::testing::reset();
    write_text(tmp / "a" / "b" / "regional-launch.toml", catalog("c/d/game"));  // the grandparent
    rg::load("game");
    ASSERT_EQ(rg::profiles.size(), 1u);
    // The root is held with links resolved, so the expected path is resolved as well; the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(rg::root, fs::weakly_canonical(tmp / "a" / "b"));
}

// A catalog another user could have put where it lies hands nothing over and starts nothing: the
// machinery stays off, as without one. An edition in a folder others may write is never started.
TEST_F(Regional, ACatalogOrEditionAnotherUserMayHavePutThereIsNotTaken) {
    Package pkg;
    const std::string self = pkg.self_exe.string();
    struct Case {
        const char* what;
        fs::path opened;  // made world-writable (0777) or shared (01777)
        fs::perms mode;
        std::string said;
    };
    const Case cases[] = {
        {"the catalog's folder is shared", pkg.root, fs::perms::all | fs::perms::sticky_bit,
         "corvantix: configuration not taken from " + (pkg.root / "regional-launch.toml").string() +
             " (its folder is a shared folder (sticky, like /tmp)): another user could have put it there\n"},
        {"the catalog is writable by everyone", pkg.root / "regional-launch.toml",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
         "corvantix: configuration not taken from " + (pkg.root / "regional-launch.toml").string() +
             " (the file is writable by every user): another user could have put it there\n"},
        {"the other edition's folder is writable by everyone", pkg.stub.parent_path(), fs::perms::all,
         "corvantix: regional edition " + pkg.stub.string() +
             " is not started (its folder is writable by every user): another user could have put it there\n"},
    };
    for (const Case& c : cases) {
        // The cases share one package, so the old mode is kept and put back before the next case.
        // A root folder left open would bring up the first case's message again.
        const fs::perms before = fs::status(c.opened).permissions();
        fs::permissions(c.opened, c.mode);
        // Without a catalog the probe is no probe: the start goes on, and ends at its first frame.
        const RunOut r = run({self, "--regional-probe", "--disc", pkg.other_disc.string(), "--no-launcher", "--headless",
                              "--exit-at-frame", "1"},
                             pkg.tmp.path());
        fs::permissions(c.opened, before);
        // Searched for rather than compared whole, because a start that goes on prints other lines
        // as well.
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(r.out.find("regional profile="), std::string::npos) << c.what << ": " << r.out;
        // The stub leaves this file when it is started, so its absence shows that the disc was not
        // handed over.
        EXPECT_FALSE(fs::exists(pkg.stub.string() + ".args")) << c.what;
    }
}

TEST_F(Regional, IdentifyNeedsSerialSizeDigestAndARunnableBackend) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "d", "SLES_111.11");
    const fs::path exe = tmp / "pkg" / "game";
    write_text(exe, "x");
    ::chmod(exe.c_str(), 0755);
    write_text(tmp / "pkg" / "other", "x");
    ::chmod((tmp / "pkg" / "other").c_str(), 0755);
    rg::testing::set_self_override(exe);
    const std::string size = std::to_string(fs::file_size(disc));
    const std::string digest = sha256sum(disc);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Carries the disc's true digest and size under another serial. The rows that expect no match
    // thus also show that the digest and size alone do not select a profile.
    const std::string self_profile = "[[profile]]\nid = \"SLES-00000\"\nsha256 = \"" + digest + "\"\nsize = " + size +
                                     "\nbackend = \"game\"\n";
    // match_with_backend is the result when identify() must also find a runnable backend,
    // match_without when it need not. The missing backend tells the two apart: no match with true,
    // a match with false.
    const struct {
        std::string sha, size, backend;
        bool match_with_backend, match_without;
    } rows[] = {
        {digest, size, "other", true, true},
        {digest, "2048", "other", false, false},
        {upper, size, "other", false, false},  // loads, never matches
        {digest, size, "missing", false, true},
    };
    for (const auto& row : rows) {
        rg::testing::reset();
        write_text(tmp / "pkg" / "regional-launch.toml",
                   self_profile + "[[profile]]\nid = \"SLES-11111\"\nsha256 = \"" + row.sha + "\"\nsize = " + row.size +
                       "\nbackend = \"" + row.backend + "\"\n");
        rg::load("game");
        // Two profiles in each row show that a digest in capitals or a missing backend passes
        // load() and makes its difference in identify().
        ASSERT_EQ(rg::profiles.size(), 2u);
        EXPECT_EQ(rg::identify(disc, true) != nullptr, row.match_with_backend) << row.sha << " " << row.backend;
        EXPECT_EQ(rg::identify(disc, false) != nullptr, row.match_without) << row.sha << " " << row.backend;
    }
    // A disc that cannot be read gives null, not an exception.
    EXPECT_EQ(rg::identify(tmp / "nothing.iso", false), nullptr);

    // A cue sheet is matched by its data track's binary.
    const fs::path bin = tmp / "d" / "disc.bin";
    rg::testing::reset();
    // The catalog holds the digest and size of disc.bin, while the lookup below is given disc.cue.
    // A match shows that the sheet was followed to its track.
    write_text(tmp / "pkg" / "regional-launch.toml",
               self_profile + profile_toml("SLES-11111", bin, "other"));
    rg::load("game");
    const rg::Profile* p = rg::identify(tmp / "d" / "disc.cue", true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sha256, sha256sum(bin));
}

TEST_F(Regional, ProbesHandOffAndTheSelectionRecord) {
    Package pkg;
    const std::string self = pkg.self_exe.string();
    const fs::path record = pkg.root / "europe-selection.toml";

    // A probe answers and starts nothing, writes nothing.
    RunOut r = run({self, "--regional-probe", "--disc", pkg.other_disc.string()}, pkg.tmp.path());
    EXPECT_EQ(r.status, 0) << r.out;
    // The whole output is compared. The backend is shown by its file name, without the eu folder
    // the catalog gives.
    EXPECT_EQ(r.out, "regional profile=SLES-22222 backend=edition.sh\n");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(pkg.stub.string() + ".args"));

    // With select-only it remembers: exactly the two string keys.
    r = run({self, "--regional-probe", "--regional-select-only", "--disc", pkg.other_disc.string()}, pkg.tmp.path());
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists(record));
    // Python's own TOML reader judges the record. A failed assert ends it with a non-zero status,
    // and comparing the set of keys rules out extra ones.
    EXPECT_EQ(cvx_test::run_command("python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                                    "assert set(d)=={'profile','disc'} and d['profile']=='SLES-22222' and "
                                    "d['disc']==sys.argv[2]\" " + q(record) + " " + q(pkg.other_disc)),
              0);

    // The UI route starts the other edition with the arguments as they were.
    r = run({self, "--regional-ui-route-probe", "--disc", pkg.other_disc.string(), "a \"q\"", "c:\\dir\\", "",
             "tab\there"},
            pkg.tmp.path());
    EXPECT_EQ(r.status, 0) << r.out;
    // The route flag is gone and --regional-exec-probe follows the disc. The quotes, trailing
    // backslash, empty argument and tab must arrive unchanged, as they would not if the arguments
    // were joined into a shell line without quoting.
    const std::vector<std::string> expect = {pkg.stub.string(), "--disc", pkg.other_disc.string(),
                                             "--regional-exec-probe", "a \"q\"", "c:\\dir\\", "", "tab\there"};
    EXPECT_EQ(wait_for_args(pkg.stub), expect);

    // This edition's own disc: the entered probe answers.
    r = run({self, "--regional-ui-route-probe", "--disc", pkg.own_disc.string()}, pkg.tmp.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "regional entered=SLES-11111\n");
}

TEST_F(Regional, RememberedDiscThatChangedIsReportedAndStartUpGoesOn) {
    Package pkg;
    // startup() runs inside the test process here, so without the override the package would be
    // looked for around the test binary.
    rg::testing::set_self_override(pkg.self_exe);
    const fs::path gone = pkg.tmp / "gone.iso";
    fs::copy_file(pkg.own_disc, gone);
    // The record names a disc that is deleted on the next line, as when a player has moved the
    // file since the last start.
    write_text(pkg.root / "europe-selection.toml", "profile = \"SLES-11111\"\ndisc = \"" + gone.string() + "\"\n");
    fs::remove(gone);
    testing::internal::CaptureStderr();
    const char* argv[] = {"corvantix", "--headless", nullptr};
    EXPECT_EQ(rg::startup(2, const_cast<char**>(argv)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported European disc or missing backend\n");
    // The arguments after the program name are kept for the start that goes on.
    EXPECT_EQ(rg::launch_flags, std::vector<std::string>{"--headless"});

    // A record that is not TOML is ignored with its own message.
    rg::testing::reset();
    // An array left open is a syntax error, so the reader fails before it comes to a key.
    write_text(pkg.root / "europe-selection.toml", "disc = [");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rg::startup(2, const_cast<char**>(argv)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ignoring unreadable European selection record\n");

    // A record another user could have written names no disc of the player's: as if there were none.
    if (::geteuid() == 0) {
        rg::testing::reset();
        const fs::path record = pkg.root / "europe-selection.toml";
        write_text(record, "profile = \"SLES-22222\"\ndisc = \"" + pkg.other_disc.string() + "\"\n");
        // Giving a file to another user takes root's rights, hence the check above. A group of -1
        // leaves the group as it is.
        ASSERT_EQ(::chown(record.c_str(), 65534, static_cast<gid_t>(-1)), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rg::startup(2, const_cast<char**>(argv)), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "corvantix: configuration not taken from " + record.string() +
                      " (the file is owned by another user): another user could have put it there\n");
        // The record names the other edition's disc, so had it been taken, the stub would have
        // been the one to start.
        EXPECT_FALSE(fs::exists(pkg.stub.string() + ".args"));
        // Removed so that the explicit start below does not meet a record owned by another user.
        fs::remove(record);
    }

    // This edition's disc given explicitly: selected and remembered.
    rg::testing::reset();
    const char* own[] = {"corvantix", "--disc", pkg.own_disc.c_str(), nullptr};
    EXPECT_EQ(rg::startup(3, const_cast<char**>(own)), -1);
    EXPECT_EQ(rg::selected_disc, pkg.own_disc.string());
    // picked() gives 1 for a disc of another edition and leaves its path in pending_disc, 0 for a
    // disc of this edition, and -1 for one that matches no profile.
    EXPECT_EQ(rg::picked(pkg.other_disc.c_str()), 1);
    EXPECT_EQ(rg::pending_disc, pkg.other_disc.string());
    EXPECT_EQ(rg::picked(pkg.own_disc.c_str()), 0);
    EXPECT_EQ(rg::picked((pkg.tmp / "none.iso").c_str()), -1);
}

TEST_F(Regional, HandoffWithoutPendingAndUnrunnableBackends) {
    Package pkg;
    rg::testing::set_self_override(pkg.self_exe);
    rg::load("corvantix");
    // No disc has been picked since the reset, so there is nothing to hand over and the result is
    // 1.
    EXPECT_EQ(rg::handoff(), 1);
    // A backend without execute permission is never started.
    ::chmod(pkg.stub.c_str(), 0644);
    // The catalog was loaded while the stub could still be run, so the permission is looked at on
    // each call and not remembered from load().
    EXPECT_EQ(rg::identify(pkg.other_disc, true), nullptr);
    EXPECT_EQ(rg::spawn(rg::profiles[1], pkg.other_disc.string()), 1);
    // Neither refusal may leave a selection behind, or the next start would remember a disc whose
    // edition could not be started.
    EXPECT_FALSE(fs::exists(pkg.root / "europe-selection.toml"));
}

}  // namespace

namespace {

TEST_F(Regional, AnEditionWithoutItsGameTomlNamesThePathItLookedFor) {
    Package pkg;
    // Run from the folder above the package, so the path in the message shows that game.toml is
    // looked for beside the program and not in the current folder.
    const RunOut r =
        run({pkg.self_exe.string(), "--no-launcher", "--headless", "--disc", pkg.own_disc.string()}, pkg.tmp.path());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Missing regional backend game.toml\n"), std::string::npos) << r.out;
    // Compared up to the colon; the reason that follows is left open.
    EXPECT_NE(r.out.find("corvantix: looked for " + (pkg.root / "bin" / "game.toml").string() + ": "),
              std::string::npos)
        << r.out;
}

}  // namespace
