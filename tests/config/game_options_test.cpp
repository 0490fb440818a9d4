#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/game_options.h"
#include "core/game_options_ram.h"
#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using CorvantixV4::GameOption;
using CorvantixV4::load_game_options;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

struct Table {
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    int arm(const fs::path& p, bool ranges = true) {
        return game_options_configure(p.c_str(), addrs.data(), sizes.data(), names.data(),
                                      ranges ? mins.data() : nullptr, ranges ? maxs.data() : nullptr,
                                      static_cast<int>(addrs.size()));
    }
};

TEST(GameOptionsToml, ReadsEntriesAndRefusesBadOnes) {
    cvx_test::TempDir dir;
    EXPECT_TRUE(load_game_options({}).empty());
    EXPECT_TRUE(load_game_options(dir / "none.toml").empty());

    std::string text;
    for (int i = 0; i < 33; ++i)
        text += "[[option]]\nname = \"o" + std::to_string(i) + "\"\naddr = \"0x8001" + std::to_string(1000 + i) +
                "\"\nsize = " + (i % 2 ? "2" : "1") + "\n" + (i == 0 ? "max = 9\nmin = -2\ninit_store_pc = \"80020000\"\n" : "");
    spit(dir / "g.toml", text);
    const auto opts = load_game_options(dir / "g.toml");
    ASSERT_EQ(opts.size(), 33u);
    EXPECT_EQ(opts[0].addr, 0x80011000u);
    EXPECT_EQ(opts[0].init_store_pc, 0x80020000u);
    EXPECT_TRUE(opts[0].has_range);
    EXPECT_EQ(opts[0].min, -2);
    EXPECT_EQ(opts[0].max, 9);
    EXPECT_EQ(opts[1].size, 2u);
    EXPECT_FALSE(opts[1].has_range);

    struct Bad {
        const char* toml;
        const char* message;
    } bad[] = {
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 4\n", "game_options [[option]] 'a' size must be 1 or 2: 4"},
        {"[[option]]\nname = \"b\"\naddr = \"10\"\nsize = 1\nmax = 1\nmin = 5\n", "game_options 'b' max (1) < min (5)"},
        {"[[option]]\nname = \"c\"\naddr = \"zz\"\nsize = 1\n", "game_options [[option]] 'c' addr"},
        {"[[option]]\nname = \"d\"\naddr = \"10\"\nsize = 1\ninit_store_pc = \"q\"\n", "game_options 'd' init_store_pc"},
    };
    for (const auto& b : bad) {
        spit(dir / "bad.toml", b.toml);
        try {
            load_game_options(dir / "bad.toml");
            ADD_FAILURE() << b.toml;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    spit(dir / "bad.toml", "[[option]]\naddr = \"10\"\nsize = 1\n");
    EXPECT_ANY_THROW(load_game_options(dir / "bad.toml"));
}

TEST(GameOptions, OptionsFilePathRejectsEscapingIds) {
    fs::path out;
    std::string error;
    ASSERT_TRUE(CorvantixV4::game_options_file_path("/state", "SLUS-01234", &out, &error));
    EXPECT_EQ(out, fs::path("/state/SLUS-01234.options"));
    ASSERT_TRUE(CorvantixV4::game_options_file_path("/state", "", &out, &error));
    EXPECT_EQ(out, fs::path("/state/game.options"));
    for (const char* id : {"../x", "..", "a/b", "a\\b", "/abs", "c:x", "a..b"}) {
        out = "unchanged";
        EXPECT_FALSE(CorvantixV4::game_options_file_path("/state", id, &out, &error)) << id;
        EXPECT_EQ(out, fs::path("unchanged"));
        EXPECT_FALSE(error.empty());
    }
}

TEST(GameOptions, SavedValuesAreCheckedAndAnswerStores) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "g.options";
    spit(p,
         "# comment\n\nformat_version=1\nvol=0x1F\nmode=010\nlevel=500\nfree=4000000000\nmode =3\nnoequals\n"
         "unknown=3\n");
    Table t{{0x80010000, 0x80010004, 0x80010008, 0x8001000C},
            {1, 1, 2, 2},
            {"vol", "mode", "level", "free"},
            {0, 0, 0, INT_MIN},
            {100, 10, 255, INT_MAX}};
    EXPECT_EQ(t.arm(p), 4);
    EXPECT_EQ(psx_game_option_store(0xA0010000, 7), 0x1Fu);  // KSEG1 alias of the KSEG0 option
    EXPECT_EQ(psx_game_option_store(0x00010004, 7), 8u);      // octal 010
    EXPECT_EQ(psx_game_option_store(0x80010008, 7), 7u);      // 500 > 255: rejected
    EXPECT_EQ(psx_game_option_store(0x80020000, 7), 7u);
    // 4000000000 is above INT_MAX as a long: rejected even for an unbounded option.
    EXPECT_EQ(psx_game_option_store(0x8001000C, 7), 7u);

    char json[3072];
    const int n = game_options_debug_json(json, sizeof json);
    EXPECT_EQ(n, static_cast<int>(std::strlen(json)));
    EXPECT_NE(std::string(json).find("\"matched\":2,\"rejected\":2,\"version_rejected\":0"), std::string::npos) << json;

    // Format version 2 discards the file; 0 reads normally.
    spit(p, "vol=5\nformat_version=2\nmode=1\n");
    t.arm(p);
    EXPECT_EQ(psx_game_option_store(0x80010000, 7), 7u);
    game_options_debug_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos)
        << json;
    spit(p, "format_version=0\nvol=5\n");
    t.arm(p);
    EXPECT_EQ(psx_game_option_store(0x80010000, 7), 5u);

    // Without ranges any value is accepted.
    spit(p, "level=500\n");
    t.arm(p, false);
    EXPECT_EQ(psx_game_option_store(0x80010008, 7), 500u);
}

