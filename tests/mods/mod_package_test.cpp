// The package model's defaults, lookups and copies; developer-feature stripping; the constraint
// rule and fingerprint the manifest reader uses; reading rules that need files beside the
// manifest (overlay payloads, derived-disc patches, typed MIPS guards from the cross assembler).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_manifest.h"
#include "mods/mod_resolution.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// Builds a feature with just the fields these tests look at; the rest keep their defaults.
ModFeature feature(const char* id, ModChannel channel = ModChannel::stable, bool legacy = false) {
    ModFeature f;
    f.id = id;
    f.channel = channel;
    f.legacy = legacy;
    return f;
}

TEST(ModPackage, DefaultsLookupsAndIndependentCopies) {
    const ModPackage d;
    EXPECT_EQ(d.resolver, "declarative");
    EXPECT_EQ(d.save_compatibility, "shared");
    EXPECT_EQ(d.channel, ModChannel::stable);
    EXPECT_EQ(d.origin, ModPackageOrigin::installed);
    EXPECT_EQ(d.format_version, 0u);
    EXPECT_TRUE(d.feature.empty());

    ModPackage p;
    // Both features own an option called "x", so a lookup by option id alone would be ambiguous.
    // The label set on the second one shows which of them was found.
    p.feature = {feature("a"), feature("b")};
    ModOption oa, ob;
    oa.feature = "a";
    oa.id = "x";
    ob.feature = "b";
    ob.id = "x";
    ob.label = "from b";
    p.option = {oa, ob};
    EXPECT_EQ(find_option(p, "b", "x")->label, "from b");
    EXPECT_EQ(find_option(p, "c", "x"), nullptr);
    // No feature here has an empty id, and the lookup answers null instead of treating an empty id
    // as a wildcard.
    EXPECT_EQ(find_feature(p, ""), nullptr);
    // The lists are held by value, so changing the copy's label must not show through in `p`.
    ModPackage copy = p;
    copy.option[1].label = "changed";
    EXPECT_EQ(find_option(p, "b", "x")->label, "from b");
}

// Stripping drops each developer feature together with the options, patches and resources that
// name it as their owner. The result says whether any feature is left, not whether something was
// removed.
TEST(ModPackage, DeveloperStripping) {
    ModPackage p;
    // One default entry in each of these lists; stripping must leave both lists at their size.
    p.derived_disc.resize(1);
    p.target.resize(1);
    ModOption early;  // stands before its developer feature
    early.feature = "dev";
    p.option.push_back(early);
    p.feature = {feature("keep"), feature("dev", ModChannel::developer)};
    ModPatch kept, gone;
    kept.feature = "keep";
    gone.feature = "dev";
    p.patch = {kept, gone};
    ModConstraint c;
    c.feature = "keep";
    c.requires_feature = "dev";  // a reference to a removed feature stays
    p.constraint = {c};
    // The resource belongs to "dev" by its `feature` field, unlike the constraint above, which
    // belongs to "keep" and merely refers to "dev".
    p.resource.resize(1);
    p.resource[0].feature = "dev";
    ASSERT_TRUE(strip_developer_features(p));
    ASSERT_EQ(p.feature.size(), 1u);
    EXPECT_EQ(p.feature[0].id, "keep");
    EXPECT_TRUE(p.option.empty());
    EXPECT_EQ(p.patch.size(), 1u);
    EXPECT_EQ(p.constraint.size(), 1u);
    EXPECT_TRUE(p.resource.empty());
    EXPECT_EQ(p.derived_disc.size(), 1u);
    EXPECT_EQ(p.target.size(), 1u);

    ModPackage only_dev;
    // Being marked legacy does not spare a developer feature. It was the package's one feature, so
    // the call returns false.
    only_dev.feature = {feature("legacy", ModChannel::developer, true)};
    EXPECT_FALSE(strip_developer_features(only_dev));
    EXPECT_TRUE(only_dev.feature.empty());
    ModPackage none;
    EXPECT_FALSE(strip_developer_features(none));
}

