// The PS1 menu provider against a recording double of the host table: attach rules, the rows it
// builds, what its callbacks post to the host, and the SDL events it consumes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "osd/tessil_ui_psx.h"

namespace {

// What the host double answers and what it was asked.
struct FakeHost {
    // The defaults describe a two-disc game with disc 1 mounted, offline, on a host that grants a
    // pause. A test changes just the answers it is about, before or after attach as needed.
    int discs = 2;
    int mounted = 1;
    int netplay = 0;
    // Answers pause requests only: 0 stands for a host that refuses, as in an online match.
    int pause_answer = 1;
    // The tests use 0 for applied, 1 for a change that needs a quick restart on close, and -1 for
    // one that waits until the match ends.
    int video_apply_answer = 0;
    // 0 accepts the disc and lets the menu close. Other values (3, -1 and 5 in the tests) are
    // refusals and keep it open.
    int insert_answer = 0;
    // 1 applies the change, 2 applies it with a quick restart, and 0 refuses it.
    int session_set_answer = 1;
    int session_enabled_answer = 1;
    PsxHostVideoSettings video{};
    std::vector<int> paused_calls;
    std::vector<int> exit_calls;
    std::vector<int> insert_calls;
    std::string refusal;  // the host's reason for a refused disc change, taken once
    // Pairs of {key, value} in call order, refused ones included.
    std::vector<std::pair<int, int>> session_sets;
    int video_applies = 0;
};
// The slots of the host table are plain function pointers without a user argument, so the doubles
// below can reach their state only through a global.
FakeHost fh;

// The request is recorded before it is answered, so a refused pause still shows up in
// paused_calls. A release (p == 0) succeeds even while pause_answer is 0.
int f_set_paused(int p) {
    fh.paused_calls.push_back(p);
    return p ? fh.pause_answer : 1;
}
int f_netplay() { return fh.netplay; }
void f_video_get(PsxHostVideoSettings* out) {
    if (out) *out = fh.video;
}
// The settings are stored whatever the answer is, so the next f_video_get returns the changed
// values. RendererChangeAsksForAQuickRestartOnClose relies on this: its first change leaves
// renderer at 0, and RIGHT then has somewhere to go.
int f_video_apply(const PsxHostVideoSettings* s) {
    ++fh.video_applies;
    if (s) fh.video = *s;
    return fh.video_apply_answer;
}
int f_request_exit(int code) {
    fh.exit_calls.push_back(code);
    return 0;
}
int f_disc_count() { return fh.discs; }
int f_disc_mounted() { return fh.mounted; }
int f_disc_insert(int n) {
    fh.insert_calls.push_back(n);
    return fh.insert_answer;
}
// Hands out the reason once. The text moves into a static, so the pointer stays valid until the
// next call. The swap also puts the previously taken text back into fh.refusal, and without the
// clear that old reason would come back on the next call.
const char* f_disc_refusal() {
    static std::string taken;
    taken.swap(fh.refusal);
    fh.refusal.clear();
    return taken.c_str();
}
// The struct receives a pointer to the captions, not their text, so the array has to be static. A
// count of 2 makes 0 and 1 the only valid renderer values, and the adaptive offer accounts for the
// fourth VSync caption.
void f_game_info(TessilLauncherCGameInfo* gi) {
    static const char* const kCaptions[] = {"Soft", "GL"};
    gi->renderer_labels = kCaptions;
    gi->renderer_count = 2;
    gi->adaptive_vsync_offered = 1;
}
// Key 2 answers 80 and other keys 0, so a toggle backed by a session key reads as off and its
// first accept posts 1, as in {7, 1} and {10, 1}.
int f_session_get(int key, int* out) {
    *out = key == 2 ? 80 : 0;
    return 1;
}
// Recording comes first here too, so session_sets.back() is valid even when the answer is 0.
int f_session_set(int key, int value) {
    fh.session_sets.push_back({key, value});
    return fh.session_set_answer;
}
int f_session_enabled(int) { return fh.session_enabled_answer; }

// The table starts zeroed, so a slot that is not assigned stays null. A null slot is how a host
// says that it does not offer something.
PsxMenuHost make_host(bool session, int default_selection) {
    PsxMenuHost h{};
    h.version = 2;
    h.set_paused = f_set_paused;
    h.netplay_active = f_netplay;
    h.video_get = f_video_get;
    h.video_apply = f_video_apply;
    h.request_exit = f_request_exit;
    h.disc_count = f_disc_count;
    h.disc_mounted = f_disc_mounted;
    h.disc_insert = f_disc_insert;
    h.disc_refusal = f_disc_refusal;
    h.launcher_game_info = f_game_info;
    h.default_selection = default_selection;
    // The three session slots are set or left out together. Without them the Audio and Input
    // sections have no rows and Graphics shrinks to four.
    if (session) {
        h.session_get = f_session_get;
        h.session_set = f_session_set;
        h.session_enabled = f_session_enabled;
    }
    return h;
}

class UiPsxProvider : public ::testing::Test {
protected:
    const PsxMenuProvider* p = tessil_ui_psx_menu_provider();
    // A member and not a local of attach(), so the table handed over by address is still alive
    // when TearDown detaches.
    PsxMenuHost host{};

