// The ImGui face of the runtime menu in a headless ImGui context (no back end: the font atlas is
// built by hand and frames are rendered into draw data only), and the provider's drawing around
// it with a stand-in for the OpenGL 3 back end.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "osd/tessil_runtime_ui_imgui.h"
#include "osd/tessil_ui_psx.h"

namespace {

struct Headless {
    ImGuiContext* ctx = nullptr;
    explicit Headless(float w = 1280, float h = 720) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* px = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
        // 1.86 reads keys through the key map: give the two the text field needs an index.
        io.KeyMap[ImGuiKey_Enter] = 13;
        io.KeyMap[ImGuiKey_Escape] = 27;
    }
    ~Headless() { ImGui::DestroyContext(ctx); }
    void frame(TessilRuntimeUi* ui) {
        ImGui::NewFrame();
        tessil_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
};

// A small menu with one text item, one range and one toggle, answering from fields.
struct Menu {
    static inline std::string stored = "abc";
    static inline int set_text_calls = 0;
    static inline int range = 5;
    TessilRuntimeUiItem items[3] = {
        {"net.name", "Player", "Name", nullptr, TESSIL_RUNTIME_UI_TEXT, 0, 0, 0, nullptr, 0, nullptr},
        {"audio.level", "Player", "Level", nullptr, TESSIL_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr},
        {"video.on", "Video", "On", "A hint.", TESSIL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    };
    TessilRuntimeUi* ui = nullptr;
    Menu() {
        stored = "abc";
        set_text_calls = 0;
        range = 5;
        TessilRuntimeUiDesc d{};
        d.title = "Menu";
        d.items = items;
        d.item_count = 3;
        d.theme_id = "psx";
        d.get_value = [](void*, const TessilRuntimeUiItem* it, int* out) {
            *out = std::strcmp(it->id, "audio.level") == 0 ? range : 0;
            return 1;
        };
        d.set_value = [](void*, const TessilRuntimeUiItem* it, int v) {
            if (std::strcmp(it->id, "audio.level") == 0) range = v;
            return 1;
        };
        d.get_text = [](void*, const TessilRuntimeUiItem*, char* buf, size_t size) {
            std::snprintf(buf, size, "%s", stored.c_str());
            return 1;
        };
        d.set_text = [](void*, const TessilRuntimeUiItem*, const char* text) {
            ++set_text_calls;
            stored = text;
            return 1;
        };
        ui = tessil_runtime_ui_create(&d);
    }
    ~Menu() { tessil_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiImgui, SizesFollowTheDisplay) {
    Menu m;
    struct Case {
        float dw, dh;
        float g, w, h;
        bool two;
    };
    const Case cases[] = {
        {1280, 720, 1, 780, 672, true},
        {3840, 2160, 3, 2340, 2016, true},
        {1024, 600, 1, 780, 552, true},
        {640, 480, 1, 592, 432, false},
        {1920, 1080, 1.5f, 1170, 1008, true},
        // A window at scale 1: the menu shrinks with it so its rows stay in view.
        {320, 240, 0.5f, 296, 216, false},
        {400, 300, 0.625f, 370, 270, false},
    };
    for (const Case& c : cases) {
        const auto geo = cvx::osd::runtime_ui_imgui_geometry(m.ui, c.dw, c.dh, 44);
        EXPECT_TRUE(geo.drawn);
        EXPECT_FLOAT_EQ(geo.scale, c.g) << c.dw << "x" << c.dh;
        EXPECT_FLOAT_EQ(geo.window_w, c.w) << c.dw << "x" << c.dh;
        EXPECT_FLOAT_EQ(geo.window_h, c.h) << c.dw << "x" << c.dh;
        EXPECT_EQ(geo.two_panes, c.two) << c.dw << "x" << c.dh;
    }
    EXPECT_FALSE(cvx::osd::runtime_ui_imgui_geometry(m.ui, 0, 720, 44).drawn);
    EXPECT_FALSE(cvx::osd::runtime_ui_imgui_geometry(m.ui, 1280, -1, 44).drawn);

    // The touch layout: rows 92..124 high, a 20-pixel margin at least.
    m.ui->desc.flags = TESSIL_RUNTIME_UI_FLAG_TOUCH;
    const auto t = cvx::osd::runtime_ui_imgui_geometry(m.ui, 1280, 720, 44);
    EXPECT_FLOAT_EQ(t.metric_scale * 44, 92);
    EXPECT_FLOAT_EQ(t.window_w, 1280 - 40);
    EXPECT_TRUE(t.two_panes);
}

TEST(RuntimeUiImgui, DrawsTheSizedWindowOverABackdrop) {
    Menu m;
    for (auto [w, h, ew, eh] : {std::tuple{1280.f, 720.f, 780.f, 672.f}, std::tuple{1024.f, 600.f, 780.f, 552.f}}) {
        Headless im(w, h);
        tessil_runtime_ui_open(m.ui);
        im.frame(m.ui);
        ImGuiWindow* win = ImGui::FindWindowByName("##tessil-runtime-ui");
        ASSERT_NE(win, nullptr);
        EXPECT_FLOAT_EQ(win->Size.x, ew);
        EXPECT_FLOAT_EQ(win->Size.y, eh);
        EXPECT_FLOAT_EQ(win->Pos.x, (w - ew) / 2);
        EXPECT_FLOAT_EQ(win->Pos.y, (h - eh) / 2);
        // Two panes: the sections child exists beside the items.
        bool sections = false;
        for (ImGuiWindow* c : win->DC.ChildWindows) sections |= std::strstr(c->Name, "##sections") != nullptr;
        EXPECT_TRUE(sections);
        // The backdrop: black at alpha 150 over the whole display, first in the draw data.
        ImDrawData* dd = ImGui::GetDrawData();
        ASSERT_GT(dd->CmdListsCount, 0);
        const ImDrawList* bg = dd->CmdLists[0];
        ASSERT_GE(bg->VtxBuffer.Size, 4);
        EXPECT_EQ(bg->VtxBuffer[0].col, IM_COL32(0, 0, 0, 150));
        EXPECT_FLOAT_EQ(bg->VtxBuffer[2].pos.x, w);
        tessil_runtime_ui_close(m.ui);
    }
    // Closed, without a toast: nothing at all.
    Headless im;
    im.frame(m.ui);
    EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount, 0);
    tessil_runtime_ui_set_toast(m.ui, "Disc 2 inserted", "");
    im.frame(m.ui);
    EXPECT_NE(ImGui::FindWindowByName("##tessil-runtime-ui-toast"), nullptr);
    EXPECT_EQ(ImGui::FindWindowByName("##tessil-runtime-ui"), nullptr);
}

TEST(RuntimeUiImgui, NothingWithoutAModelOrContext) {
    Menu m;
    tessil_runtime_ui_open(m.ui);
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    tessil_runtime_ui_render_imgui(m.ui);  // no context: returns
    Headless im;
    ImGui::NewFrame();
    tessil_runtime_ui_render_imgui(nullptr);
    ImGui::Render();
    EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount, 0);
}

TEST(RuntimeUiImgui, StatusLivesThreeSecondsAtAnyFrameRate) {
    for (float fps : {30.0f, 60.0f, 144.0f}) {
        Menu m;
        Headless im;
        ImGui::GetIO().DeltaTime = 1.0f / fps;
        tessil_runtime_ui_open(m.ui);
        tessil_runtime_ui_set_status(m.ui, "Hello");
        int frames = 0;
        while (m.ui->status_ttl > 0 && frames < 10000) {
            im.frame(m.ui);
            ++frames;
        }
        EXPECT_NEAR(frames / fps, 3.0f, 1.5f / fps) << fps;
        EXPECT_EQ(m.ui->status_carry, 0.0f);
    }
}

// Presses a key for one frame (down, then up on the next).
void tap(Headless& im, TessilRuntimeUi* ui, int index) {
    ImGui::GetIO().KeysDown[index] = true;
    im.frame(ui);
    ImGui::GetIO().KeysDown[index] = false;
    im.frame(ui);
}

TEST(RuntimeUiImgui, TextFieldEnterStoresEscapeDiscards) {
    Menu m;
    Headless im;
    tessil_runtime_ui_open(m.ui);
    tessil_runtime_ui_enter_section(m.ui, 0);
    tessil_runtime_ui_adjust_current(m.ui, 1, 1, 0);  // starts the text entry on "Name"
    ASSERT_EQ(m.ui->text_entry, &m.ui->desc.items[0]);
    im.frame(m.ui);  // asks for the keyboard focus
    im.frame(m.ui);  // the field is active
    ImGui::GetIO().AddInputCharactersUTF8("xyz");  // replaces the auto-selected text
    im.frame(m.ui);
    tap(im, m.ui, 27);
    EXPECT_EQ(m.ui->text_entry, nullptr);
    EXPECT_EQ(Menu::set_text_calls, 0);
    EXPECT_EQ(Menu::stored, "abc");

    tessil_runtime_ui_adjust_current(m.ui, 1, 1, 0);
    im.frame(m.ui);
    im.frame(m.ui);
    ImGui::GetIO().AddInputCharactersUTF8("xyz");
    im.frame(m.ui);
    tap(im, m.ui, 13);
    EXPECT_EQ(m.ui->text_entry, nullptr);
    EXPECT_EQ(Menu::set_text_calls, 1);
    EXPECT_EQ(Menu::stored, "xyz");
    EXPECT_STREQ(m.ui->status, "Saved");
    EXPECT_GT(m.ui->status_ttl, 0);
}

TEST(RuntimeUiImgui, PointerSelectsAndStepsRanges) {
    Menu m;
    Headless im;
    tessil_runtime_ui_open(m.ui);
    tessil_runtime_ui_enter_section(m.ui, 0);
    im.frame(m.ui);
    // Find the "+" button of the range row by its ImGui id and click its centre.
    ImGuiWindow* items = nullptr;
    for (ImGuiWindow* c : ImGui::FindWindowByName("##tessil-runtime-ui")->DC.ChildWindows)
        if (std::strstr(c->Name, "##items")) items = c;
    ASSERT_NE(items, nullptr);
    // Hovering the row area selects the second row; its "+" button steps it.
    ImGuiIO& io = ImGui::GetIO();
    // Walk down the pane until the row under the pointer is the range row.
    float y = items->Pos.y;
    while (y < items->Pos.y + items->Size.y && m.ui->row != 1) {
        io.MousePos = ImVec2(items->Pos.x + 40, y);
        im.frame(m.ui);
        y += 4;
    }
    ASSERT_EQ(m.ui->row, 1u);
    const float row_mid = y - 4 + 22;  // the range row is 44 high at this size
    io.MousePos = ImVec2(items->Pos.x + 40, row_mid);
    EXPECT_EQ(Menu::range, 5);  // hovering or clicking a range row never changes it
    io.MouseDown[0] = true;
    im.frame(m.ui);
    io.MouseDown[0] = false;
    im.frame(m.ui);
    EXPECT_EQ(Menu::range, 5);
    // The "+" sits at the right edge of the row, inside the inset.
    float x = items->Pos.x + items->Size.x - 1;
    bool stepped = false;
    for (; x > items->Pos.x + items->Size.x - 120 && !stepped; x -= 4) {
        io.MousePos = ImVec2(x, row_mid);
        io.MouseDown[0] = true;
        im.frame(m.ui);
        io.MouseDown[0] = false;
        im.frame(m.ui);
        stepped = Menu::range != 5;
    }
    EXPECT_EQ(Menu::range, 6);
}

// The provider's drawing: its own context, and the caller's context restored in every case.
int g_init_calls = 0;
bool init_fails() {
    ++g_init_calls;
    return false;
}
bool init_works() {
    ++g_init_calls;
    return true;
}

struct ProviderHost {
    static int discs() { return 2; }
    PsxMenuHost host{};
    ProviderHost() {
        host.version = 2;
        host.disc_count = discs;
    }
};

TEST(UiPsxDraw, FailingBackEndDrawsNothingAndRestoresTheCallersContext) {
    const PsxMenuProvider* p = tessil_ui_psx_menu_provider();
    ProviderHost h;
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &h.host), 1);
    Headless caller;  // the launcher's context, say
    g_init_calls = 0;
    tui_psx::set_backend_init_for_test(init_fails);
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);
    EXPECT_EQ(g_init_calls, 0);  // closed menu: nothing to draw
    p->set_open(p->user, 1);
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);
    EXPECT_EQ(g_init_calls, 1);
    EXPECT_EQ(ImGui::GetCurrentContext(), caller.ctx);
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);
    EXPECT_EQ(g_init_calls, 2);  // tried again on the next draw
    EXPECT_EQ(p->draw(p->user, 0, 720), 0);
    EXPECT_EQ(g_init_calls, 2);

    // A working back end: the frame runs in the provider's context, not the caller's.
    tui_psx::set_backend_init_for_test(init_works);
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);
    EXPECT_EQ(ImGui::GetCurrentContext(), caller.ctx);
    EXPECT_EQ(ImGui::FindWindowByName("##tessil-runtime-ui"), nullptr);
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);
    EXPECT_EQ(g_init_calls, 3);  // once ready, not again
    tui_psx::release_gl();
    EXPECT_EQ(ImGui::GetCurrentContext(), caller.ctx);
    p->detach(p->user);
    tui_psx::set_backend_init_for_test(nullptr);
}

}  // namespace