// The order rule compares neighbouring options in the listed order and reports the first pair that
// breaks it. The fingerprint is checked against the `sha256sum` tool.
TEST(ModPackage, ConstraintRuleAndFingerprint) {
    ModPackage p;
    ModOption lo, hi;
    lo.feature = hi.feature = "f";
    lo.id = "lo";
    lo.label = "Low";
    hi.id = "hi";
    hi.label = "High";
    p.option = {lo, hi};
    ModConstraint c;
    c.feature = "f";
    c.options = {"lo", "hi", "gone"};
    // In the default direction values may not fall: 5 then 3 already fails, so "Low" and "High"
    // are named and the third value is not reported.
    std::map<std::string, std::string> values = {{"lo", "5"}, {"hi", "3"}, {"gone", "9"}};
    // Captures `values` by reference, so the edits below take effect without building a new
    // lookup.
    const auto lookup = [&](const std::string& id) { return values[id]; };
    std::string detail;
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &detail));
    EXPECT_EQ(detail, "Low must be less than or equal to High");
    c.direction = ModConstraintDirection::nonincreasing;
    // Now the values may not rise: 5, 3 passes, but 3, 4 fails, which moves the report on to the
    // second pair.
    values["gone"] = "4";
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &detail));
    EXPECT_EQ(detail, "High must be greater than or equal to gone");  // no option "gone": its id
    values["gone"] = "x";
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &detail));
    EXPECT_EQ(detail, "constraint references a non-integer value");
    // 5, 3, 1 falls all the way, so the rule holds.
    values["gone"] = "1";
    EXPECT_TRUE(constraint_satisfied(p, c, lookup, &detail));
    c.kind = ModConstraintKind::requires_feature;
    // Cleared first, so that the emptiness check below proves this call wrote nothing. Another
    // constraint kind is answered with false and no text.
    detail.clear();
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &detail));
    EXPECT_TRUE(detail.empty());

    cvx_test::TempDir tmp;
    const std::string text = "corvantix mod bytes\n";
    std::ofstream(tmp / "b") << text;
    std::string out;
    ASSERT_EQ(cvx_test::run_command("sha256sum '" + (tmp / "b").string() + "'", &out), 0);
    // `sha256sum` prints the 64 hex digits first and the file name after them.
    EXPECT_EQ(fingerprint_text(text.data(), text.size()), out.substr(0, 64));
}

// A temporary directory with a manifest in it. `tmp` has to stay declared before `manifest`,
// because members are initialised in declaration order and the path is built from the directory.
struct PackageDir {
    cvx_test::TempDir tmp;
    fs::path manifest = tmp / "manifest.toml";
    std::string error;
    ModPackage pkg;
    bool read(const std::string& body, int format = 14) {
        // The common keys go before the body because, in TOML, a key after a table header belongs
        // to that table. The stream is a temporary, so the file is closed and complete before it
        // is read back.
        std::ofstream(manifest) << "format_version = " << format
                                << "\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n" + body;
        return ModPackageManager::read_manifest(manifest, pkg, &error);
    }
    // Cuts off the manifest path and the two characters separating it from the message. Call it
    // just after a failed read: on a text shorter than that prefix `substr` throws.
    std::string message() const { return error.substr(manifest.string().size() + 2); }
    std::string sha(const fs::path& f) {
        std::string out;
        cvx_test::run_command("sha256sum '" + f.string() + "'", &out);
        return out.substr(0, 64);
    }
};

// Ends inside an open quoted string; the user appends the 64 digits and the closing quote.
const char* kTarget = "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"";
const char* kFeature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

TEST(ModManifestFiles, FileOverlayPayloads) {
    PackageDir d;
    fs::create_directories(d.tmp / "data");
    std::ofstream(d.tmp / "data" / "p.bin") << "payload";
    std::ofstream(d.tmp / "empty.bin");
    const std::string head = std::string(kTarget) + std::string(64, 'a') + "\"\n" + kFeature;
    // The overlay table comes last in the text, so a key appended to the result belongs to the
    // overlay. The `when_feature` case relies on this.
    const auto overlay = [&](const std::string& file, const std::string& sha) {
        return head + "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = 16\nfile = \"" + file +
               "\"\nsha256 = \"" + sha + "\"\n";
    };
    const std::string good = d.sha(d.tmp / "data" / "p.bin");
    ASSERT_TRUE(d.read(overlay("data\\\\p.bin", good))) << d.error;  // written with a backslash
    // "payload" is 7 bytes long; the size is taken from the file, as the manifest does not state
    // one.
    EXPECT_EQ(d.pkg.overlay[0].size, 7);
    EXPECT_EQ(d.pkg.overlay[0].file, d.tmp / "data" / "p.bin");
    EXPECT_FALSE(d.read(overlay("data/p.bin", std::string(64, 'b'))));
    EXPECT_EQ(d.message(), "overlay payload checksum failed");
    // The checksum does not fit the empty file either, so this message shows that emptiness is
    // tested before the checksum.
    EXPECT_FALSE(d.read(overlay("empty.bin", good)));
    EXPECT_EQ(d.message(), "overlay payload is empty");
    EXPECT_FALSE(d.read(overlay("missing.bin", good)));
    EXPECT_EQ(d.message(), "cannot open " + (d.tmp / "missing.bin").string());
    // File and checksum are right here, which leaves the format number 3 as the reason for the
    // refusal.
    EXPECT_FALSE(d.read(overlay("data/p.bin", good) + "when_feature = { package = \"a\", feature = \"b\", enabled = true }\n", 3));
    EXPECT_EQ(d.message(), "overlay when_feature requires format_version 4");
}

