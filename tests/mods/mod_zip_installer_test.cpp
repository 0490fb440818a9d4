// The ZIP package installer against archives made by outside tools (zip, 7z, bsdtar, advzip,
// python's zipfile) and hostile archives made by python at test time. unzip is the judge of what
// a real archive holds; python's zlib is the judge of the DEFLATE decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <csignal>

#include "mods/mod_package_manager.h"
#include "platform/end_request.h"
#include "mods/mod_zip_inflate.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;
using cvx_test::run_command;
using cvx_test::TempDir;

const std::string kMakeZip = "python3 " + (fs::path(CVX_SOURCE_DIR) / "tests/mods/fixtures/make_zip.py").string();

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Every path under `folder`, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

struct RealArchive {
    const char* tool;
    const char* command;  // {src} the package folder, {out} the archive
    const char* needs;    // program that must exist
};

TEST(ModZipInstaller, ArchivesOfOutsideToolsInstallExactlyWhatUnzipExtracts) {
    const RealArchive tools[] = {
        {"zip -r -X", "cd {src} && zip -q -r -X {out} .", "zip"},
        {"zip -0 -r", "cd {src} && zip -q -0 -r {out} .", "zip"},
        {"7z -mx=9", "cd {src} && 7z a -bd -tzip -mx=9 {out} . >/dev/null", "7z"},
        {"bsdtar", "bsdtar -a -cf {out} -C {src} manifest.toml empty.bin sub", "bsdtar"},
        {"python pipe", "MAKEZIP pipe {src} {out}", "python3"},
        {"advzip -z -4", "cd {src} && zip -q -r -X {out} . && advzip -q -z -4 {out}", "advzip"},
    };
    TempDir tmp;
    const fs::path src = tmp / "src";
    ASSERT_EQ(run_command(kMakeZip + " package " + q(src)), 0);
    int n = 0;
    for (const RealArchive& t : tools) {
        SCOPED_TRACE(t.tool);
        if (run_command(std::string("command -v ") + t.needs + " >/dev/null") != 0) {
            ADD_FAILURE() << t.needs << " is missing (scripts/setup.sh installs it)";
            continue;
        }
        const fs::path out = tmp / ("a" + std::to_string(n) + ".zip");
        const fs::path root = tmp / ("root" + std::to_string(n));
        const fs::path reference = tmp / ("unzipped" + std::to_string(n++));
        std::string cmd = t.command;
        for (auto [key, value] : {std::pair<std::string, std::string>{"{src}", q(src)}, {"{out}", q(out)},
                                  {"MAKEZIP", kMakeZip}}) {
            for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
        }
        ASSERT_EQ(run_command(cmd), 0) << cmd;
        ModPackageManager m(root);
        std::string id, version, error;
        ASSERT_TRUE(m.install_archive(out, &id, &version, &error)) << error;
        EXPECT_EQ(id, "test.pkg");
        EXPECT_EQ(version, "1.0.0");
        const fs::path installed = root / "installed/test.pkg/1.0.0";
        ASSERT_EQ(m.catalog.count("test.pkg"), 1u);
        EXPECT_EQ(m.catalog["test.pkg"]["1.0.0"].root, installed);
        EXPECT_EQ(m.catalog["test.pkg"]["1.0.0"].origin, ModPackageOrigin::installed);
        ASSERT_EQ(run_command("unzip -q " + q(out) + " -d " + q(reference)), 0);
        EXPECT_EQ(run_command("diff -r " + q(installed) + " " + q(reference)), 0);
        EXPECT_EQ(tree(root / ".staging"), std::vector<std::string>{});
    }
}

struct Hostile {
    const char* kind;
    const char* message;  // exact; a trailing '*' matches any rest
};

