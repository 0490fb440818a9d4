// The shard cache and loader with shards built by gcc and tcc, the trust checks that refuse a
// file before it is loaded, native dispatch with the real interpreter, the shadow diff, code
// units and the interpreted-session gate.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/interp_iface.h"
#include "core/fntrace.h"
#include "core/interp/interp_diag.h"
#include "machine/slow_features.h"
#include "machine/host_profiler.h"
#include "gte/pgxp.h"
#include "machine/cycle_scale.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_elf.h"
#include "overlay/overlay_fingerprint.h"
#include "machine/overlay_hooks.h"
#include "overlay/overlay_loader.h"
#include "support/shard_fixture.h"

namespace fs = std::filesystem;
using cvx_test::ShardFunction;
using cvx_test::ShardSpec;

namespace {

constexpr uint32_t kRa = 0x80180000u;
// Guest function A: v0 = a0 + a1.
const char* kAddSource = "addu $v0, $a0, $a1\njr $ra\nnop\n";
// Like generated code, the shard fetches each instruction through the instruction cache,
// charges a cycle per instruction and retires the load-delay state.
const char* kAddBody =
    "fetch(c, 0x80100000u); fetch(c, 0x80100004u); fetch(c, 0x80100008u);"
    "c->gpr[2] = c->gpr[4] + c->gpr[5]; c->ld_prev_target = PSX_LD_NONE; c->pc = c->gpr[31];";

ShardFunction add_function(uint32_t entry = 0x80100000u) {
    return ShardFunction{entry, {{entry, 12}}, kAddBody};
}

class OverlayLoader : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        overlay_loader_reset_for_tests();
        cvx_test::place_mips(0x80100000u, kAddSource);
        for (uint32_t a = kRa; a < kRa + 16; a += 4) psx_write_word(a, 0);
    }
    void TearDown() override {
        overlay_loader_reset_for_tests();
        g_psx_cps_mode = saved_cps;
    }
    void init() { overlay_loader_init(cache.root().c_str(), cvx_test::kGame, cvx_test::kConfigHash); }
    uint64_t miss(int reason) {
        uint64_t g0[10], g1[10];
        overlay_loader_get_miss_reasons(g0, g1);
        return g0[reason] + g1[reason];
    }
    int call(uint32_t pc, uint32_t a0 = 2, uint32_t a1 = 3) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[2] = 0;
        cpu.gpr[31] = kRa;
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, pc);
    }
    std::string marker() const { return (cache.scratch() / "constructor-ran").string(); }
    // A shard whose constructor leaves a marker file: proof that it was (or was not) loaded.
    ShardSpec marked_spec() {
        ShardSpec s;
        s.extra = "__attribute__((constructor)) static void mark(void) { FILE* f = fopen(\"" + marker() +
                  "\", \"w\"); if (f) fclose(f); }";
        s.functions = {add_function()};
        return s;
    }
    CPUState cpu;
    cvx_test::ShardCache cache;
    const int32_t saved_cps = g_psx_cps_mode;
};

TEST_F(OverlayLoader, GccAndTccShardsRegisterTheirExportsAndRun) {
    for (const char* tier : {"gcc", "tcc"}) {
        SCOPED_TRACE(tier);
        overlay_loader_reset_for_tests();
        fs::remove_all(cache.root());
        ShardSpec s;
        s.compiler = tier;
        s.functions = {add_function(), ShardFunction{0x8010000Cu, {{0x8010000Cu, 4}}, "c->pc = c->gpr[31];"}};
        const fs::path so = cache.build(cache.folder(tier), "80100000_1a2b3c4d.so", s);
        std::string nm;
        ASSERT_EQ(cvx_test::run_command("nm -D --defined-only " + so.string() + " | grep -c ' func_'", &nm), 0);
        init();
        EXPECT_EQ(overlay_loader_cache_entry_count(), 1);
        EXPECT_EQ(overlay_loader_is_candidate(0x80100000u), 1) << "indexed from the manifest before any load";
        EXPECT_EQ(overlay_loader_candidate_count(), 0) << "nothing is loaded before it is needed";
        // The region load and the library's registration are timed as host spans (a clock that
        // moves 100 us a reading keeps them above the ring's 50 us floor).
        static std::atomic<uint64_t> clock{1000000};
        host_clock_set_for_test([] { return clock.fetch_add(100); });
        const uint64_t spans0 = host_span_total();
        EXPECT_EQ(call(0x80100000u), 1) << overlay_loader_last_msg();
        host_clock_set_for_test(nullptr);
        EXPECT_EQ(cpu.gpr[2], 5u);
        EXPECT_EQ(cpu.pc, kRa);
        EXPECT_EQ(overlay_loader_candidate_count(), std::stoi(nm)) << "every func_ export nm lists";
        std::vector<std::pair<std::string, uint32_t>> spans;
        for (uint64_t n = spans0; n < host_span_total(); ++n) {
            HostSpan sp;
            if (host_span_get(n, &sp)) spans.emplace_back(host_span_kind_name(sp.kind), sp.detail);
        }
        const std::vector<std::pair<std::string, uint32_t>> want = {
            {"dll_register", static_cast<uint32_t>(std::stoi(nm))}, {"lazy_load", 0u}};
        EXPECT_EQ(spans, want);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find("-> 2 candidates"), std::string::npos);
    }
}

