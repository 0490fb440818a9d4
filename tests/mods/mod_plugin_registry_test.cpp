// The plugin, builtin resolver and media preparer registries: first registration wins, the id
// rule, the hook address ranges; and the plugin audit, in-process and through the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_plugin_registry.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;
using cvx_test::run_command;
using cvx_test::TempDir;

// Registers stub callbacks in the process-wide plugin registries and checks which registrations
// are kept, which are refused, and what the kept ones do when invoked. The stubs log a letter in
// g_calls, so a test can tell which callback ran and in what order. The fixture empties the
// registries around each test and then restores the built-in plugins. The audit tests write
// manifests to disk and compare the ids declared there with the registered ones, first through the
// function and then through the built program's output and exit status.
std::vector<std::string> g_calls;
void call_a() { g_calls.push_back("a"); }
void call_b() { g_calls.push_back("b"); }
// These stubs do nothing. The tests need only callbacks of the right signature and, for pcm, an
// address to compare.
void pcm(int16_t*, unsigned) {}
void entry(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 0; }
uint32_t memory(const CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }

class ModPluginRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        g_calls.clear();
    }
    // The stubs are removed first and the built-in plugins registered afterwards. In the other
    // order the clearing would take the built-in ones away too, and later tests in this process
    // would miss them.
    void TearDown() override {
        SetUp();
        mod_restore_builtin_plugins_for_tests();
    }
};

TEST_F(ModPluginRegistry, EveryRegistrationAppliesTheIdRule) {
    // One id for each way to break the rule: an upper-case letter, a dot at either end, 97
    // characters, a space, and no characters at all. The last check of the test shows that 96
    // characters still pass.
    const std::string ids[] = {"Upper", ".lead", "trail.", std::string(97, 'a'), "sp ace", ""};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(mod_register_activation_plugin(id, call_a), 0);
        EXPECT_EQ(mod_register_session_reset_plugin(id, call_a), 0);
        EXPECT_EQ(mod_register_vblank_plugin(id, call_a), 0);
        EXPECT_EQ(mod_register_pcm_plugin(id, pcm), 0);
        EXPECT_EQ(mod_register_savestate_plugin(id, call_a), 0);
        // The addresses and the opcode used from here on are acceptable ones, so the id is the
        // only reason for each refusal.
        EXPECT_EQ(mod_register_function_entry_plugin(id, 0x80010000, entry), 0);
        EXPECT_EQ(mod_register_function_filter_plugin(id, 0x80010000, filter), 0);
        EXPECT_EQ(mod_register_guest_function_plugin(id, 0x8F000000, entry), 0);
        EXPECT_EQ(mod_register_instruction_plugin(id, 0x80010000, 0, entry), 0);
        EXPECT_EQ(mod_register_memory_address_plugin(id, 0x80010000, 0x8C000000, memory), 0);
        EXPECT_EQ(mod_register_function_override_marker(id), 0);
        // The generic lambda takes any arguments, so it fits the resolver's signature without
        // spelling it out.
        EXPECT_FALSE(mod_register_builtin_resolver(id, [](auto&&...) { return true; }));
        EXPECT_FALSE(mod_register_media_preparer(id, [](auto&&...) { return true; }, {}));
    }
    // A refused registration must not leave an empty entry behind under the bad id.
    EXPECT_TRUE(registered_plugins().empty());
    // The C functions take pointers, so a null id and a null callback are refused as well.
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, call_a), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("ok.id", nullptr), 0);
    EXPECT_EQ(mod_register_activation_plugin(std::string(96, 'a'), call_a), 1);
}