TEST(ModZipInstaller, HostileArchivesFailWithTheirMessageAndWriteNothingOutsideStaging) {
    const Hostile cases[] = {
        {"dotdot", "unsafe ZIP path: ../x"},
        {"absolute", "unsafe ZIP path: /x"},
        {"drive", "unsafe ZIP path: C:x"},
        {"backslash_root", "unsafe ZIP path: /x"},
        {"long_name", "unsafe ZIP path: *"},
        {"dot_slash", "unsafe ZIP path: ./"},
        {"size_sum", "expanded archive exceeds the size limit"},
        {"bzip2", "ZIP compression method is not supported"},
        {"comment_over", "ZIP end record is missing"},
        {"inflate_past", "cannot inflate ZIP entry: big.bin"},
        {"crc_flip", "ZIP entry checksum failed: data.bin"},
        {"manifest_subdir", "archive root does not contain manifest.toml"},
        {"manifest_case", "archive root does not contain manifest.toml"},
        {"manifest_dir", "archive root does not contain manifest.toml"},
        {"empty_archive", "archive root does not contain manifest.toml"},
        {"bad_version", "*manifest.toml: invalid semantic version"},
        {"non_utf8", "ZIP entry name is not valid UTF-8"},
        {"stored_mismatch", "stored ZIP entry has inconsistent size"},
        // One name twice: unzip tools disagree on which copy they show.
        {"duplicates", "duplicate ZIP entry name: same.txt"},
        {"duplicate_backslash", "duplicate ZIP entry name: data/a.bin"},
        {"duplicate_manifest", "duplicate ZIP entry name: manifest.toml"},
    };
    TempDir tmp;
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path out = tmp / (std::string(c.kind) + ".zip");
        ASSERT_EQ(run_command(kMakeZip + " hostile " + c.kind + " " + q(out)), 0);
        const fs::path parent = tmp / (std::string("p-") + c.kind);
        const fs::path root = parent / "mods";
        fs::create_directories(root);
        ModPackageManager m(root);
        std::string error = "untouched";
        EXPECT_FALSE(m.install_archive(out, nullptr, nullptr, &error));
        const std::string want = c.message;
        // A manifest fault is named by the archive the player chose, not by the staging folder.
        if (std::string(c.kind) == "bad_version") {
            EXPECT_EQ(error.rfind(out.string() + ": manifest.toml: ", 0), 0u) << error;
        }
        if (want.front() == '*')
            EXPECT_TRUE(error.size() >= want.size() - 1 && error.compare(error.size() - (want.size() - 1),
                                                                            want.size() - 1, want.substr(1)) == 0)
                << error;
        else if (want.back() == '*')
            EXPECT_EQ(error.substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        else
            EXPECT_EQ(error, want);
        EXPECT_TRUE(m.catalog.empty());
        // Only an empty staging root may remain; nothing lands beside or above the mods root.
        const std::vector<std::string> left = tree(root);
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{".staging"}) << ::testing::PrintToString(left);
        for (const std::string& p : tree(parent)) EXPECT_EQ(p.rfind("mods", 0), 0u) << p;
        EXPECT_FALSE(fs::exists(parent / "x"));
        EXPECT_FALSE(fs::exists(tmp / "x"));
    }
}

