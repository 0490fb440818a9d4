// End to end: a cross-compiled guest program culls its rectangles with its own BLTZ and SLTI;
// with those instructions configured as cull sites (addresses from nm) and the picture widened,
// the real interpreter keeps the rectangles that lie in the extra columns.
#include <sstream>
#include <string>

#include "core/interp/interp_load_delay.h"
#include "core/interp_iface.h"
#include "gpu/gpu_ports.h"
#include "machine/dirty_ram.h"
#include "machine/psx_cycles.h"
#include "ws_fixture.h"

namespace {

uint32_t symbol(const std::string& name) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command("mipsel-linux-gnu-nm " CVX_GUEST_DIR "/ws_cull_rects.elf", &out), 0);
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