TEST(GameOptions, ArmsAtMost32) {
    cvx_test::TempDir dir;
    Table t;
    std::vector<std::string> names;
    for (int i = 0; i < 33; ++i) names.push_back("o" + std::to_string(i));
    for (int i = 0; i < 33; ++i) {
        t.addrs.push_back(0x80010000 + 4 * i);
        t.sizes.push_back(1);
        t.names.push_back(names[i].c_str());
        t.mins.push_back(INT_MIN);
        t.maxs.push_back(INT_MAX);
    }
    EXPECT_EQ(t.arm(dir / "none.options"), 32);
    EXPECT_EQ(game_options_configure(nullptr, t.addrs.data(), t.sizes.data(), t.names.data(), nullptr, nullptr, 3), 0);
}

// A file deep in a long install folder (past any buffer's bound) is armed, written and read back
// at its own path; nothing lands at a shorter name.
TEST(GameOptions, AFileInALongFolderIsSavedAndReadBackThere) {
    cvx_test::boot_memory();
    cvx_test::TempDir dir;
    fs::path folder = dir.path();
    while (folder.string().size() < 1100) folder /= std::string(200, 'd');
    fs::create_directories(folder);
    const fs::path p = folder / "g.options";
    Table t{{0x80010000}, {1}, {"one"}, {INT_MIN}, {INT_MAX}};
    ASSERT_EQ(t.arm(p), 1);
    psx_host_write_word(0x80010000, 7);
    game_options_save_now();
    EXPECT_EQ(slurp(p).substr(slurp(p).find("format_version")), "format_version=1\none=7\n");
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a file was written beside the one named";
    psx_host_write_word(0x80010000, 0);
    ASSERT_EQ(t.arm(p), 1);
    EXPECT_EQ(psx_game_option_store(0x80010000, 1), 7u);
}