TEST(ModManifestFiles, DerivedDiscPatchBesideTheManifest) {
    PackageDir d;
    // The content does not hash to the `patch_sha256` given below, and the read still succeeds:
    // reading the manifest resolves the path without comparing the patch's contents.
    std::ofstream(d.tmp / "disc.vcdiff") << "x";
    const std::string sha(64, 'c');
    ASSERT_TRUE(d.read("[[target]]\ngame_id = \"G\"\n[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                       "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 9\n"
                       "output_sha256 = \"" + sha + "\"\nwhen = { o = \"true\" }\n"))
        << d.error;
    EXPECT_EQ(d.pkg.derived_disc[0].when_option, "o");
    EXPECT_EQ(d.pkg.derived_disc[0].patch, d.tmp / "disc.vcdiff");
}

// The guard words come from the cross assembler, never typed by hand.
std::string assembled(const std::string& source) {
    cvx_test::TempDir tmp;
    // With `noreorder` the assembler keeps the instructions in the order written.
    std::ofstream(tmp / "g.s") << ".set noreorder\n" << source;
    const std::string o = (tmp / "g.o").string(), bin = (tmp / "g.bin").string();
    // Assembles for a little-endian R3000 and extracts the bare `.text` bytes. The low byte of
    // each word comes first: `lui $2, 0x1234` is 0x3C021234 and becomes "3412023c".
    EXPECT_EQ(cvx_test::run_command("mipsel-linux-gnu-as -march=r3000 -o '" + o + "' '" + (tmp / "g.s").string() +
                                    "' && mipsel-linux-gnu-objcopy -O binary -j .text '" + o + "' '" + bin + "'"),
              0);
    std::ifstream in(bin, std::ios::binary);
    std::string hex;
    char c;
    while (in.get(c)) {
        char b[3];
        // The cast prevents sign extension where `char` is signed: byte 0x8F must print as "8f",
        // not as "ffffff8f".
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
        hex += b;
    }
    return hex.substr(0, 16);  // the section is padded: the pair is the first 8 bytes
}

TEST(ModManifestFiles, TypedMipsGuardsFromTheCrossAssembler) {
    // Linked means that ORI reads and writes the register LUI loaded, here $2 throughout. In the
    // second pair ORI writes $3, so patching the two immediates would no longer describe one
    // register's value.
    const std::string linked = assembled("lui $2, 0x1234\nori $2, $2, 0x5678\n");
    const std::string unlinked = assembled("lui $2, 0x1234\nori $3, $2, 0x5678\n");
    ASSERT_EQ(linked, assembled("lui $2, 0x1234\nori $2, $2, 0x5678\n"));
    const auto manifest = [](const std::string& guard, const char* address) {
        return std::string("[[target]]\ngame_id = \"G\"\n") + kFeature +
               "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\ndefault = 1\nmin = 0\n"
               "max = 100\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
               address + "\nexpected = \"" + guard + "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n";
    };
    PackageDir d;
    EXPECT_TRUE(d.read(manifest(linked, "0x80010000"))) << d.error;
    EXPECT_FALSE(d.read(manifest(unlinked, "0x80010000")));
    EXPECT_EQ(d.message(), "typed MIPS encoding guard is not a linked LUI/ORI register pair");
    // The address is a multiple of 2 but not of 4, so it cannot be the start of an instruction.
    EXPECT_FALSE(d.read(manifest(linked, "0x80010002")));
    EXPECT_EQ(d.message(),
              "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
              "without an addend");

    // A typed sparse field occupies only the immediates: a literal byte at offset 2 fits beside it.
    const std::string sparse = std::string("[[target]]\ngame_id = \"G\"\n") + kFeature +
                               "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n"
                               "default = 1\nmin = 0\nmax = 100\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\n"
                               "address = 0x80010000\nexpected = \"" + linked + "\"\nfields = [{ offset = 0, option = \"n\", "
                               "encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"02\" }]\n";
    // In the guard "3412023c78564234" the immediates are bytes 0-1 and 4-5. Byte 2 holds register
    // bits, so the literal does not overlap the typed field, and "02" equals the byte already
    // there.
    EXPECT_TRUE(d.read(sparse)) << d.error;
}

TEST(ModManifestFiles, ReadFileRefusesOversizedFilesBeforeAllocating) {
    cvx_test::TempDir tmp;
    const fs::path big = tmp / "big";
    { std::ofstream(big) << ""; }
    // 268435457 is 256 MiB plus one byte, the smallest size above that boundary.
    fs::resize_file(big, 268435457);  // sparse: takes no disc space
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(read_file(big, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_TRUE(bytes.empty());
    // Zero length is a valid file: the read succeeds with no bytes.
    fs::resize_file(big, 0);
    EXPECT_TRUE(read_file(big, bytes, &error));
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