    // Renderer 1 with the render thread on is the state in which both thread rows are enabled, and
    // it leaves LEFT a renderer to step down to.
    void SetUp() override {
        fh = FakeHost{};
        fh.video.renderer = 1;
        fh.video.render_thread = 1;
        // Held buttons are remembered outside the fixture. PadChordTogglesOncePerPress ends with
        // the left stick still down, and without this reset the next test could complete the chord
        // with a single button.
        tui_psx::reset_input_for_test();
    }
    // GoogleTest runs this even after a failed ASSERT, so no model leaks into the next test. Some
    // tests have already detached by then, so a second detach has to be harmless.
    void TearDown() override { p->detach(p->user); }

    // Returns the provider's own answer: 1 when attached, 0 when it declines. A default_selection
    // of 0 means the provider was chosen, and 1 that it was picked by default, which it accepts
    // only for a game with more than one disc.
    int attach(bool session = true, int default_selection = 0) {
        host = make_host(session, default_selection);
        return p->attach(p->user, nullptr, nullptr, &host);
    }
    // Null while nothing is attached. The helpers below dereference it unchecked, which is why
    // tests assert on attach() first.
    TessilRuntimeUi* ui() { return tui_psx::model(); }

    // Labels of a section's rows (empty when the section does not exist).
    std::vector<std::string> rows_of(const char* section) {
        std::vector<std::string> out;
        TessilRuntimeUi* m = ui();
        for (size_t s = 0; s < m->section_count; ++s) {
            if (std::strcmp(m->sections[s], section) != 0) continue;
            const size_t n = tessil_runtime_ui_section_item_count(m, s);
            for (size_t k = 0; k < n; ++k) out.push_back(tessil_runtime_ui_section_item(m, s, k)->label);
        }
        return out;
    }
    // Returns null for an unknown id. The pointer leads into the current model's item array, so
    // look it up again after another attach. Items without an id are skipped because strcmp needs
    // a string.
    const TessilRuntimeUiItem* item(const char* id) {
        TessilRuntimeUi* m = ui();
        for (size_t i = 0; i < m->desc.item_count; ++i)
            if (m->desc.items[i].id && std::strcmp(m->desc.items[i].id, id) == 0) return &m->desc.items[i];
        return nullptr;
    }
    // The id has to exist for the attached host, since an unknown one would hand the model a null
    // item.
    bool enabled(const char* id) { return tessil_runtime_ui_item_enabled(ui(), item(id)) != 0; }
    // Opens the menu on the page that holds `id`, with that row selected.
    void select(const char* id) {
        TessilRuntimeUi* m = ui();
        // The MENU input is a toggle, so sending it to an open menu would close it.
        if (!m->open) tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
        const TessilRuntimeUiItem* it = item(id);
        // A failed ASSERT returns from select() only. The test is marked as failed but carries on
        // with its next line.
        ASSERT_NE(it, nullptr) << id;
        // The row lookup below takes no page argument and works on the page being shown, so the
        // section has to be opened first.
        ASSERT_TRUE(tessil_runtime_ui_open_section(m, it->page));
        for (size_t r = 0; r < tessil_runtime_ui_page_entry_count(m); ++r)
            if (tessil_runtime_ui_page_entry(m, r, nullptr, 0) == it) {
                // The row is set directly instead of by navigation, so no input reaches the menu
                // before the one under test.
                m->row = r;
                return;
            }
        // Reached when the item exists but its page does not list it as a row.
        FAIL() << "row of " << id;
    }
    // The text can outlast its time in the buffer, so the remaining time decides whether there is
    // a notice at all.
    std::string status() { return ui()->status_ttl > 0 ? ui()->status : ""; }
};

TEST_F(UiPsxProvider, TableAndAttachRules) {
    EXPECT_EQ(p->version, 2u);
    EXPECT_STREQ(p->name, "tessil-ui");
    EXPECT_EQ(p->user, nullptr);

    struct Case {
        const char* what;
        int version;
        int default_selection;
        int discs;
        bool disc_slot;
        int expect;
    };
    // Only a default pick depends on the disc count. With one disc, default_selection 1 is
    // declined and 0 is accepted. A missing disc_count slot counts as no disc choice even though
    // fh.discs is 2.
    const Case cases[] = {
        {"version 1", 1, 0, 2, true, 0},
        {"default, one disc", 2, 1, 1, true, 0},
        {"default, no disc count slot", 2, 1, 2, false, 0},
        {"default, two discs", 2, 1, 2, true, 1},
        {"chosen provider, one disc", 2, 0, 1, true, 1},
        {"chosen provider, no discs", 2, 0, 0, true, 1},
    };
    for (const Case& c : cases) {
        fh.discs = c.discs;
        host = make_host(true, c.default_selection);
        host.version = static_cast<uint32_t>(c.version);
        if (!c.disc_slot) host.disc_count = nullptr;
        // Without this, the model of an earlier accepted case could be taken for one built by a
        // case that should decline.
        p->detach(p->user);
        EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &host), c.expect) << c.what;
        EXPECT_EQ(ui() != nullptr, c.expect == 1) << c.what;
    }
    p->detach(p->user);
    // A null host is declined, and with nothing attached both calls below answer 0 instead of
    // needing a model.
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(p->is_open(p->user), 0);
    EXPECT_EQ(p->set_open(p->user, 1), 0);
}