TEST(GameOptions, SaveWritesGuestValuesThroughAReplacement) {
    cvx_test::boot_memory();
    cvx_test::TempDir dir;
    const fs::path p = dir / "g.options";
    Table t{{0x80010000, 0x80010010}, {2, 1}, {"pair", "one"}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
    t.arm(p);
    // All zero and nothing loaded: no file appears.
    psx_host_write_word(0x80010000, 0);
    psx_host_write_word(0x80010010, 0);
    game_options_save_now();
    EXPECT_FALSE(fs::exists(p));

    psx_host_write_byte(0x80010000, 0x34);
    psx_host_write_byte(0x80010001, 0x12);
    psx_host_write_byte(0x80010002, 0x99);  // beyond the 2-byte option
    psx_host_write_byte(0x80010010, 0xFE);
    spit(p, "stale\n");
    fs::create_hard_link(p, dir / "old");
    game_options_save_now();
    const std::string expect =
        "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\npair=4660\none=254\n";
    EXPECT_EQ(slurp(p), expect);
    EXPECT_EQ(std::string("# Persistent game options (issue #5). Written by the runtime on exit.\n").size(), 70u);
    EXPECT_EQ(slurp(dir / "old"), "stale\n");  // replaced, not truncated in place

    // The next start reads it back.
    t.arm(p);
    EXPECT_EQ(psx_game_option_store(0x80010000, 1), 4660u);
    EXPECT_EQ(psx_game_option_store(0x80010010, 1), 254u);
    // Once a file was loaded, a save writes even when every value is zero.
    psx_host_write_word(0x80010000, 0);
    psx_host_write_word(0x80010010, 0);
    game_options_save_now();
    EXPECT_NE(slurp(p).find("pair=0\none=0\n"), std::string::npos);
}

TEST(GameOptions, DebugJsonIsEscapedAndWholeOrEmpty) {
    cvx_test::boot_memory();
    cvx_test::TempDir dir;
    const fs::path p = dir / "we\"ird\\dir" / "g.options";
    Table t{{0x80010000}, {1}, {"a\"b\\c\n"}, {INT_MIN}, {INT_MAX}};
    t.arm(p);
    char json[3072];
    const int n = game_options_debug_json(json, sizeof json);
    const std::string s(json);
    EXPECT_EQ(n, static_cast<int>(s.size()));
    EXPECT_NE(s.find("\"name\":\"a\\\"b\\\\c\\u000a\""), std::string::npos) << s;
    EXPECT_NE(s.find("we\\\"ird/dir/g.options"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 2), "]}");

    std::string out;
    const fs::path jf = dir / "j.json";
    spit(jf, s);
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import json,sys; print(json.load(open(sys.argv[1]))['fields'][0]['name'] == 'a\\\"b\\\\\\\\c\\\\n')\" '" + jf.string() + "'", &out), 0);
    EXPECT_EQ(out, "True\n");

    // Too small a buffer gets nothing, never a text cut mid-path that is no longer JSON.
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(game_options_debug_json(small, sizeof small), n);
    EXPECT_STREQ(small, "");
}

// The interpreter's step at the options' initialising stores: which stores it answers, which it
// leaves to the guest (the option still waiting), and that the slow path ends with the last.
TEST(GameOptions, InitialisingStoresAreAnsweredWithTheSavedValue) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "g.options";
    spit(p, "format_version=1\nbyte=7\nhalf=4660\nword=5\n");
    Table t{{0x80100000, 0x80100002, 0x80100008}, {1, 2, 2}, {"byte", "half", "word"},
            {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX}};
    const uint32_t pcs[] = {0x80010000, 0xA0010004, 0x80010008};  // the second given by its KSEG1 alias
    CPUState cpu{};
    cvx_test::boot_interpreter(&cpu);
    ASSERT_EQ(t.arm(p), 3);
    ASSERT_EQ(game_options_watch_init_stores(pcs, 3), 3);
    EXPECT_EQ(g_psx_game_option_watch, 1);
    // The waiting stores, by either alias, are what the interpreter's runs leave to its plain step.
    EXPECT_EQ(psx_game_option_store_watched(0x80010000), 1);
    EXPECT_EQ(psx_game_option_store_watched(0x00010004), 1);
    EXPECT_EQ(psx_game_option_store_watched(0x8001000C), 0);

    const uint32_t sb = 0xA0850000u;  // sb a1, 0(a0)
    const uint32_t sh = 0xA4850002u;  // sh a1, 2(a0)
    const uint32_t sw = 0xAC850000u;  // sw a1, 0(a0)
    struct Step {
        const char* what;
        uint32_t pc, word, a0, a1, sr;
        uint32_t answer;   // the word the interpreter runs
        int32_t waiting;   // the watch afterwards
    } steps[] = {
        {"not an initialising store", 0x80010100, sb, 0x80100000, 1, 0, sb, 1},
        {"the store writes another variable (a shared setter)", 0x80010000, sb, 0x80100001, 1, 0, sb, 1},
        {"cache isolated: no memory is written", 0x80010000, sb, 0x80100000, 1, 0x10000, sb, 1},
        {"the byte option's store", 0x80010000, sb, 0x80100000, 1, 0, 0, 1},
        {"its store again: answered once", 0x80010000, sb, 0x80100000, 2, 0, sb, 1},
        {"misaligned halfword: the guest's address error", 0xA0010004, sh, 0x80100001, 9, 0, sh, 1},
        {"the halfword option through the uncached alias", 0x80010004, sh, 0xA0100000, 9, 0, 0, 1},
        {"a word store whose value is already the saved one", 0x80010008, sw, 0x80100008, 5, 0, sw, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        cpu.gpr[4] = st.a0;
        cpu.gpr[5] = st.a1;
        cpu.cop0[12] = st.sr;
        EXPECT_EQ(psx_game_option_interp_step(&cpu, st.pc, st.word), st.answer);
        EXPECT_EQ(cpu.gpr[4], st.a0);  // registers untouched
        EXPECT_EQ(cpu.gpr[5], st.a1);
        EXPECT_EQ(g_psx_game_option_watch, st.waiting);
    }
    cpu.cop0[12] = 0;
    EXPECT_EQ(psx_read_byte(0x80100000), 7u);
    EXPECT_EQ(psx_read_half(0x80100002), 4660u);
    EXPECT_EQ(psx_game_option_store_watched(0x80010000), 0);

    // A new configuration drops what was waiting; an option without a saved value never waits.
    ASSERT_EQ(game_options_watch_init_stores(pcs, 3), 3);
    t.arm(dir / "none.options");
    EXPECT_EQ(g_psx_game_option_watch, 0);
    EXPECT_EQ(game_options_watch_init_stores(pcs, 3), 0);
}

