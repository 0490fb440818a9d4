// Opening packs of the second format: the scan, names, notes and config.yaml (PyYAML as oracle for
// the snippets inside the reader's subset).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "hd/duck_texture_pack.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using hd_test::write_text;

// Two valid names that differ only in the texture hash, so they make two separate entries.
const char* kC16 = "texupload-C16-0000000000001234-64x64-0-0-8x8";
const char* kC16b = "texupload-C16-0000000000005678-64x64-0-0-8x8";

struct PackDeleter {
    void operator()(DuckTexturePack* p) const { duck_texture_pack_destroy(p); }
};
using PackPtr = std::unique_ptr<DuckTexturePack, PackDeleter>;

// The return value is not looked at: a failed open shows as an empty pointer, with the reason in
// *error. err starts zeroed, so *error is an empty text if nothing was written.
PackPtr open_pack(const fs::path& root, std::string* error = nullptr) {
    DuckTexturePack* p = nullptr;
    char err[512] = {};
    duck_texture_pack_create(root.c_str(), &p, err, sizeof err);
    if (error) *error = err;
    return PackPtr(p);
}

// The struct is not initialised here, so the call has to fill each field a test reads.
DuckTexturePackInfo info_of(DuckTexturePack* p) {
    DuckTexturePackInfo i;
    duck_texture_pack_get_info(p, &i);
    return i;
}

TEST(DuckTexturePack, RootsAndFailures) {
    cvx_test::TempDir tmp;
    std::string error;
    // A missing root is an empty pack without notes.
    PackPtr missing = open_pack(tmp / "nothing");
    ASSERT_TRUE(missing);
    DuckTexturePackInfo i = info_of(missing.get());
    EXPECT_EQ(i.entries, 0u);
    EXPECT_STREQ(i.message, "");
    EXPECT_EQ(duck_texture_pack_revision(missing.get()), 1u);

    write_text(tmp / "file", "x");
    // Unlike a missing root, a root that exists but is a plain file is an error.
    EXPECT_FALSE(open_pack(tmp / "file", &error));
    EXPECT_EQ(error, "texture pack root is not a directory");
    // Starts as a non-null junk pointer, to prove that a failed create sets it to null itself.
    DuckTexturePack* out = reinterpret_cast<DuckTexturePack*>(1);
    char small[8];
    EXPECT_EQ(duck_texture_pack_create("", &out, small, sizeof small), 0);
    EXPECT_EQ(out, nullptr);
    // The error text is cut to the buffer: seven characters and the terminating zero.
    EXPECT_STREQ(small, "texture");
    // With nowhere to put the pack, create must fail without writing through either null pointer.
    EXPECT_EQ(duck_texture_pack_create("/x", nullptr, nullptr, 0), 0);

    // Naming the replacements folder is naming its parent.
    write_text(tmp / "p" / "replacements" / (std::string(kC16) + ".png"), "");
    PackPtr a = open_pack(tmp / "p"), b = open_pack(tmp / "p" / "replacements");
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(info_of(a.get()).root, (tmp / "p").c_str());
    EXPECT_STREQ(info_of(b.get()).root, (tmp / "p").c_str());
    EXPECT_EQ(info_of(b.get()).entries, 1u);

    // A file name below replacements that has no UTF-8 form fails with its conversion text.
    write_text(tmp / "u" / "replacements" / "texupload-\xff.png", "");
    // One such name fails the whole open; it is not just noted and skipped like an unsupported
    // image format.
    EXPECT_FALSE(open_pack(tmp / "u", &error));
    EXPECT_EQ(error, "cannot convert replacement file name to UTF-8");

    DuckTexturePackInfo zero;
    // Filled with ones first, so the zero and the null below must have been written by the call.
    std::memset(&zero, 0xFF, sizeof zero);
    duck_texture_pack_get_info(nullptr, &zero);
    EXPECT_EQ(zero.entries, 0u);
    EXPECT_EQ(zero.message, nullptr);
}