// Each library stays mapped for the process: a later shard file, opened after the loader let go
// of the first one's file, runs its own code, not the earlier library's.
TEST_F(OverlayLoader, ALaterShardRunsItsOwnCodeNotAnEarlierLibrarys) {
    const struct {
        const char* body;
        uint32_t want;  // from a0 = 2, a1 = 3
    } shards[] = {
        {kAddBody, 5u},
        {"fetch(c, 0x80100000u); fetch(c, 0x80100004u); fetch(c, 0x80100008u);"
         "c->gpr[2] = c->gpr[4] * c->gpr[5] + 100; c->ld_prev_target = PSX_LD_NONE; c->pc = c->gpr[31];",
         106u},
    };
    int n = 0;
    for (const auto& shard : shards) {
        SCOPED_TRACE(shard.want);
        overlay_loader_reset_for_tests();
        fs::remove_all(cache.root());
        ShardSpec s;
        s.functions = {ShardFunction{0x80100000u, {{0x80100000u, 12}}, shard.body}};
        cache.build(cache.folder("gcc"), "80100000_1a2b3c4" + std::to_string(n++) + ".so", s);
        init();
        EXPECT_EQ(call(0x80100000u), 1) << overlay_loader_last_msg();
        EXPECT_EQ(cpu.gpr[2], shard.want);
    }
}

TEST_F(OverlayLoader, RejectedLibraries) {
    struct Case {
        const char* what;
        uint32_t abi;
        bool drop_export;
        const char* message;
    } cases[] = {
        {"old ABI", 0x40027u, false,
         "ABI/flavor mismatch: dll=0x40027 runtime=0x40028 \xE2\x80\x94 rejecting without pathname deletion: "},
        {"newer ABI", 0x40029u, false, "ABI/flavor mismatch: dll=0x40029"},
        {"manifest function without export", 0x40028u, true, "manifest/export mismatch in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_loader_reset_for_tests();
        fs::remove_all(cache.root());
        ShardSpec s;
        s.abi = c.abi;
        s.init_extra = "{ FILE* f = fopen(\"" + marker() + "\", \"w\"); if (f) fclose(f); }";
        s.functions = {add_function(), ShardFunction{0x8010000Cu, {{0x8010000Cu, 4}}, "", !c.drop_export}};
        cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
        init();
        EXPECT_EQ(call(0x80100000u), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos) << overlay_loader_last_msg();
        EXPECT_EQ(overlay_loader_candidate_count(), 0);
        EXPECT_FALSE(fs::exists(marker())) << "overlay_init never ran";
        EXPECT_EQ(cpu.gpr[2], 0u);
    }
}

TEST_F(OverlayLoader, GccCandidateComesFirstWhateverTheLoadOrder) {
    ShardSpec t;
    t.compiler = "tcc";
    t.functions = {add_function()};
    ShardSpec g = t;
    g.compiler = "gcc";
    // Publications load in the order given: tcc, then gcc.
    const fs::path tp = cache.build(cache.folder("tcc"), "80100000_00000001.so", t);
    const fs::path gp = cache.build(cache.folder("gcc"), "80100000_00000002.so", g);
    init();
    ASSERT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(tp.c_str())), 1) << overlay_loader_last_msg();
    ASSERT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(gp.c_str())), 1) << overlay_loader_last_msg();
    // Published again, an already running shard is nothing to do (-2), not a failed load (0).
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(gp.c_str())), -2);
    int32_t idx[4];
    uint8_t tiers[4];
    ASSERT_EQ(overlay_loader_candidates_at(0x80100000u, idx, tiers, 4), 2);
    EXPECT_EQ(tiers[0], 2) << "gcc first";
    EXPECT_EQ(tiers[1], 1);
}

TEST_F(OverlayLoader, CodeThatDiffersFromItsCrcRegistersStale) {
    ShardSpec s;
    s.functions = {add_function()};
    const uint32_t wrong = 0x12345678u;
    const fs::path so = cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s, &wrong);
    init();
    ASSERT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(so.c_str())), 1);
    EXPECT_EQ(overlay_loader_candidate_state(0), 1);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_EQ(call(0x80100000u), 0);
    EXPECT_EQ(miss(2), 1u) << "a candidate exists but no longer matches RAM";
}