TEST(ModZipInstaller, EncryptedEntriesAreRefused) {
    TempDir tmp;
    ASSERT_EQ(run_command(kMakeZip + " package " + q(tmp / "src")), 0);
    ASSERT_EQ(run_command("cd " + q(tmp / "src") + " && zip -q -e -P pw -r " + q(tmp / "e.zip") + " ."), 0);
    ModPackageManager m(tmp / "mods");
    std::string error;
    EXPECT_FALSE(m.install_archive(tmp / "e.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "encrypted ZIP entries are not supported");
    EXPECT_FALSE(fs::exists(tmp / "mods"));
}

TEST(ModZipInstaller, EdgeArchivesThatInstall) {
    TempDir tmp;
    const struct {
        const char* kind;
        const char* file;      // a file the install must hold ...
        const char* contents;  // ... with these bytes
    } cases[] = {
        {"comment_max", "manifest.toml", nullptr},
        {"backslash_names", "data/a.bin", "payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path out = tmp / (std::string(c.kind) + ".zip");
        ASSERT_EQ(run_command(kMakeZip + " hostile " + c.kind + " " + q(out)), 0);
        ModPackageManager m(tmp / (std::string("root-") + c.kind));
        std::string error;
        ASSERT_TRUE(m.install_archive(out, nullptr, nullptr, &error)) << error;
        const fs::path file = m.root / "installed/test.pkg/1.0.0" / c.file;
        ASSERT_TRUE(fs::is_regular_file(file));
        if (c.contents) {
            const std::vector<uint8_t> bytes = cvx_test::read_file(file);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contents);
        }
    }
}

TEST(ModZipInstaller, SecondInstallIsRefusedAndAKilledInstallsStagingIsNoRefusal) {
    TempDir tmp;
    const fs::path a = tmp / "a.zip", b = tmp / "b.zip";
    ASSERT_EQ(run_command(kMakeZip + " hostile comment_max " + q(a)), 0);
    ASSERT_EQ(run_command(kMakeZip + " hostile other_version " + q(b)), 0);
    ModPackageManager m(tmp / "mods");
    std::string error;
    ASSERT_TRUE(m.install_archive(a, nullptr, nullptr, &error)) << error;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_EQ(tree(tmp / "mods/.staging"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(tmp / "mods/installed/test.pkg/1.0.0/manifest.toml"));

    // What installs killed half-way left: one named for its process (which has ended) goes at
    // the next install, whatever its age; one of an older name, changed a moment ago, stays
    // until it is old. Neither keeps the same archive from installing now.
    fs::remove_all(tmp / "mods/installed");
    std::string crc, dead_pid;
    ASSERT_EQ(run_command("python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " + q(a),
                          &crc),
              0);
    crc.erase(crc.find_last_not_of("\n") + 1);
    dead_pid = std::to_string(cvx_test::dead_pid());
    const fs::path killed = tmp / "mods/.staging" / ("install-" + crc + "." + dead_pid + ".1.tmp");
    const fs::path older = tmp / "mods/.staging" / ("install-" + crc);
    for (const fs::path& leftover : {killed, older}) {
        fs::create_directories(leftover);
        cvx_test::write_file(leftover / "partial.bin", {1, 2, 3});
    }
    ASSERT_TRUE(m.install_archive(a, nullptr, nullptr, &error)) << error;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(older / "partial.bin"));
    EXPECT_TRUE(fs::exists(tmp / "mods/installed/test.pkg/1.0.0/manifest.toml"));
    std::string id, version;
    ASSERT_TRUE(m.install_archive(b, &id, &version, &error)) << error;
    EXPECT_EQ(version, "2.0.0");
}

// A signal asked the program to end: the install stops before its next entry, says why, and
// leaves neither the package nor its staging folder. The end request is the process's, so the
// case runs in a fresh process.
TEST(ModZipInstaller, DISABLED_AnEndRequestStopsTheInstallAndLeavesNothing) {
    TempDir tmp;
    const fs::path a = tmp / "a.zip";
    ASSERT_EQ(run_command(kMakeZip + " hostile comment_max " + q(a)), 0);
    ModPackageManager m(tmp / "mods");
    cvx::platform::note_end_request(SIGTERM);
    std::string error;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &error));
    EXPECT_EQ(error, "the package install was stopped by SIGTERM");
    EXPECT_EQ(tree(tmp / "mods/.staging"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(tmp / "mods/installed/test.pkg"));
}

TEST(ModZipInstaller, AnEndRequestStopsTheInstall) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("ModZipInstaller.DISABLED_AnEndRequestStopsTheInstallAndLeavesNothing", "",
                                             &out),
              0)
        << out;
}

