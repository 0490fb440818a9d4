// The run loop's cached dirty answers for branch targets against dirty_ram_is_dirty itself:
// every kind of change to the dirty evidence, the layout, the switches or the RAM size made
// between two asks of the same target is seen at the second.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/interp/interp_internal.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "support/machine_fixture.h"

namespace {

using cvx_interp::target_clean;

void default_layout() {
    unsetenv("PSX_FORCE_INTERP");
    unsetenv("PSX_SHELLWIN_INTERP");
    unsetenv("PSX_OVERLAY_REGION_FLOOR");
    dirty_ram_env_reload();
    psx_mod_set_main_ram_8mb(0);
    psx_ram_apply_size_request();
    dirty_ram_reset_for_boot();
    g_text_image_lo = 0x10000u;
    dirty_ram_configure_layout(0x80010000u, 0x88000u, nullptr);  // text up to 0x98000
}

TEST(InterpTargetAnswer, EveryChangeBetweenTwoAsksIsSeen) {
    cvx_test::boot_memory();
    struct Case {
        const char* name;
        uint32_t pc;
        void (*before)();
        void (*change)();
    };
    const Case cases[] = {
        {"code written over the target", 0x80050000u, [] {}, [] { dirty_ram_mark_executable_range(0x50010u, 4); }},
        {"a store into the kernel area", 0x80001000u, [] {}, [] { dirty_ram_mark_page(0x1004u); }},
        {"the image baseline dropped at the game start", 0x80050000u,
         [] { dirty_ram_mark_executable_range(0x50000u, 4); }, [] { dirty_ram_clear_image_baseline(); }},
        {"the layout's floor lowered under the target", 0xA0050000u, [] {},
         [] { dirty_ram_configure_layout(0x80010000u, 0x30000u, nullptr); }},
        {"a state load's page bitmap", 0x80050000u, [] {},
         [] {
             uint32_t words[64] = {};
             words[0x50u >> 5] = 1u << (0x50u & 31u);
             dirty_ram_set_bitmap_words(words, 64);
         }},
        {"a new boot", 0x80050000u, [] { dirty_ram_mark_executable_range(0x50000u, 4); },
         [] { dirty_ram_reset_for_boot(); }},
        {"PSX_FORCE_INTERP read again", 0x80050000u, [] {},
         [] {
             setenv("PSX_FORCE_INTERP", "1", 1);
             dirty_ram_env_reload();
         }},
        // 0x80300000 mirrors 0x100000 in 2 MiB (changed code there) and is its own clean page in 8 MiB.
        {"the RAM size", 0x80300000u,
         [] {
             dirty_ram_configure_layout(0x80010000u, 0x3F0000u, nullptr);
             dirty_ram_mark_executable_range(0x100000u, 4);
         },
         [] {
             psx_mod_set_main_ram_8mb(1);
             psx_ram_apply_size_request();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        default_layout();
        c.before();
        const bool first = target_clean(c.pc);
        EXPECT_EQ(first, !dirty_ram_is_dirty(c.pc));
        EXPECT_EQ(target_clean(c.pc), first) << "asked again with nothing changed";
        c.change();
        const bool second = target_clean(c.pc);
        EXPECT_EQ(second, !dirty_ram_is_dirty(c.pc));
        EXPECT_NE(second, first) << "the change moves the answer";
    }
    default_layout();
}

}  // namespace
