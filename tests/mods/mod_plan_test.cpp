// The mod plan: mods folders resolved through modplan-dump against golden canonical texts (whose
// fingerprints sha256sum must reproduce), the merge rules as tables, and value encoding over
// instructions from the cross assembler.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mods/mod_package_manager.h"
#include "mods/mod_plan.h"
#include "mods/mod_plugin_registry.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"

namespace {

using namespace CorvantixV4;
using Write = ModResolution::Write;

// Checks plan resolution from both ends. The golden and dump tests run the modplan-dump program
// over folders on disk and compare its text, exit status and fingerprint. The other tests work
// in-process: they put hand-built packages into a manager's catalog and choices into its
// selections, call resolve, or fill a ModResolution and pass it to merge_resolution. Each then
// reads the writes, errors or fingerprint of the resulting plan. The sha256sum tool is the
// independent check on fingerprints, and kDisc is the disc digest that the golden and dump cases
// share.
const std::string kDisc(64, 'c');

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Hashes the text outside the program under test, so a mistake in the project's own digest code
// cannot confirm itself.
std::string sha256sum_of(const std::string& text) {
    cvx_test::TempDir dir;
    {
        // The inner block closes the stream, and so flushes it, before sha256sum opens the file.
        // Without it the tool could hash an empty or partial file.
        std::ofstream out(dir / "t", std::ios::binary);
        out << text;
    }
    std::string out;
    EXPECT_EQ(cvx_test::run_command("sha256sum " + (dir / "t").string(), &out), 0);
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // digest.
    return out.substr(0, 64);
}

TEST(ModPlanGolden, FixturesResolveToTheirGoldenTextsAndSha256sumAgrees) {
    const std::filesystem::path plans = CVX_SOURCE_DIR "/tests/mods/plans";
    struct Case {
        const char* name;
        int status;
    };
    // The number is the exit status expected from the dump. The cases with status 1 still print a
    // text, which is compared with expected.txt as well.
    const Case cases[] = {{"empty", 0},   {"writes", 0}, {"collide", 1},  {"derived", 1},
                          {"missing", 1}, {"cycle", 1},  {"linefeed", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // Messages on stderr are dropped, so out holds just what the dump prints on stdout and can
        // be compared byte for byte.
        const int rc = cvx_test::run_command(CVX_BINARY_DIR "/src/modplan-dump --mods-root " + (plans / c.name).string() +
                                                 " --game-id GAME --disc-sha256 " + kDisc + " 2>/dev/null",
                                             &out);
        EXPECT_EQ(rc, c.status);
        EXPECT_EQ(out, slurp(plans / c.name / "expected.txt"));
        const size_t fp = out.find("fingerprint=");
        if (c.status == 0) {
            ASSERT_NE(fp, std::string::npos);
            // "fingerprint=" is 12 characters long, so the digits start at fp + 12. The hashed
            // text is every byte that comes before that label.
            EXPECT_EQ(out.substr(fp + 12, 64), sha256sum_of(out.substr(0, fp)));
        } else {
            // A plan that was refused must not print a fingerprint, because two machines could
            // otherwise agree on a plan that cannot run.
            EXPECT_EQ(fp, std::string::npos);
        }
    }
}

// A manifest the scan ignored is a package the printed plan silently lacks: the dump is not
// "accepted". Given the image, the dump prints the pair a package must target.
TEST(ModPlanDump, AnIgnoredManifestFailsTheDumpAndTheDiscIsMeasured) {
    cvx_test::TempDir dir;
    const std::filesystem::path bad = dir / "mods" / "installed" / "bad" / "1.0.0" / "manifest.toml";
    std::filesystem::create_directories(bad.parent_path());
    std::filesystem::create_directories(dir / "mods" / "installed");
    const std::string dump = CVX_BINARY_DIR "/src/modplan-dump --mods-root " + (dir / "mods").string() + " --game-id GAME ";
    std::string out;
    // The package folder exists by now but holds no manifest. This run sets the baseline of 0, so
    // the 1 below can come only from the manifest written next.
    EXPECT_EQ(cvx_test::run_command(dump + "--disc-sha256 " + kDisc + " 2>&1", &out), 0) << out;
    // The name is a number where the other manifests have a string. The temporary stream closes at
    // the end of this statement, so the file is complete before the dump reads it.
    std::ofstream(bad) << "format_version = 14\nid = \"bad\"\nversion = \"1.0.0\"\nname = 3\n";
    EXPECT_EQ(cvx_test::run_command(dump + "--disc-sha256 " + kDisc + " 2>&1", &out), 1) << out;
    EXPECT_NE(out.find("ignored manifest: " + bad.string() + ": "), std::string::npos) << out;
    EXPECT_EQ(out.find(bad.string() + ": " + bad.string()), std::string::npos) << "the path once: " << out;
    EXPECT_NE(out.find("modplan-dump: 1 manifest(s) ignored"), std::string::npos) << out;

    // With the bad manifest gone, the dump can exit with 0 again in the measured-disc run below.
    std::filesystem::remove(bad);
    const std::string demo = CVX_BINARY_DIR "/demo/demo.iso";
    std::string sum;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + demo, &sum), 0);
    EXPECT_EQ(cvx_test::run_command(dump + "--disc " + demo, &out), 0) << out;
    // rfind with position 0 matches only at the start, so this is a prefix test. For this image
    // the digest taken from sha256sum must appear in all three lines: disc_sha256, exe_sha256 and
    // source_disc.
    EXPECT_EQ(out.rfind("game_id=GAME\ndisc_sha256=" + sum.substr(0, 64) + "\nexe_sha256=" + sum.substr(0, 64) +
                         "\nsource_disc=" + sum.substr(0, 64) + "\n", 0),
              0u)
        << out;
    // Giving both the image and a digest is a usage error with status 2, distinct from the 1 of an
    // ignored manifest.
    EXPECT_EQ(cvx_test::run_command(dump + "--disc " + demo + " --disc-sha256 " + kDisc + " 2>/dev/null"), 2)
        << "one disc, named one way";
}

