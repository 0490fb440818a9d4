// Injected pad words as the host frame reads them, input routes, and pushed host events.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "debug/debug_input.h"
#include "debug_client.h"
#include "support/machine_fixture.h"

namespace {

using cvx_test::ask;
using cvx_test::test_server_port;

// The words of `frames` host frames, the frame counter moving as the host frame moves it.
std::vector<int> frames_of(int frames, int port = 1) {
    // Port 1 is the default; any other value reads the second port's override.
    std::vector<int> w;
    for (int i = 0; i < frames; ++i) {
        w.push_back(port == 1 ? debug_server_get_input_override() : debug_server_get_input_override_port2());
        // The word is read before the counter moves, so entry i belongs to the frame the counter
        // showed on entry plus i. Moving the counter first would shift every at_frame expectation
        // by one.
        ++s_frame_count;
    }
    return w;
}

// The added newline ends the request. Callers compare the reply whole, so key order and the
// closing newline count too.
std::string cmd(const std::string& line) { return ask(test_server_port(), line + "\n"); }

TEST(DebugInput, PressHoldsItsWordForExactlyItsFrames) {
    debug_input_reset();
    EXPECT_EQ(cmd(R"({"cmd":"press","id":1,"buttons":"0xFFBF"})"), "{\"id\":1,\"ok\":true}\n");
    // Without "frames" a press lasts two frames; -1 means no override is in force.
    EXPECT_EQ(frames_of(4), (std::vector<int>{0xFFBF, 0xFFBF, -1, -1}));
    // An unquoted hex number is accepted, and press keeps the low 16 bits: 0x1FFFE comes back as
    // 0xFFFE.
    EXPECT_EQ(cmd(R"({"cmd":"press","id":1,"buttons":0x1FFFE,"port":2,"frames":1})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(frames_of(2, 2), (std::vector<int>{0xFFFE, -1}));
    // A quoted word is read as hex even without 0x. set_input has no frame count, so its word
    // stays until clear_input.
    EXPECT_EQ(cmd(R"({"cmd":"set_input","id":1,"buttons":"FFFE"})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(frames_of(3), (std::vector<int>{0xFFFE, 0xFFFE, 0xFFFE}));
    EXPECT_EQ(cmd(R"({"cmd":"clear_input","id":1})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(frames_of(1), (std::vector<int>{-1}));
    struct Case {
        const char* line;
        const char* error;
    } refusals[] = {
        {R"({"cmd":"press","id":2})", "missing buttons"},
        {R"({"cmd":"press","id":2,"buttons":1,"connected":2})", "connected must be -1 (automatic), 0, or 1"},
        {R"({"cmd":"press","id":2,"buttons":1,"pad_type":3})", "pad_type must be -1 (automatic), 0, 1, or 2"},
        {R"({"cmd":"set_input","id":2})", "missing buttons"},
        {R"({"cmd":"input_route_start","id":2})", "input route is empty"},
        {R"({"cmd":"input_route_append","id":2,"frames":0,"buttons":1})", "frames must be positive"},
        {R"({"cmd":"input_route_append","id":2,"frames":1,"buttons":65536})", "buttons must be a 16-bit pad word"},
    };
    // The start row finds an empty route because the reset comes first and no append succeeds
    // before it. 65536 is one past the largest 16-bit word: the append refuses it, whereas press
    // above cuts its extra bits off.
    for (const Case& c : refusals)
        EXPECT_EQ(cmd(c.line), std::string("{\"id\":2,\"ok\":false,\"error\":\"") + c.error + "\"}\n") << c.line;
}

TEST(DebugInput, ARouteStartedAfterLoadWaitsForTheLoad) {
    debug_input_reset();
    EXPECT_EQ(cmd(R"({"cmd":"input_route_append","id":1,"frames":10,"buttons":"0xFFFE"})"),
              "{\"id\":1,\"ok\":true,\"steps\":1}\n");
    EXPECT_EQ(cmd(R"({"cmd":"input_route_append","id":1,"frames":5,"buttons":"0xFFFD"})"),
              "{\"id\":1,\"ok\":true,\"steps\":2}\n");
    // The refused start must leave both steps in place, since the next start still reports two.
    EXPECT_EQ(cmd(R"({"cmd":"input_route_start","id":1,"at_frame":100,"after_load":1})"),
              "{\"id\":1,\"ok\":false,\"error\":\"after_load must be 0 or 1 and cannot combine with at_frame\"}\n");
    EXPECT_EQ(cmd(R"({"cmd":"input_route_start","id":1,"after_load":1})"),
              "{\"id\":1,\"ok\":true,\"steps\":2,\"port\":1,\"waiting_for_load\":true,\"start_frame\":0}\n");
    // Waiting uses up none of the route: these three frames pass without a word, and the first
    // step still gets its full ten afterwards.
    EXPECT_EQ(frames_of(3), (std::vector<int>{-1, -1, -1}));
    debug_server_note_savestate_loaded();
    // 10 + 5 route frames and one -1 after them make the 16 entries read below.
    std::vector<int> want(10, 0xFFFE);
    want.insert(want.end(), 5, 0xFFFD);
    want.push_back(-1);
    EXPECT_EQ(frames_of(16), want);
    // A finished route keeps its steps; index 2 equals the step count, one past the last step.
    const std::string status = cmd(R"({"cmd":"input_route_status","id":3})");
    EXPECT_EQ(status, "{\"id\":3,\"ok\":true,\"active\":false,\"steps\":2,\"port\":1,\"waiting_for_load\":false,"
                      "\"index\":2,\"remaining\":0}\n");
}

TEST(DebugInput, ARouteAtAFrameStartsThere) {
    debug_input_reset();
    cmd(R"({"cmd":"input_route_append","id":1,"frames":2,"buttons":"0xFFEF"})");
    const unsigned long long at = s_frame_count + 3;
    EXPECT_EQ(cmd(std::string(R"({"cmd":"input_route_start","id":1,"port":2,"at_frame":)") + std::to_string(at) + "}"),
              "{\"id\":1,\"ok\":true,\"steps\":1,\"port\":2,\"waiting_for_load\":false,\"start_frame\":" +
                  std::to_string(at) + "}\n");
    // The port comes from the start command, not the append. Entries 0 to 2 are the frames before
    // the start, 3 and 4 the two-frame step, and 5 the end.
    EXPECT_EQ(frames_of(6, 2), (std::vector<int>{-1, -1, -1, 0xFFEF, 0xFFEF, -1}));
}

TEST(DebugInput, HostKeysArePushedAsSdlEvents) {
    // Must precede SDL_Init, which reads it to pick a video driver; the dummy one needs no
    // display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Initialisation can queue events of its own, which would upset the counts below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(cmd(R"({"cmd":"host_key","id":1,"name":"Return"})"), "{\"id\":1,\"ok\":true}\n");
    SDL_PumpEvents();
    SDL_Event ev[4];
    // Without "down" the key is pressed and released, hence two events. SDL_GETEVENT also removes
    // them from the queue.
    const int n = SDL_PeepEvents(ev, 4, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ev[0].type, SDL_KEYDOWN);
    EXPECT_EQ(ev[0].key.keysym.sym, SDLK_RETURN);
    EXPECT_EQ(ev[1].type, SDL_KEYUP);
    // A refusal says why.
    EXPECT_EQ(cmd(R"({"cmd":"host_key","id":1,"name":"NoSuchKey"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"unknown key name (SDL key names: Return, Escape, F7, Left ...)\"}\n");
    EXPECT_EQ(cmd(R"({"cmd":"host_button","id":1,"name":"nosuch"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"unknown button name (SDL controller names: a, b, x, y, start, back, "
              "dpup ...)\"}\n");
    EXPECT_EQ(cmd(R"({"cmd":"host_button","id":1,"name":"start","down":1})"), "{\"id\":1,\"ok\":true}\n");
    // The test gamepad's command answers only when the run was started with its switch.
    ::unsetenv("PSX_TEST_VIRTUAL_GAMEPAD");
    EXPECT_EQ(cmd(R"({"cmd":"virtual_pad","id":1,"button":"a"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"no test gamepad: start the program with "
              "PSX_TEST_VIRTUAL_GAMEPAD=1\"}\n");
    // One event only: "down":1 sends no release, and the refused button commands queued nothing.
    const int b = SDL_PeepEvents(ev, 4, SDL_GETEVENT, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(ev[0].cbutton.button, SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(cmd(R"({"cmd":"host_mouse","id":1,"x":10,"y":20})"), "{\"id\":1,\"ok\":true}\n");
    // The range spans motion, button down and button up.
    const int m = SDL_PeepEvents(ev, 4, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(m, 3);
    SDL_Quit();
}

TEST(DebugInput, InitialPadTypeFromTheEnvironment) {
    struct Case {
        const char* value;
        const char* printed;
        int word;
    } cases[] = {
        {"3", "corvantix: invalid PSX_DEBUG_INITIAL_PAD_TYPE='3' (expected 0, 1, or 2)", -1},
        {"1x", "corvantix: invalid PSX_DEBUG_INITIAL_PAD_TYPE='1x' (expected 0, 1, or 2)", -1},
        {"0x1", "corvantix: debug cold-boot pad type=1", 0xFFFF},
    };
    for (const Case& c : cases) {
        // Each row starts clean, so a refused value can't pass or fail on what an earlier row
        // left.
        debug_input_reset();
        setenv("PSX_DEBUG_INITIAL_PAD_TYPE", c.value, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        debug_input_arm_from_env();
        // The streams are joined, so a row needn't say which one carries its message.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        unsetenv("PSX_DEBUG_INITIAL_PAD_TYPE");
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(debug_server_get_input_override(), c.word) << c.value;
        // A refused value leaves both overrides at -1. "0x1" parses as 1 and arms type 1 with
        // 0xFFFF, the active-low word for no buttons held.
        EXPECT_EQ(debug_server_get_pad_type_override(), c.word == -1 ? -1 : 1) << c.value;
    }
    // The last row leaves its override armed, and later tests in this process would read it.
    debug_input_reset();
}

}  // namespace
