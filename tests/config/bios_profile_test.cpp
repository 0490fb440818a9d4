/*
 * Writes small TOML texts to bios.toml in a temporary folder, loads them with load_bios_config,
 * and compares the resulting fields or the exact error text. ProfileDir supplies the folder, and
 * its write and message helpers do the saving and loading. Files made by earlier steps of a test
 * stay in that folder, so the image lookup sees them in later steps. One test reads a full
 * profile, one covers the image search and defaults, and one covers refused input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/bios_profile.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using CorvantixV4::load_bios_config;

namespace {

void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// The licenses file exists before any profile is loaded, and project_root is expected to be the
// folder that holds it.
struct ProfileDir {
    cvx_test::TempDir dir;
    ProfileDir() { spit(dir / "licenses" / "corvantix-LICENSE", "x"); }
    // The same bios.toml is overwritten on each call, so a path returned earlier then names the
    // newer text.
    fs::path write(const std::string& text) {
        spit(dir / "bios.toml", text);
        return dir / "bios.toml";
    }
    // Catching std::exception lets TOML library errors through as text too. An accepted profile
    // yields "(no error)", which makes a wrong acceptance show up as a plain string mismatch.
    std::string message(const std::string& text) {
        try {
            load_bios_config(write(text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

// Hex texts appear both with and without 0x, and some optional fields are left out on purpose so
// that their defaults can be checked. Both rom and exe are given, and the expected image shows
// that rom wins.
const char* kFull = R"(
[game]
name = "SCPH-1001"
id = "scph1001"
rom = "missing/SCPH-1001.BIN"
exe = "other.exe"
load_address = "0xBFC00000"
text_size = "80000"
image = { sha256 = "abc", redistributable = true }

[reriduiler]
seeds = "seeds.txt"
out_stem = "bios_out"
bios_vectors = [ { ram_addr = "0xA0", index_reg = 9, table_rom_addr = "BFC10000", table_count = 192, table_ram_addr = "0x200" },
                 { ram_addr = "0xB0", index_reg = 9, table_rom_addr = "BFC10400", table_count = 94 } ]
bios_aliases = [ { ram_addr = "0x500", target_key = "BFC00500" } ]
install_slots = [ { ram_addr = "0x8000" }, { ram_addr = "0x9000", len = "0x20", resume = "none" } ]

[reriduiler.address_model]
normalize_mask = "1fffffff"
copy = [ { name = "kernel", rom_lo = "BFC10000", rom_hi = "BFC18000", ram_lo = "500", runtime_base = "0", dispatch_key = "ram", kernel_bless = true },
         { name = "tables", rom_lo = "BFC18000", rom_hi = "BFC19000", ram_lo = "9000", runtime_base = "0", dispatch_key = "rom" } ]

[reriduiler.runtime_exports]
shell_entry_phys = "0x80030000"
deliver_event_ret = "1FC0"
)";

TEST(BiosProfile, ReadsAFullProfile) {
    ProfileDir d;
    // The rom text names a missing file: a .bin of the same model in the "bios" folder beside it wins.
    spit(d.dir / "missing" / "bios" / "scph-1001.bin", "rom");
    // A different model in the same folder: the lookup must match the model and not take just any
    // .bin.
    spit(d.dir / "missing" / "bios" / "scph-5501.bin", "rom");
    const auto p = load_bios_config(d.write(kFull));
    EXPECT_EQ(p.profile_path, d.dir / "bios.toml");
    EXPECT_EQ(p.project_root, d.dir.path());
    EXPECT_EQ(p.name, "SCPH-1001");
    EXPECT_EQ(p.id, "scph1001");
    EXPECT_EQ(p.image, d.dir / "missing" / "bios" / "scph-1001.bin");
    EXPECT_EQ(p.load_address, 0xBFC00000u);
    // The text has no entry_pc, so the load address takes its place.
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    // "80000" has no prefix but is still read as hex: 0x80000 is 524288, not eighty thousand.
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_EQ(p.sha256, "abc");
    EXPECT_TRUE(p.redistributable);
    EXPECT_EQ(p.seeds, d.dir / "seeds.txt");
    // Neither out_dir nor strict is in the text. The defaults are the generated folder beside the
    // profile, and true.
    EXPECT_EQ(p.out_dir, d.dir / "generated");
    EXPECT_TRUE(p.strict);
    EXPECT_EQ(p.out_stem, "bios_out");
    ASSERT_EQ(p.vectors.size(), 2u);
    EXPECT_EQ(p.vectors[0].table_ram_addr, 0x200u);
    EXPECT_EQ(p.vectors[0].table_count, 192u);
    // The second vector leaves out table_ram_addr, which reads as 0.
    EXPECT_EQ(p.vectors[1].table_ram_addr, 0u);
    ASSERT_EQ(p.aliases.size(), 1u);
    EXPECT_EQ(p.aliases[0].target_key, 0xBFC00500u);
    ASSERT_EQ(p.copies.size(), 2u);
    EXPECT_TRUE(p.copies[0].dispatch_by_ram);
    EXPECT_TRUE(p.copies[0].kernel_bless);
    EXPECT_FALSE(p.copies[1].dispatch_by_ram);
    EXPECT_FALSE(p.copies[1].kernel_bless);
    ASSERT_EQ(p.install_slots.size(), 2u);
    // With no len and no resume, a slot gets 16 and 0. The second slot shows that "none" is stored
    // as 2, so it stays distinct from a resume that was left out.
    EXPECT_EQ(p.install_slots[0].len, 16u);
    EXPECT_EQ(p.install_slots[0].resume, 0u);
    EXPECT_EQ(p.install_slots[1].len, 0x20u);
    EXPECT_EQ(p.install_slots[1].resume, 2u);
    EXPECT_EQ(p.shell_entry_phys, 0x80030000u);
    EXPECT_EQ(p.deliver_event_ret, 0x1FC0u);
}

TEST(BiosProfile, ImageAndDefaults) {
    ProfileDir d;
    // [reriduiler] comes first so that the text ends inside [program]; lines appended by the cases
    // below then become keys of that table.
    const std::string base = "[reriduiler]\nseeds = \"s\"\n[program]\nname = \"n\"\nload_address = \"0\"\ntext_size = \"4\"\n";
    // Nothing matches: the missing path stays the image; out_stem from the text as written.
    auto p = load_bios_config(d.write(base + "exe = \"roms/SCPH-7001.EXE\"\n"));
    EXPECT_EQ(p.image, d.dir / "roms" / "SCPH-7001.EXE");
    EXPECT_EQ(p.out_stem, "SCPH-7001");
    // An existing file is used as it is.
    spit(d.dir / "img.rom", "x");
    p = load_bios_config(d.write(base + "rom = \"img.rom\"\nentry_pc = \"80\"\n"));
    EXPECT_EQ(p.image, d.dir / "img.rom");
    // Given as hex text, "80" becomes 0x80 (128) and replaces the default, which would be the load
    // address 0.
    EXPECT_EQ(p.entry_pc, 0x80u);
    // A .ROM beside the named path with the same model token (case of the extension ignored).
    spit(d.dir / "x" / "PSX-7001.ROM", "x");
    // x/scph-7001.bin does not exist. The prefixes SCPH and PSX differ, so 7001 is what links the
    // two names.
    p = load_bios_config(d.write(base + "rom = \"x/scph-7001.bin\"\n"));
    EXPECT_EQ(p.image, d.dir / "x" / "PSX-7001.ROM");
    // An address model without any copy entries is accepted and leaves the list empty.
    p = load_bios_config(d.write(base + "rom = \"x/scph-7001.bin\"\n[reriduiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"));
    EXPECT_TRUE(p.copies.empty());
}

TEST(BiosProfile, Refusals) {
    ProfileDir d;
    const std::string where = (d.dir / "bios.toml").string();
    // Both parts are valid, so a case that drops or breaks one piece has a single cause for its
    // error. The file r.bin is never created, which is no error in itself.
    const std::string ok_prog = "[program]\nname = \"n\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"4\"\n";
    const std::string ok_rr = "[reriduiler]\nseeds = \"s\"\n";
    EXPECT_EQ(d.message(ok_prog + ok_rr + "[runtime]\nx = 1\n"),
              where + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. "
                      "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                      "expressed by [reriduiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                      "deliver_event_ret enables the kernel-call HLE tier.)");
    // The key has to stand before the first header, or it would belong to a table. This shows that
    // a plain runtime value is refused like a [runtime] table. Comparing rfind at position 0 with
    // 0 is a test for a prefix.
    EXPECT_EQ(d.message("runtime = 1\n" + ok_prog + ok_rr).rfind(where + ": a BIOS profile has no [runtime]", 0), 0u);
    EXPECT_EQ(d.message(ok_rr), where + ": missing [program] (or [game]) block");
    EXPECT_EQ(d.message("[program]\nname = \"n\"\nload_address = \"0\"\ntext_size = \"4\"\n" + ok_rr),
              where + ": [program] missing 'rom' or 'exe' field");
    EXPECT_EQ(d.message(ok_prog), where + ": missing [reriduiler] block");
    // The strict key does not make up for the absent seeds, which have no default.
    EXPECT_EQ(d.message(ok_prog + "[reriduiler]\nstrict = false\n"), where + ": [reriduiler] missing 'seeds' field");
    EXPECT_EQ(d.message(ok_prog + ok_rr + "[reriduiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n"),
              where + ": address_model.normalize_mask must be 0x1FFFFFFF");
    // The dispatch key is case sensitive, and the message repeats the text as written together
    // with the name of the copy.
    EXPECT_EQ(d.message(ok_prog + ok_rr +
                        "[[reriduiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\nram_lo = "
                        "\"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n"),
              where + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'");
    // The slot is identified by its address, printed with eight digits: "8000" becomes 0x00008000.
    EXPECT_EQ(d.message(ok_prog + ok_rr + "[[reriduiler.install_slots]]\nram_addr = \"8000\"\nresume = \"jump\"\n"),
              where + ": install_slots 0x00008000: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'");
    // The rest of the message is the parser's own wording, so the check stops at the prefix.
    EXPECT_EQ(d.message(ok_prog + ok_rr + "[x\n").rfind("TOML syntax error in " + where + ": ", 0), 0u);
    // Hex fields are strings: an integer is the library's type error.
    EXPECT_NE(d.message("[program]\nname = \"n\"\nrom = \"r.bin\"\nload_address = 0\ntext_size = \"4\"\n" + ok_rr),
              "(no error)");
    try {
        // Loaded directly because the message helper would first write a file. ADD_FAILURE catches
        // the case where nothing is thrown.
        load_bios_config(d.dir / "nope.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (d.dir / "nope.toml").string());
    }
}

}  // namespace