TEST_F(OverlayLoader, UntrustedFilesAreRefusedWithoutBeingLoaded) {
    const fs::path outside = cache.scratch() / "outside";
    const fs::path foreign = cache.build(outside, "80100000_1a2b3c4d.so", marked_spec());
    ASSERT_FALSE(fs::exists(marker()));
    struct Case {
        const char* what;
        std::function<fs::path()> make;
    } cases[] = {
        {"symlink out of the root",
         [&] {
             const fs::path d = cache.folder("gcc");
             fs::create_directories(d);
             fs::create_symlink(foreign, d / "80100000_1a2b3c4d.so");
             fs::copy_file(fs::path(foreign).replace_extension(".ranges"), d / "80100000_1a2b3c4d.ranges");
             return d / "80100000_1a2b3c4d.so";
         }},
        {"group-writable file",
         [&] {
             const fs::path p = cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", marked_spec());
             fs::remove(marker());
             ::chmod(p.c_str(), 0664);
             return p;
         }},
        {"file owned by another user",
         [&] {
             const fs::path p = cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", marked_spec());
             fs::remove(marker());
             EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can give a file away; elsewhere that case cannot be set up.
        if (std::string(c.what) == "file owned by another user" && ::geteuid() != 0) continue;
        overlay_loader_reset_for_tests();
        fs::remove_all(cache.root());
        fs::remove(marker());
        const fs::path p = c.make();
        fs::remove(marker());
        init();
        EXPECT_EQ(call(0x80100000u), 0) << "region load refused";
        EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(p.c_str())), 0);
        EXPECT_EQ(overlay_loader_candidate_count(), 0);
        EXPECT_FALSE(fs::exists(marker())) << "the library's constructor never ran";
    }
    // A publication outside the cache root.
    overlay_loader_reset_for_tests();
    fs::remove_all(cache.root());
    fs::create_directories(cache.root());
    init();
    EXPECT_EQ(overlay_loader_prepare_published(foreign.c_str()), nullptr);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(OverlayLoader, NativeDispatchThroughTheInterpreterAndItsRefusals) {
    // Function B stores into its own code: lui t0,0x8010 ; sw zero,0x1c(t0) ; jr ra ; nop
    cvx_test::place_mips(0x80100010u, "lui $t0, 0x8010\nsw $zero, 0x1c($t0)\njr $ra\nnop\n");
    ShardSpec s;
    s.functions = {add_function(),
                   ShardFunction{0x80100010u, {{0x80100010u, 16}}, "write_word(0x8010001Cu, 0); c->pc = c->gpr[31];"}};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();

    // Through the dispatcher: the shard runs, the native ring records it.
    cpu.gpr[4] = 40;
    cpu.gpr[5] = 2;
    cpu.gpr[31] = kRa;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, kRa), 1);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.pc, kRa);
    char ring[4096];
    overlay_loader_dump_native_ring(ring, sizeof ring);
    EXPECT_NE(std::string(ring).find("{\"addr\":\"0x00100000\""), std::string::npos) << ring;
    uint64_t native = 0;
    overlay_loader_get_dispatch_counts(&native, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(native, 1u);

    // A store from inside the running function blacklists it; the call itself completes.
    ASSERT_EQ(call(0x80100010u), 1);
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("blacklist self-mod entry 0x00100010"), std::string::npos);
    EXPECT_EQ(call(0x80100010u), 0) << "later calls are interpreted";

    // PSX_NATIVE_BLOCK names the entry: reason 5, no ring record.
    overlay_loader_native_block_add(0x80100000u);
    const uint64_t r5 = miss(5);
    EXPECT_EQ(call(0x80100000u), 0);
    EXPECT_EQ(miss(5), r5 + 1);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    overlay_loader_native_block_clear();

    // A guest store into A's range: the next dispatch answers 0 with reason 2, and the
    // interpreter runs the changed code.
    psx_write_word(0x80100000u, 0x00851023u);  // subu v0, a0, a1
    const uint64_t r2 = miss(2);
    EXPECT_EQ(call(0x80100000u, 7, 2), 0);
    EXPECT_EQ(miss(2), r2 + 1);
    cpu.gpr[4] = 7;
    cpu.gpr[5] = 2;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, kRa), 1);
    EXPECT_EQ(cpu.gpr[2], 5u) << "interpreted";

    // Back to the original bytes, then a RAM restore: the candidate is checked afresh.
    psx_write_word(0x80100000u, 0x00851021u);
    EXPECT_EQ(call(0x80100000u), 1);
    uint64_t revalidations = 0;
    overlay_loader_get_dispatch_counts(nullptr, nullptr, nullptr, &revalidations, nullptr);
    EXPECT_EQ(revalidations, 1u);
    std::memcpy(memory_get_ram_ptr() + 0x100000, "\x23\x10\x85\x00", 4);  // restored RAM holds subu
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(call(0x80100000u), 0) << "the restore re-validated the candidate";
}