// Under umask 000 the installer's own folders (mods/, staging, package folders, the archive's
// folders) are 0755 and its files 0644: its own configuration door then takes the manifest it
// unpacked, and no other account may change what was installed.
TEST(ModZipInstaller, UnderAnOpenUmaskFoldersAre0755AndFiles0644) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    fs::create_directories(src / "sub" / "deeper");
    const std::string manifest =
        "format_version = 14\nid = \"open.pkg\"\nversion = \"1.0.0\"\nname = \"O\"\n[[target]]\ngame_id = \"G\"\n";
    cvx_test::write_file(src / "manifest.toml", std::vector<uint8_t>(manifest.begin(), manifest.end()));
    cvx_test::write_file(src / "sub" / "deeper" / "data.bin", {1, 2, 3});
    ASSERT_EQ(run_command("cd " + q(src) + " && zip -q -r -X " + q(tmp / "o.zip") + " ."), 0);
    const mode_t old = ::umask(0);
    ModPackageManager m(tmp / "mods");
    std::string error;
    const bool installed = m.install_archive(tmp / "o.zip", nullptr, nullptr, &error);
    ::umask(old);
    ASSERT_TRUE(installed) << error;
    size_t folders = 0, files = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "mods")) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            ++folders;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << e.path();
        } else {
            ++files;
            EXPECT_EQ(st.st_mode & 07777, 0644u) << e.path();
        }
    }
    EXPECT_GE(folders, 5u);  // installed, open.pkg, 1.0.0, sub, deeper (and .staging)
    EXPECT_EQ(files, 2u);
}

// A staging folder the configuration door would not take (here below a .staging every user may
// write, left by someone else) is named as the fault, not the archive the player chose.
TEST(ModZipInstaller, ARefusalOfTheUnpackedFolderNamesThatFolder) {
    TempDir tmp;
    const fs::path a = tmp / "a.zip";
    ASSERT_EQ(run_command(kMakeZip + " hostile comment_max " + q(a)), 0);
    fs::create_directories(tmp / "mods" / ".staging");
    fs::permissions(tmp / "mods" / ".staging", fs::perms::all);
    ModPackageManager m(tmp / "mods");
    std::string error;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &error));
    const std::string said = "cannot install " + a.string() + ": the folder it was unpacked in, " +
                             (tmp / "mods" / ".staging").string() + "/install-";
    EXPECT_EQ(error.rfind(said, 0), 0u) << error;
    EXPECT_NE(error.find(".tmp, was not taken (a folder above it (" + (tmp / "mods" / ".staging").string() +
                         ") is writable by every user)"),
              std::string::npos)
        << error;
    EXPECT_EQ(tree(tmp / "mods" / ".staging"), std::vector<std::string>{}) << "the unpacked files go";
    EXPECT_FALSE(fs::exists(tmp / "mods" / "installed"));
}

// A mods folder the scan would not take is said before anything is unpacked into it, with what
// makes it taken.
TEST(ModZipInstaller, AModsFolderAnotherUserMayChangeIsRefusedBeforeUnpacking) {
    TempDir tmp;
    const fs::path src = tmp / "src", a = tmp / "a.zip";
    ASSERT_EQ(run_command(kMakeZip + " package " + q(src)), 0);
    ASSERT_EQ(run_command("cd " + q(src) + " && zip -q -r -X " + q(a) + " ."), 0);
    fs::create_directories(tmp / "mods");
    fs::permissions(tmp / "mods", fs::perms::all);
    ModPackageManager m(tmp / "mods");
    std::string error;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &error));
    EXPECT_NE(error.find("not installed: the mods folder " + (tmp / "mods").string() +
                         " is not taken (the folder is writable by every user); to have it taken, make it writable "
                         "only by you (chmod go-w " + (tmp / "mods").string() + ")"),
              std::string::npos)
        << error;
    EXPECT_EQ(tree(tmp / "mods"), std::vector<std::string>{}) << "nothing unpacked";
}

