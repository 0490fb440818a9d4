// The widescreen-aspect and loading plugins. The loading hook runs against python-made archives on
// a genisoimage disc (hashlib digests injected), real guest RAM, the real resident pack, and
// recording stand-ins for the guest calls and the DMA delivery, so the order of both is visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/committed_plan.h"
#include "game_hooks/wendo_loading.h"
#include "game_hooks/wendo_widescreen.h"
#include "host/video_live.h"
#include "host/ws_refresh.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_icache.h"
#include "mods/mod_counters.h"
#include "kernel/mod_disc_files.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resident_pack.h"
#include "support/machine_fixture.h"

namespace {

namespace wl = cvx::game_hooks::wendo_loading;

TEST(WendoWidescreen, AspectOptionBecomesTheDisplayAspect) {
    struct Case {
        const char* value;  // null: the option has no value
        int num, den, adaptive;
        const char* line;
    };
    // A value outside the known choices (32:9) gives a fixed 16:9, while a missing value gives
    // adaptive, which also reports 16:9 but with the adaptive flag set.
    const Case cases[] = {
        {"4:3", 4, 3, 0, "wendo widescreen: 4:3\n"},
        {"21:9", 21, 9, 0, "wendo widescreen: 21:9\n"},
        {"16:9", 16, 9, 0, "wendo widescreen: 16:9\n"},
        {"32:9", 16, 9, 0, "wendo widescreen: 32:9\n"},
        {"adaptive", 16, 9, 1, "wendo widescreen: adaptive\n"},
        {nullptr, 16, 9, 1, "wendo widescreen: adaptive\n"},
    };
    ASSERT_EQ(CorvantixV4::registered_plugins().at("wendo.widescreen").activation, &activate_widescreen);
    const cvx_test::CommittedPlan plan;  // option values are read under a committed plan
    for (const Case& c : cases) {
        CorvantixV4::mod_clear_live_options();
        if (c.value) CorvantixV4::mod_set_live_option("wendo.enhancement.widescreen", "widescreen", "aspect", c.value);
        // Starts each case from a fixed 4:3, so a 16:9 or adaptive result left by the case before
        // cannot pass for this one's.
        psx_mod_set_fixed_display_aspect(4, 3);
        testing::internal::CaptureStdout();
        CorvantixV4::mod_invoke_activation_plugin("wendo.widescreen");
        const std::string out = testing::internal::GetCapturedStdout();
        int num = 0, den = 0, adaptive = 0, max_num = 0, max_den = 0;
        psx_video_display_aspect(&num, &den, &adaptive, &max_num, &max_den);
        EXPECT_EQ(num, c.num) << out;
        EXPECT_EQ(den, c.den) << out;
        EXPECT_EQ(adaptive, c.adaptive) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // One choice, one aspect in the log.
        size_t lines = 0;
        // Restarting at at + 1 steps past the hit just counted; the same position would match
        // forever.
        for (size_t at = out.find("display aspect"); at != std::string::npos; at = out.find("display aspect", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << out;
    }
    CorvantixV4::mod_clear_live_options();
}

// The package's native-wide switch (on unless the player turns it off): on, the game draws native
// wide where its game.toml allows it; off, or not allowed (no game.toml, or one that says
// native_wide = false), the projection mode widens the 3D.
TEST(WendoWidescreen, NativeWideSwitchFollowsThePlayerWhereTheTitleAllowsIt) {
    const struct {
        const char* value;  // null: the option has no value
        // What the title permits, and the switch value expected after activation.
        int title_allows, native;
        const char* line;
    } cases[] = {
        {"true", 1, 1, "wendo widescreen: native wide on\n"},
        {"false", 1, 0, "wendo widescreen: native wide off\n"},
        {nullptr, 1, 1, "wendo widescreen: native wide on\n"},
        {"true", 0, 0, "wendo widescreen: native wide off (the game's game.toml does not allow it: it needs native_wide = true or "
                     "cull sites)\n"},
        {"false", 0, 0, "wendo widescreen: native wide off\n"},
    };
    const cvx_test::CommittedPlan plan;
    for (const auto& c : cases) {
        CorvantixV4::mod_clear_live_options();
        if (c.value) CorvantixV4::mod_set_live_option("wendo.enhancement.widescreen", "widescreen", "native_wide", c.value);
        host_ws_set_title(c.title_allows, 0, 0);
        // The reason is noted only for a title that refuses. The log repeats it in brackets when
        // the player wanted native wide, but not when the player had turned it off anyway.
        if (!c.title_allows)
            host_ws_set_title_native_wide_refusal(
                "the game's game.toml does not allow it: it needs native_wide = true or cull sites");
        // Presets the opposite of the expected value, so the activation has to write the switch in
        // the off cases too.
        psx_ws_set_native_wide(1 - c.native);
        testing::internal::CaptureStdout();
        CorvantixV4::mod_invoke_activation_plugin("wendo.widescreen");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(psx_ws_get_native_wide(), c.native) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // The mod screens read the same answer for the option's row.
        const char* refusal =
            CorvantixV4::mod_option_gate_refusal("wendo.enhancement.widescreen", "widescreen", "native_wide");
        // The refusal depends on the title alone: a player value of false under a refusing title
        // still gets a reason.
        EXPECT_EQ(refusal != nullptr, c.title_allows == 0);
    }
    // The title, the switch and the options outlive a test, so they are put back for the tests
    // that follow.
    host_ws_set_title(0, 0, 0);
    psx_ws_set_native_wide(0);
    CorvantixV4::mod_clear_live_options();
}

// Recorded guest calls and deliveries, in order.
struct Event {
    std::string what;  // "dma" or "call"
    // The last two fields depend on the kind: length and disc sector for a delivery, return
    // address and first argument for a call.
    uint32_t address, length_or_return, lba_or_a0;
    // The delivered bytes; left empty for a call.
    std::vector<uint8_t> bytes;
};
std::vector<Event> g_events;
uint32_t g_next_buffer = 0x80090000u;

// Stands in for running guest code. Only 0x8001459C, the allocator, has a result that matters; the
// other functions return 0. Arguments after a0 are not recorded.
uint32_t record_call(CPUState*, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t, uint32_t, uint32_t) {
    g_events.push_back({"call", function, return_address, a0, {}});
    return function == 0x8001459Cu ? g_next_buffer : 0;
}

int record_dma(uint32_t address, const void* bytes, uint32_t length, uint32_t lba) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    g_events.push_back({"dma", address, length, lba, std::vector<uint8_t>(p, p + length)});
    return 1;
}

int g_previous_calls = 0;
// The hook in place before the plugin activates. It returns 0, not handled, so a read that falls
// through gives 0 and raises the counter.
int previous_hook(CPUState*, uint32_t) {
    ++g_previous_calls;
    return 0;
}
int other_hook(CPUState*, uint32_t) { return 0; }

// Runs the python script once, which fills the temporary directory and prints JSON with the disc
// path, the file sizes and the digests. The expected digests therefore do not come from the code
// under test.
struct Fixture {
    nlohmann::json info;
    cvx_test::TempDir dir;
    Fixture() {
        std::string out;
        const int rc = cvx_test::run_command("python3 '" CVX_SOURCE_DIR "/tests/game_hooks/fixtures/make_archives.py' '" +
                                                 dir.path().string() + "'",
                                             &out);
        EXPECT_EQ(rc, 0);
        info = nlohmann::json::parse(out);
    }
    std::vector<uint8_t> archive(const std::string& name) const {
        // Archives lie flat in the directory with each slash replaced: S1/WP1.INT is read from
        // S1_WP1.INT.
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        return cvx_test::read_file(dir / file);
    }
};

const Fixture& fixture() {
    // Built on first use and kept to the end of the program, so the python run is paid for once
    // and the disc image stays there for every test.
    static Fixture f;
    return f;
}

// Guest addresses the tests choose freely: the file descriptor, the destination of a block's
// header, and the address where the allocator's next block would begin.
constexpr uint32_t kDesc = 0x80030000u, kDest = 0x80040000u, kAlloc = 0x80080000u;

// Sets up a machine with the disc mounted, the guest calls recorded and previous_hook installed.
// Tests then call activate, loader_at and read_block in that order: activate puts the plugin's
// dispatch in front, loader_at writes the loader's variables, and read_block enters the hook as
// the game would.
class WendoLoading : public ::testing::Test {
public:
    CPUState cpu{};
    std::vector<std::string> names{"S1/CMP1SNG.INT", "S1/WP1.INT"};
    uint32_t first_lba = 0;  // of S1/CMP1SNG.INT

    void SetUp() override {
        cvx_test::boot_memory();
        CorvantixV4::mod_counters_reset();
        CorvantixV4::mod_resident_packs_reset();
        // Has to come before the disc read at the end of this method, which finds the archive
        // through this image.
        psx_mod_set_disc_image(fixture().info["disc"].get<std::string>().c_str());
        ::unsetenv("WENDO_LOADING_TRACE");
        ::unsetenv("WENDO_LOADING_RETAIL");
        wl::testing_reset();
        g_events.clear();
        g_previous_calls = 0;
        CorvantixV4::ModGuestServiceDoubles doubles;
        doubles.call_guest = record_call;
        doubles.dma_write_ram = record_dma;
        CorvantixV4::mod_use_guest_service_doubles(&doubles);
        // Installed before activation, so the plugin finds a hook to pass unhandled addresses on
        // to.
        g_psx_bios_hle_hook = previous_hook;
        // The guarded loader code: the pattern whose digest python computed.
        const uint32_t ranges[5][2] = {{0x8001459Cu, 0x80014664u}, {0x800150BCu, 0x80015580u},
                                       {0x80015790u, 0x8001580Cu}, {0x80015C18u, 0x80015CC0u},
                                       {0x8001607Cu, 0x80016150u}};
        // The range ends are exclusive. Each byte is the low byte of its address times 7: at
        // 0x8001459C that is 0x9C * 7 = 0x444, stored as 0x44.
        for (const auto& r : ranges)
            for (uint32_t a = r[0]; a < r[1]; ++a) psx_host_write_byte(a, static_cast<uint8_t>(a * 7));
        std::vector<uint8_t> bytes;
        // Read only for the archive's first disc sector; the loader state and the expected sector
        // numbers are built on it.
        ASSERT_TRUE(CorvantixV4::mod_read_disc_file_at("S1/CMP1SNG.INT", bytes, first_lba));
    }
    void TearDown() override {
        CorvantixV4::mod_use_guest_service_doubles(nullptr);
        // Takes the injected table out again, so the next test cannot activate with this one's
        // archives.
        wl::use_tables({}, "");
        wl::testing_reset();
        g_psx_bios_hle_hook = nullptr;
        psx_mod_set_disc_image(nullptr);
        ::unsetenv("WENDO_LOADING_TRACE");
        ::unsetenv("WENDO_LOADING_RETAIL");
    }
    // Injects the table for `files` (digests from python unless replaced) and activates.
    std::string activate(const std::vector<std::string>& files, std::string code_digest = "",
                         const std::string& bad_digest_of = "") {
        // An empty argument means the right digest, the one python computed over the pattern SetUp
        // writes.
        if (code_digest.empty()) code_digest = fixture().info["code_sha256"].get<std::string>();
        // The rows below carry pointers into these strings, so the strings outlive the call. The
        // next activate replaces them, which ends the earlier pointers.
        static std::vector<std::string> texts;
        texts.assign(files.begin(), files.end());
        std::vector<std::string> digests;
        for (const std::string& f : files) {
            std::string d = fixture().info["files"][f]["sha256"].get<std::string>();
            // Changes the first hex digit to one it is not, leaving a well-formed digest that
            // cannot match.
            if (f == bad_digest_of) d[0] = d[0] == '0' ? '1' : '0';
            digests.push_back(d);
        }
        std::vector<PSXResidentFile> rows;
        for (size_t i = 0; i < files.size(); ++i)
            rows.push_back({texts[i].c_str(), fixture().info["files"][files[i]]["size"].get<uint32_t>(),
                            digests[i].c_str()});
        wl::use_tables(rows, code_digest);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CorvantixV4::mod_invoke_activation_plugin("wendo.loading");
        // The first vblank after activation. The trace test runs one more and therefore sees frame
        // 2.
        CorvantixV4::mod_invoke_vblank_plugin("wendo.loading");
        // Standard error is captured only to keep it off the test output; callers compare standard
        // output.
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    // The game's loader about to read the header at `sector` of the first archive.
    void loader_at(uint32_t sector, uint32_t flags = 1) {
        // The state describes one consistent read that the plugin can serve. The fallback test
        // starts from it and changes one condition at a time.
        psx_host_write_word(0x801A2908u, kDest);
        psx_host_write_word(0x801A290Cu, sector);
        // Any nonzero value does: a served block has to set this word to 0, which a word already 0
        // could not show.
        psx_host_write_word(0x801A2910u, 0x55u);
        // The absolute disc sector. It has to equal the descriptor's first sector plus the offset
        // word above, or the read is left to the game.
        psx_host_write_word(0x801A2924u, first_lba + sector);
        psx_host_write_word(0x801A2934u, flags);
        psx_host_write_word(0x801A2938u, 0);
        psx_host_write_word(0x801A2954u, kDesc);
        psx_host_write_word(kDesc + 0x30, first_lba);
        // The allocation limit. The word after it is where the next allocation starts, and the
        // data has to end below the limit.
        psx_host_write_word(0x8007A8F8u, 0x80180000u);
        psx_host_write_word(0x8007A8FCu, kAlloc);
        // The queue's fill level; 1536 counts as full.
        psx_host_write_word(0x80058890u, 0);
    }
    // 1 means the plugin served the read, 0 that the game's own loader has to do it.
    int read_block() { return g_psx_bios_hle_hook(&cpu, 0x152D8u); }
    static int64_t count(const char* name) { return psx_mod_counter_value(name); }
};

// Walks the archive's three blocks and then its end block, checking deliveries, guest calls and
// loader variables after each one.
TEST_F(WendoLoading, ServesEveryBlockFromMemoryInTheGameLoadersOrder) {
    ASSERT_EQ(activate(names), "wendo loading: resident archives ready\n");
    ASSERT_EQ(g_psx_bios_hle_hook, &wl::dispatch);
    const std::vector<uint8_t> a = fixture().archive("S1/CMP1SNG.INT");

    struct Block {
        uint32_t sector, data_sectors;
    };
    uint32_t block = 0;
    // Each block is a header of 4 sectors followed by its data, so the offsets follow from the
    // counts: 0 + 4 + 2 = 6, 6 + 4 + 1 = 11, and 11 + 4 + 3 = 18, where the end block sits.
    for (const Block& b : {Block{0, 2}, {6, 1}, {11, 3}}) {
        loader_at(b.sector);
        g_events.clear();
        // A different buffer for each block (0x80090000, 0x800A0000, 0x800B0000), so an address
        // kept from the block before would show.
        g_next_buffer = 0x80090000u + block * 0x10000u;
        ASSERT_EQ(read_block(), 1) << b.sector;
        const uint32_t lba = first_lba + b.sector, bytes = b.data_sectors * 2048;
        // The order is header delivery, allocation, accounting for the header, data delivery,
        // accounting for the data. The data cannot come earlier, as its destination is the
        // allocator's result.
        ASSERT_EQ(g_events.size(), 5u);
        EXPECT_EQ(g_events[0].what, "dma");
        EXPECT_EQ(g_events[0].address, kDest);
        EXPECT_EQ(g_events[0].lba_or_a0, lba);
        EXPECT_EQ(g_events[0].bytes, std::vector<uint8_t>(a.begin() + b.sector * 2048, a.begin() + b.sector * 2048 + 8192));
        // Kind, function, return address and a0 are joined into one string, so a single comparison
        // covers the whole call. The argument is in bytes: 4096 for the first block.
        EXPECT_EQ(g_events[1].what + std::to_string(g_events[1].address) + "/" +
                      std::to_string(g_events[1].length_or_return) + "/" + std::to_string(g_events[1].lba_or_a0),
                  "call" + std::to_string(0x8001459Cu) + "/" + std::to_string(0x80015230u) + "/" + std::to_string(bytes));
        EXPECT_EQ(g_events[2].address, 0x800150BCu);
        // The accounting routine is called twice with different return addresses, 0x8001525C for
        // the header and 0x8001515C for the data. Its argument is in sectors, not bytes.
        EXPECT_EQ(g_events[2].length_or_return, 0x8001525Cu);
        EXPECT_EQ(g_events[2].lba_or_a0, 4u);
        EXPECT_EQ(g_events[3].what, "dma");
        EXPECT_EQ(g_events[3].address, g_next_buffer);
        EXPECT_EQ(g_events[3].lba_or_a0, lba + 4);
        EXPECT_EQ(g_events[3].bytes,
                  std::vector<uint8_t>(a.begin() + (b.sector + 4) * 2048, a.begin() + (b.sector + 4) * 2048 + bytes));
        EXPECT_EQ(g_events[4].address, 0x800150BCu);
        EXPECT_EQ(g_events[4].length_or_return, 0x8001515Cu);
        EXPECT_EQ(g_events[4].lba_or_a0, b.data_sectors);
        EXPECT_EQ(psx_read_word(0x801A2910u), 0u);
        EXPECT_EQ(psx_read_byte(0x801A293Cu), 0x80u);
        EXPECT_EQ(psx_read_word(0x801A296Cu), g_next_buffer);
        // The flags went in as 1; serving a block with data adds bits 3 and 27.
        EXPECT_EQ(psx_read_word(0x801A2934u), 0x08000009u);
        ++block;
    }
    EXPECT_EQ(count("wendo.loading.blocks"), 3);
    // Three headers of 8192 bytes plus 2 + 1 + 3 data sectors: 24576 + 12288 = 36864.
    EXPECT_EQ(count("wendo.loading.bytes"), 3 * 8192 + 6 * 2048);
    // Three blocks were served but the loader code was hashed once; the result is kept.
    EXPECT_EQ(count("wendo.loading.code_verified"), 1);

    // The end block, read with the flags a data block leaves behind. It has a header only, so
    // there is one delivery and no allocation or accounting.
    loader_at(18, 0x08000009u);
    g_events.clear();
    ASSERT_EQ(read_block(), 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].bytes, std::vector<uint8_t>(a.end() - 8192, a.end()));
    // Bits 3 and 27 are gone again and bit 29 is set, which marks the end of the archive apart
    // from a block with data.
    EXPECT_EQ(psx_read_word(0x801A2934u), 0x20000001u);
    EXPECT_EQ(count("wendo.loading.fallback"), 0);
    EXPECT_EQ(g_previous_calls, 0);

    // Any other address goes on to the hook that was there before.
    EXPECT_EQ(g_psx_bios_hle_hook(&cpu, 0x1234u), 0);
    EXPECT_EQ(g_previous_calls, 1);
}

TEST_F(WendoLoading, ServesABlockThroughTheGameRoutinesAndRealDelivery) {
    // No stand-ins: hand-assembled routines at the allocator and accounting addresses run in the
    // interpreter, and the block lands in guest RAM. The guarded code now holds them, so its digest
    // is python's over the bytes read back from RAM.
    CorvantixV4::mod_use_guest_service_doubles(nullptr);
    ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_icache_reset();
    psx_cpu_state_init(&cpu);
    // Register 29 is the stack pointer; it points near the top of the 2 MB of RAM.
    cpu.gpr[29] = 0x801FFF00u;
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    // 0x8001459C: v0 = 0x80090000, and a0 noted at 0x7F00.
    const uint32_t allocate[] = {0x3C028009u, 0x03E00008u, 0xAC047F00u};
    // 0x800150BC: the word at 0x7F04 += a0.
    const uint32_t account[] = {0x8C087F04u, 0x00000000u, 0x01044021u, 0x03E00008u, 0xAC087F04u};
    // These words overwrite part of the pattern from SetUp, so the digest python computed for the
    // pattern no longer fits. In both routines the final store follows the jump back and runs in
    // its delay slot.
    for (uint32_t i = 0; i < 3; ++i) psx_host_write_word(0x8001459Cu + 4 * i, allocate[i]);
    for (uint32_t i = 0; i < 5; ++i) psx_host_write_word(0x800150BCu + 4 * i, account[i]);
    // Covers exactly the words written, 3 * 4 and 5 * 4 bytes, given as physical addresses without
    // the 0x80000000 segment.
    dirty_ram_mark_executable_range(0x0001459Cu, 12);
    dirty_ram_mark_executable_range(0x000150BCu, 20);
    cvx_test::TempDir tmp;
    std::vector<uint8_t> code;
    // The same five ranges as in SetUp, joined in the same order; another order would give another
    // digest.
    for (const auto& r : std::vector<std::pair<uint32_t, uint32_t>>{{0x8001459Cu, 0x80014664u}, {0x800150BCu, 0x80015580u},
                                                                   {0x80015790u, 0x8001580Cu}, {0x80015C18u, 0x80015CC0u},
                                                                   {0x8001607Cu, 0x80016150u}})
        for (uint32_t a = r.first; a < r.second; ++a) code.push_back(psx_read_byte(a));
    cvx_test::write_file(tmp / "code.bin", code);
    std::string digest;
    // The empty end keeps a newline out of the output, which would otherwise become part of the
    // digest.
    cvx_test::run_command("python3 -c \"import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read())"
                          ".hexdigest(), end='')\" '" + (tmp / "code.bin").string() + "'",
                          &digest);
    ASSERT_EQ(activate(names, digest), "wendo loading: resident archives ready\n");

    loader_at(0);
    // The accounting routine adds to this word, so it has to start at 0 for the sum of 6 below to
    // hold.
    psx_host_write_word(0x7F04u, 0);
    ASSERT_EQ(read_block(), 1);
    const std::vector<uint8_t> a = fixture().archive("S1/CMP1SNG.INT");
    // The first block's sizes: 4 header sectors are 8192 bytes, 2 data sectors are 4096.
    std::vector<uint8_t> header(8192), data(4096);
    for (uint32_t i = 0; i < 8192; ++i) header[i] = psx_read_byte(kDest + i);
    for (uint32_t i = 0; i < 4096; ++i) data[i] = psx_read_byte(0x80090000u + i);
    EXPECT_EQ(header, std::vector<uint8_t>(a.begin(), a.begin() + 8192));
    EXPECT_EQ(data, std::vector<uint8_t>(a.begin() + 8192, a.begin() + 8192 + 4096));
    EXPECT_EQ(psx_read_word(0x7F00u), 4096u) << "the allocator was asked for the data's bytes";
    EXPECT_EQ(psx_read_word(0x7F04u), 6u) << "the header's 4 sectors, then the data's 2";
    EXPECT_EQ(psx_read_word(0x801A296Cu), 0x80090000u);
    EXPECT_EQ(count("wendo.loading.code_verified"), 1);
    EXPECT_EQ(count("wendo.loading.blocks"), 1);
    // Leaves no BIOS active for the tests that follow.
    psx_bios_active = nullptr;
}

TEST_F(WendoLoading, EveryUnexpectedReadFallsBackToTheGame) {
    ASSERT_EQ(activate(names), "wendo loading: resident archives ready\n");
    std::vector<uint8_t> wp1;
    uint32_t wp1_lba = 0;
    // Read for WP1's first disc sector, which the second case needs.
    ASSERT_TRUE(CorvantixV4::mod_read_disc_file_at("S1/WP1.INT", wp1, wp1_lba));
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The first case moves the offset word but not the disc sector, so the two disagree. The
    // allocation cases use the first block's 4096 bytes: ending exactly on the limit is already
    // refused, and 0x801FF800 + 4096 = 0x80200800 lies past the end of RAM at 0x80200000.
    const std::vector<Case> cases = {
        {"offset word", [] { psx_host_write_word(0x801A290Cu, 1); }},
        {"sector count past the resident data",
         [&] {
             // WP1's first data sector looks like a header of 1000 sectors.
             psx_host_write_word(0x801A290Cu, 4);
             // Offset, disc sector and descriptor all agree on WP1, so what remains to refuse is
             // the 1000 sectors the header claims.
             psx_host_write_word(0x801A2924u, wp1_lba + 4);
             psx_host_write_word(kDesc + 0x30, wp1_lba);
         }},
        {"header past the end", [&] { psx_host_write_word(0x801A290Cu, 20), psx_host_write_word(0x801A2924u, first_lba + 20); }},
        {"flags bit 2", [] { psx_host_write_word(0x801A2934u, 5); }},
        {"flags bit 30", [] { psx_host_write_word(0x801A2934u, 0x40000001u); }},
        {"no read mode in the flags", [] { psx_host_write_word(0x801A2934u, 0x10u); }},
        {"busy word", [] { psx_host_write_word(0x801A2938u, 1); }},
        {"descriptor of another file", [] { psx_host_write_word(kDesc + 0x30, 7); }},
        {"descriptor outside RAM", [] { psx_host_write_word(0x801A2954u, 0x1F000000u); }},
        {"misaligned destination", [] { psx_host_write_word(0x801A2908u, kDest + 2); }},
        {"allocation reaches the limit", [] { psx_host_write_word(0x8007A8F8u, kAlloc + 4096); }},
        {"allocation past RAM", [] { psx_host_write_word(0x8007A8FCu, 0x801FF800u); }},
        {"queue full", [] { psx_host_write_word(0x80058890u, 1536); }},
    };
    int64_t fallbacks = 0;
    for (const Case& c : cases) {
        // Restores the whole servable state first, so the change below is the only difference.
        loader_at(0);
        c.change();
        g_events.clear();
        const int before = g_previous_calls;
        EXPECT_EQ(read_block(), 0) << c.what;
        EXPECT_EQ(g_previous_calls, before + 1) << c.what;
        // The refusal comes before any delivery or guest call. A fallback halfway through would
        // have the game allocate and account for the block a second time.
        EXPECT_TRUE(g_events.empty()) << c.what;
        EXPECT_EQ(count("wendo.loading.fallback"), ++fallbacks) << c.what;
    }
    EXPECT_EQ(count("wendo.loading.blocks"), 0);
    // The same read without the change is served.
    loader_at(0);
    EXPECT_EQ(read_block(), 1);
}

TEST_F(WendoLoading, FailsClosedWithoutEveryDigest) {
    struct Case {
        const char* what;
        std::function<std::string(WendoLoading&)> run;
    };
    const std::vector<Case> cases = {
        {"the built-in table",
         [](WendoLoading& t) {
             // With no rows and no code digest there is nothing to compare against, so the
             // archives are not made resident.
             wl::use_tables({}, "");
             testing::internal::CaptureStdout();
             CorvantixV4::mod_invoke_activation_plugin("wendo.loading");
             CorvantixV4::mod_invoke_vblank_plugin("wendo.loading");
             (void)t;
             return testing::internal::GetCapturedStdout();
         }},
        {"no code digest", [](WendoLoading& t) { return t.activate(t.names, "x"); }},
        {"an archive digest differs", [](WendoLoading& t) { return t.activate(t.names, "", "S1/WP1.INT"); }},
        {"bytes after the end block", [](WendoLoading& t) { return t.activate({"S1/CMP1SNG.INT", "S2/WP2.INT"}); }},
        {"retail loader asked for",
         [](WendoLoading& t) {
             ::setenv("WENDO_LOADING_RETAIL", "1", 1);
             // The digests are good here; the switch alone keeps the game's loader in use.
             return t.activate(t.names);
         }},
    };
    for (const Case& c : cases) {
        // Run by hand so each case has fresh counters and hooks. The framework's own SetUp has
        // already run once, and its TearDown pairs with the SetUp after the loop.
        SetUp();
        EXPECT_EQ(c.run(*this), "wendo loading: original disc loader\n") << c.what;
        loader_at(0);
        EXPECT_EQ(read_block(), 0) << c.what;
        EXPECT_TRUE(g_events.empty()) << c.what;
        // The hook is installed even without archives: it runs, counts the fallback and passes the
        // read on.
        EXPECT_EQ(count("wendo.loading.fallback"), 1) << c.what;
        TearDown();
    }
    // Archives fine, loader code not the one the fast path was written for: checked once.
    SetUp();
    // 64 hex digits look like a digest, so activation succeeds and the difference only shows at
    // the first read. The single x in the table above is refused at activation.
    ASSERT_EQ(activate(names, std::string(64, 'a')), "wendo loading: resident archives ready\n");
    loader_at(0);
    EXPECT_EQ(read_block(), 0);
    EXPECT_EQ(read_block(), 0);
    // The second read falls back without hashing again: one mismatch, two fallbacks.
    EXPECT_EQ(count("wendo.loading.code_mismatch"), 1);
    EXPECT_EQ(count("wendo.loading.fallback"), 2);
    // A save-state load checks the code again.
    CorvantixV4::mod_invoke_savestate_plugin("wendo.loading");
    // Loading a state can replace guest RAM, so the kept result is dropped and this read hashes
    // the code anew.
    EXPECT_EQ(read_block(), 0);
    EXPECT_EQ(count("wendo.loading.code_mismatch"), 2);
}

TEST_F(WendoLoading, TracesOnlyWithTheSwitchExactlyOne) {
    const std::string long_name(100, 'N');
    for (const char* value : {"yes", "10", "1"}) {
        ::setenv("WENDO_LOADING_TRACE", value, 1);
        wl::testing_reset();
        // The pass before left the plugin's dispatch installed; this gives the plugin an earlier
        // hook to pass on to again.
        g_psx_bios_hle_hook = previous_hook;
        activate(names);
        // Runs to i == size so that the terminating zero is written as well, 101 bytes in all.
        for (size_t i = 0; i <= long_name.size(); ++i)
            psx_host_write_byte(0x80020100u + static_cast<uint32_t>(i), i < long_name.size() ? 'N' : 0);
        psx_host_write_word(0x80020000u, 0x80020100u);
        // Register 4 is a0. It points to a word that holds the name's address, not to the name
        // itself.
        cpu.gpr[4] = 0x80020000u;
        // Capture starts after activation, so the ready line is not part of the output compared.
        testing::internal::CaptureStdout();
        CorvantixV4::mod_invoke_vblank_plugin("wendo.loading");
        // The entry to the loader's start routine, where the hook prints the begin line with the
        // name found through a0.
        g_psx_bios_hle_hook(&cpu, 0x1607Cu);
        loader_at(0);
        read_block();
        loader_at(18);
        read_block();
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(value) != "1") {
            EXPECT_EQ(out, "") << value;
            continue;
        }
        std::ostringstream expected;
        // The 100-character name is cut to 79. Both reads fall in the same vblank, so the duration
        // is 0 frames, and the end block is not counted among the blocks.
        expected << "wendo loading: begin frame=2 name=" << std::string(79, 'N') << "\n"
                 << "wendo loading: read frame=2 lba=" << first_lba << " offset=0 flags=00000001 mode=resident\n"
                 << "wendo loading: read frame=2 lba=" << first_lba + 18
                 << " offset=18 flags=00000001 mode=resident\n"
                 << "wendo loading: done frame=2 frames=0 blocks=1\n";
        EXPECT_EQ(out, expected.str());
    }
}

TEST_F(WendoLoading, PutsItselfBackInFrontOfANewHookAtTheNextVblank) {
    activate(names);
    ASSERT_EQ(g_psx_bios_hle_hook, &wl::dispatch);
    g_psx_bios_hle_hook = other_hook;
    // Until this vblank the newer hook receives the calls and the plugin sees none. Afterwards
    // dispatch is in front and passes unhandled addresses to the newer hook.
    CorvantixV4::mod_invoke_vblank_plugin("wendo.loading");
    EXPECT_EQ(g_psx_bios_hle_hook, &wl::dispatch);
    EXPECT_EQ(g_psx_bios_hle_hook(&cpu, 0x1234u), 0);
    EXPECT_EQ(g_previous_calls, 0) << "the new hook is the one called on";
}

// Gives the validator altered copies of a good archive, each broken in one place; the digest
// result is passed in, so the header checks are tested on their own.
TEST(WendoLoadingArchives, ValidatorWalksTheHeaderChain) {
    const std::vector<uint8_t> a = fixture().archive("S1/CMP1SNG.INT");
    // Overwrites one 32-bit word in a copy. In the first header, offset 0 is the kind, 4 the count
    // and 8 the number of data sectors.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> v = a;
        std::memcpy(v.data() + at, &value, 4);
        return v;
    };
    std::vector<uint8_t> cut = a;
    // Drops the last 4 sectors, which are the end block; the chain then runs off the archive
    // without meeting one.
    cut.resize(cut.size() - 8192);
    // Stops after 2 of the third block's 3 data sectors.
    std::vector<uint8_t> short_last(a.begin(), a.begin() + 11 * 2048 + 8192 + 2 * 2048);
    std::vector<uint8_t> no_room = a;
    no_room.resize(11 * 2048 + 8192);  // the third header, with no data after it
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The digest verdict given to the validator, and the answer expected. With a verdict of 0
        // even the unaltered archive is refused.
        int stock, valid;
    };
    const std::vector<Case> cases = {
        {"stock archive", a, 1, 1},
        {"digest differs", a, 0, 0},
        {"WP1", fixture().archive("S1/WP1.INT"), 1, 1},
        {"bytes after the end block", fixture().archive("S2/WP2.INT"), 1, 0},
        {"kind 4", with(0, 4), 1, 0},
        {"kind 0", with(0, 0), 1, 0},
        {"count 0", with(4, 0), 1, 0},
        {"count 409", with(4, 409), 1, 0},
        {"sectors 0", with(8, 0), 1, 0},
        {"sectors 1024", with(8, 1024), 1, 0},
        {"no end block", cut, 1, 0},
        {"last block runs past the end", short_last, 1, 0},
        {"header without its data", no_room, 1, 0},
        {"empty", {}, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wl::archive_valid(nullptr, 0, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.stock, nullptr),
                  c.valid)
            << c.what;
}

}  // namespace
