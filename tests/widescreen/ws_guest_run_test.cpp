// End to end through the real interpreter with cross-compiled guest programs (addresses from nm):
// one culls its rectangles with its own BLTZ and SLTI, and with those instructions configured as
// cull sites and the picture widened the rectangles in the extra columns are kept; another hands
// sprite packets to a routine listed as a sprite-tag function, whose entry tags them.
#include <sstream>
#include <string>
#include <vector>

#include "machine/load_delay_slot.h"
#include "core/interp_iface.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu_ports.h"
#include "machine/dirty_ram.h"
#include "machine/psx_cycles.h"
#include "mods/mod_dispatch_hooks.h"
#include "ws_fixture.h"

namespace {

uint32_t symbol(const std::string& name, const std::string& program = "ws_cull_rects") {
    std::string out;
    EXPECT_EQ(cvx_test::run_command("mipsel-linux-gnu-nm " CVX_GUEST_DIR "/" + program + ".elf", &out), 0);
    std::istringstream in(out);
    std::string addr, type, sym;
    while (in >> addr >> type >> sym)
        if (sym == name) return static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    ADD_FAILURE() << name << " not found";
    return 0;
}

class WsGuestRun : public ws_test::WsTest {
protected:
    // Runs the program to its end marker; answers the rectangles it sent (its own count, and
    // the GPU's count of flat rectangles must agree).
    uint32_t run(bool sites, bool wide) {
        gpu_init();
        ws_test::display_320x240();
        gpu_ws_reset_all();
        if (sites) {
            const uint32_t bltz[] = {symbol("ws_site_bltz")}, slti[] = {symbol("ws_site_slti")};
            gpu_ws_set_branch_cull_sites(bltz, 1, nullptr, 0, nullptr, 0);
            gpu_ws_set_explicit_cull_sites(nullptr, 0, slti, 1, nullptr, 0);
        }
        gpu_ws_set_full_2d(1);
        if (wide) gpu_ws_configure(16, 9, 0, 0, 1);
        CPUState cpu;
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe("ws_cull_rects");
        cvx_test::place_guest_exe(exe, &cpu);
        dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size);
        psx_write_word(0x80100004u, 0);
        const uint32_t rects_before = gp0_opcode_count[0x60];
        for (int i = 0; i < 200 && psx_read_word(0x80100004u) != 0x600DF00Du; ++i) {
            if (dirty_ram_dispatch(&cpu, cpu.pc, 0) != 1) break;
        }
        EXPECT_EQ(psx_read_word(0x80100004u), 0x600DF00Du);
        const uint32_t sent = psx_read_word(0x80100000u);
        EXPECT_EQ(gp0_opcode_count[0x60] - rects_before, sent);
        dirty_ram_ld_delay_discard();
        return sent;
    }
};

}  // namespace

TEST_F(WsGuestRun, ConfiguredSitesKeepTheRectanglesOfTheExtraColumns) {
    // x = -150 + 40 i: at 4:3, 10 .. 290 are on screen (8); at 16:9 the margin is 53, so -30,
    // 330 and 370 are kept as well.
    EXPECT_EQ(run(false, false), 8u);
    EXPECT_EQ(run(false, true), 8u) << "without sites the game's own culling stands";
    EXPECT_EQ(run(true, false), 8u) << "sites at 4:3 change nothing";
    EXPECT_EQ(run(true, true), 11u);
}

namespace {

// Runs ws_sprite_tag to its end marker with the given sprite-tag functions, then asks, for each
// of its three packets as the GPU's executing command, whether it is tagged and with what anchor.
struct TagSeen {
    int tagged;
    int anchor;
};
std::vector<TagSeen> run_sprite_program(const std::vector<uint32_t>& funcs) {
    gpu_init();
    ws_test::display_320x240();
    gpu_ws_reset_all();
    gpu_ws_configure(16, 9, static_cast<int>(0x80100010u), 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_sprite_tag_funcs(funcs.data(), static_cast<int>(funcs.size()));
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_next_service_cycle = UINT64_MAX;
    const cvx_test::GuestExe exe = cvx_test::load_guest_exe("ws_sprite_tag");
    cvx_test::place_guest_exe(exe, &cpu);
    dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size);
    psx_write_word(0x80100004u, 0);
    for (int i = 0; i < 200 && psx_read_word(0x80100004u) != 0x600DF00Du; ++i)
        if (dirty_ram_dispatch(&cpu, cpu.pc, 0) != 1) break;
    EXPECT_EQ(psx_read_word(0x80100004u), 0x600DF00Du);
    EXPECT_EQ(psx_read_word(0x80100014u), 20u + 150u + 290u) << "both routines ran to their end";
    dirty_ram_ld_delay_discard();
    gpu_ws_set_sprite_tag_funcs(nullptr, 0);

    std::vector<TagSeen> seen;
    for (uint32_t node : {0x00100100u, 0x00100140u, 0x00100180u}) {
        gp0_words_needed = 4;
        for (int i = 0; i < 4; ++i) gp0_cmd_buf[i] = psx_read_word(node + 4 + 4u * static_cast<uint32_t>(i));
        gp0_cmd_source_addr = node + 4;
        TagSeen t{psx_ws_prim_is_tagged(), 0};
        if (!ws_tagged_anchor(&t.anchor)) t.anchor = 9999;
        seen.push_back(t);
    }
    gp0_cmd_source_addr = 0xFFFFFFFFu;
    gp0_words_needed = 0;
    return seen;
}

}  // namespace

TEST_F(WsGuestRun, SpriteTagFunctionEntryTagsItsPacketWithTheAnchorOfThatMoment) {
    const std::vector<TagSeen> tagged = run_sprite_program({symbol("draw_sprite", "ws_sprite_tag")});
    ASSERT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged[0].tagged, 1);
    EXPECT_EQ(tagged[0].anchor, 288);
    EXPECT_EQ(tagged[1].tagged, 1);
    EXPECT_EQ(tagged[1].anchor, -7) << "the anchor is read at the entry, as a signed half-word";
    EXPECT_EQ(tagged[2].tagged, 0) << "draw_other is not a sprite-tag function";

    for (const TagSeen& t : run_sprite_program({})) EXPECT_EQ(t.tagged, 0) << "an empty list tags nothing";
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0) << "and arms no entry hook";
}