TEST(DuckTexturePack, ScanNotesDepthAndAmbiguity) {
    cvx_test::TempDir tmp;
    const fs::path rep = tmp / "replacements";
    // Neither an image nor named like a replacement, so it is passed over without a note.
    write_text(rep / "readme.txt", "");
    write_text(rep / (std::string(kC16) + ".bmp"), "");
    write_text(rep / "vram-write-0000000000001234-64x64-0-0-8x8.png", "");
    // One name three times, hex case differing, in folders a, b and c: one entry under a.
    write_text(rep / "b" / "texupload-C16-000000000000ABCD-64x64-0-0-8x8.png", "");
    write_text(rep / "a" / "texupload-C16-000000000000abcd-64x64-0-0-8x8.png", "");
    write_text(rep / "c" / "texupload-C16-000000000000AbCd-64x64-0-0-8x8.webp", "");
    fs::path deep = rep;
    for (int i = 0; i < 16; ++i) deep /= "d";
    // Sixteen folders down is still within the limit, so this file is an entry.
    write_text(deep / (std::string(kC16) + ".png"), "");
    write_text(deep / "d" / (std::string(kC16b) + ".png"), "");  // depth 17: never seen

    PackPtr p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    const DuckTexturePackInfo i = info_of(p.get());
    // The shared name under a, and the file sixteen folders down.
    EXPECT_EQ(i.entries, 2u);
    // Counts names that have more than one file, not the surplus files: three files for one name
    // give 1.
    EXPECT_EQ(i.duplicates, 1u);
    // Nesting notes: the file at depth 16 and the folder at depth 16 that is not entered.
    EXPECT_EQ(i.notes, 4u);
    const std::string m = i.message;
    // Each note names its file under replacements/.
    EXPECT_NE(m.find("unsupported replacement image format: " + std::string(kC16) + ".bmp"), std::string::npos) << m;
    EXPECT_NE(m.find("invalid or unsupported replacement filename: vram-write-0000000000001234-64x64-0-0-8x8.png"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("replacement nesting exceeds 16 levels: d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d"), std::string::npos) << m;
    // The ambiguous entry answers -1 to a decode request.
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 1), -1);
}

TEST(DuckTexturePack, FileLimit) {
    cvx_test::TempDir tmp;
    const fs::path rep = tmp / "replacements";
    fs::create_directories(rep);
    // One file more than the limit of 262144. None of these names is a valid replacement, so the
    // limit has to count files seen, not entries made.
    for (int i = 0; i < 262145; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "texupload-%d.png", i);
        std::FILE* f = std::fopen((rep / name).c_str(), "wb");
        ASSERT_TRUE(f);
        // Closed at once, as this many open files would exceed the process's limit.
        std::fclose(f);
    }
    std::string error;
    EXPECT_FALSE(open_pack(tmp.path(), &error));
    EXPECT_EQ(error, "texture replacement file limit (262144) exceeded");
}

// One config.yaml text with the value one option must end up with and the notes expected. For a
// refused value, the value listed is the option's default.
struct ConfigCase {
    std::string yaml;
    std::string option;   // a field checked below, or empty
    uint64_t value;
    std::string notes;    // the pack's exact notes
    bool in_subset;       // PyYAML loads it to the same value
};

// Reads a setting by its name in config.yaml, so the table can hold options of different types as
// plain numbers. The linear filter has its own getter and is not read from the struct.
uint64_t field(DuckTexturePack* p, const std::string& name) {
    DuckTexturePackConfig c;
    duck_texture_pack_get_config(p, &c);
    if (name == "DumpTexturePages") return c.dump_texture_pages;
    if (name == "DumpTextureWidthThreshold") return c.dump_texture_width_threshold;
    if (name == "MaxVRAMWriteSplits") return c.max_vram_write_splits;
    if (name == "ReplacementScaleLinearFilter") return uint64_t(duck_texture_pack_linear_filter(p));
    // Without this a mistyped name would return 0 and could pass where 0 is expected.
    ADD_FAILURE() << name;
    return 0;
}