TEST_F(UiPsxProvider, SectionsAndRowsFollowTheHost) {
    ASSERT_EQ(attach(true, 1), 1);
    TessilRuntimeUi* m = ui();
    std::vector<std::string> sections(m->sections, m->sections + m->section_count);
    EXPECT_EQ(sections,
              (std::vector<std::string>{"Display", "Audio", "System", "Graphics", "Disc", "Input", "Rewind"}));
    EXPECT_EQ(rows_of("Rewind"), (std::vector<std::string>{"Rewind", "Rewind buffer"}));
    EXPECT_EQ(rows_of("Disc"),
              (std::vector<std::string>{"Selected disc", "Insert disc and resume", "Reinsert current disc"}));
    // The upper limit is the host's disc count, 2 here.
    EXPECT_EQ(item("media.disc")->max, 2);
    EXPECT_EQ(item("display.window_scale")->max, 4);
    // The host's captions and its VRR offer.
    EXPECT_STREQ(item("graphics.renderer")->labels[1], "GL");
    EXPECT_EQ(item("graphics.renderer")->label_count, 2u);
    EXPECT_EQ(item("graphics.vsync")->label_count, 4u);
    EXPECT_TRUE(enabled("media.disc"));
    EXPECT_TRUE(enabled("media.insert"));
    // Availability is asked for at the time of the call, so the switch to netplay shows without
    // another attach.
    fh.netplay = 1;
    EXPECT_FALSE(enabled("media.disc"));
    EXPECT_FALSE(enabled("media.insert"));

    // A chosen provider on a single-disc game: only the reinsert row, and only for a session host.
    fh.netplay = 0;
    fh.discs = 1;
    ASSERT_EQ(attach(true, 0), 1);
    EXPECT_EQ(rows_of("Disc"), (std::vector<std::string>{"Reinsert current disc"}));
    // The reinsert row depends on the session slots, so without them the Disc section has nothing
    // left.
    ASSERT_EQ(attach(false, 0), 1);
    EXPECT_TRUE(rows_of("Disc").empty());
    EXPECT_TRUE(rows_of("Input").empty());
    EXPECT_TRUE(rows_of("Audio").empty());
    EXPECT_EQ(rows_of("Graphics"),
              (std::vector<std::string>{"Renderer", "Render thread", "Present thread", "VSync"}));
}

