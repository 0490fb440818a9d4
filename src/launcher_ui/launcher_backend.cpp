// The launcher window's Dear ImGui main loop: set-up on the platform's window and context,
// fonts and style from the theme, one frame per iteration (events, input, frame, present, the UI
// script step) and the teardown that settles the exit action.
#include "launcher_ui/launcher_backend.h"

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/launcher_binds.h"
#include "bindings/snes_pad_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/card_manager.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_texts_out.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/start_from_list.h"
#include "platform/env.h"
#include "platform/kept_config.h"

namespace cvx::launcher_ui {

// The window's pictures: loaded at set-up and freed at teardown below.
LauncherTexture g_boxart{}, g_fixed_controller{}, g_pad{}, g_pad_analog{}, g_pad_digital{}, g_brand{}, g_wordmark{},
    g_verdict_ok{}, g_verdict_warn{}, g_verdict_bad{}, g_verdict_none{}, g_memcard{};
LauncherTexture g_cart[5] = {};

namespace {

void (*s_host_frame)(int, void*) = nullptr;
void* s_host_frame_context = nullptr;
bool s_pad_nav_armed = false;
// A pad input arrived this frame while navigation was armed or arming: the focus goes to the
// screen's default item if nothing has it yet.
bool s_pad_nav_focus_wanted = false;
bool g_first_font_build_reported = false;

// A pad input that asks for navigation: a button, a pushed hat, or a stick or trigger moved past
// the dead zone the navigation itself uses (a player often reaches for the stick first).
bool pad_nav_input(const SDL_Event& e) {
  constexpr int kDeadZone = 8000;
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_JOYBUTTONDOWN: return true;
    case SDL_CONTROLLERAXISMOTION: return e.caxis.value > kDeadZone || e.caxis.value < -kDeadZone;
    case SDL_JOYHATMOTION: return e.jhat.value != SDL_HAT_CENTERED;
    default: return false;
  }
}

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
// Video drivers whose global mouse position can be trusted.
const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

// Code-point ranges of the fonts. Dear ImGui is built with 16-bit characters here, so nothing
// above U+FFFF can be loaded: colour emoji are drawn as sprites instead of from a font.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool file_exists(const std::string& path) {
  std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool nonempty(const char* s) { return s && *s; }

LauncherTexture load_img(const char* name) {
  return launcher_texture_load(asset((std::string("assets/img/") + name).c_str()).c_str());
}

// The pad picture: PNG files and 32-bit TGA files carry their own transparency; anything else
// (a 24-bit TGA) is keyed on its top-left colour.
LauncherTexture load_pad_picture(const std::string& path) {
  unsigned char head[18] = {};
  bool plain = false;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fread(head, 1, sizeof head, f) == sizeof head) {
      static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      plain = std::memcmp(head, kPng, 8) == 0 || head[16] == 32;
    }
    std::fclose(f);
  }
  return plain ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_textures(const LauncherModel* m) {
  const LauncherSystemProfile* prof = m->profile;
  g_boxart = launcher_texture_load(asset(nonempty(m->boxart_path) ? m->boxart_path : "assets/img/boxart.tga").c_str());
  if (m->fixed_controller && nonempty(m->fixed_controller->image)) {
    g_fixed_controller = launcher_texture_load(asset(m->fixed_controller->image).c_str());
  }
  // A downloaded cover that passes the cover check replaces the box art.
  if (prof && prof->id && std::strcmp(prof->id, "psx") == 0) cover_show(m);
  g_pad = load_pad_picture(asset((std::string("assets/img/") +
                                  (prof && nonempty(prof->pad_image) ? prof->pad_image : "pad.tga")).c_str()));
  if (prof && nonempty(prof->pad_image_analog)) g_pad_analog = load_img(prof->pad_image_analog);
  if (prof && nonempty(prof->pad_image_digital)) g_pad_digital = load_img(prof->pad_image_digital);
  g_brand = load_img("brand_game.tga");
  if (g_brand.id == 0) {
    if (!prof || !prof->brand_image) g_brand = load_img("brand_mark.tga");
    else if (*prof->brand_image) g_brand = load_img(prof->brand_image);
  }
  if (prof && nonempty(prof->wordmark_image)) g_wordmark = load_img(prof->wordmark_image);
  if (launcher_model_pak_ports(m) >= 1) {
    for (int i = 0; i < 5; ++i) g_cart[i] = load_img(kCartFiles[i]);
  }
  g_verdict_ok = load_img("verdict_ok.tga");
  g_verdict_warn = load_img("verdict_warn.tga");
  g_verdict_bad = load_img("verdict_bad.tga");
  g_verdict_none = load_img("verdict_none.tga");
  g_memcard = load_img("memcard.tga");
}