// A loop and then the option's initialising store, run by the interpreter with the fast path on
// (plain, and in verify mode, which replays every run through the plain path): the store is
// answered with the saved value, and the loop's rounds still run as pre-decoded runs while the
// store waits, whether or not it comes.
TEST(GameOptions, AWaitingStoreLeavesTheRestOfTheCodeOnTheFastPath) {
    constexpr uint32_t kBase = 0x80060000u, kStop = 0x80000F00u;
    const uint32_t code[] = {
        0x03E08021u,  // addu  s0, ra, zero
        0x3C048010u,  // lui   a0, 0x8010
        0x24080000u,  // addiu t0, zero, 0
        0x240A0258u,  // addiu t2, zero, 600
        0x25080001u,  // loop: addiu t0, t0, 1
        0x150AFFFEu,  // bne   t0, t2, loop
        0x00000000u,  // nop
        0x24050001u,  // addiu a1, zero, 1
        0xA0850000u,  // sb    a1, 0(a0): the option's default, 1
        0x02000008u,  // jr    s0
        0x00000000u,  // nop
    };
    const uint32_t store = kBase + 0x20u, never = kBase + 0x100u;
    for (const bool comes : {true, false}) {
        for (const int verify : {0, 1}) {
            SCOPED_TRACE(std::string(comes ? "the store comes" : "the store never comes") +
                         (verify ? ", verify mode" : ""));
            cvx_test::TempDir dir;
            spit(dir / "g.options", "format_version=1\nspeed=7\n");
            Table t{{0x80100000}, {1}, {"speed"}, {INT_MIN}, {INT_MAX}};
            CPUState cpu{};
            cvx_test::boot_interpreter(&cpu);
            interrupts_init();
            psx_next_service_cycle = UINT64_MAX;
            g_psx_interp_fast = 1;
            g_psx_interp_fast_verify = verify;
            ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
            for (uint32_t i = 0; i < sizeof code / 4; ++i) psx_host_write_word(kBase + 4u * i, code[i]);
            dirty_ram_reset_for_boot();
            ASSERT_EQ(t.arm(dir / "g.options"), 1);
            const uint32_t pc = comes ? store : never;
            ASSERT_EQ(game_options_watch_init_stores(&pc, 1), 1);
            const uint64_t fast = g_interp_fast_summaries + g_interp_steady_steps + g_interp_fast_verified;
            cpu.gpr[29] = 0x801F0000u;
            cpu.gpr[31] = kStop;
            psx_dispatch_impl(&cpu, kBase, kStop);
            EXPECT_EQ(cpu.gpr[8], 600u);
            EXPECT_EQ(psx_read_byte(0x80100000), comes ? 7u : 1u);
            EXPECT_EQ(g_psx_game_option_watch, comes ? 0 : 1);
            EXPECT_GT(g_interp_fast_summaries + g_interp_steady_steps + g_interp_fast_verified, fast);
            game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            g_psx_interp_fast = -1;
            g_psx_interp_fast_verify = -1;
        }
    }
}

}  // namespace