// Every text of the provider's rows is in the font its ImGui context draws with (the default
// font: a character outside it shows as '?').
TEST_F(UiPsxProvider, EveryTextHasItsGlyphs) {
    ASSERT_EQ(attach(true, 1), 1);
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    // CreateContext makes the new context current only if there was none, so it is selected
    // explicitly.
    ImGui::SetCurrentContext(ctx);
    // The atlas of ctx owns the font, so each check has to finish before that context is
    // destroyed.
    ImFont* font = ImGui::GetIO().Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called to build the atlas, since the glyph lookup is empty until then. The pixels and sizes
    // are not used.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    std::vector<std::string> missing;
    const auto check = [&](const char* text) {
        // Bytes are read unsigned so that those of a UTF-8 sequence compare as large values: a
        // first byte of 0xE2 is 226, above 0x7E, and is reported. As a plain char it could be
        // negative. Null counts as empty text, and a text is listed once, at its first bad
        // character.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; ++c)
            if (*c < 0x20 || *c > 0x7E || !font->FindGlyphNoFallback(static_cast<ImWchar>(*c))) {
                missing.push_back(text);
                return;
            }
    };
    TessilRuntimeUi* m = ui();
    check(m->desc.title);
    for (size_t i = 0; i < m->desc.item_count; ++i) {
        const TessilRuntimeUiItem& it = m->desc.items[i];
        check(it.page);
        check(it.label);
        check(it.description);
        for (size_t k = 0; it.labels && k < it.label_count; ++k) check(it.labels[k]);
    }
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(caller);
    // Comparing with an empty list makes a failure print the offending texts.
    EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST_F(UiPsxProvider, ThreadRowsFollowTheRenderer) {
    ASSERT_EQ(attach(), 1);
    struct Case {
        int renderer, render_thread;
        bool render_row, present_row;
    };
    // Renderer 0 disables both rows even with the render thread on. With renderer 1, the render
    // thread row is enabled and the present thread row also needs the render thread running.
    for (const Case& c : {Case{0, 1, false, false}, Case{1, 0, true, false}, Case{1, 1, true, true}}) {
        fh.video.renderer = c.renderer;
        fh.video.render_thread = c.render_thread;
        tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);  // opening reads the host's video settings
        EXPECT_EQ(enabled("graphics.render_thread"), c.render_row) << c.renderer << c.render_thread;
        EXPECT_EQ(enabled("graphics.present_thread"), c.present_row) << c.renderer << c.render_thread;
        // Closes the menu again so that the next pass really opens it. Otherwise its MENU input
        // would close the menu and the new settings would not be read.
        tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    }
}

TEST_F(UiPsxProvider, RendererChangeAsksForAQuickRestartOnClose) {
    ASSERT_EQ(attach(), 1);
    fh.video_apply_answer = 1;
    select("graphics.renderer");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_LEFT);
    EXPECT_EQ(fh.video.renderer, 0);
    // The notice stays in view over the model's own "Saved".
    EXPECT_EQ(status(), "Applies with a quick restart when you close the menu");
    // Changing the value only marks the restart as pending. The exit request is posted on close.
    EXPECT_TRUE(fh.exit_calls.empty());
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    EXPECT_EQ(fh.exit_calls, (std::vector<int>{2}));

    // In a match the change waits: no restart on close.
    fh.exit_calls.clear();
    fh.video_apply_answer = -1;
    select("graphics.renderer");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(status(), "Applies after the match");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    EXPECT_TRUE(fh.exit_calls.empty());
}

TEST_F(UiPsxProvider, RendererOutsideTheOfferIsRefused) {
    ASSERT_EQ(attach(), 1);
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    const TessilRuntimeUiItem* r = item("graphics.renderer");
    // The callbacks are called directly here, not through the menu input, so the test holds the
    // provider's lock itself. The guard ends with the test body, before TearDown detaches.
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    // Two renderers are offered, so -1 and 2 are the nearest values outside the range. They must
    // be stopped before the host is asked, hence zero applies.
    for (int v : {-1, 2, 3, 1000}) EXPECT_EQ(ui()->desc.set_value(nullptr, r, v), 0) << v;
    EXPECT_EQ(fh.video_applies, 0);
    EXPECT_EQ(ui()->desc.set_value(nullptr, r, 0), 1);
    EXPECT_EQ(fh.video_applies, 1);
}