TEST_F(OverlayLoader, RangeLookupServesAddressesInsideAFunction) {
    // func at 0x80100000 spans 0x80100000..0x8010000B; 0x80100004 is inside it, not an entry.
    ShardSpec s;
    s.functions = {ShardFunction{0x80100000u, {{0x80100000u, 12}},
                                 "if (c->pc == 0) c->gpr[2] = c->gpr[4] + c->gpr[5]; c->pc = c->gpr[31];"}};
    const fs::path so = cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();
    ASSERT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(so.c_str())), 1);
    g_psx_cps_mode = 0;
    EXPECT_EQ(call(0x80100004u), 0) << "without the dispatcher-return form there is no range lookup";
    g_psx_cps_mode = 1;  // the flag the generated dispatch files would set
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(call(0x80100004u), 1);
    EXPECT_EQ(cpu.pc, kRa);
}

TEST_F(OverlayLoader, SealedSessionAnswersEveryDispatchWithZero) {
    ShardSpec s;
    s.functions = {add_function()};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 1);
    EXPECT_EQ(call(0x80100000u), 0);
    EXPECT_EQ(overlay_loader_candidate_count(), 0);
    EXPECT_EQ(overlay_loader_session_set_interpreted(0), 1);
    EXPECT_EQ(call(0x80100000u), 1);
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 0) << "refused after an overlay dispatch";
}

TEST_F(OverlayLoader, ForeignUnitsAreFoundUnderThisPlatform) {
    ShardSpec s;
    s.functions = {add_function()};
    char folder[64];
    std::snprintf(folder, sizeof folder, "cg19_f401f067_gc%08x_f4", cvx_test::kConfigHash);
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();
    const std::string unit = std::string("gcc/win-x64/") + folder + "/80100000_1a2b3c4d.dll";
    char local[768];
    ASSERT_EQ(overlay_loader_unit_local(unit.c_str(), local, sizeof local), 1);
    EXPECT_EQ(std::string(local), std::string("gcc/linux-x64/") + folder + "/80100000_1a2b3c4d.so");
    EXPECT_EQ(overlay_loader_unit_present(unit.c_str()), 1);
    EXPECT_EQ(overlay_loader_unit_present("gcc/../../etc/passwd"), 0);
    EXPECT_EQ(overlay_loader_load_unit(unit.c_str()), 1) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_count(), 1);
    EXPECT_EQ(overlay_loader_load_unit(unit.c_str()), 1) << "already loaded";
    uint32_t n = 0;
    char* lines = overlay_loader_code_set_lines(&n);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::string(lines), std::string(local) + "\n");
    std::free(lines);
}

TEST_F(OverlayLoader, ShadowDiffPassesACorrectShardAndCatchesAWrongOne) {
    // Function C at 0x80100020: v0 = a0 + a1 as well; its shard computes a0 - a1.
    cvx_test::place_mips(0x80100020u, kAddSource);
    ShardSpec s;
    s.functions = {add_function(), ShardFunction{0x80100020u, {{0x80100020u, 12}},
                                                 "c->gpr[2] = c->gpr[4] - c->gpr[5]; c->pc = c->gpr[31];"}};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    ::setenv("PSX_OVERLAY_DIFF", "1", 1);
    init();
    ::unsetenv("PSX_OVERLAY_DIFF");
    uint64_t native_before = 0;
    for (int i = 0; i < 33; ++i) {
        ASSERT_EQ(call(0x80100000u), 1);
        EXPECT_EQ(cpu.gpr[2], 5u);
        EXPECT_EQ(cpu.pc, kRa);
        if (i == 31) overlay_loader_get_dispatch_counts(&native_before, nullptr, nullptr, nullptr, nullptr);
    }
    uint64_t calls = 0, divergences = 0, native = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
    overlay_loader_get_dispatch_counts(&native, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(calls, 32u) << "compared on its first 32 exact dispatches";
    EXPECT_EQ(divergences, 0u);
    EXPECT_EQ(native, native_before + 1) << "then run natively";

    ASSERT_EQ(call(0x80100020u, 9, 4), 1);
    EXPECT_EQ(cpu.gpr[2], 13u) << "the machine keeps the interpreter's result";
    const uint64_t r4 = miss(4);
    EXPECT_EQ(call(0x80100020u, 9, 4), 0) << "interpreted from then on";
    EXPECT_EQ(miss(4), r4 + 1);

    std::vector<char> buf(1 << 16);
    overlay_loader_dump_shadow(buf.data(), static_cast<uint32_t>(buf.size()));
    const fs::path json = cache.scratch() / "shadow.json";
    cvx_test::write_text(json, buf.data());
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); r=d['records'][0]; "
                                    "print(len(d['records']), r['kind'], r['reg'], r['addr'], r['reg_native'], r['reg_interp'])\" " +
                                        json.string(),
                                    &out),
              0)
        << buf.data();
    EXPECT_EQ(out, "1 2 2 0x80100020 0x00000005 0x0000000D\n") << buf.data();
    overlay_loader_dump_shadow_detail(buf.data(), static_cast<uint32_t>(buf.size()));
    EXPECT_NE(std::string(buf.data()).find("{\"r\":2,\"name\":\"v0\",\"native\":\"0x00000005\",\"interp\":\"0x0000000D\"}"),
              std::string::npos)
        << buf.data();
}