TEST_F(ModPluginRegistry, FirstRegistrationWinsAndCallsReachTheKeptCallback) {
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.one", call_a), 1);
    // The callback differs but the id and slot are the same, so this is refused. call_a must be
    // the one that runs below.
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.one", call_b), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.one", call_b), 1) << "another slot of the same plugin";
    // "wendo.z" is registered before "psx.one" on purpose: the reset below must follow the ids,
    // not the order of registration.
    EXPECT_EQ(psx_mod_register_session_reset_plugin("wendo.z", call_b), 1);
    EXPECT_EQ(psx_mod_register_session_reset_plugin("psx.one", call_a), 1);
    EXPECT_EQ(psx_mod_register_pcm_plugin("psx.one", pcm), 1);
    mod_invoke_activation_plugin("psx.one");
    mod_invoke_vblank_plugin("psx.one");
    mod_invoke_savestate_plugin("psx.one");  // none registered: nothing happens
    mod_invoke_activation_plugin("never");
    mod_reset_plugin_sessions();  // id order: psx.one, then wendo.z
    // Activation logs "a", vblank "b", then the session resets log "a" for psx.one and "b" for
    // wendo.z. The two calls that find no callback add nothing.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(mod_pcm_callback("psx.one"), &pcm);
    EXPECT_EQ(mod_pcm_callback("never"), nullptr);

    EXPECT_TRUE(mod_register_builtin_resolver("res", [](auto&&...) { return true; }));
    EXPECT_FALSE(mod_register_builtin_resolver("res", [](auto&&...) { return false; }));
    // The id is free here, so it is the empty resolver that is refused.
    EXPECT_FALSE(mod_register_builtin_resolver("other", ModBuiltinResolver{}));
    EXPECT_TRUE(mod_register_media_preparer("prep.a", [](auto&&...) { return true; }, {}));
    EXPECT_FALSE(mod_register_media_preparer("prep.a", [](auto&&...) { return true; }, {}));
    // The prepare function is required. The last argument may be empty, as the "prep.a"
    // registration shows, but it cannot stand in for a missing prepare function.
    EXPECT_FALSE(mod_register_media_preparer("prep.b", ModPrepareFunction{}, [](auto&&...) { return true; }));
}

TEST_F(ModPluginRegistry, HookAddressRules) {
    // The registrations run while the array is built, from top to bottom, and later rows depend on
    // earlier ones. Moving a row can change its result: p.b is refused at 0x8F000000 because p.a
    // took that address one row above.
    const struct {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"guest function at physical 0x0F000000", mod_register_guest_function_plugin("p.a", 0x0F000000, entry), 1},
        {"same physical address from KSEG0", mod_register_guest_function_plugin("p.b", 0x8F000000, entry), 0},
        {"same physical address, same plugin", mod_register_guest_function_plugin("p.a", 0xAF000000, entry), 0},
        {"guest function at 0x8F000004", mod_register_guest_function_plugin("p.b", 0x8F000004, entry), 1},
        {"guest function below the window", mod_register_guest_function_plugin("p.a", 0x0E000000, entry), 0},
        {"guest function not word-aligned", mod_register_guest_function_plugin("p.a", 0x0F000002, entry), 0},
        {"guest function above KSEG1", mod_register_guest_function_plugin("p.a", 0xCF000000, entry), 0},
        {"instruction at 8 MiB", mod_register_instruction_plugin("p.a", 0x80800000, 0, entry), 0},
        {"instruction just below 8 MiB", mod_register_instruction_plugin("p.a", 0x807FFFFC, 0, entry), 1},
        {"instruction not aligned", mod_register_instruction_plugin("p.a", 0x80010001, 0, entry), 0},
        {"memory hook on ADDIU", mod_register_memory_address_plugin("p.a", 0x80010000, 0x24000000, memory), 0},
        {"memory hook on LW", mod_register_memory_address_plugin("p.a", 0x80010000, 0x8C000000, memory), 1},
        {"memory hook on SW, same address", mod_register_memory_address_plugin("p.a", 0x80010000, 0xAC000000, memory), 1},
        {"memory hook on LW again", mod_register_memory_address_plugin("p.a", 0x00010000, 0x8C000000, memory), 0},
        {"memory hook on LWC2", mod_register_memory_address_plugin("p.a", 0x80010004, 50u << 26, memory), 1},
        {"instruction where the plugin has a hook", mod_register_instruction_plugin("p.a", 0x80010000, 0, entry), 0},
        {"instruction there for another plugin", mod_register_instruction_plugin("p.b", 0x80010000, 0, entry), 1},
        {"function entry", mod_register_function_entry_plugin("p.a", 0x8001B08C, entry), 1},
        {"filter differing in the top bits", mod_register_function_filter_plugin("p.a", 0x0001B08C, filter), 0},
        {"same entry for another plugin", mod_register_function_filter_plugin("p.b", 0x0001B08C, filter), 1},
        {"function entry at address 0", mod_register_function_entry_plugin("p.a", 0, entry), 0},
        {"override marker", mod_register_function_override_marker("p.c"), 1},
        {"override marker twice", mod_register_function_override_marker("p.c"), 0},
    };
    // Guest functions have one owner per physical address, so 0x0F000000, 0x8F000000 and
    // 0xAF000000 are the same place for every plugin. Instruction and entry hooks clash only
    // within one plugin. Memory hooks also compare the opcode, so LW and SW can share 0x80010000,
    // but a second LW at 0x00010000 is a repeat.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    const auto guest = mod_guest_functions("p.b");
    ASSERT_EQ(guest.size(), 1u);
    EXPECT_EQ(guest[0].address, 0x0F000004u) << "kept as the physical address";
    const auto hooks = mod_instruction_hooks("p.a");
    // Instruction and memory hooks share one list in order of registration: the hook at
    // 0x807FFFFC, then LW and SW at 0x80010000, then LWC2 at 0x80010004. Refused rows add nothing.
    ASSERT_EQ(hooks.size(), 4u);
    EXPECT_EQ(hooks[0].address, 0x007FFFFCu);
    EXPECT_EQ(hooks[1].instruction, 0x8C000000u);
    // Only the stored address keeps its top bits; the clash test ignores them, which is why the
    // filter at 0x0001B08C was refused for p.a.
    EXPECT_EQ(mod_function_entry_hooks("p.a")[0].address, 0x8001B08Cu) << "entry hooks keep the address as given";
    EXPECT_TRUE(mod_plugin_registered("p.c"));
    EXPECT_FALSE(mod_plugin_registered("never"));
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"p.a", "p.b"})) << "the marker alone does not count";
}