TEST_F(UiPsxProvider, SessionChangeNeedingRestartAndOnlineRefusal) {
    ASSERT_EQ(attach(), 1);
    fh.session_set_answer = 2;
    select("graphics.pgxp");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(fh.session_sets.back(), (std::pair<int, int>{7, 1}));
    EXPECT_EQ(status(), "Applies with a quick restart when you close the menu");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    EXPECT_EQ(fh.exit_calls, (std::vector<int>{2}));

    // A refusal is reported as being online because netplay is on as well. The request still
    // reached the host.
    fh.session_set_answer = 0;
    fh.netplay = 1;
    select("display.scanlines");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(fh.session_sets.back(), (std::pair<int, int>{10, 1}));
    EXPECT_EQ(status(), "Unavailable online");
}

TEST_F(UiPsxProvider, RestartNeedsTwoAcceptsAndReopeningDisarms) {
    ASSERT_EQ(attach(), 1);
    select("system.restart_game");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(status(), "Press again to restart the game. Unsaved progress is lost.");
    EXPECT_TRUE(fh.session_sets.empty());

    // Closing and opening again starts over.
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    // Had the first accept stayed armed across the close, the single accept below would already
    // restart the game.
    select("system.restart_game");
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_TRUE(fh.session_sets.empty());
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    // The confirmed restart posts the session request, asks for exit code 2 and closes the menu by
    // itself.
    EXPECT_EQ(fh.session_sets, (std::vector<std::pair<int, int>>{{5, 1}}));
    EXPECT_EQ(fh.exit_calls, (std::vector<int>{2}));
    EXPECT_EQ(p->is_open(p->user), 0);

    // Online the row is unavailable.
    fh.session_enabled_answer = 0;
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    EXPECT_EQ(ui()->desc.activate(nullptr, item("system.restart_game")), 0);
    EXPECT_STREQ(ui()->status, "Restart is unavailable online.");
}

TEST_F(UiPsxProvider, PauseInMenu) {
    ASSERT_EQ(attach(), 1);
    EXPECT_EQ(p->set_open(p->user, 1), 1);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1}));
    EXPECT_EQ(p->set_open(p->user, 0), 1);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1, 0}));

    // Refused (online): the game keeps running and nothing is released on close.
    fh.paused_calls.clear();
    fh.pause_answer = 0;
    p->set_open(p->user, 1);
    EXPECT_EQ(status(), "Online: the game keeps running");
    p->set_open(p->user, 0);
    // A pause that was never granted must not be released, so no 0 follows the 1.
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1}));

    // Turning the option off while open resumes at once; on again pauses at once.
    fh.paused_calls.clear();
    fh.pause_answer = 1;
    // Opening the menu on this row pauses the game, which is the 1 expected below.
    select("system.pause_in_menu");
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1}));
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1, 0}));
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1, 0, 1}));
    // The option is on and the pause is held again, so closing adds one more release.
    p->set_open(p->user, 0);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(UiPsxProvider, DiscChoiceAndInsert) {
    fh.discs = 3;
    fh.mounted = 2;
    ASSERT_EQ(attach(true, 1), 1);
    p->set_open(p->user, 1);
    EXPECT_STREQ(ui()->desc.subtitle, "Mounted: Disc 2");
    select("media.disc");
    int v = 0;
    ASSERT_TRUE(tessil_runtime_ui_current_value(ui(), item("media.disc"), &v));
    // The choice starts at the mounted disc, not at disc 1. The first RIGHT goes from 2 to 3 and
    // the second has nowhere to go.
    EXPECT_EQ(v, 2);
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_RIGHT);
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_RIGHT);  // stays at the last disc
    tessil_runtime_ui_current_value(ui(), item("media.disc"), &v);
    EXPECT_EQ(v, 3);

    struct Case {
        int answer;
        const char* status;
        bool closes;
    };
    const char* cut = "Disc 3 was not inserted: The disc image is cut short. Disc 1 stays in the drive.";
    struct Refusal {
        int answer;
        const char* why;
        const char* status;
        bool closes;
    };
    for (const Refusal& c : {Refusal{3, "", "Disc changes are unavailable in this game mode.", false},
                             Refusal{-1, "", "That disc could not be inserted.", false},
                             Refusal{5, cut, "That disc could not be inserted. Disc 3 was not inserted: The disc image "
                                              "is cut short. Disc 1 stays in the drive.", false},
                             Refusal{0, "", "", true}}) {
        fh.insert_answer = c.answer;
        // An empty reason leaves the general text alone. With a reason, the status is the general
        // text, a space and then the reason, as in the case that answers 5.
        fh.refusal = c.why;
        select("media.insert");
        tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
        // Disc 3 is asked for in every pass, so a refusal does not put the choice back to the
        // mounted disc.
        EXPECT_EQ(fh.insert_calls.back(), 3);
        EXPECT_EQ(p->is_open(p->user) == 0, c.closes) << c.answer;
        if (!c.closes) {
            EXPECT_EQ(status(), c.status);
            // The menu stays at its Disc section, where the player asked.
            char page[64];
            tessil_runtime_ui_page_title(ui(), page, sizeof page);
            EXPECT_STREQ(page, "Disc") << c.answer;
        }
    }
    // A change the host tried after the menu closed and that failed opens the menu again at
    // the Disc section with the reason; a plain open afterwards says nothing of it.
    fh.refusal = cut;
    ASSERT_EQ(p->set_open(p->user, 1), 1);
    char page[64];
    tessil_runtime_ui_page_title(ui(), page, sizeof page);
    EXPECT_STREQ(page, "Disc");
    EXPECT_EQ(status(), std::string("That disc could not be inserted. ") + cut);
    p->set_open(p->user, 0);
    // f_disc_refusal has already given its text away, so this open finds no reason and shows no
    // status.
    p->set_open(p->user, 1);
    EXPECT_EQ(status(), "");
}