TEST_F(OverlayLoader, FingerprintLogOfNativeCalls) {
    ShardSpec s;
    s.functions = {add_function()};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();
    const fs::path file = cache.scratch() / "fp.json";
    // The log is the process's: what a test before this one logged stays in it, ahead of these.
    const int before = overlay_loader_write_fp_file(file.c_str());
    ASSERT_GE(before, 0);
    overlay_fp_set_enabled(1);
    for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(call(0x80100000u, k, 10), 1);
    overlay_fp_set_enabled(0);
    ASSERT_EQ(overlay_loader_write_fp_file(file.c_str()), before + 3);
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import json,sys,zlib,struct; d=json.load(open(sys.argv[1]))[" +
                                        std::to_string(before) + ":]; r=d[2]; "
                                    "regs=[int(x,16) for x in r['out_regs']]; "
                                    "print(len(d), r['addr'], r['native'], r['in_regs'][4], r['out_regs'][2], "
                                    "int(r['out'],16)==zlib.crc32(struct.pack('<33I', *regs[1:])))\" " +
                                        file.string(),
                                    &out),
              0);
    EXPECT_EQ(out, "3 0x00100000 1 0x00000002 0x0000000C True\n");
}

// The debug server's insn_freeze names a physical address and a count: the dispatcher's overlay
// step counts each dispatch of a candidate there while the fingerprint log is on, and the
// instruction log freezes at the asked one.
TEST_F(OverlayLoader, InstructionLogFreezesAtTheAskedDispatch) {
    ShardSpec s;
    s.functions = {add_function()};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);
    init();
    const auto dispatch = [&](uint32_t pc) {
        cpu.gpr[31] = kRa;
        return dirty_ram_dispatch(&cpu, pc, kRa);
    };
    struct Case {
        bool fp_log;
        uint32_t addr;
        uint32_t want_count;
        int32_t want_frozen_after_2;
    } cases[] = {
        {true, 0x00100000u, 3, 1},   // the candidate: frozen at the second dispatch, still counted
        {false, 0x00100000u, 0, 0},  // without the fingerprint log nothing counts
        {true, 0x00100004u, 0, 0},   // another address: not the asked one
    };
    for (const Case& c : cases) {
        overlay_fp_set_enabled(c.fp_log ? 1 : 0);
        g_insn_freeze_addr = c.addr;
        g_insn_freeze_nth = 2;
        g_insn_freeze_count = 0;
        g_insn_log_frozen = 0;
        int32_t frozen_after_2 = -1;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(dispatch(0x80100000u), 1);
            if (i == 1) frozen_after_2 = g_insn_log_frozen;
        }
        EXPECT_EQ(g_insn_freeze_count, c.want_count) << c.fp_log << " " << c.addr;
        EXPECT_EQ(frozen_after_2, c.want_frozen_after_2) << c.fp_log << " " << c.addr;
        EXPECT_EQ(dirty_ram_log_marker(0x80100000u, 0, 0), c.want_frozen_after_2) << "a frozen log records nothing";
    }
    overlay_fp_set_enabled(0);
    g_insn_freeze_addr = 0;
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
}

TEST(OverlayCallbacks, TableAndCycleCharge) {
    const auto* t = static_cast<const OverlayRuntimeCallbacks*>(overlay_loader_callbacks());
    EXPECT_EQ(t->slot[7], nullptr);
    EXPECT_EQ(t->slot[63], nullptr);
    for (int i = 0; i < OVERLAY_CALLBACK_SLOTS; ++i) {
        if (i != 7 && i != 63) {
            EXPECT_NE(t->slot[i], nullptr) << "slot " << i;
        }
    }
    const auto* pgxp = static_cast<void* const*>(t->slot[43]);
    EXPECT_EQ(pgxp[0], reinterpret_cast<void*>(&psx_pgxp_load));
    EXPECT_EQ(pgxp[4], reinterpret_cast<void*>(&psx_pgxp_cop2));
    EXPECT_EQ(std::string(overlay_loader_arch_abi()), "linux-x64");
    cvx_test::boot_memory();
    psx_next_service_cycle = UINT64_MAX;
    g_psx_cyc_batch = 0;
    const uint64_t before = psx_cycle_count;
    overlay_cpu_charge(0);
    EXPECT_EQ(psx_cycle_count, before);
    const uint32_t scale = g_psx_gcs_recip_q16;
    g_psx_gcs_recip_q16 = 0x8000u;
    psx_slow_features_refresh();
    g_psx_gcs_frac = 0;
    overlay_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, before) << "half a cycle carries";
    overlay_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, before + 1);
    g_psx_gcs_recip_q16 = scale;
    psx_slow_features_refresh();
}