TEST(ModZipInstaller, DeveloperOnlyPackagesAreRefusedWhenDeveloperFeaturesAreNotAllowed) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    fs::create_directories(src);
    const std::string manifest =
        "format_version = 14\nid = \"dev.pkg\"\nversion = \"1.0.0\"\nname = \"D\"\n[[target]]\ngame_id = \"G\"\n"
        "[[feature]]\nid = \"main\"\nname = \"Main\"\nchannel = \"developer\"\n";
    cvx_test::write_file(src / "manifest.toml", std::vector<uint8_t>(manifest.begin(), manifest.end()));
    ASSERT_EQ(run_command("cd " + q(src) + " && zip -q -X " + q(tmp / "d.zip") + " manifest.toml"), 0);
    ModPackageManager m(tmp / "mods");
    m.allow_developer_features = false;
    std::string error;
    EXPECT_FALSE(m.install_archive(tmp / "d.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "this package contains only developer-channel features, which are not available in this build");
    EXPECT_EQ(tree(tmp / "mods/.staging"), std::vector<std::string>{});
    m.allow_developer_features = true;
    EXPECT_TRUE(m.install_archive(tmp / "d.zip", nullptr, nullptr, &error)) << error;
}

TEST(ModZipInstaller, ShortAndMissingFilesFailBeforeAnythingIsWritten) {
    TempDir tmp;
    cvx_test::write_file(tmp / "short.zip", std::vector<uint8_t>(21, 0));
    cvx_test::write_file(tmp / "noend.zip", std::vector<uint8_t>(100, 0));
    const struct {
        fs::path file;
        std::string message;
    } cases[] = {
        {tmp / "short.zip", "not a ZIP archive"},
        {tmp / "noend.zip", "ZIP end record is missing"},
        {tmp / "missing.zip", "cannot open " + (tmp / "missing.zip").string()},
    };
    for (const auto& c : cases) {
        ModPackageManager m(tmp / "mods");
        std::string error;
        EXPECT_FALSE(m.install_archive(c.file, nullptr, nullptr, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(fs::exists(tmp / "mods"));
    }
}

// --- the DEFLATE decoder against python's zlib

std::vector<uint8_t> python_bytes(const std::string& script) {
    TempDir tmp;
    const fs::path out = tmp / "out.bin";
    EXPECT_EQ(run_command("python3 -c \"" + script + "\" " + q(out)), 0);
    return cvx_test::read_file(out);
}

TEST(ModZipInflate, DecodesWhatZlibEncodesAtEveryLevelAndStrategy) {
    // Plain data: text, runs, random bytes and a long period, so stored, fixed and dynamic blocks,
    // long matches and overlapping copies all occur.
    const std::vector<uint8_t> plain = python_bytes(
        "import random,sys; r=random.Random(7); "
        "d=b'the mod package store '*300 + bytes(5000) + bytes(r.randrange(256) for _ in range(70000)) + "
        "bytes(range(256))*200 + b'ab'*9000; open(sys.argv[1],'wb').write(d)");
    ASSERT_GT(plain.size(), 100000u);
    // compressobj(level, method, raw window bits, memLevel, strategy)
    const char* settings[] = {"0,8,-15,9,0", "1,8,-15,9,0", "6,8,-15,9,0", "9,8,-15,9,0", "6,8,-15,9,zlib.Z_FIXED",
                              "6,8,-15,9,zlib.Z_HUFFMAN_ONLY", "6,8,-15,9,zlib.Z_RLE", "9,8,-9,1,0"};
    TempDir tmp;
    cvx_test::write_file(tmp / "plain.bin", plain);
    for (const char* s : settings) {
        SCOPED_TRACE(s);
        const std::vector<uint8_t> packed = python_bytes(
            std::string("import zlib,sys; c=zlib.compressobj(") + s + "); d=open('" + (tmp / "plain.bin").string() +
            "','rb').read(); open(sys.argv[1],'wb').write(c.compress(d)+c.flush())");
        std::vector<uint8_t> out;
        ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), plain.size(), out));
        EXPECT_TRUE(out == plain);
        // Exactly the declared size: one byte more or less is a failed decode.
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), plain.size() - 1, out));
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), plain.size() + 1, out));
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size() / 2, plain.size(), out));
    }
}

// Deflate bits, least significant first; Huffman codes are sent most significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used++);
        }
    }
    void code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
};

