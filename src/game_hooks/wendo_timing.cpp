/*
 * Moves a press by the latency offset and then applies a wider window to the game's verdict. For
 * one press the hooks run in order: shift() rewrites the tick register and fills g_pending,
 * gate_entry() confirms that the judgement call concerns that press, and gate_finish() sets the
 * verdict in A3 and clears g_pending. Where a check fails, the hook leaves the registers alone and
 * the game's own result stands.
 */
#include "game_hooks/wendo_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/psx_cycles.h"
#include "mods/mod_counters.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_plugin_registry.h"

namespace cvx::game_hooks::wendo_timing {
namespace {

constexpr const char* kPluginId = "wendo.timing";
constexpr uint32_t kPlayerRecord0 = 0x80072688u;
constexpr uint32_t kPlayerRecordStride = 96;
constexpr uint32_t kSongPointer = 0x8007277Cu;
constexpr uint32_t kJudgeCaller = 0x80017338u;
// The stock window is phase -8..7 of a 24-tick cycle, so 4 more ticks on both sides give -12..11,
// the whole cycle.
constexpr int32_t kMaxExtraTicks = 4;

enum Reg { A0 = 4, A1 = 5, A2 = 6, A3 = 7, S0 = 16, S1 = 17, S2 = 18, S3 = 19, S4 = 20, S7 = 23, RA = 31 };

// The one press in flight. player, route, input_tick, tempo, offset_ticks and cycle serve the
// trace line alone.
struct Pending {
    int32_t active;
    int32_t gate;
    uint32_t player;
    uint32_t route;
    int32_t input_tick;
    int32_t adjusted_tick;
    int32_t tempo;
    int32_t offset_ticks;
    int32_t extra_early;
    int32_t extra_late;
    int32_t phase;
    uint32_t player_record;
    uint64_t cycle;
};

int32_t g_offset_ms = 0;
int32_t g_early_ms = 10;
int32_t g_late_ms = 10;
FILE* g_trace = nullptr;
Pending g_pending{};

int32_t read_option(const char* option, int32_t lo, int32_t hi, int32_t fallback) {
    char value[32];
    if (!psx_mod_option_value("wendo.accessibility.timing", "judgement", option, value, sizeof value)) return fallback;
    return option_number(value, lo, hi, fallback);
}

void guard_reject() { psx_mod_counter_add("wendo.timing.guard_reject", 1); }

}  // namespace

int32_t ticks(int32_t ms, int32_t tempo) {
    const int64_t product = static_cast<int64_t>(ms) * tempo;
    // Division truncates toward zero, so negatives are mirrored: 10 ms at 11520 gives (115200 +
    // 30000) / 60000 = 2, and -10 ms gives -2.
    return static_cast<int32_t>(product >= 0 ? (product + 30000) / 60000 : -((30000 - product) / 60000));
}

int32_t option_number(const char* text, int32_t lo, int32_t hi, int32_t fallback) {
    if (!text) return fallback;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (*p == '\0') return fallback;
    int64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        value = value * 10 + (*p - '0');
        // Stops long input before the 64-bit value can overflow.
        if (value > 1000000000) return fallback;
    }
    if (negative) value = -value;
    return value >= lo && value <= hi ? static_cast<int32_t>(value) : fallback;
}

void activate() {
    g_offset_ms = read_option("offset_ms", -300, 300, 0);
    g_early_ms = read_option("early_ms", 0, 60, 10);
    g_late_ms = read_option("late_ms", 0, 60, 10);
    g_pending = {};
    // Activation may run again, so an earlier trace is closed first.
    if (g_trace) {
        std::fclose(g_trace);
        g_trace = nullptr;
    }
    const char* path = std::getenv("WENDO_TIMING_TRACE");
    if (path && *path) {
        g_trace = std::fopen(path, "w");
        if (g_trace)
            std::fputs("cycle,player,route,input_tick,adjusted_tick,tempo,offset_ticks,extra_early,extra_late,phase,"
                       "stock_accept,assist_accept\n",
                       g_trace);
    }
    std::printf("wendo timing: offset=%d ms, extra early=%d ms, extra late=%d ms\n", g_offset_ms, g_early_ms, g_late_ms);
    std::fflush(stdout);
}

// A press noted before the state was loaded must not be matched with a later judgement.
void restored() { g_pending = {}; }

