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
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "platform/env.h"

namespace cvx::launcher_ui {
namespace {

std::string s_assets_directory;
void (*s_host_frame)(int, void*) = nullptr;
void* s_host_frame_context = nullptr;
bool s_pad_nav_armed = false;
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
bool g_first_font_build_reported = false;

// Code-point ranges of the fonts. Dear ImGui is built with 16-bit characters here, so nothing
// above U+FFFF can be loaded: colour emoji are drawn as sprites instead of from a font.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

std::string asset(const char* rel) {
  if (!rel) return {};
  if (rel[0] == '/' || s_assets_directory.empty()) return rel;
  std::string dir = s_assets_directory;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir + "/" + rel;
}

bool file_exists(const std::string& path) {
  std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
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
                 const std::string& symbols_font) {
  if (scale <= 0.0f) scale = 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  cfg.SizePixels = th->font_size * scale;
  ImFont* base = nullptr;
  if (!base_font.empty()) base = io.Fonts->AddFontFromFileTTF(base_font.c_str(), cfg.SizePixels, &cfg, kRanges);
  if (!base) io.Fonts->AddFontDefault(&cfg);
  if (base && !symbols_font.empty()) {
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    merge.PixelSnapH = true;
    io.Fonts->AddFontFromFileTTF(symbols_font.c_str(), cfg.SizePixels, &merge, kSymbolRanges);
  }
  io.Fonts->Build();
  io.FontGlobalScale = 1.0f / scale;
  if (!g_first_font_build_reported) {
    g_first_font_build_reported = true;
    std::fprintf(stderr, "[tui] color emoji backend: %s; flags: %s\n", tessil_emoji_backend_name(),
                 tessil_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  apply_style(th);
}

}  // namespace

std::string launcher_asset(const char* name) { return asset(name); }

}  // namespace cvx::launcher_ui

using namespace cvx::launcher_ui;

extern "C" {

const char* launcher_backend_name(void) { return "Dear ImGui"; }

void launcher_backend_set_assets_directory(const char* dir) { s_assets_directory = dir ? dir : ""; }

void launcher_backend_set_game_texts(const char* credits_text) { set_frame_game_info(credits_text); }

void tessil_launcher_set_host_frame_hook(void (*hook)(int, void*), void* context) {
  s_host_frame = hook;
  s_host_frame_context = context;
}

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
  launcher_boot_timing_mark("tui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  s_mod_binding_capture = ModBindingCapture{};
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  s_pad_nav_armed = false;
  const auto nav_always = cvx::platform::env_get("LNG_NAV_ALWAYS");
  const bool nav_cursor_always = nav_always && nav_always->rfind("1", 0) == 0;
  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("tui:imgui_gl_ready");

  // No other launcher picture is loaded by this stage: the screens that draw them come later.
  if (!tessil_emoji_flags_load(asset("assets/img/flags.png").c_str())) {
    std::fprintf(stderr, "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  }
  {
    const std::string boxart = asset(model->boxart_path && *model->boxart_path ? model->boxart_path
                                                                             : "assets/img/boxart.tga");
    if (file_exists(boxart)) g_boxart = launcher_texture_load(boxart.c_str());
    if (model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0) cover_show(model);
  }
  launcher_boot_timing_mark("tui:textures_loaded");

  const std::string base_font = asset("assets/fonts/LatoLatin-Regular.ttf");
  const std::string symbols_font = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
  const std::string base_ok = file_exists(base_font) ? base_font : std::string();
  const std::string symbols_ok = file_exists(symbols_font) ? symbols_font : std::string();

  launcher_debug_init();
  const auto smoke = cvx::platform::env_get("LNG_SMOKE_FRAMES");
  const int frame_limit = smoke ? std::atoi(smoke->c_str()) : 0;
  int frames = 0;
  float font_scale = -1.0f;
  bool swapped = false;

  for (;;) {
    if (model->exit_request != 0 || platform->quit) {
      if (!model->job_running) break;
    }
    if (frame_limit > 0 && ++frames > frame_limit) {
      platform->quit = 1;
      if (!model->job_running) break;
    }
    SDL_Event e;
    bool have = SDL_WaitEventTimeout(&e, 16) != 0;
    while (have) {
      scale_pointer_event(&e, platform->pixel_ratio);
      bool consumed = false;
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        platform->quit = 1;
      } else if (mod_binding_capture_offer(&e)) {
        consumed = true;
      }
      if (!consumed && !try_capture(model, &e)) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
        ImGui_ImplSDL2_ProcessEvent(&e);
      }
      have = SDL_PollEvent(&e) != 0;
    }

    launcher_platform_refresh_metrics(platform);
    if (platform->display_scale != font_scale) {
      font_scale = platform->display_scale;
      apply_scale(theme, font_scale, base_ok, symbols_ok);
      if (!swapped) launcher_boot_timing_mark("tui:fonts_built");
    }
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    if (s_host_frame && !model->job_running) s_host_frame(0, s_host_frame_context);

    ImGui_ImplOpenGL3_NewFrame();
    const bool pad_nav = s_pad_nav_armed && !model->capture_active;
    if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    if (platform->window && platform->logical_width > 0) {
      io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                              static_cast<float>(platform->logical_height));
      io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
      if (platform->pixel_ratio != 1.0f && io.MousePos.x > -FLT_MAX) {
        // The SDL back end reports window points; the layout is in logical units.
        io.MousePos = ImVec2(io.MousePos.x / platform->pixel_ratio, io.MousePos.y / platform->pixel_ratio);
      }
    }
    ImGui::NewFrame();
    if (nav_cursor_always) keep_nav_cursor_visible();
    launch_step(model);
    if (model->job_running) draw_setup_wizard_modal(model, theme);
    else draw_ui(model, theme, static_cast<float>(platform->logical_width));
    card_manager_draw(model);
    ImGui::Render();

    glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, theme->background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (s_host_frame) s_host_frame(1, s_host_frame_context);
    if (model->job_running) {
      if (launcher_debug_step_pending(platform)) platform->quit = 1;
    } else {
      launcher_debug_step(platform, model);
    }
    launcher_platform_present(platform);
    if (!swapped) {
      swapped = true;
      launcher_boot_timing_mark("tui:first_swap");
    }
  }

  launcher_boot_timing_mark("tui:action_requested");
  card_manager_shutdown();
  game_panel_release_textures();
  launcher_input_shutdown();
  launcher_boot_timing_mark("tui:input_closed");
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("tui:backend_closed");
  g_th = nullptr;

  int action = model->exit_request;
  if (platform->quit && action == 0) action = 2;
  if (model->job_running) action = 0;
  if (action == 1 || action == 3) launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  return action;
}

}  // extern "C"