TEST(ModPlanGolden, EmptySelectionFingerprintIsTheSourceLineAlone) {
    ModPackageManager manager;
    const ModResolution plan = manager.resolve("GAME", "", "", false);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
    std::string oracle;
    // The shell rebuilds the one line that is hashed when no package is selected, including its
    // final newline. Any further line in the canonical text of an empty plan would break the
    // match.
    ASSERT_EQ(cvx_test::run_command("printf 'source_disc=%s\\n' " + kDisc + " | sha256sum", &oracle), 0);
    EXPECT_EQ(manager.resolve("GAME", "", kDisc, false).fingerprint, oracle.substr(0, 64));
}

// Builds a write that replaces a whole run of bytes. The target keeps its default, which the
// messages below print as main_exe, and the feature is "f", so the owners read "a/f" and "b/f".
Write plain(const char* pkg, uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> bytes) {
    Write w;
    w.address = address;
    w.expected = std::move(expected);
    w.bytes = std::move(bytes);
    w.package = pkg;
    w.feature = "f";
    return w;
}

// Builds a write that guards a whole span but stores only some of it. Each field pairs an offset
// from address with its bytes, and the plain bytes stay empty.
Write sparse(const char* pkg, uint64_t address, std::vector<uint8_t> expected, std::vector<Write::Field> fields) {
    Write w = plain(pkg, address, std::move(expected), {});
    w.fields = std::move(fields);
    return w;
}