// Writes a manifest whose plugins all belong to its one feature. The stream closes on return, so
// the audit reads a complete file.
void write_manifest(const fs::path& folder, const std::string& id, const std::vector<std::string>& plugins) {
    fs::create_directories(folder);
    std::ofstream out(folder / "manifest.toml");
    out << "format_version = 5\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"G\"\n"
        << "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    for (const std::string& p : plugins) out << "[[plugin]]\nfeature = \"main\"\nid = \"" << p << "\"\n";
}

TEST_F(ModPluginRegistry, AuditComparesRegisteredAndDeclaredIds) {
    TempDir tmp;
    write_manifest(tmp / "mods/a/1.0.0", "a.pkg", {"psx.bezel", "psx.cd-speed"});
    // psx.bezel is declared by both packages and must appear once in the declared list.
    write_manifest(tmp / "mods/b/1.0.0", "b.pkg", {"psx.bezel", "declared.only"});
    fs::create_directories(tmp / "mods/bad");
    // This manifest has a format version and nothing else, so it must be reported as an error and
    // not counted among the manifests.
    std::ofstream(tmp / "mods/bad/manifest.toml") << "format_version = 5\n";
    mod_register_activation_plugin("psx.bezel", call_a);
    mod_register_activation_plugin("psx.cd-speed", call_a);
    mod_register_vblank_plugin("wendo.loading", call_a);
    // A marker is no callback that could run, so it must not turn up as undeclared below.
    mod_register_function_override_marker("marker.only");

    const ModPluginAudit audit = mod_audit_registered_plugins({tmp / "mods", tmp / "missing"});
    EXPECT_EQ(audit.manifests, 2u);
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"declared.only", "psx.bezel", "psx.cd-speed"}));
    // The two lists are the differences in each direction: registered but declared nowhere, and
    // declared but not registered.
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"wendo.loading"});
    ASSERT_EQ(audit.errors.size(), 2u);
    const std::string bad = (tmp / "mods/bad/manifest.toml").string();
    EXPECT_EQ(audit.errors[0].rfind(bad + ": ", 0), 0u) << audit.errors[0];
    EXPECT_EQ(audit.errors[0].find(bad + ": " + bad), std::string::npos) << "the path once: " << audit.errors[0];
    EXPECT_EQ(audit.unregistered, std::vector<std::string>{"declared.only"}) << "a plan with it would refuse the start";
    EXPECT_EQ(audit.errors[1], (tmp / "missing").string() + ": not a directory");
    // With no folders nothing is declared, so the three plugins with callbacks are all undeclared.
    // The marker is still left out.
    EXPECT_EQ(mod_audit_registered_plugins({}).undeclared.size(), 3u);
}