TEST(ModZipInflate, MalformedStreamsFail) {
    std::vector<uint8_t> out;
    const auto fails = [&](const std::vector<uint8_t>& s, size_t expected) {
        return !inflate_deflate(s.data(), s.size(), expected, out);
    };
    EXPECT_TRUE(fails({0x07}, 1)) << "block type 3";
    EXPECT_TRUE(fails({0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, 5)) << "NLEN is not ~LEN";
    EXPECT_FALSE(fails({0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b', 'c', 'd', 'e'}, 5)) << "a good stored block";
    EXPECT_TRUE(fails({}, 0)) << "no input";

    BitWriter far;  // fixed block: a back-reference before any output
    far.put(1, 1);
    far.put(1, 2);
    far.code(0x01, 7);  // length symbol 257 (3 bytes)
    far.code(0, 5);     // distance 1
    far.code(0, 7);     // end of block
    EXPECT_TRUE(fails(far.bytes, 3));

    BitWriter overlap;  // 'a' then a 5-byte copy at distance 1: "aaaaaa"
    overlap.put(1, 1);
    overlap.put(1, 2);
    overlap.code(0x30 + 'a', 8);
    overlap.code(0x03, 7);  // symbol 259: length 5
    overlap.code(0, 5);
    overlap.code(0, 7);
    ASSERT_FALSE(fails(overlap.bytes, 6));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaaaa");
    EXPECT_TRUE(fails(overlap.bytes, 5)) << "the copy would pass the declared size";

    BitWriter dist30;  // distance symbol 30 is not a distance
    dist30.put(1, 1);
    dist30.put(1, 2);
    dist30.code(0x30 + 'a', 8);
    dist30.code(0x01, 7);
    dist30.code(30, 5);
    dist30.code(0, 7);
    EXPECT_TRUE(fails(dist30.bytes, 4));

    // A dynamic block coding "a": literal 'a' and end-of-block get length 1, then one distance
    // length. With that length 1 the block decodes; with it 0 (all distance lengths zero) it is
    // refused.
    const auto dynamic = [](int distance_length) {
        BitWriter w;
        w.put(1, 1);
        w.put(2, 2);
        w.put(0, 5);   // 257 literal/length lengths
        w.put(0, 5);   // 1 distance length
        w.put(14, 4);  // 18 code-length lengths (symbol 1 is the 18th in the order)
        const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        for (int sym : order) w.put(sym == 18 ? 1 : sym == 0 || sym == 1 ? 2 : 0, 3);
        // Code-length codes: 18 -> 0, 0 -> 10, 1 -> 11.
        const auto zeros = [&](int n) {
            w.code(0, 1);
            w.put(static_cast<uint32_t>(n - 11), 7);
        };
        zeros(97);
        w.code(0b11, 2);  // 'a'
        zeros(138);
        zeros(20);
        w.code(0b11, 2);  // 256
        w.code(distance_length ? 0b11 : 0b10, 2);
        w.code(0, 1);  // 'a' (code 0)
        w.code(1, 1);  // end of block (code 1)
        return w.bytes;
    };
    ASSERT_FALSE(fails(dynamic(1), 1));
    EXPECT_EQ(out, std::vector<uint8_t>{'a'});
    EXPECT_TRUE(fails(dynamic(0), 1));
}

TEST(ModZipInflate, HuffmanCodeSetsAreChecked) {
    DeflateHuffman code;
    EXPECT_FALSE(build_huffman({0, 0, 0}, code)) << "all zero";
    EXPECT_FALSE(build_huffman({1, 1, 1}, code)) << "over-subscribed";
    EXPECT_FALSE(build_huffman({16, 1}, code)) << "length above 15";
    EXPECT_TRUE(build_huffman({0, 2, 0}, code)) << "incomplete is accepted";
    ASSERT_TRUE(build_huffman({3, 3, 3, 3, 3, 2, 4, 4}, code));  // RFC 1951's example
    EXPECT_EQ(code.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
    // "1110" is the code of symbol 6 (F) in that example.
    const uint8_t data[] = {0b0111};
    DeflateBits bits{data, data + 1, 0, 0};
    uint16_t sym = 0;
    ASSERT_TRUE(decode_symbol(bits, code, &sym));
    EXPECT_EQ(sym, 6);
}

}  // namespace