TEST(ModPlanMerge, WritesAsATable) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        size_t kept;
        std::vector<std::string> errors;
    };
    // Ranges in the messages exclude their end. In the third case a stores nines at 0x80010000 to
    // 0x80010007 and b stores 8, 9, 9, 9 from 0x80010004, so one byte differs, the range is
    // 0x80010004-0x80010005, and b is dropped. In the guard case the byte at 0x80010003 differs
    // both in what is expected (4 against 7) and in what is stored, yet only the guard is
    // reported.
    const std::vector<Case> cases = {
        {"identical writes collapse to one",
         {plain("a", 0x80010000, {1, 2, 3, 4}, {5, 6, 7, 8}), plain("b", 0x80010000, {1, 2, 3, 4}, {5, 6, 7, 8})},
         1,
         {}},
        {"agreeing overlap keeps both",
         {plain("a", 0x80010000, {1, 2, 3, 4}, {5, 6, 7, 8}), plain("b", 0x80010002, {3, 4}, {7, 8})},
         2,
         {}},
        {"one disagreeing stored byte",
         {plain("a", 0x80010000, {0, 1, 2, 3, 4, 5, 6, 7}, {9, 9, 9, 9, 9, 9, 9, 9}),
          plain("b", 0x80010004, {4, 5, 6, 7}, {8, 9, 9, 9})},
         1,
         {"b/f collides at main_exe:0x80010004-0x80010005 with a/f"}},
        {"guards that differ",
         {plain("a", 0x80010000, {1, 2, 3, 4}, {1, 2, 3, 4}), plain("b", 0x80010002, {3, 7}, {3, 7})},
         1,
         {"b/f has an incompatible guard at main_exe:0x80010003-0x80010004 with a/f"}},
        {"sparse fields that do not overlap",
         {sparse("a", 0x80030000, {0, 0, 0, 0, 0, 0, 0, 0}, {{0, {1}}}),
          sparse("b", 0x80030000, {0, 0, 0, 0, 0, 0, 0, 0}, {{4, {2}}})},
         2,
         {}},
        {"sparse fields out of order",
         {sparse("a", 0x80030000, {0, 0, 0, 0, 0, 0, 0, 0}, {{4, {2}}, {0, {1}}})},
         0,
         {"a/f: resolver emitted invalid write"}},
        {"other targets never meet", {plain("a", 0x10, {1}, {2}), [] {
                                          // The lambda exists because plain takes no target.
                                          // Address 0x10 with different bytes would collide within
                                          // one target; here both writes stay, since disc_user and
                                          // main_exe are separate address spaces.
                                          Write w = plain("b", 0x10, {1}, {3});
                                          w.target = ModPatchTarget::disc_user;
                                          return w;
                                      }()},
         2,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModResolution plan;
        plan.writes = c.writes;
        // The merge works in place: it removes writes from the plan and appends to its errors and
        // diagnostics.
        merge_resolution(plan);
        EXPECT_EQ(plan.writes.size(), c.kept);
        EXPECT_EQ(plan.errors, c.errors);
        // Conflicts carry a diagnostic naming both owners; an invalid write is an error only.
        size_t conflicts = 0;
        for (const std::string& e : c.errors) conflicts += e.find("invalid write") == std::string::npos;
        EXPECT_EQ(plan.diagnostics.size(), conflicts);
    }
}

TEST(ModPlanMerge, OverlaysPluginsAndDerivedDiscs) {
    ModResolution plan;
    Write w = plain("a", 100, {0, 0, 0, 0}, {1, 2, 3, 4});
    w.target = ModPatchTarget::disc_user;
    plan.writes = {w};
    // The write covers disc_user 100 to 103 with 1, 2, 3, 4. Overlay "clash" starts at 102 with 3,
    // 9: the 3 agrees, the 9 meets a 4 at 103, hence the range 0x67-0x68 in the error.
    plan.overlays = {{ModPatchTarget::disc_user, 100, {1, 2, 3, 4}, "s1", "", "b", "same"},
                     {ModPatchTarget::disc_user, 102, {3, 9}, "s2", "", "c", "clash"},
                     {ModPatchTarget::disc_user, 100, {1, 2, 3, 4}, "s1", "", "d", "dup"}};
    // The same id requested twice by a/f is one plugin, but b/g asking for it as well is a
    // collision, so a single entry remains.
    plan.plugins = {{"psx.x", "a", "f"}, {"psx.x", "a", "f"}, {"psx.x", "b", "g"}};
    // The two entries differ in nothing but their last name, and that is still an error: providers
    // are not collapsed the way equal writes are.
    plan.derived_discs = {{"vcdiff", {}, "p", 1, "o", "one"}, {"vcdiff", {}, "p", 1, "o", "two"}};
    merge_resolution(plan);
    EXPECT_EQ(plan.overlays.size(), 1u);  // the repeat of the write's bytes stays; the exact copy goes
    EXPECT_EQ(plan.plugins.size(), 1u);
    // The order is part of the check: derived discs first, then plugins, then overlays.
    const std::vector<std::string> want = {"more than one derived-disc provider is active: one, two",
                                           "b/g collides at plugin:psx.x with a/f",
                                           "c/clash collides at disc_user:0x67-0x68 with a/f"};
    EXPECT_EQ(plan.errors, want);
}