TEST_F(UiPsxProvider, ExitActionsAskTheHost) {
    ASSERT_EQ(attach(), 1);
    // The explicit pair type on the first element lets the compiler deduce the list's type for the
    // second. Return to launcher asks for exit code 1 and quit for 0.
    for (auto [id, code] : {std::pair<const char*, int>{"system.return_to_launcher", 1}, {"system.quit", 0}}) {
        fh.exit_calls.clear();
        select(id);
        tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);  // the prompt
        EXPECT_TRUE(fh.exit_calls.empty()) << id;
        tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_ACCEPT);
        EXPECT_EQ(fh.exit_calls, (std::vector<int>{code})) << id;
        EXPECT_EQ(p->is_open(p->user), 0);
    }
}

// The default is a fresh key press without modifiers. A nonzero repeat marks the event SDL sends
// while a key is held.
SDL_Event key(SDL_Keycode sym, uint16_t mod = 0, uint8_t repeat = 0, uint32_t type = SDL_KEYDOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}
// The controller id stays 0, so all buttons appear to come from one pad.
SDL_Event button(int b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<uint8_t>(b);
    return e;
}
// Everything but the type is zero, so the outcome can depend only on the kind of event.
SDL_Event plain(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST_F(UiPsxProvider, KeyboardToggles) {
    ASSERT_EQ(attach(), 1);
    struct Step {
        SDL_Event e;
        int consumed;
        int open_after;
    };
    // The steps share one menu, so each starts from the open_after of the step before. That is why
    // the same held F10 passes through in the second step and is swallowed in the fourth.
    const Step steps[] = {
        {key(SDLK_l), 0, 0},                       // L alone belongs to the game
        {key(SDLK_F10, 0, 1), 0, 0},               // a held F10 does nothing
        {key(SDLK_F10), 1, 1},                     // F10 opens
        {key(SDLK_F10, 0, 1), 1, 1},               // held: swallowed, still open
        {key(SDLK_l), 1, 1},                       // while open every key is the menu's
        {key(SDLK_F10), 1, 0},                     // F10 closes
        {key(SDLK_l, KMOD_LCTRL), 1, 1},           // Ctrl+L opens
        {key(SDLK_l, KMOD_RCTRL), 1, 0},           // either Ctrl closes
        {key(SDLK_a, 0, 0, SDL_KEYUP), 0, 0},      // key up with the menu closed
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(p->event(p->user, &s.e), s.consumed) << "step " << i;
        EXPECT_EQ(p->is_open(p->user), s.open_after) << "step " << i;
        ++i;
    }
    EXPECT_EQ(p->event(p->user, nullptr), 0);
}

TEST_F(UiPsxProvider, KeysAndButtonsNavigate) {
    ASSERT_EQ(attach(), 1);
    SDL_Event f10 = key(SDLK_F10);
    p->event(p->user, &f10);
    TessilRuntimeUi* m = ui();
    EXPECT_EQ(m->in_section, 0);
    SDL_Event down = key(SDLK_DOWN), ret = key(SDLK_RETURN), esc = key(SDLK_ESCAPE);
    p->event(p->user, &down);
    EXPECT_EQ(m->section, 1u);
    p->event(p->user, &ret);
    EXPECT_EQ(m->in_section, 1);
    p->event(p->user, &esc);
    EXPECT_EQ(m->in_section, 0);
    SDL_Event pad_down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true), south = button(SDL_CONTROLLER_BUTTON_A, true),
              east = button(SDL_CONTROLLER_BUTTON_B, true);
    p->event(p->user, &pad_down);
    EXPECT_EQ(m->section, 2u);
    p->event(p->user, &south);
    EXPECT_EQ(m->in_section, 1);
    p->event(p->user, &east);
    EXPECT_EQ(m->in_section, 0);
    // Inside a section B goes back to the section list. On the list itself it closes the menu.
    p->event(p->user, &east);
    EXPECT_EQ(p->is_open(p->user), 0);
}