void shift(CPUState* ctx, uint32_t) {
    // Cleared first, so that an early return leaves no stale press for gate_entry().
    g_pending = {};
    const uint32_t player = ctx->gpr[S3], route = ctx->gpr[S7], record = ctx->gpr[S0];
    // Player 1's record must be 0x80072688 + 96 = 0x800726E8.
    if (player > 1 || route > 1 || record != kPlayerRecord0 + player * kPlayerRecordStride) return;
    if ((ctx->read_word(record + 0x30) & 0xFFu) != route) return;

    const uint32_t s2 = ctx->gpr[S2];
    const uint32_t song = ctx->read_word(kSongPointer);
    // The mask drops the segment bits, and the song limit keeps the word at song + 4 inside the 2
    // MB of RAM.
    if ((s2 & 3) != 0 || (song & 3) != 0 || (s2 & 0x1FFFFFFFu) > 0x1FFFE4u || (song & 0x1FFFFFFFu) > 0x1FFFF0u)
        return guard_reject();
    const int32_t tempo_word = static_cast<int16_t>(ctx->read_word(song + 4) >> 16);
    if (tempo_word < 3000 || tempo_word > 30000) return guard_reject();
    // Whole hundreds count: 12050 gives 120 * 96 = 11520 ticks per minute.
    const int32_t tempo = (tempo_word / 100) * 96;
    const int32_t offset_ticks = ticks(g_offset_ms, tempo);
    const int32_t input_tick = static_cast<int32_t>(ctx->gpr[S1]);
    const int64_t adjusted = static_cast<int64_t>(input_tick) - offset_ticks;
    // gate_entry() adds 12 to this tick: 0x7FFFFFF3 + 12 is exactly the int32 maximum, and a tick
    // of at least 0 keeps its remainder from going negative.
    if (adjusted < 0 || adjusted > 0x7FFFFFF3) return guard_reject();

    g_pending.active = 1;
    g_pending.player = player;
    g_pending.route = route;
    g_pending.player_record = record;
    g_pending.tempo = tempo;
    g_pending.offset_ticks = offset_ticks;
    g_pending.input_tick = input_tick;
    g_pending.adjusted_tick = static_cast<int32_t>(adjusted);
    g_pending.extra_early = std::min(ticks(g_early_ms, tempo), kMaxExtraTicks);
    g_pending.extra_late = std::min(ticks(g_late_ms, tempo), kMaxExtraTicks);
    g_pending.cycle = psx_cycle_count;
    ctx->gpr[S1] = static_cast<uint32_t>(g_pending.adjusted_tick);
    psx_mod_counter_add("wendo.timing.inputs", 1);
}

void gate_entry(CPUState* ctx, uint32_t) {
    const uint32_t adjusted = static_cast<uint32_t>(g_pending.adjusted_tick);
    // Caller, record and tick must all match the noted press, since the routine may be called for
    // something else.
    if (g_pending.active && ctx->gpr[RA] == kJudgeCaller && ctx->gpr[S4] == g_pending.player_record &&
        ctx->gpr[A1] == 1 && ctx->gpr[A2] == 4 && ctx->gpr[A0] == adjusted) {
        g_pending.gate = 1;
        // Signed distance to the nearest multiple of 24, from -12 to 11: tick 50 gives 62 % 24 -
        // 12 = 2, tick 46 gives -2.
        g_pending.phase = ((g_pending.adjusted_tick + 12) % 24) - 12;
    } else {
        g_pending.gate = 0;
    }
}

void gate_finish(CPUState* ctx, uint32_t) {
    if (!g_pending.gate) return;
    const int32_t phase = g_pending.phase;
    const uint32_t stock = phase >= -8 && phase <= 7 ? 1u : 0u;
    int32_t assist = static_cast<int32_t>(stock);
    if (ctx->gpr[A3] != stock) {
        // Still traced below, with the computed stock verdict in both columns.
        guard_reject();  // the game judged on something else: its verdict stands
    } else if (phase < -8 - g_pending.extra_early || phase > 7 + g_pending.extra_late) {
        ctx->gpr[A3] = 0;
        assist = 0;
        psx_mod_counter_add("wendo.timing.outside_window", 1);
    } else {
        ctx->gpr[A3] = 1;
        assist = 1;
        psx_mod_counter_add("wendo.timing.in_window", 1);
        if (stock != 1) psx_mod_counter_add("wendo.timing.extra_accept", 1);
    }
    if (g_trace) {
        std::fprintf(g_trace, "%llu,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                     static_cast<unsigned long long>(g_pending.cycle), static_cast<int>(g_pending.player),
                     static_cast<int>(g_pending.route), g_pending.input_tick, g_pending.adjusted_tick, g_pending.tempo,
                     g_pending.offset_ticks, g_pending.extra_early, g_pending.extra_late, phase,
                     static_cast<int>(stock), assist);
        std::fflush(g_trace);
    }
    g_pending = {};
}

}  // namespace cvx::game_hooks::wendo_timing

extern "C" void wendo_register_timing(void) {
    using namespace cvx::game_hooks::wendo_timing;
    psx_mod_register_activation_plugin(kPluginId, activate);
    psx_mod_register_savestate_plugin(kPluginId, restored);
    psx_mod_register_instruction_plugin(kPluginId, kShiftAddress, 0x00000000u, shift);
    psx_mod_register_function_entry_plugin(kPluginId, kGateAddress, gate_entry);
    // 0x03E00008 encodes the MIPS return jr $ra, the point where A3 already holds the verdict.
    psx_mod_register_instruction_plugin(kPluginId, kFinishAddress, 0x03E00008u, gate_finish);
}

namespace {
// Native plugins are registered before main, like every plugin the program carries.
[[maybe_unused]] const bool s_registered = (wendo_register_timing(), true);
}  // namespace