TEST(DuckTexturePack, ConfigOptionsTable) {
    // Quoted booleans are accepted in any letter case but quoted integers are not. A repeated
    // option takes its last value: 3 and then 007 gives 7. A bad line adds its note and reading
    // goes on, so several notes appear in line order, joined by "; ".
    const std::vector<ConfigCase> cases = {
        {"DumpTexturePages: yes\n", "DumpTexturePages", 1, "", true},
        {"DumpTexturePages: \"ON\"\n", "DumpTexturePages", 1, "", false},
        {"DumpTexturePages: 'on'\n", "DumpTexturePages", 1, "", false},
        {"DumpTexturePages: y\n", "DumpTexturePages", 0, "invalid config.yaml boolean: DumpTexturePages", false},
        {"DumpTextureWidthThreshold: 70000\n", "DumpTextureWidthThreshold", 16,
         "invalid config.yaml integer: DumpTextureWidthThreshold", false},
        {"DumpTextureWidthThreshold: 32 # comment\r\n", "DumpTextureWidthThreshold", 32, "", true},
        {"DumpTextureWidthThreshold: \"32\" # c\n", "DumpTextureWidthThreshold", 16,
         "invalid config.yaml integer: DumpTextureWidthThreshold", false},
        {"MaxVRAMWriteSplits: 3\nMaxVRAMWriteSplits: 007", "MaxVRAMWriteSplits", 7, "", true},
        {"ReplacementScaleLinearFilter: TRUE\n", "ReplacementScaleLinearFilter", 1, "", true},
        {"# a: b\n\n  MaxVRAMWriteSplits: 4\nno colon here\nFancy: 1\nMaxHashCacheEntries: -1\n", "MaxVRAMWriteSplits", 0,
         "unsupported nested config.yaml option: MaxVRAMWriteSplits; unsupported config.yaml syntax; unsupported "
         "config.yaml option: Fancy; invalid config.yaml cache limit: MaxHashCacheEntries",
         false},
        {"DumpTexturePages: on\n" + std::string(4097, '#').insert(0, "X: ") + "\n", "DumpTexturePages", 1,
         "oversized config.yaml line", false},
        // A key's control bytes reach the console only escaped.
        {"Evil\x1b[2J\x07: 1\n", "DumpTexturePages", 0, "unsupported config.yaml option: Evil\\x1B[2J\\x07", false},
    };
    for (const ConfigCase& c : cases) {
        // A new folder for each case, so no config.yaml is left over from the one before.
        cvx_test::TempDir tmp;
        write_text(tmp / "config.yaml", c.yaml);
        PackPtr p = open_pack(tmp.path());
        ASSERT_TRUE(p) << c.yaml;
        EXPECT_EQ(field(p.get(), c.option), c.value) << c.yaml;
        EXPECT_STREQ(info_of(p.get()).message, c.notes.c_str()) << c.yaml;
        if (c.in_subset) {
            // int() turns PyYAML's True into 1, so booleans and integers compare the same way.
            const std::string got = hd_test::py("import yaml\nv = yaml.safe_load(open('" + (tmp / "config.yaml").string() +
                                                "'))['" + c.option + "']\nprint(int(v))\n");
            EXPECT_EQ(got, std::to_string(c.value) + "\n") << c.yaml;
        }
    }
}

TEST(DuckTexturePack, ConfigCacheLimitsAndSize) {
    struct Case {
        std::string yaml;
        uint64_t budget_mib;  // decode budget shows through a decode request with budget 0
    };
    cvx_test::TempDir tmp;
    // Exactly 1 MiB is read; one byte more gives only the size note.
    std::string big = "DumpTexturePages: on\n";
    // The option line takes 21 bytes and the last newline 1, so 1048576 - 22 = 1048554 signs fill
    // the file to exactly 1 MiB. They form one huge comment line, which must not raise the note
    // for oversized lines.
    big += std::string(1048576 - big.size() - 1, '#');
    big += "\n";
    write_text(tmp / "config.yaml", big);
    PackPtr p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    EXPECT_EQ(field(p.get(), "DumpTexturePages"), 1u);
    EXPECT_STREQ(info_of(p.get()).message, "");
    write_text(tmp / "config.yaml", big + "#");
    p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    // A file over the limit is dropped whole: even the option on its first line stays at its
    // default.
    EXPECT_EQ(field(p.get(), "DumpTexturePages"), 0u);
    EXPECT_STREQ(info_of(p.get()).message, "config.yaml exceeds 1 MiB");

    // MaxReplacementCacheVRAMUsage 0 is a decode budget of 0: every request is refused.
    write_text(tmp / "replacements" / (std::string(kC16) + ".png"), "");
    // Found whatever its letter case. The old config.yaml is removed next, so only this file can
    // supply the budget.
    write_text(tmp / "Config.YAML", "MaxReplacementCacheVRAMUsage: 0\n");
    fs::remove(tmp / "config.yaml");
    p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 1), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 0), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 2), -1);
}