// A package of one feature that is on by default, held directly in a manager's catalog.
ModPackage package_with(const std::string& id) {
    ModPackage p;
    p.id = id;
    p.version = "1.0.0";
    p.target.push_back({"GAME", "", ""});
    ModFeature f;
    f.id = "main";
    f.default_enabled = true;
    p.feature.push_back(f);
    return p;
}

// Package "a" with an integer option "v" of feature main and one replace_from patch at
// 0x80010000 over `expected` that encodes it.
ModPackage replace_from_package(const std::string& default_value, int64_t max, std::vector<uint8_t> expected,
                                ModValueEncoding encoding) {
    ModPackage p = package_with("a");
    ModOption o;
    o.feature = "main";
    o.id = "v";
    o.type = ModOptionType::integer;
    o.default_value = default_value;
    o.max = max;
    p.option.push_back(o);
    ModPatch patch;
    patch.feature = "main";
    patch.offset = 0x80010000;
    patch.expected = std::move(expected);
    // The patch carries no fixed replacement. The bytes come from the value of option "v", run
    // through the chosen encoding, when the plan is resolved.
    patch.replace_from_option = "v";
    patch.replace_from_encoding = encoding;
    p.patch.push_back(patch);
    return p;
}

TEST(ModPlanResolve, LuiOriValueLandsInTheImmediatesOfAnAssembledPair) {
    std::vector<uint8_t> pair = cvx_test::assemble_mips("lui $8, 0\nori $8, $8, 0\n");
    ASSERT_GE(pair.size(), 8u);
    pair.resize(8);  // the section is padded
    // 305419896 is 0x12345678. The maximum is passed as a 64-bit number, so the full unsigned
    // 32-bit range is allowed without turning negative.
    const ModPackage p = replace_from_package("305419896", 0xFFFFFFFF, pair, ModValueEncoding::mips_lui_ori_u32);
    ModPackageManager m;
    m.catalog["a"]["1.0.0"] = p;
    const ModResolution plan = m.resolve("GAME", "", "", false);
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    ASSERT_EQ(plan.writes.size(), 1u);
    std::vector<uint8_t> want = pair;
    // The high half 0x1234 goes into the lui immediate and the low half 0x5678 into the ori one,
    // each low byte first. The halves are split without a carry correction, because ori
    // zero-extends its immediate.
    want[0] = 0x34;
    want[1] = 0x12;
    want[4] = 0x78;
    want[5] = 0x56;
    EXPECT_EQ(plan.writes[0].bytes, want);
}

TEST(ModPlanResolve, OmitWhenDefaultAndNoOpEncodings) {
    struct Case {
        const char* value;
        bool omit_when_default;
        size_t writes;
    };
    // The option defaults to 7; the expected byte is 5.
    const Case cases[] = {{"7", true, 0}, {"7", false, 1}, {"5", false, 0}, {"5", true, 1}};
    // Two separate reasons leave a write out. With omit_when_default set, the value 7 is dropped
    // for being the default, while 5 is written although it equals the expected byte. With it
    // clear, 7 is written over 5, and 5 is dropped because it would change nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.omit_when_default ? " omit" : ""));
        ModPackage p = replace_from_package("7", 255, {5}, ModValueEncoding::u8);
        p.patch[0].omit_when_default = c.omit_when_default;
        ModPackageManager m;
        m.catalog["a"]["1.0.0"] = p;
        m.selections["a"].features["main"].values["v"] = c.value;
        const ModResolution plan = m.resolve("GAME", "", "", false);
        ASSERT_TRUE(plan.ok);
        EXPECT_EQ(plan.writes.size(), c.writes);
    }
}

