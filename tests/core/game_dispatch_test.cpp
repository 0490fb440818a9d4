// The game dispatcher over a small table in the generated form: the per-word lookup, the
// clean-text checks against the registered text image, and the native entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/game_dispatch.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

// Translated game function at 0x80020000 with a resume point at 0x80020010 (the return
// address of a call it makes); code range 0x80020000, 0x20 bytes.
uint32_t s_seen_resume = 0xFFFFFFFFu;
int s_calls = 0;
void func_80020000(CPUState* cpu) {
    s_seen_resume = cpu->pc;
    ++s_calls;
    cpu->pc = 0;
}

const PsxGameDispatchRow k_rows[] = {
    {0x80020000u, 0u, 0, 1, func_80020000},
    {0x80020010u, 0x80020010u, 0, 1, func_80020000},
    {0x80020040u, 0u, 1, 0, func_80020000},  // no code range
    {0x80020080u, 0u, 5, 1, func_80020000},  // range index out of the table
};
const PsxGameCodeRange k_ranges[] = {{0x80020000u, 0x20u}};

uint16_t s_index[0x400];
PsxGameDispatchTables s_tables;

class GameDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        std::memset(s_index, 0, sizeof s_index);
        s_index[0x00] = 1;
        s_index[0x04] = 2;
        s_index[0x10] = 3;
        s_index[0x20] = 4;
        s_index[0x30] = 200;  // names a row beyond the table
        s_tables = PsxGameDispatchTables{0x80020000u, 0x80020FFCu, s_index, 0x400u, k_rows, 4u, k_ranges, 1u};
        psx_game_dispatch_set_tables(&s_tables);

        // The game text as translated, in RAM and as the registered reference image.
        image.resize(0x1000);
        for (uint32_t i = 0; i < image.size(); i += 4) {
            const uint32_t w = 0x24000000u + i;
            std::memcpy(&image[i], &w, 4);
            psx_write_word(0x80020000u + i, w);
        }
        dirty_ram_register_text_image(0x20000u, image.data(), static_cast<uint32_t>(image.size()));
        s_seen_resume = 0xFFFFFFFFu;
        s_calls = 0;
    }
    void TearDown() override { psx_game_dispatch_set_tables(nullptr); }
    CPUState cpu;
    std::vector<uint8_t> image;
};

}  // namespace

TEST_F(GameDispatch, LookupAcceptsOnlyExactAlignedEntriesInsideTheSpan) {
    struct Case {
        uint32_t addr;
        int entry, native_ok;
    } cases[] = {
        {0x80020000u, 1, 1},  // function entry
        {0x80020010u, 1, 1},  // resume point
        {0x00020000u, 0, 0},  // segment alias
        {0xA0020000u, 0, 0},  // segment alias
        {0x80020002u, 0, 0},  // unaligned
        {0x80020004u, 0, 0},  // word without an entry
        {0x80021000u, 0, 0},  // beyond the span
        {0x8001FFFCu, 0, 0},  // before the span
        {0x80020040u, 1, 0},  // entry without a code range
        {0x80020080u, 1, 0},  // code range outside the range table
        {0x800200C0u, 0, 0},  // index names a row beyond the table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_game_is_function_entry(c.addr), c.entry) << std::hex << c.addr;
        EXPECT_EQ(psx_game_text_native_ok(c.addr), c.native_ok) << std::hex << c.addr;
        EXPECT_EQ(psx_game_text_native_ok_full(c.addr), c.native_ok) << std::hex << c.addr;
    }
    EXPECT_EQ(psx_game_address_in_text(0x00020000u), 1);
    EXPECT_EQ(psx_game_address_in_text(0xA0010000u), 1);
    EXPECT_EQ(psx_game_address_in_text(0x800727FCu), 1);
    EXPECT_EQ(psx_game_address_in_text(0x80072800u), 0);
    EXPECT_EQ(psx_game_address_in_text(0x8000FFFCu), 0);
}

TEST_F(GameDispatch, CompiledEntryRunsTheRowsFunctionAtItsResumePc) {
    cpu.pc = 0x12345678u;
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80020000u), 1);
    EXPECT_EQ(s_seen_resume, 0u);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80020010u), 1);
    EXPECT_EQ(s_seen_resume, 0x80020010u);
    EXPECT_EQ(s_calls, 2);

    cpu.pc = 0x12345678u;
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x00020000u), 0);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80020040u), 0);
    EXPECT_EQ(cpu.pc, 0x12345678u);  // a decline changes nothing
    EXPECT_EQ(s_calls, 2);
}

TEST_F(GameDispatch, ModifiedTextBlocksTheEntryUntilItMatchesAgain) {
    psx_write_word(0x80020008u, 0xDEADBEEFu);
    EXPECT_EQ(psx_game_text_native_ok(0x80020000u), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80020010u), 0);
    cpu.pc = 0x55u;
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80020000u), 0);
    EXPECT_EQ(cpu.pc, 0x55u);
    EXPECT_EQ(s_calls, 0);

    psx_write_word(0x80020008u, 0x24000008u);  // the translated word again
    EXPECT_EQ(psx_game_text_native_ok(0x80020000u), 1);
    EXPECT_EQ(psx_dispatch_game_compiled(&cpu, 0x80020000u), 1);
}

TEST_F(GameDispatch, GeneratedEmptyTablesAnswerNothingAndAreNeverReadPastTheirEnd) {
    EXPECT_EQ(g_psx_game_dispatch_rows, 4u) << "the row count the interpreter reads follows the tables";
    psx_game_dispatch_set_tables(nullptr);
    EXPECT_EQ(g_psx_game_dispatch_rows, k_psx_game_dispatch_count);
    ASSERT_EQ(psx_game_dispatch_tables()->index_count, k_psx_game_dispatch_index_count);
    // Inside the generated span, whose index has no entries in this build.
    for (uint32_t a : {0x800139B0u, 0x800139D8u, 0x80055728u}) {
        EXPECT_EQ(psx_game_is_function_entry(a), 0);
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu, a), 0);
    }
    uint32_t count = 1, base = 0, size = 0;
    EXPECT_NE(psx_game_source_page_crc32(&count, &base, &size), nullptr);
    EXPECT_EQ(count, k_psx_game_source_page_count);
    EXPECT_EQ(base, 0x10000u);
    EXPECT_EQ(size, 0x62800u);
    EXPECT_NE(psx_game_source_page_crc32(nullptr, nullptr, nullptr), nullptr);
}
