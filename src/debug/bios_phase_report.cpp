/*
 * Sums up the interpreter's per-address table by memory area and prints one line at the end of the
 * boot phase. Installation sets the game-entry hook and registers an exit handler; whichever runs
 * first with a successful format prints, and the line count then keeps the other silent. Each
 * report goes through counting, formatting and printing in that order, and the hook clears the
 * table only after its contents were counted.
 */
#include "debug/bios_phase_report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fntrace.h"
#include "machine/debug_hooks.h"
#include "debug/interp_report.h"

namespace {

uint32_t s_lines = 0;
std::atomic<int> s_installed{0};
int s_install_result = 0;

void print_line(const char* end, bool with_counts) {
    BiosPhaseCounts counts;
    if (with_counts) bios_phase_count_table(g_dirty_ram_pc_table, DIRTY_RAM_PC_TABLE_SIZE, &counts);
    char line[384];
    if (bios_phase_format(line, sizeof line, end, s_frame_count, with_counts ? &counts : nullptr) < 0) return;
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Counted only after printing: a line that failed to format leaves the count at 0, so the exit
    // handler can still report.
    ++s_lines;
}

// The function-entry trace's game-entry hook: the line first (it counts the whole boot phase),
// then the interpreter's table is folded into the game-entry record and cleared.
void game_entry_hook() {
    bios_phase_on_game_entry();
    psx_interp_game_entry_fold();
}

}  // namespace

extern "C" {

// The mask drops the segment bits, so 0x80030000 and 0x00030000 both land in area 1. Area 0 is the
// first 64 KiB; the bounds of areas 1 and 2 are inclusive, and the gaps fall into 3.
int bios_phase_place(uint32_t phys) {
    const uint32_t p = phys & 0x1FFFFFFFu;
    if ((p & 0x1FFF0000u) == 0) return 0;
    if (p >= 0x30000u && p <= 0x5AFFFu) return 1;
    if (p >= 0x5B000u && p <= 0x97FEFu) return 2;
    return 3;
}

void bios_phase_count_table(const DirtyRamPcEntry* table, uint32_t count, BiosPhaseCounts* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (uint32_t i = 0; table && i < count; ++i) {
        const DirtyRamPcEntry& e = table[i];
        if (e.phys == 0 || e.entries == 0) continue;
        const uint32_t p = e.phys & 0x1FFFFFFFu;
        const int area = bios_phase_place(p);
        out->hits[area] += e.entries;
        // The first address of an area seeds both bounds; otherwise the zeroed minimum would stay
        // 0.
        if (out->pcs[area] == 0) {
            out->min_pc[area] = out->max_pc[area] = p;
        } else {
            if (p < out->min_pc[area]) out->min_pc[area] = p;
            if (p > out->max_pc[area]) out->max_pc[area] = p;
        }
        ++out->pcs[area];
    }
}

int bios_phase_format(char* buf, size_t size, const char* end, uint64_t frame, const BiosPhaseCounts* c) {
    if (!buf || size == 0) return -1;
    const char* e = end ? end : "?";
    int n;
    if (!c) {
        n = std::snprintf(buf, size, "corvantix: bios phase: end=%s frame=%llu", e, (unsigned long long)frame);
    } else {
        char rom[32];
        // Area 1 addresses are shown at their ROM place: RAM 0x30000 plus 0x1FBE8000 gives
        // 0x1FC18000.
        if (c->pcs[1])
            std::snprintf(rom, sizeof rom, "0x%08X-0x%08X", c->min_pc[1] + 0x1FBE8000u, c->max_pc[1] + 0x1FBE8000u);
        else
            std::snprintf(rom, sizeof rom, "none");
        const uint64_t total = c->hits[0] + c->hits[1] + c->hits[2] + c->hits[3];
        n = std::snprintf(buf, size,
                          "corvantix: bios phase: end=%s frame=%llu disp_interp=%llu kernel=%llu shell=%llu "
                          "shell_tail=%llu other=%llu shell_pcs=%u shell_rom=%s",
                          e, (unsigned long long)frame, (unsigned long long)total, (unsigned long long)c->hits[0],
                          (unsigned long long)c->hits[1], (unsigned long long)c->hits[2],
                          (unsigned long long)c->hits[3], c->pcs[1], rom);
    }
    // A cut line counts as a failure, and the buffer is emptied so that no partial text gets out.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return -1;
    }
    return n;
}

void bios_phase_on_game_entry(void) {
    if (s_lines == 0) print_line("game_entry", true);
}

void bios_phase_on_exit(void) {
    if (s_lines != 0) return;
    if (fntrace_is_game_started())
        print_line("latch_without_entry", false);
    else
        print_line("exit_no_game_entry", true);
}

int bios_phase_report_install(void) {
    int expected = 0;
    if (!s_installed.compare_exchange_strong(expected, 1)) return s_install_result;
    g_fntrace_game_entry_hook = game_entry_hook;
    s_install_result = std::atexit(bios_phase_on_exit);
    return s_install_result;
}

uint32_t bios_phase_report_lines(void) { return s_lines; }

}  // extern "C"