TEST(OverlayCacheNames, Shapes) {
    uint32_t region = 0, crc = 0;
    EXPECT_EQ(psx_overlay_cache_name_parse("80100000_1a2B3c4d.so", &region, &crc), 1);
    EXPECT_EQ(region, 0x80100000u);
    EXPECT_EQ(crc, 0x1A2B3C4Du);
    EXPECT_EQ(psx_overlay_cache_name_parse("80100000_1a2b3c4d_00000001.so", nullptr, nullptr), 1);
    for (const char* bad : {"80100000-1a2b3c4d.so", "8010000_1a2b3c4d.so", "80100000_1a2b3c4d.dll",
                            "80100000_1a2b3c4dx00000001.so", "80100000_1a2b3c4g.so"})
        EXPECT_EQ(psx_overlay_cache_name_parse(bad, nullptr, nullptr), 0) << bad;
}

}  // namespace

namespace {

// The export walk reads the dynamic symbol table from the file; readelf is the oracle.
TEST_F(OverlayLoader, ElfReaderListsWhatReadelfLists) {
    for (const char* tier : {"gcc", "tcc"}) {
        SCOPED_TRACE(tier);
        ShardSpec s;
        s.compiler = tier;
        s.functions = {add_function(), ShardFunction{0x8010000Cu, {{0x8010000Cu, 4}}, "c->pc = c->gpr[31];"}};
        const fs::path so = cache.build(cache.scratch() / tier, "80100000_1a2b3c4d.so", s);
        std::string expected;
        ASSERT_EQ(cvx_test::run_command("readelf --dyn-syms -W " + so.string() +
                                            " | awk '$7 != \"UND\" && ($5 == \"GLOBAL\" || $5 == \"WEAK\") {print $8}' | sort",
                                        &expected),
                  0);
        std::vector<std::string> names;
        ASSERT_EQ(cvx_overlay::elf_dynamic_symbols_path(so.string(), &names), cvx_overlay::ElfSymbolsResult::ok);
        std::sort(names.begin(), names.end());
        std::string got;
        for (const std::string& n : names) got += n + "\n";
        EXPECT_EQ(got, expected);
        EXPECT_NE(got.find("func_8010000C\n"), std::string::npos);
    }
    const fs::path text = cache.scratch() / "not-elf.so";
    cvx_test::write_text(text, "hello");
    std::vector<std::string> names;
    EXPECT_EQ(cvx_overlay::elf_dynamic_symbols_path(text.string(), &names),
              cvx_overlay::ElfSymbolsResult::not_shared_object);
}

// The cache's ABI preflight never loads a library: a file that is no shared object, or has no
// overlay_abi, leaves the index; a clean folder gets its marker.
TEST_F(OverlayLoader, AbiPreflightReadsFilesWithoutLoadingThem) {
    ShardSpec good = marked_spec();
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", good);
    fs::remove(marker());
    cvx_test::write_text(cache.folder("gcc") / "80200000_00000000.so", "not a library");
    init();
    EXPECT_FALSE(fs::exists(marker())) << "no library was loaded by the scan";
    EXPECT_EQ(overlay_loader_cache_entry_count(), 1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("abi preflight: rejected 1 stale DLL(s), kept 1"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_FALSE(fs::exists(cache.folder("gcc") / ".abi_00040028.ok"));
    fs::remove(cache.folder("gcc") / "80200000_00000000.so");
    overlay_loader_reset_for_tests();
    init();
    EXPECT_TRUE(fs::exists(cache.folder("gcc") / ".abi_00040028.ok"));
    EXPECT_FALSE(fs::exists(marker()));
}

// A shard function that finds no block for its resume pc reports a bad entry: the dispatcher
// answers 0 with reason 8 and takes the native run back.
TEST_F(OverlayLoader, BadEntryHandsThePcToTheInterpreter) {
    ShardSpec s;
    s.functions = {ShardFunction{0x80100000u, {{0x80100000u, 12}},
                                 "((void (*)(void*, uint32_t, uint32_t))cb[16])(0, 7u, 0x80100000u); return;"}};
    cache.build(cache.folder("tcc"), "80100000_1a2b3c4d.so", s);
    init();
    EXPECT_EQ(call(0x80100000u), 0);
    EXPECT_EQ(miss(8), 1u);
    uint64_t native = 0, count = 0;
    uint32_t owner = 0, pc = 0;
    overlay_loader_get_dispatch_counts(&native, nullptr, nullptr, nullptr, nullptr);
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(native, 0u);
    EXPECT_EQ(owner, 7u);
    EXPECT_EQ(pc, 0x80100000u);
    EXPECT_EQ(count, 1u);
}

}  // namespace

namespace {

// Interrupt checks from shard code (callback slots 1 and 2).
TEST_F(OverlayLoader, InterruptChecksFromShardCode) {
    init();
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    const uint32_t stat = i_stat, mask = i_mask;
    i_stat = 1u;  // vblank pending and enabled
    i_mask = 1u;
    overlay_loader_set_irq_suppress(1, 3);
    uint64_t supp = 0, none = 0, enter = 0, deliv = 0;
    for (int k = 0; k < 3; ++k) overlay_ci_wrapper(&cpu);
    overlay_loader_get_ci_skip_diag(nullptr, &supp, nullptr, nullptr, &deliv, &enter);
    EXPECT_EQ(supp, 2u) << "with rate 3 only every third check is made";
    EXPECT_EQ(deliv + enter, 1u);

    // CD-ROM deferral: only the CD-ROM interrupt pending delivers nothing and stays pending.
    overlay_loader_reset_for_tests();
    ::setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
    init();
    ::unsetenv("PSX_OVERLAY_IRQ_DEFER_CDROM");
    i_stat = 4u;
    i_mask = 4u;
    cpu.pc = 0;
    overlay_ci_at_wrapper(&cpu, 0x80100004u);
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, &none, nullptr, &deliv, &enter);
    EXPECT_EQ(i_stat & 4u, 4u) << "the CD-ROM bit is still pending";
    EXPECT_EQ(cpu.pc, 0u) << "nothing was delivered";
    i_stat = stat;
    i_mask = mask;
}

}  // namespace

namespace {

// A library that failed to load is not tried again by region loads, even after its file
// changes; a new file under another name, found by a rescan, is.
TEST_F(OverlayLoader, FailedEntryIsNotRetriedButARescanFindsANewFile) {
    std::vector<std::string> seen;
    static std::vector<std::string>* s_seen = nullptr;
    s_seen = &seen;
    overlay_loader_set_code_observer([](char kind, const char* unit) {
        s_seen->push_back(std::string(1, kind) + (unit ? std::string(" ") + unit : ""));
    });
    ShardSpec bad;
    bad.abi = 0x40027u;
    bad.functions = {add_function()};
    cache.build(cache.folder("gcc"), "80100000_00000001.so", bad);
    init();
    EXPECT_EQ(call(0x80100000u), 0);
    ShardSpec good;
    good.functions = {add_function()};
    cache.build(cache.folder("gcc"), "80100000_00000001.so", good);  // fixed in place
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(call(0x80100000u), 0) << "the failed entry is not tried again";
    cache.build(cache.folder("gcc"), "80100000_00000002.so", good);
    overlay_loader_rescan();
    EXPECT_EQ(call(0x80100000u), 1) << overlay_loader_last_msg();
    ASSERT_EQ(seen.size(), 2u) << "region loads tell the observer nothing; publications do";
    EXPECT_EQ(seen[0].substr(0, 2), "I ");
    EXPECT_NE(seen[0].find("gcc/linux-x64/cg19_f401f067_gc12345678_f4/80100000_00000002.so"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "R");
    overlay_loader_set_code_observer(nullptr);
}

}  // namespace

namespace {

// Small boot-text shards (region 0x10000) are mapped by the warm-up thread no earlier than five
// seconds after the loader starts, before their first call; the call then loads them for real.
TEST_F(OverlayLoader, WarmUpMapsBootTextShardsAhead) {
    cvx_test::place_mips(0x80010000u, kAddSource);
    dirty_ram_mark_executable_range(0x10000u, 12);
    ShardSpec s = marked_spec();
    s.functions = {ShardFunction{0x80010000u, {{0x80010000u, 12}}, "c->gpr[2] = c->gpr[4] + c->gpr[5]; c->pc = c->gpr[31];"}};
    cache.build(cache.folder("gcc"), "00010000_1a2b3c4d.so", s);
    fs::remove(marker());
    int32_t pending = 0, loaded = 0, loaded_before = 0;
    overlay_loader_warm_counts(nullptr, &loaded_before);
    init();
    overlay_loader_warm_counts(&pending, nullptr);
    EXPECT_EQ(pending, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_FALSE(fs::exists(marker())) << "not before five seconds";
    for (int k = 0; k < 100 && pending > 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        overlay_loader_warm_counts(&pending, &loaded);
    }
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(loaded, loaded_before + 1);
    EXPECT_TRUE(fs::exists(marker())) << "the image was mapped";
    EXPECT_EQ(call(0x80010000u), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.gpr[2], 5u);
}

}  // namespace

namespace {

// Calls the interpreter makes to a shard's entry: the shard runs as a nested native call unit.
// Under PSX_OVERLAY_UNIT_IRQ_DEFER the unit's own interrupt checks are skipped; a shard entered
// by the dispatcher (not a call), or with PSX_OVERLAY_UNIT_DEFER=0, is no call unit.
TEST_F(OverlayLoader, InterpretedCallsRunShardsAsCallUnits) {
    constexpr uint32_t kCaller = 0x80101000u;
    // move s0,ra ; jal 0x80100000 ; addiu a1,a1,1 (delay slot) ; move ra,s0 ; jr ra ; nop
    cvx_test::place_mips(kCaller, "move $s0, $ra\n.word 0x0C040000\naddiu $a1, $a1, 1\nmove $ra, $s0\njr $ra\nnop\n");
    ShardSpec s;
    // The shard makes one interrupt check (slot 1) before it adds, as generated code does at a
    // loop's back edge.
    s.functions = {ShardFunction{0x80100000u, {{0x80100000u, 12}},
                                 std::string("((void (*)(Cpu*))cb[1])(c); ") + kAddBody}};
    cache.build(cache.folder("gcc"), "80100000_1a2b3c4d.so", s);

    struct Case {
        const char* unit_defer;      // PSX_OVERLAY_UNIT_DEFER (null: unset)
        bool through_call;           // a JAL from interpreted code, else the dispatcher at the entry
        uint64_t skipped_for_unit;   // interrupt checks skipped because a unit was running
    };
    const Case cases[] = {
        {nullptr, true, 1},
        {"1", true, 1},
        {"0", true, 0},
        {"n", true, 0},
        {nullptr, false, 0},
    };
    const uint32_t stat = i_stat, mask = i_mask;
    for (const Case& c : cases) {
        overlay_loader_reset_for_tests();
        ::setenv("PSX_OVERLAY_UNIT_IRQ_DEFER", "1", 1);
        if (c.unit_defer) ::setenv("PSX_OVERLAY_UNIT_DEFER", c.unit_defer, 1);
        else ::unsetenv("PSX_OVERLAY_UNIT_DEFER");
        init();
        i_stat = 0;
        i_mask = 0;
        EXPECT_EQ(overlay_unit_defer_enabled(), c.unit_defer && c.unit_defer[0] != '1' ? 0 : 1) << c.unit_defer;
        cpu.gpr[4] = 40;
        cpu.gpr[5] = 1;
        cpu.gpr[31] = kRa;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, c.through_call ? kCaller : 0x80100000u, kRa), 1);
        EXPECT_EQ(cpu.gpr[2], c.through_call ? 42u : 41u) << "the shard ran";
        uint64_t native = 0, unit = 0;
        overlay_loader_get_dispatch_counts(&native, nullptr, nullptr, nullptr, nullptr);
        overlay_loader_get_ci_skip_diag(&unit, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(native, 1u) << c.unit_defer << " " << c.through_call;
        EXPECT_EQ(unit, c.skipped_for_unit) << (c.unit_defer ? c.unit_defer : "unset") << " " << c.through_call;
        EXPECT_EQ(overlay_loader_call_unit_depth(), 0) << "the unit ended with the call";
    }
    ::unsetenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
    ::unsetenv("PSX_OVERLAY_UNIT_DEFER");
    i_stat = stat;
    i_mask = mask;

