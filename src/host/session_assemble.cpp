// The session put together before its first instruction: the disc roster and warm routes, the
// video standard, the saves folder's lock and the memory cards, the in-game menus, the debug
// server, audio, precision features, the native kernel boot and the game's entry, save states,
// replays and the self-check.
#include "host/session_internal.h"
#include "host/program_folder.h"
#include "platform/config_door.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "host/runtime_menu_host.h"
#include "host/ovl_look_sink.h"
#include "host/netplay_admission.h"
#include "osd/host_osd.h"
#include "gte/pgxp_session.h"
#include "host/psx_sdl_audio.h"
#include "config/game_options.h"
#include "disc/cdrom_tray.h"
#include "disc/disc_path.h"
#include "gte/gte_controls.h"
#include "core/fntrace.h"
#include "host/debug_server_hooks.h"
#include "machine/host_profiler.h"
#include "host/runtime_perf_log.h"
#include "disc/cdrom.h"
#include "gpu/gpu_draw_cost.h"
#include "gpu/gpu_vblank.h"
#include "host/capture.h"
#include "host/launch_disc.h"
#include "host/video_options.h"
#include "netplay/netplay_state.h"
#include "disc/disc_roster.h"
#include "disc/disc_boot_identity.h"
#include "host/slot_disc_names.h"
#include "base/hash_crc32.h"
#include "host/speed_control.h"
#include "present/render_pass.h"
#include "gl/sw_present.h"
#include "host/host_frame.h"
#include "host/program_lock.h"
#include "host/replay_host.h"
#include "host/runtime_files.h"
#include "host/game_entry_wait.h"
#include "host/session_staging.h"
#include "host/start_refusal.h"
#include "host/telemetry.h"
#include "kernel/bios_hle.h"
#include "machine/dirty_ram.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_services.h"
#include "machine/psx_icache.h"
#include "machine/scheduler.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plan_memory.h"
#include "state/savestate.h"
#include "sio/memcard.h"
#include "host/host_pause_loops.h"
#include "state/replay_frontend.h"
#include "state/selfcheck.h"
#include "state/session_states.h"
#include "core/game_options_ram.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

namespace {

// The PC at which this session's game starts: game.toml's entry, or without one the entry
// the boot executable's PS-X EXE header gives (where the native kernel boot left the PC).
// The game-started marker, the mod plan, save states and the self-check all key on it.
uint32_t session_game_entry(const SessionSetup& s, const CPUState& cpu) { return s.entry_pc ? s.entry_pc : cpu.pc; }

// Save states and rewind for this session, and the state it starts from.
bool start_save_states(const Program& p, const CPUState& cpu) {
    const SessionSetup& s = p.setup;
    SessionStatesSetup st;
    const char* saves = savestate_saves_folder();
    st.states_root = saves ? saves : s.state_folder.string();
    st.bios_checksum = memory_get_bios_checksum();
    st.retail_bios = st.bios_checksum != 0;
    st.entry_pc = session_game_entry(s, cpu);
    st.disc_roster.assign(p.program_disc_numbers.begin(), p.program_disc_numbers.end());
    if (s.selected_disc >= 1 && static_cast<size_t>(s.selected_disc) <= st.disc_roster.size())
        st.disc = st.disc_roster[static_cast<size_t>(s.selected_disc) - 1];
    if (const char* path = psx_capture_load_state_path()) st.load_state_path = path;
    return psx_state_session_start(st);
}

}  // namespace