TEST(DuckTexturePack, AliasesTable) {
    // Holds a real x.png, so the alias through the link is refused for leaving the replacements
    // folder and not for a missing target.
    cvx_test::TempDir outside;
    write_text(outside / "x.png", "");
    // This name has no file of its own, so it becomes an entry only through an alias: 2 entries
    // mean the alias was taken, 1 that it was not.
    const std::string name = kC16b;
    struct Case {
        std::string block;
        uint64_t entries;
        std::string notes;
    };
    // A "|" value takes its path from a deeper indented next line; without one, or with ">-", the
    // block is refused. An unindented option ends the Aliases section, so the indented line after
    // it in the last case counts as a nested option.
    const std::vector<Case> cases = {
        {"Aliases:\n  " + name + ": t.png\n", 2, ""},
        {"Aliases: ignored\n  " + name + ".png: 'sub/t.png'\n  " + name + ": t.png\n", 2, ""},
        {"Aliases:\n  " + std::string(kC16) + ": sub/t.png\n", 1, ""},  // a file's name is never replaced
        {"Aliases:\n  " + name + ": |\n      sub/t.png\n", 2, ""},
        {"Aliases:\n  " + name + ": |\n  DumpTexturePages: on\n", 1, "unsupported alias block"},
        {"Aliases:\n  " + name + ": >-\n", 1, "unsupported alias block"},
        {"Aliases:\n  bad: t.png\n", 1, "invalid alias key"},
        {"Aliases:\n  " + name + ": C:/x.png\n  " + name + ": /x.png\n  " + name + ": ../x.png\n  " + name +
             ": a/../../x.png\n  " + name + ":\n  " + name + ": a.txt\n",
         1,
         "unsupported alias path; unsupported alias path; unsupported alias path; unsupported alias path; unsupported "
         "alias path; unsupported alias path"},
        {"Aliases:\n  " + name + ": b.png\n", 1, "alias target missing"},
        {"Aliases:\n  " + name + ": link/x.png\n", 1, "unsupported alias path"},  // a link out of replacements
        {"Aliases:\nMaxVRAMWriteSplits: 1\n  " + name + ": t.png\n", 1,
         "unsupported nested config.yaml option: " + name},
    };
    for (const Case& c : cases) {
        cvx_test::TempDir tmp;
        write_text(tmp / "replacements" / (std::string(kC16) + ".png"), "");
        // The targets are not named like replacements, so by themselves they add neither entries
        // nor notes.
        write_text(tmp / "replacements" / "t.png", "");
        write_text(tmp / "replacements" / "sub" / "t.png", "");
        fs::create_directory_symlink(outside.path(), tmp / "replacements" / "link");
        write_text(tmp / "config.yaml", c.block);
        PackPtr p = open_pack(tmp.path());
        ASSERT_TRUE(p) << c.block;
        const DuckTexturePackInfo i = info_of(p.get());
        EXPECT_EQ(i.entries, c.entries) << c.block;
        // Giving the same alias twice, or an alias for a name that has a file, does not make the
        // name ambiguous.
        EXPECT_EQ(i.duplicates, 0u) << c.block;
        EXPECT_STREQ(i.message, c.notes.c_str()) << c.block;
    }
}

}  // namespace