    // A callee no shard names is answered at once, without the decision or its counters; so is
    // every call while native execution is off.
    uint64_t interp_before = 0, interp_after = 0;
    overlay_loader_get_dispatch_counts(nullptr, &interp_before, nullptr, nullptr, nullptr);
    cpu.pc = 0;
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100004u), 0);
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0xC0100000u), 0) << "segment not runnable";
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100000u), 0);
    overlay_loader_set_native_exec(1);
    overlay_loader_get_dispatch_counts(nullptr, &interp_after, nullptr, nullptr, nullptr);
    EXPECT_EQ(interp_after, interp_before);
    cpu.gpr[31] = kRa;
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100000u), 1);
}

// The active-stack depth and running entry, saved and given back around code that re-runs guest
// code; a depth the stack cannot hold is never stored.
TEST_F(OverlayLoader, NativeNestingIsSavedAndRestored) {
    init();
    int32_t depth = -1;
    uint32_t running = 1;
    overlay_loader_native_nesting(&depth, &running);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(running, 0u);
    const struct {
        int32_t depth;
        uint32_t entry;
        int32_t kept_depth;
    } cases[] = {{3, 0x00100000u, 3}, {64, 0x00100010u, 64}, {65, 0x00100020u, 64}, {-1, 0x00100030u, 64}, {0, 0, 0}};
    for (const auto& c : cases) {
        overlay_loader_set_native_nesting(c.depth, c.entry);
        overlay_loader_native_nesting(&depth, nullptr);
        overlay_loader_native_nesting(nullptr, &running);
        EXPECT_EQ(depth, c.kept_depth) << c.depth;
        EXPECT_EQ(running, c.entry) << "the entry is always stored";
        EXPECT_EQ(overlay_loader_native_inprogress(), c.entry);
        EXPECT_EQ(overlay_loader_get_inprogress(), c.entry);
    }
}

}  // namespace