TEST_F(UiPsxProvider, PadChordTogglesOncePerPress) {
    ASSERT_EQ(attach(), 1);
    SDL_Event ls_down = button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true),
              back_down = button(SDL_CONTROLLER_BUTTON_BACK, true),
              back_up = button(SDL_CONTROLLER_BUTTON_BACK, false);
    // The first button of the chord still goes to the game, since nothing shows yet that a chord
    // is coming. The second one completes it and is consumed.
    EXPECT_EQ(p->event(p->user, &ls_down), 0);
    EXPECT_EQ(p->event(p->user, &back_down), 1);
    EXPECT_EQ(p->is_open(p->user), 1);
    // Both still held: a repeated down of either does not toggle again.
    EXPECT_EQ(p->event(p->user, &back_down), 1);
    EXPECT_EQ(p->event(p->user, &ls_down), 1);
    EXPECT_EQ(p->is_open(p->user), 1);
    EXPECT_EQ(p->event(p->user, &back_up), 1);
    // Releasing Back clears only its own bit. The stick's bit remains, so pressing Back again
    // completes the chord and closes the menu.
    EXPECT_EQ(tui_psx::pad_held_for_test(), 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK);
    EXPECT_EQ(p->event(p->user, &back_down), 1);
    EXPECT_EQ(p->is_open(p->user), 0);
    // With the menu closed, button ups belong to the game.
    EXPECT_EQ(p->event(p->user, &back_up), 0);
}

TEST_F(UiPsxProvider, OpenMenuSwallowsClicksButNotMotion) {
    ASSERT_EQ(attach(), 1);
    const uint32_t swallowed[] = {SDL_KEYUP, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                                  SDL_CONTROLLERAXISMOTION};
    // The same events are sent with the menu closed first, to show that it is the open menu that
    // swallows them.
    for (uint32_t t : swallowed) {
        SDL_Event e = plain(t);
        EXPECT_EQ(p->event(p->user, &e), 0) << "closed " << t;
    }
    p->set_open(p->user, 1);
    for (uint32_t t : swallowed) {
        SDL_Event e = plain(t);
        EXPECT_EQ(p->event(p->user, &e), 1) << "open " << t;
    }
    // These pass through even while the menu is open, so the host still sees window changes and a
    // request to quit.
    for (uint32_t t : {uint32_t{SDL_MOUSEMOTION}, uint32_t{SDL_WINDOWEVENT}, uint32_t{SDL_QUIT}}) {
        SDL_Event e = plain(t);
        EXPECT_EQ(p->event(p->user, &e), 0) << "open " << t;
    }
}

TEST_F(UiPsxProvider, HotkeyEntryTogglesAndDetachedDoesNothing) {
    // SetUp does not attach, so this runs without a model and has to answer 0.
    EXPECT_EQ(tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU), 0);
    ASSERT_EQ(attach(), 1);
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    EXPECT_EQ(p->is_open(p->user), 1);
    tessil_ui_psx_menu_input(TESSIL_RUNTIME_UI_INPUT_MENU);
    EXPECT_EQ(p->is_open(p->user), 0);
    // Detaching an open menu closes it against its host first, so the pause it holds ends.
    p->set_open(p->user, 1);
    // Drops the 1 from opening, so that what remains was posted by detach itself.
    fh.paused_calls.clear();
    p->detach(p->user);
    EXPECT_EQ(fh.paused_calls, (std::vector<int>{0}));
    EXPECT_EQ(tui_psx::model(), nullptr);
    EXPECT_EQ(p->is_open(p->user), 0);
}

}  // namespace
