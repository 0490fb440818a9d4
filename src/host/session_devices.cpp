// The session's renderer and video options, and the emulated devices initialised with the
// players' pads and the disc mounted.
#include "host/pad_sampling.h"
#include "host/session_internal.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/game_config.h"
#include "spu/spu_shadow.h"
#include "disc/disc_path.h"
#include "machine/psx_cycles.h"
#include "machine/debug_server_hooks.h"
#include "disc/cdrom.h"
#include "host/capture.h"
#include "host/headless_scale.h"
#include "host/video_options.h"
#include "host/video_resolution.h"
#include "gl/gl_renderer.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "host/host_devices.h"
#include "host/start_refusal.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "sio/pad_mode_text.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

namespace {

}  // namespace

int session_renderer(const Program& p) {
    if (psx_capture_requested()) return 1;
    return p.opt.renderer_request != -1 ? p.opt.renderer_request : host_video().renderer;
}

namespace {

// Renderer choice, the GPU and the video options the software renderer has.
void choose_video(const Program& p) {
    HostVideoSwitches& v = host_video();
    v.renderer = session_renderer(p);
    if (psx_capture_requested()) {
        // A capture asks for OpenGL like the windowed program (software when the context
        // fails); the threads, the low-latency path and vsync are off so frames are taken in
        // order.
        v.renderer = 1;
        v.render_thread = v.present_thread = v.low_latency_input = false;
        v.vsync = 0;
        v.aa = false;  // scaled by nearest, as the headless capture scales its pictures
    }
    const RendererChoice choice = choose_renderer(v.renderer, g_headless != 0, g_headless_opengl != 0);
    std::fputs(choice.log.c_str(), stdout);
    gr_set_backend(choice.backend);
    gl_renderer_set_cpu_auth_dual(0);  // no netplay here: no dual raster
    gpu_init();

    // The session's resolution from the player's choice (or the game's), then the environment,
    // then the scale that decides for this display.
    g_video_renderer = v.renderer;
    session_internal_resolution();
    std::string log, err;
    apply_video_environment(v, &log, &err);
    v.scale = settle_internal_scale(nullptr);
    const bool opengl = v.renderer == 1 && (!g_headless || g_headless_opengl);
    clamp_internal_scale(v, opengl, &log);
    if (g_headless && !opengl) {
        // Nobody sees a headless run's drawing but its capture, which needs no more than this;
        // PSX_INTERNAL_RESOLUTION still asks for another, and a debug client's first scaled
        // picture switches to the player's scale then.
        const int s = headless_scale_start(v.scale, v.internal_res_env);
        if (s != v.scale) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "corvantix: headless run draws at %dx (the player's %dx is for a window)\n",
                          s, v.scale);
            log += buf;
            v.scale = v.requested_scale = s;
        }
    }
    std::fputs(log.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    // The software rasteriser stands in until the OpenGL context is up: the scale it keeps is at
    // most its own 4x, the one asked for goes to the OpenGL renderer (requested_scale).
    gr_set_scale(v.scale);
    if (!opengl) v.scale = gr_scale();
    g_video_scale = v.scale;
    gr_set_texture_filter(v.texfilter);
    // PGXP, post effects, scanlines, frame generation and the threads only reach an OpenGL
    // renderer: they stay in the switches.
    gpu_set_screen_kind(static_cast<unsigned>(v.screen));
    const int ir = effective_internal_resolution();
    if (ir != 0) {
        std::string label;
        for (const PsxIrPreset& pr : k_psx_ir_presets)
            if (pr.code == (ir == -2 ? -1 : ir)) label = pr.label;
        if (label.empty()) label = std::to_string(ir) + " lines";
        if ((ir == -1 || ir == -2) && v.scale <= 1)
            std::printf("corvantix: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        label.c_str(), v.ref_lines);
        else
            std::printf("corvantix: internal resolution %s (reference %d lines): %dx requested\n", label.c_str(),
                        v.ref_lines, v.scale);
    }
    if (v.scale > 1 || v.texfilter)
        std::printf("corvantix: supersampling %dx (antialiasing %s, texture filter %s)\n", v.scale, v.aa ? "on" : "off",
                    v.texfilter ? "bilinear" : "nearest");
    if (v.screen)
        std::printf("corvantix: screen-colour model %s\n",
                    v.screen == 1 ? "crt" : v.screen == 2 ? "composite" : "trinitron");
}

}  // namespace

// Renderer, devices and the disc mount check. Non-zero: exit status.
int init_devices(Program& p) {
    choose_video(p);
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    // PSX_EVENT_STEP_CONSERVATIVE steps device events one cycle at a time from the first one on.
    psx_event_step_conservative_env_init();
    // The players' devices, pad modes and stick deadzones from the title and the player's
    // settings; the session start then gives the serial port each port's pad type.
    const int global_deadzone = p.setup.stick_deadzone < 0 ? 3277 : std::clamp(p.setup.stick_deadzone, 0, 32767);
    for (int port = 0; port < 2; ++port) {
        const int mode = p.setup.port_mode[port] >= 1 && p.setup.port_mode[port] <= 3 ? p.setup.port_mode[port] : 1;
        // A controller's GUID in the source is the one the player asked for (see refresh_player_devices).
        set_player_device(&g_players[port], p.setup.port_sources[port].c_str(), mode);
        g_players[port].deadzone =
            p.setup.port_deadzone[port] < 0 ? global_deadzone : std::clamp(p.setup.port_deadzone[port], 0, 32767);
        // The mode the guest gets: an analog pad whose mode the player toggles starts in a window as
        // the console's DualShock starts, digital (the window's device refresh resets it).
        const bool starts_digital = mode == 1 && !g_headless && live_pad_mode(port);
        std::printf("corvantix: port %d device %s, %s pad%s%s%s, deadzone %d\n", port + 1,
                    p.setup.port_sources[port].empty() ? "none" : p.setup.port_sources[port].c_str(),
                    mode == 1 ? "analog" : mode == 2 ? "digital" : "NeGcon",
                    starts_digital ? " (" : "", starts_digital ? cvx::analog_pad_window_start_note() : "",
                    starts_digital ? ")" : "",
                    g_players[port].deadzone);
    }
    controller_deadzone = g_players[0].deadzone;
    host_pads_session_start();
    spu_shadow_set_enabled(p.audio_spu_hq ? 1 : 0);
    if (p.audio_spu_hq) std::printf("corvantix: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    const std::string disc = p.setup.mount_disc.string();
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    if (!disc.empty() && !cdrom_has_disc()) {
        std::string msg =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
            "with an empty drive.\n\nSelected:\n" +
            disc;
        const DiscPathResolution res = resolve_disc_path(p.setup.mount_disc);
        if (!res.mount_path.empty() && res.mount_path != p.setup.mount_disc)
            msg += "\nMounted as:\n" + res.mount_path.string();
        if (!res.message.empty()) msg += "\n\n" + res.message;
        msg += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
               "directly also works.";
        const unsigned seq = psx_host_player_message_seq();
        launcher_warning("Disc Could Not Be Mounted", msg.c_str());
        refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", msg.c_str(), seq);
        return 1;
    }
    return 0;
}

}  // namespace session_detail

}  // namespace CorvantixV4