// Lock, cards, vblank callback and the native kernel boot. Non-zero: exit status.
int assemble_session(Program& p) {
    SessionSetup& s = p.setup;
    const std::string folder = s.state_folder.string();
    const std::string disc_text = s.mount_disc.string();
    if (s.program_discs.size() >= 2) {
        // The drive's roster of this program's discs (the in-game menu changes discs through it).
        std::vector<std::string> texts;
        for (const fs::path& d : s.program_discs) texts.push_back(resolve_disc_path(d).mount_path.string());
        CdromDiscRoster roster{};
        const int count = static_cast<int>(std::min<size_t>(texts.size(), CDROM_DISC_ROSTER_MAX));
        for (int i = 0; i < count; ++i) roster.paths[i] = texts[static_cast<size_t>(i)].c_str();
        const int idx = disc_roster_index(s.program_discs, s.mount_disc);
        cdrom_disc_roster_set(&roster, count, idx >= 0 ? idx + 1 : s.selected_disc);
        if (idx >= 0) s.selected_disc = idx + 1;
        cdrom_disc_scope_tokens_set(p.program_disc_numbers.data(), static_cast<int>(p.program_disc_numbers.size()));
    }
    for (const SessionSetup::WarmCdRoute& w : s.warm_cd_routes) {
        cdrom_register_warm_route(w.arm_lba, w.keys.data(), static_cast<int>(w.keys.size()), w.sectors_per_frame);
        std::printf("corvantix: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", w.arm_lba,
                    w.keys.size(), w.sectors_per_frame);
    }
    // The disc's region picks the video standard the console powers on with.
    bool pal = false;
    std::string serial;
    if (!disc_text.empty()) {
        const DiscIdentity id = identify_disc(disc_text, std::string(), s.expected_crc, false, false, nullptr);
        pal = id.region == "PAL";
        serial = id.serial;
        if (!id.region.empty())
            std::printf("corvantix: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    // The reference image of the game's text for the dirty-RAM guard (a game configuration names
    // the local executable and its load address).
    if (!p.config_path.empty()) {
        const fs::path local = s.exe_path_text;  // already resolved against the project root
        arm_text_image_guard(local, s.load_address, disc_text);
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    psx_host_frame_sync_video_standard();
    // The field-of-view scale of the title or the player reaches the GTE's H.
    if (p.fov_scale > 0.0 && p.fov_scale != 1.0)
        gte_set_fov_scale(1000, std::max(1, static_cast<int>(p.fov_scale * 1000.0 + 0.5)));
    else
        gte_set_fov_scale(1, 1);

    // A mod's disc speed (the built-in "psx.cd-speed" plugin) replaces the session's.
    const int speed = g_mod_disc_speed_divisor >= 0 ? g_mod_disc_speed_divisor : disc_speed_divisor(s.disc_speed);
    cdrom_set_game_speed(speed);
    if (g_mod_disc_instant_rate > 0)
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (s.instant_max_per_frame >= 1)
        cdrom_set_instant_rate(static_cast<int>(s.instant_max_per_frame));
    if (speed != 1)
        std::printf("corvantix: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", speed,
                    cdrom_get_instant_rate());

    // The programs of a multi-disc set lock the saves folder. Any other two runs from one folder
    // are kept from erasing each other's saves by the card writer itself, which refuses to write
    // over a card file another program changed since this run read it.
    if (!p.program_disc_numbers.empty()) {
        std::error_code ec;
        cvx::platform::make_player_folders(s.state_folder.string(), ec);
        const int r = psx_program_set_lock_acquire(folder.c_str());
        if (r < 0) {
            refuse_start("program_set_lock", "Memory cards unavailable",
                         "Exclusive access to this game's shared memory cards could not be established. Check the "
                         "saves folder's permissions and try again.",
                         psx_host_player_message_seq());
            return 1;
        }
        if (r == 0) {
            const unsigned seq = psx_host_player_message_seq();
            launcher_warning("Already running",
                             "Another program of this game is running from this folder. They share the same memory "
                             "cards, so only one can run at a time.\n\nClose the other one, then start this one again.");
            refuse_start("already_running", "Already running", nullptr, seq);
            return 1;
        }
    }
    const std::string c1 = s.card1_path.string(), c2 = s.card2_path.string();
    const MemcardSlotSpec cards[2] = {{c1.empty() ? nullptr : c1.c_str(), s.card_enabled[0] ? 1 : 0},
                                      {c2.empty() ? nullptr : c2.c_str(), s.card_enabled[1] ? 1 : 0}};
    // A refused card file or a failed save is shown in the game as well as logged: the player
    // would otherwise learn of it only when the save is missing. Each card is its own subject, so
    // both cards' notes are shown in turn (one subject would keep only the newer).
    memcard_set_notice([](uint32_t slot, const char* text) {
        host_osd_push_about(slot ? "memory card 2" : "memory card 1", text, 8000);
    });
    memcard_init_slots(folder.c_str(), cards);
    // The in-game menus: netplay vetoes every pause, a disc change is remembered in
    // settings.toml, and the session gets exactly one menu (the provider's when it attaches,
    // else the fallback runtime menu).
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    static HostDiscSession s_disc_session;
    s_disc_session = HostDiscSession{};
    s_disc_session.disc = s.selected_disc;
    s_disc_session.disc_path = disc_text;
    s_disc_session.settings_path = (exe_dir(p.argv[0]) / "settings.toml").string();
    psx_disc_tray_set_host_hook(host_disc_insert_hook, &s_disc_session);
    // Each disc of the set is its own subject: a refusal of disc 2 is not replaced by the next
    // word on the drive ("Disc 3 inserted"), nor by a refusal of another disc.
    psx_disc_tray_set_notice([](int disc, const char* text) {
        host_osd_push_about(("disc " + std::to_string(disc)).c_str(), text, 8000);
    });
    runtime_menu_set_settings_path(s_disc_session.settings_path.c_str());
    psx_runtime_menu_set_host(&kRuntimeMenuHost);
    psx_runtime_menu_init();
    // Render passes start every session enabled, with no faults, pairs or shed history.
    render_pass_reset_session();
    tessil_overlay_set_title_offers(launcher_title_offers(s));
    tessil_overlay_setup(p.argv[0], disc_text.c_str(), s.controller_mode_locked ? 1 : 0,
                         s.controller_device_locked ? 1 : 0, s.title_port_mode);
    debug_server_set_shutdown_callback(shutdown_runtime);  // the server then ends the process with its status
    debug_server_apply_request(s.debug_server_port);
    static bool s_first_session = true;
    if (s_first_session) {
        s_first_session = false;
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
        // Registered after the crash handlers, so its exit line still comes before the run
        // report; here rather than in main, so the tool modes print only their own output.
        bios_phase_report_install();
        // The diagnostic threads watch this (the emulator) thread for the rest of the process.
        host_sampler_start();
        freeze_heartbeat_start("psx-runtime");
    }
    openxr_ready_execution_started();

    psx_host_frame_reset(g_headless ? 0 : 1);
    psx_telemetry_set_bench_exit(bench_exit);
    if (int st = netplay_admission_texture_banks(p.netcfg)) return st;
    gpu_set_vblank_callback(sdl_vblank_present);
    {
        const DiscSetTables& set = disc_set_tables();
        const std::string expected =
            disc_roster_expected_serial(set.roster, set.serials, set.program_discs, s.mount_disc,
                                        disc_serial_of_game_id(s.game_id));
        if (int st = netplay_admission_admit(p.netcfg, s.mount_disc, expected)) return st;
    }
    gpu_set_work_poll(psx_host_frame_watchdog_poll);
    // Sound: a headless run opens no device, but the pumps still drain the SPU every frame so a
    // capture's WAV gets the real output.
    sdl_audio_session_open(60, g_headless || psx_capture_requested());
    present_session_reset();
    psx_speed_session_reset();

    // Precision features for this session: the environment, the player's settings, the title's
    // and mods' requests.
    {
        const HostVideoSwitches& v = host_video();
        PGXPSessionSettings ps{};
        ps.geometry = v.geometry_correction;
        ps.texture = v.perspective_texturing;
        ps.cpu_mode = v.pgxp_cpu_mode;
        ps.tolerance = static_cast<float>(v.pgxp_tolerance);
        ps.position_fallback = v.pgxp_position_fallback;
        ps.tolerance_set = v.pgxp_tolerance_set;
        ps.position_fallback_set = v.pgxp_position_fallback_set;
        ps.preserve_projection = v.pgxp_preserve_projection;
        ps.mod_only = v.pgxp_mod_only;
        ps.netplay = netplay_active() != 0;
        ps.geometry_set = v.geometry_set;
        ps.texture_set = v.texture_set;
        ps.cpu_mode_set = v.cpu_mode_set;
        ps.culling = v.pgxp_culling;
        psx_pgxp_session_arm(nullptr, &ps, nullptr);
    }

    CPUState& cpu = p.cpu;
    psx_cpu_state_init(&cpu);
    psx_icache_reset();
    std::string error;
    std::string why;
    if (!psx_prepare_native_bios_boot(cpu, s.mount_disc.string(), error, &why)) {
        std::fprintf(stderr, "corvantix: native kernel startup: %s (%s)\n", error.c_str(), why.c_str());
        return 1;
    }
    psx_bios_hle_configure_native();
    psx_native_card_bind(&cpu);
    psx_idle_skip_set_hw_countdown_timing(1);
    psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
    std::printf("corvantix: native kernel boot entry=0x%08x\n", cpu.pc);
    if (p.config_path.empty())
        std::printf("corvantix: code layout of the boot executable: text_image_lo = 0x%05X, overlay_region_floor = "
                    "0x%05X\n",
                    g_text_image_lo, g_overlay_region_floor);
    const uint32_t game_entry = session_game_entry(s, cpu);
    if ((game_entry & 0x1FFFFFFFu) != (cpu.pc & 0x1FFFFFFFu)) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "game.toml's entry_pc 0x%08X is not the boot executable's entry 0x%08X: the game counts as "
                      "started when it reaches 0x%08X",
                      game_entry, cpu.pc, game_entry);
        std::printf("corvantix: %s\n", line);
        // On screen the outcome first, so a cut at the box's edge loses only the detail.
        std::snprintf(line, sizeof line,
                      "Game counts as started at 0x%08X: game.toml's entry_pc is not the boot executable's entry 0x%08X",
                      game_entry, cpu.pc);
        if (p.config_note.empty()) p.config_note = line;
        // The kernel's copy of the boot executable is no change of code: its pages count clean
        // from its first instruction, as they do when the game starts there. Left to the game's
        // start, they would stay dirty (every transfer the long way) for as long as the entry
        // does not come. An executable the kernel loads later marks its own pages again.
        dirty_ram_clear_image_baseline();
    }
    game_entry_wait_arm(game_entry, cpu.pc);
    // What the start found of the configuration and the disc is shown in the game too.
    if (!p.config_note.empty()) host_osd_push_about("game config", p.config_note.c_str(), 8000);
    // So is what it cannot keep, unless the launcher's status line said it already.
    if (const std::string unkept = program_folder_take_screen_note(); !unkept.empty())
        host_osd_push_about("not kept", unkept.c_str(), 8000);
    // And the configuration files the start did not take, unless the launcher's notice showed them.
    // One note a folder, each its own subject: they follow one another.
    const std::vector<std::string> refused = cvx::platform::config_refusal_screen_notes();
    for (size_t i = 0; i < refused.size(); ++i)
        host_osd_push_about(("refused files " + std::to_string(i)).c_str(), refused[i].c_str(), 8000);
    // The game-started marker and the mod plan's entry writes key on the same PC (the marker sets both).
    fntrace_set_game_range(game_entry, 0);
    if (!start_save_states(p, cpu)) return 2;
    // The identity of a disc without a boot serial (a homebrew PSX.EXE): its boot file's name and
    // the digest of the executable it boots. Replays need one, and the slots of a disc booted
    // without a configured entry PC carry it, so two discs starting at the same PC keep apart; so
    // do those of a configuration whose game id is no disc serial, which checks no disc (the
    // demo's game.toml beside the build's program starts any disc given to it).
    const std::string boot_identity = disc_text.empty() ? std::string() : psx_disc_boot_identity(disc_text);
    if (const SlotDiscNames names = slot_disc_names(s, boot_identity); names.disc_tag != 0) {
        // The disc's own entry (where the kernel boot left the PC), not the configured one:
        // its slots are the same with and without a game.toml.
        savestate_set_boot_entry(cpu.pc);
        savestate_set_disc_identity(names.disc_tag);
    }
    std::string scope, scope_error;
    if (mod_runtime_savestate_scope(&scope, &scope_error)) {
        savestate_set_content_scope(scope.empty() ? nullptr : scope.c_str());
    } else {
        // Saves still work (unscoped): what failed is the mods' part of their scope.
        std::fprintf(stderr, "corvantix: save states are not scoped to the mod selection (%s); saving and loading work "
                             "as without mods\n", scope_error.c_str());
        savestate_set_content_scope(nullptr);
    }
    // Replays of this session: without a BIOS file the default BIOS path names the BIOS
    // "openbios", so recordings made with and without a real BIOS file refuse each other.
    replay_frontend_reset();
    // Which of the in-game menu's look rows an installed mod feature backs, and no posted look
    // values yet: the menu's quick settings read both.
    ovl_look_catalog_snapshot();
    mh_reset_look_posts();
    replay_host_set_cpu(&cpu);
    replay_host_set_identity(serial.empty() ? boot_identity.c_str() : serial.c_str(), disc_text.c_str(),
                             p.bios_file.empty() ? "bios/openbios.bin" : p.bios_file.c_str());
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), game_entry);

    // Without a configured entry PC the booted executable's entry identifies the game's states.
    if (int st = stage_session_state_load(game_entry)) return st;

    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    debug_server_set_cpu(&cpu);
    psx_start_refusal_reset();
    std::printf("corvantix runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("corvantix: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    arm_session_traces();
    const std::string disc_for_match = s.mount_disc.string();
    return netplay_admission_start(p.netcfg, disc_for_match.empty() ? nullptr : disc_for_match.c_str());
}

}  // namespace session_detail

}  // namespace CorvantixV4