TEST(ModPlanResolve, HostOnlyContentStaysOutOfTheTextAndPluginsMustBeRegistered) {
    // The plugin registry is shared by the whole process. Emptying it leaves psx.local as the one
    // registered plugin, and the built-in ones are put back at the end.
    mod_clear_plugins_for_tests();
    ASSERT_EQ(mod_register_vblank_plugin("psx.local", [] {}), 1);
    ModPackage p = package_with("hostonly");
    p.feature[0].host_only = true;
    ModPlugin pl;
    pl.feature = "main";
    pl.id = "psx.local";
    pl.host_only = true;
    p.plugin.push_back(pl);
    ModPackage q = package_with("missing");
    pl.id = "psx.absent";
    pl.host_only = false;
    ModPackageManager m;
    m.catalog["hostonly"]["1.0.0"] = p;
    ModResolution plan = m.resolve("GAME", "", "H", false);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.plugins.size(), 1u);
    // The plan still carries the plugin to run it, but the text that is fingerprinted does not
    // mention it, so peers with and without such host-only content agree.
    EXPECT_EQ(ModPackageManager::canonical_text(plan, "H"), "source_disc=H\n");

    // pl was changed to an unregistered id above. The valid package stays in the catalog, so the
    // one missing plugin is enough to refuse the whole plan.
    q.plugin.push_back(pl);
    m.catalog["missing"]["1.0.0"] = q;
    plan = m.resolve("GAME", "", "H", false);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"missing/main: trusted plugin is unavailable: psx.absent"});
    mod_restore_builtin_plugins_for_tests();
}

TEST(ModPlanResolve, ResourcePathCountsUnlessMediaIsVerified) {
    cvx_test::TempDir dir;
    cvx_test::write_file(dir / "one.bin", {1, 2, 3});
    cvx_test::write_file(dir / "two.bin", {1, 2, 3});
    ModPackage p = package_with("a");
    ModResource r;
    r.feature = "main";
    r.id = "data";
    p.resource.push_back(r);
    ModPackageManager m;
    m.catalog["a"]["1.0.0"] = p;
    // Selects a file for the resource and resolves again. It captures the manager by reference, so
    // the catalog edits made between calls take effect in the next one.
    const auto fp_with = [&](const std::string& file) {
        m.selections["a"].features["main"].resources["data"] = (dir / file).string();
        const ModResolution plan = m.resolve("GAME", "", "H", false);
        EXPECT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
        return plan.fingerprint;
    };
    // Both files hold the same bytes, and the resource declares no digest yet, so the difference
    // can come only from the path.
    EXPECT_NE(fp_with("one.bin"), fp_with("two.bin"));
    // Once the digest and size are declared and match, the contents are pinned and the path no
    // longer counts.
    m.catalog["a"]["1.0.0"].resource[0].sha256 = fingerprint_text(std::vector<uint8_t>{1, 2, 3});
    m.catalog["a"]["1.0.0"].resource[0].size = 3;
    EXPECT_EQ(fp_with("one.bin"), fp_with("two.bin"));
    // The new content has the same length of 3, so the size check cannot catch it and the digest
    // has to.
    cvx_test::write_file(dir / "two.bin", {1, 2, 4});
    m.selections["a"].features["main"].resources["data"] = (dir / "two.bin").string();
    const ModResolution bad = m.resolve("GAME", "", "H", false);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], "a/main: data: donor SHA-256 does not match");
}

}  // namespace