void free_textures() {
  for (LauncherTexture* t : {&g_boxart, &g_fixed_controller, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand,
                             &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard,
                             &g_wordmark}) {
    launcher_texture_free(t);
    *t = LauncherTexture{};
  }
  for (LauncherTexture& t : g_cart) {
    launcher_texture_free(&t);
    t = LauncherTexture{};
  }
}

bool trusted_global_mouse() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char* w : kWhitelist) {
    if (std::strncmp(driver, w, std::strlen(w)) == 0) return true;
  }
  return false;
}

void apply_style(const LauncherTheme* th) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(th->space_lg, th->space_lg);
  style.WindowRounding = style.ChildRounding = th->radius_lg;
  style.FrameRounding = style.GrabRounding = th->radius_sm;
  style.FramePadding = ImVec2(th->space_md, th->space_sm);
  style.ItemSpacing = ImVec2(th->space_md, th->space_sm);
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = to_imvec4(th->text);
  c[ImGuiCol_TextDisabled] = to_imvec4(th->text_muted);
  c[ImGuiCol_WindowBg] = to_imvec4(th->background);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = to_imvec4(th->panel);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = to_imvec4(th->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = to_imvec4(th->control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = to_imvec4(th->control_hovered);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = to_imvec4(th->accent);
  c[ImGuiCol_NavHighlight] = to_imvec4(th->focus_ring);
  ImGui::GetStyle() = style;
}

// Builds the fonts at the display density: rasterised at size x scale and shown at 1 / scale.
void apply_scale(const LauncherTheme* th, float scale, const std::string& base_font,
                 const std::string& cjk_font, const std::string& symbols_font) {
  if (scale <= 0.0f) scale = 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  cfg.SizePixels = th->font_size * scale;
  ImFont* base = nullptr;
  if (!base_font.empty()) base = io.Fonts->AddFontFromFileTTF(base_font.c_str(), cfg.SizePixels, &cfg, kRanges);
  if (!base) base = io.Fonts->AddFontDefault(&cfg);
  if (!cjk_font.empty()) {
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    io.Fonts->AddFontFromFileTTF(cjk_font.c_str(), cfg.SizePixels, &merge, io.Fonts->GetGlyphRangesJapanese());
  }
  if (!symbols_font.empty()) {
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    merge.PixelSnapH = true;
    io.Fonts->AddFontFromFileTTF(symbols_font.c_str(), cfg.SizePixels, &merge, kSymbolRanges);
  }
  // Colour emoji: one coloured glyph per rendered sprite, drawn at the font's pixel size.
  emoji_atlas_set_pixel_size(static_cast<int>(cfg.SizePixels + 0.5f));
  emoji_atlas_add_glyphs(io.Fonts, base, cfg.SizePixels);
  io.Fonts->Build();
  emoji_atlas_copy_pixels(io.Fonts);
  io.FontGlobalScale = 1.0f / scale;
  if (!g_first_font_build_reported) {
    g_first_font_build_reported = true;
    // Which files the text is drawn from: a launcher started without its assets folder falls back
    // to ImGui's bitmap font, which cuts labels short, and says so here.
    std::fprintf(stderr, "[tui] fonts: text %s, japanese %s, symbols %s\n",
                 base ? (base_font.empty() ? "built-in" : base_font.c_str()) : "built-in",
                 cjk_font.empty() ? "none" : cjk_font.c_str(), symbols_font.empty() ? "none" : symbols_font.c_str());
    std::fprintf(stderr, "[tui] color emoji backend: %s; flags: %s\n", tessil_emoji_backend_name(),
                 tessil_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  apply_style(th);
}

void run_fixed_controller_frame(LauncherModel* m) {
  const TessilLauncherCFixedController* fc = m->fixed_controller;
  if (!fc || !fc->test) return;
  if (m->view == 0 && fc->port != launcher_model_controller_port(m, launcher_model_player_tab(m))) return;
  unsigned char state[648] = {};
  fc->test(fc->test_user, 2, fc->device_selected ? *fc->device_selected : 0, state);
}

}  // namespace

}  // namespace cvx::launcher_ui

using namespace cvx::launcher_ui;

extern "C" {

const char* launcher_backend_name(void) { return "Dear ImGui"; }

void launcher_backend_set_assets_directory(const char* dir) { set_assets_directory(dir); }

void launcher_backend_set_game_texts(const char* credits_text, const char* assist_note) {
  set_frame_game_info(credits_text, assist_note);
}

void tessil_launcher_set_host_frame_hook(void (*hook)(int, void*), void* context) {
  s_host_frame = hook;
  s_host_frame_context = context;
}

namespace {

constexpr int kQuietFramesBeforeIdle = 30;

// Where the pointer events put the mouse, in logical units. The SDL back end reads the position
// only from the pointer's state while the window has keyboard focus, so a pointer moved over an
// unfocused window (or by the UI script's warp) was seen only at the next click: the tab bar then
// took the click as landing on the tab hovered before it and ignored it.
struct PointerSeen {
  bool known = false;
  float x = 0, y = 0;
};
PointerSeen s_pointer;

void note_pointer(const SDL_Event& e) {
  if (e.type == SDL_MOUSEMOTION) {
    s_pointer = {true, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    s_pointer = {true, static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
  } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) {
    s_pointer.known = false;
  }
}

void apply_pointer(const LauncherPlatform* platform) {
  if (!s_pointer.known || !platform->window || SDL_GetMouseFocus() != platform->window) return;
  ImGui::GetIO().MousePos = ImVec2(s_pointer.x, s_pointer.y);
}

}  // namespace

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
  s_pointer = PointerSeen{};
  LauncherModPreparation commit;
  s_launch_commit = &commit;
  model->mod_status[0] = '\0';
  launcher_boot_timing_mark("tui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  s_mod_binding_capture = ModBindingCapture{};
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  s_pad_nav_armed = s_pad_nav_focus_wanted = false;
  const auto nav_always = cvx::platform::env_get("LNG_NAV_ALWAYS");
  const bool nav_cursor_always = nav_always && nav_always->rfind("1", 0) == 0;
  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("tui:imgui_gl_ready");

  load_textures(model);
  // The moderation list sits beside the assets folder; a missing file is an empty list.
  tessil_moderation_load(asset("").c_str());
  if (!tessil_emoji_flags_load(asset("assets/img/flags.png").c_str())) {
    std::fprintf(stderr, "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  }
  launcher_boot_timing_mark("tui:textures_loaded");

  const std::string base_font = asset("assets/fonts/LatoLatin-Regular.ttf");
  const std::string cjk_font = asset("assets/fonts/NotoSansJP-Subset.ttf");
  const std::string symbols_font = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
  const std::string base_ok = file_exists(base_font) ? base_font : std::string();
  const std::string cjk_ok = file_exists(cjk_font) ? cjk_font : std::string();
  const std::string symbols_ok = file_exists(symbols_font) ? symbols_font : std::string();

  launcher_debug_init();
  cvx::launcher_ui::texts_out_begin();
  const auto smoke = cvx::platform::env_get("LNG_SMOKE_FRAMES");
  const int frame_limit = smoke ? std::atoi(smoke->c_str()) : 0;
  int frames = 0;
  float font_scale = -1.0f;
  bool swapped = false;
  int quiet_frames = 0;

  // What the start itself wrote before the window (the bindings files' defaults) is no change of
  // the player's: standard error said it, the notice says only what is changed here.
  cvx::platform::config_unwritten_take_unshown();
  for (;;) {
    // A change this frame's views made that could not be written lasts for the run only: said
    // while the player is still at the row that made it.
    launcher_model_add_notice(model, cvx::platform::config_unwritten_take_unshown().c_str());
    // Loop head: leave, run a normal frame, or settle a finished launch commit first.
    const bool job = commit.job.running;
    bool check_job = false, close_wanted = false;
    if (model->exit_request != 0 || platform->quit) {
      if (job) {
        check_job = true;
        close_wanted = commit.close_when_finished || platform->quit;
      } else if (!model->job_running) {
        break;
      }
    } else if (job) {
      check_job = true;
      close_wanted = commit.close_when_finished;
    }
    if (check_job) {
      const CommitOutcome outcome = launch_commit_settle(model, &commit, close_wanted);
      if (outcome == CommitOutcome::kClose) {
        platform->quit = 1;
        break;
      }
      if (outcome == CommitOutcome::kPlay) break;
      if (outcome != CommitOutcome::kNone && (platform->quit || model->exit_request != 0)) break;
    }
    const bool active = commit.job.running;

    // 1. Frame limit.
    if (frame_limit > 0 && ++frames > frame_limit) {
      if (active) {
        commit.close_when_finished = true;
      } else {
        platform->quit = 1;
        if (!model->job_running) break;
      }
    }

    // 2. Events.
    // An idle window (no input for a while, nothing running, no script, no capture, no text
    // field taking keys) redraws four times a second instead of every 16 ms: the launcher left
    // open spent most of a core drawing the same frame. Any event wakes it at once.
    const bool idle = quiet_frames >= kQuietFramesBeforeIdle && !active && !model->job_running &&
                      !launcher_debug_active() && !s_host_frame && !model->capture_active &&
                      !model->hotkey_capture_active && !model->camera_capture_active && !io.WantTextInput &&
                      !ImGui::IsAnyItemActive() && s_mod_binding_capture.mode == 0;
    SDL_Event e;
    bool have = SDL_WaitEventTimeout(&e, idle ? 250 : 16) != 0;
    quiet_frames = have ? 0 : quiet_frames + 1;
    while (have) {
      scale_pointer_event(&e, platform->pixel_ratio);
      note_pointer(e);
      const bool close = e.type == SDL_QUIT ||
                         (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
      if (active) {
        if (close) commit.close_when_finished = true;
        ImGui_ImplSDL2_ProcessEvent(&e);
      } else {
        bool consumed = false;
        if (close) platform->quit = 1;
        else consumed = mod_binding_capture_offer(&e);
        if (!consumed && !try_capture(model, &e)) {
          if (pad_nav_input(e)) s_pad_nav_armed = s_pad_nav_focus_wanted = true;
          ImGui_ImplSDL2_ProcessEvent(&e);
        }
      }
      have = SDL_PollEvent(&e) != 0;
    }

    // 3. A card draft with unsaved changes holds a close request until the player resolves it.
    if (!active && platform->quit && card_manager_ui::hold_exit()) platform->quit = 0;

    // 4. Metrics and fonts.
    launcher_platform_refresh_metrics(platform);
    if (platform->display_scale != font_scale || g_emoji_atlas_dirty) {
      font_scale = platform->display_scale;
      apply_scale(theme, font_scale, base_ok, cjk_ok, symbols_ok);
      if (!swapped) launcher_boot_timing_mark("tui:fonts_built");
    }

    // 5, 6. Gamepads and the D-pad half of pad capture.
    if (!active) {
      g_pad_count = launcher_input_poll(g_pads, 8, model->gyro_offered);
      launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
      launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
      capture_frame_step(model);
    }

    // 7. Host hook before the frame.
    if (s_host_frame && !active && !model->job_running) s_host_frame(0, s_host_frame_context);

    // 8. Gamepad navigation only once a pad button was pressed and nothing captures input.
    ImGui_ImplOpenGL3_NewFrame();
    const bool pad_nav = !active && s_pad_nav_armed && !model->capture_active && !model->hotkey_capture_active &&
                         !model->camera_capture_active && !automap_running();
    if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    const bool pad_nav_focus = pad_nav && s_pad_nav_focus_wanted;
    s_pad_nav_focus_wanted = false;

    // 9. A launch requested last frame runs now (the "Launching..." label had one frame).
    launch_step(model);

    // 10. Display size in logical units; the SDL back end reports window points.
    ImGui_ImplSDL2_NewFrame();
    if (platform->window && platform->pixel_ratio != 1.0f && platform->logical_width > 0) {
      if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
      } else {
        io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                                static_cast<float>(platform->logical_height));
        io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
      }
      if (trusted_global_mouse() && SDL_GetKeyboardFocus() == platform->window) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(platform->window, &wx, &wy);
        io.MousePos = ImVec2(static_cast<float>(gx - wx) / platform->pixel_ratio,
                             static_cast<float>(gy - wy) / platform->pixel_ratio);
      } else if (io.MousePos.x > -FLT_MAX) {
        io.MousePos = ImVec2(io.MousePos.x / platform->pixel_ratio, io.MousePos.y / platform->pixel_ratio);
      }
    }
    apply_pointer(platform);
    ImGui::NewFrame();
    if (nav_cursor_always) keep_nav_cursor_visible();
    if (pad_nav_focus) nav_show_focus_for_pad();

    // 11. The host's fixed controller gets its per-frame call.
    run_fixed_controller_frame(model);

    // 12. Drawing: the commit window alone, the set-up wizard, or the launcher frame.
    if (active) {
      draw_launch_commit_window(&commit, commit.close_when_finished || platform->quit);
    } else if (model->job_running) {
      draw_setup_wizard_modal(model, theme);
    } else {
      draw_ui(model, theme, static_cast<float>(platform->logical_width));
    }
    if (!active) card_manager_draw(model);
    ImGui::Render();

    // 13. Idle mod preparation, then the start of a commit job armed during this frame.
    const int view = model->view;
    if (!commit.job.running && model->exit_request == 0 && !platform->quit && model->rom_loaded &&
        !model->job_running && view != 3 && view != 7 && view != 8 && view != 9 && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) && !model->resume_mode) {
      launch_commit_idle(model, &commit);
    }
    launch_commit_start_pending(&commit, platform->quit != 0);

    // 14. Present, with the script step between drawing and the swap.
    glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, theme->background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (s_host_frame) s_host_frame(1, s_host_frame_context);
    cvx::launcher_ui::texts_out_frame();
    if (commit.job.running) {
      if (launcher_debug_step_pending(platform)) commit.close_when_finished = true;
    } else if (model->job_running) {
      if (launcher_debug_step_pending(platform)) platform->quit = 1;
    } else {
      launcher_debug_step(platform, model);
    }
    // A content import queued by a picker or the script starts here, once per frame.
    launcher_model_start_pending_mod_import(model);
    launcher_platform_present(platform);
    // 15, 16. A file dialog the card manager queued runs between frames, outside any window; an
    // exit the manager held closes once its drafts are resolved.
    if (!active) card_manager_ui::run_pending_picker();
    if (card_manager_ui::exit_ready) platform->quit = 1;
    if (!swapped) {
      swapped = true;
      launcher_boot_timing_mark("tui:first_swap");
    }
  }

  launcher_boot_timing_mark("tui:action_requested");
  card_manager_shutdown();
  launcher_input_shutdown();
  launcher_boot_timing_mark("tui:input_closed");
  game_panel_release_textures();
  start_thumbs_release();
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  cvx::launcher_ui::texts_out_end();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("tui:backend_closed");
  g_th = nullptr;

  int action = model->exit_request;
  if (platform->quit && action == 0) {
    // Closing the window over a running game resumes it with the mod choices made here.
    if (model->resume_mode) {
      mod_commit_launch(model);
      action = 1;
    } else {
      action = 2;
    }
  }
  if (model->job_running) action = 0;
  if (action == 1 || action == 3) launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);

  // The tracker's destructor asks a cancellable job to stop and joins its worker.
  s_launch_commit = nullptr;
  return action;
}

}  // extern "C"