// This test does not use the fixture, because the audit runs in a separate process with its own
// registry that stubs here cannot reach.
TEST(ModPluginAuditProgram, ExitStatusAndReport) {
    // The program registers the game's three native plugins, the built-in replay plugin, the
    // six built-in enhancement plugins and the three site and capture plugins: a folder whose
    // manifests declare them passes, one that leaves some undeclared fails and names them, and
    // any error fails.
    TempDir tmp;
    // The three packages declare 3, 2 and 8 ids, which together make the 13 that the program
    // registers.
    write_manifest(tmp / "mods/a/1.0.0", "a.pkg", {"psx.bezel", "wendo.timing", "wendo.loading"});
    write_manifest(tmp / "mods/b/1.0.0", "b.pkg", {"wendo.widescreen", "psx.playable-replays"});
    write_manifest(tmp / "mods/c/1.0.0", "c.pkg",
                   {"psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.8mb-ram", "psx.hd-textures",
                    "psx.draw-distance", "psx.immediates", "psx.gte-capture"});
    const std::string program = cvx_test::program_as_built() + " --audit-mod-plugins ";
    // The eight ids that only package c declares, in the sorted order of the report. They are
    // missing whenever c is not audited.
    const std::string builtins = "  UNDECLARED (can never run): psx.8mb-ram\n  UNDECLARED (can never run): psx.cd-speed\n"
                                 "  UNDECLARED (can never run): psx.debug-server\n"
                                 "  UNDECLARED (can never run): psx.draw-distance\n"
                                 "  UNDECLARED (can never run): psx.fast-loading\n"
                                 "  UNDECLARED (can never run): psx.gte-capture\n"
                                 "  UNDECLARED (can never run): psx.hd-textures\n"
                                 "  UNDECLARED (can never run): psx.immediates\n";
    std::string out;
    // An option after the folder must not be taken for another folder. The quotes keep the path as
    // one argument for the shell.
    EXPECT_EQ(run_command(program + "'" + (tmp / "mods").string() + "' --headless", &out), 0);
    EXPECT_EQ(out, "mod plugin audit: 3 manifest(s), 13 declared id(s), 13 registered id(s)\nmod plugin audit: PASS\n");
    // With package a alone, 3 of the 13 ids are declared. The other 10 are the eight above and the
    // two from package b.
    EXPECT_EQ(run_command(program + "'" + (tmp / "mods/a").string() + "'", &out), 1);
    EXPECT_EQ(out, "mod plugin audit: 1 manifest(s), 3 declared id(s), 13 registered id(s)\n" + builtins +
                       "  UNDECLARED (can never run): psx.playable-replays\n  UNDECLARED (can never run): "
                       "wendo.widescreen\nmod plugin audit: FAIL\n");
    // A folder that does not exist gives both an error and the full list of 13 undeclared ids,
    // since nothing was declared.
    EXPECT_EQ(run_command(program + "'" + (tmp / "none").string() + "'", &out), 1);
    EXPECT_EQ(out, "mod plugin audit: 0 manifest(s), 0 declared id(s), 13 registered id(s)\n  manifest error: " +
                       (tmp / "none").string() +
                       ": not a directory\n  UNDECLARED (can never run): psx.8mb-ram\n"
                       "  UNDECLARED (can never run): psx.bezel\n  UNDECLARED (can never run): psx.cd-speed\n"
                       "  UNDECLARED (can never run): psx.debug-server\n  UNDECLARED (can never run): psx.draw-distance\n"
                       "  UNDECLARED (can never run): psx.fast-loading\n"
                       "  UNDECLARED (can never run): psx.gte-capture\n"
                       "  UNDECLARED (can never run): psx.hd-textures\n"
                       "  UNDECLARED (can never run): psx.immediates\n"
                       "  UNDECLARED (can never run): psx.playable-replays\n"
                       "  UNDECLARED (can never run): wendo.loading\n"
                       "  UNDECLARED (can never run): wendo.timing\n  UNDECLARED (can never run): wendo.widescreen\n"
                       "mod plugin audit: FAIL\n");
    EXPECT_EQ(run_command(program + "--headless", &out), 1) << "no folder: FAIL";
    // The closing line is 23 characters long with its newline, so this compares exactly the end of
    // the report.
    EXPECT_EQ(out.substr(out.size() - 23), "mod plugin audit: FAIL\n");
}

}  // namespace
