// The server in this process: the test thread is the guest thread and calls the poll itself,
// so the hand-off can be held at any step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/debug_hooks.h"
#include "machine/memory.h"
#include "debug/debug_server.h"
#include "debug/display_ring.h"
#include "debug/ring_arming.h"
#include "machine/event_trace.h"
#include "debug_client.h"
#include "debug_json_client.h"

namespace {

using cvx_test::ask;
using cvx_test::connect_loopback;
using cvx_test::read_all;
using cvx_test::test_server_port;

// The bytes at addr as read_ram prints them.
std::string ask_hex(uint32_t addr, uint32_t n) {
    std::string h;
    char b[3];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", psx_read_byte(addr + i));
        h += b;
    }
    return h;
}

TEST(DebugServer, AnswersOnTheLoopbackInterface) {
    const int port = test_server_port();
    int up = 0, p = 0;
    debug_server_get_status(&up, &p, nullptr);
    ASSERT_EQ(up, 1);
    EXPECT_EQ(p, port);
    struct Case {
        std::string line, want;
    } cases[] = {
        {"{\"cmd\":\"ping\",\"id\":7}\n", "{\"id\":7,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
        {"{\"id\":9,\"cmd\" : \"ping\"}\n", "{\"id\":9,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
        // "ping" as some other key's value is no ping: the command runs on the guest thread.
        {"{\"cmd\":\"nope\",\"note\":\"ping\",\"id\":4}\n", "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"nope\",\"id\":3}\n", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"nope\",\"id\":3}\r\nrest ignored", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"pause\",\"id\":1,\"frames\":5}\n",
         "{\"id\":1,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
         "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n"},
        {"\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(port, c.line), c.want) << c.line;
    // The in-game menu reports: no provider attached and no fallback menu built in this process.
    const std::string menu = ask(port, "{\"cmd\":\"menu_host\",\"id\":12}\n");
    EXPECT_EQ(menu.rfind("{\"id\":12,\"ok\":true,\"provider\":\"", 0), 0u) << menu;
    EXPECT_NE(menu.find("\"attached\":0,"), std::string::npos) << menu;
    EXPECT_NE(menu.find("\"pause_depth\":0,"), std::string::npos) << menu;
    EXPECT_EQ(ask(port, "{\"cmd\":\"runtime_menu\",\"id\":4,\"op\":\"open\"}\n").rfind(
                  "{\"id\":4,\"ok\":false,\"open\":false,", 0),
              0u);
    EXPECT_EQ(ask(port, "{\"cmd\":\"runtime_menu\",\"id\":5,\"op\":\"bogus\"}\n").rfind("{\"id\":5,\"ok\":false,", 0),
              0u);
    const std::string bare = ask(port, "ping  \r\n");
    EXPECT_EQ(bare.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << bare;
    EXPECT_NE(bare.find("\"segment_miss_total\":"), std::string::npos) << bare;
}

TEST(DebugServer, TheCommandTableHasEveryRowOnce) {
    int rows = 0;
    for (const DebugCommand* c = s_commands; c->name; ++c) {
        ++rows;
        EXPECT_EQ(debug_command_find(c->name), c) << c->name << " is shadowed by an earlier row";
    }
    EXPECT_EQ(rows, 387);
    EXPECT_EQ(debug_command_find("read_ram")->handler, debug_command_find("dump_ram")->handler);
}

TEST(DebugServer, ALineLongerThan8191BytesIsRefusedNotRunCut) {
    const int port = test_server_port();
    const std::string refused = ",\"ok\":false,\"error\":\"the request line is longer than 8191 bytes; it is not run\"}\n";
    // 10,000 bytes: an id past the cut is never seen.
    std::string line = "{\"cmd\":\"nope\",\"pad\":\"" + std::string(9000, 'x') + "\",\"id\":5}";
    line.resize(10000, 'y');
    EXPECT_EQ(ask(port, line), "{\"id\":0" + refused);
    // A dump's path running past the cut: run, the file would be made under its first 8,100
    // bytes, another name than the one sent. Nothing is written at all.
    const cvx_test::InTempDir scratch;
    std::string deep;
    while (deep.size() < 9000) deep += std::string(200, 'p') + "/";
    EXPECT_EQ(ask(port, "{\"cmd\":\"event_ring_dump\",\"id\":7,\"path\":\"" + deep + "x.json\"}\n"), "{\"id\":7" + refused);
    EXPECT_FALSE(std::filesystem::exists("debug_dumps"));
}

TEST(DebugServer, BusyReplyAndTheStaleReplyGoesToNobody) {
    const int port = test_server_port();
    debug_server_set_timeouts_for_test(300, 0);
    // First client: nobody polls, so it gets the busy reply.
    std::string first;
    std::thread a([&] {
        const int fd = connect_loopback(port);
        ::send(fd, "{\"cmd\":\"frame\",\"id\":41}\n", 24, MSG_NOSIGNAL);
        first = read_all(fd);
        ::close(fd);
    });
    a.join();
    EXPECT_EQ(first, "{\"id\":41,\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // The first request still runs at the next poll; while it runs, a second client posts its
    // own. The first reply must not reach the second client.
    static std::atomic<int> s_hook_runs{0};
    static int s_port;
    static std::string s_second;
    static std::atomic<bool> s_second_done{false};
    static std::thread* s_second_thread = nullptr;
    s_port = port;
    s_hook_runs = 0;
    debug_server_set_poll_hook_for_test([] {
        if (s_hook_runs++ != 0) return;
        s_second_thread = new std::thread([] {
            const int fd = connect_loopback(s_port);
            ::send(fd, "{\"cmd\":\"nope\",\"id\":42}\n", 23, MSG_NOSIGNAL);
            s_second = read_all(fd);
            ::close(fd);
            s_second_done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the second request is posted
    });
    debug_server_set_timeouts_for_test(5000, 0);
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3) && !s_second_done) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_second_thread->join();
    delete s_second_thread;
    debug_server_set_poll_hook_for_test(nullptr);
    debug_server_set_timeouts_for_test(30000, 0);
    EXPECT_EQ(s_second, "{\"id\":42,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_GE(s_hook_runs.load(), 2);
}

TEST(DebugServer, AnIdleConnectionIsClosedAndTheNextClientServed) {
    const int port = test_server_port();
    debug_server_set_timeouts_for_test(0, 400);
    const int idle = connect_loopback(port);
    ::send(idle, "{\"cmd\":", 7, MSG_NOSIGNAL);  // never finishes its line
    const auto t0 = std::chrono::steady_clock::now();
    const std::string nothing = read_all(idle);
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::close(idle);
    debug_server_set_timeouts_for_test(0, 10000);
    EXPECT_EQ(nothing, "");
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(ask(port, "{\"cmd\":\"nope\",\"id\":9}\n"), "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n");
}

// A working client's answer comes within 100 ms; under ThreadSanitizer, which slows the reply
// building of the first (2 MiB) request around ten times, the bound is 1 s.
#if defined(__SANITIZE_THREAD__)
constexpr long kAnsweredWithinMs = 1000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long kAnsweredWithinMs = 1000;
#else
constexpr long kAnsweredWithinMs = 100;
#endif
#else
constexpr long kAnsweredWithinMs = 100;
#endif

TEST(DebugServer, IdleAndSlowClientsHoldNobodyUp) {
    const int port = test_server_port();
    // Twenty clients that connect and send nothing (or half a line), one that never reads its
    // reply: a working client is still answered at once, each time.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(connect_loopback(port));
        if (i % 2) ::send(idle.back(), "{\"cmd\":", 7, MSG_NOSIGNAL);
    }
    const int stuck = connect_loopback(port);
    int small = 4096;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::send(stuck, "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80000000\",\"len\":2097152}\n", 66, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string r = ask(port, "{\"cmd\":\"nope\",\"id\":" + std::to_string(round) + "}\n");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_EQ(r, "{\"id\":" + std::to_string(round) + ",\"ok\":false,\"error\":\"unknown command\"}\n");
        // The first round shares the machine with building the stuck client's 2 MiB reply; a
        // client held up behind that one would wait for its ten-second timeout.
        EXPECT_LT(ms.count(), round == 0 ? std::max(kAnsweredWithinMs, 1000L) : kAnsweredWithinMs) << "round " << round;
        // The ping fast path needs no poll at all.
        const int fd = connect_loopback(port);
        ::send(fd, "{\"cmd\":\"ping\",\"id\":77}\n", 25, MSG_NOSIGNAL);
        EXPECT_EQ(read_all(fd), "{\"id\":77,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
        ::close(fd);
    }
    for (int fd : idle) ::close(fd);
    ::close(stuck);
}

TEST(DebugServer, ASmallRequestIsNotHeldUpBehindOthersLargeOnes) {
    const int port = test_server_port();
    // Clients that ask for 4 MiB replies and never read them: a few fill the bound on unread
    // replies, the rest wait for room. A small request behind them all is answered at once, and a
    // reading client's own large read waits its turn and gets its whole reply.
    std::vector<int> stuck;
    for (int i = 0; i < 32; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::send(fd, "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80000000\",\"len\":2097152}\n", 66, MSG_NOSIGNAL);
        stuck.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every line has arrived
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(port, "{\"cmd\":\"nope\",\"id\":8}\n"), "{\"id\":8,\"ok\":false,\"error\":\"unknown command\"}\n");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Served in turn, the 32 would take about a second of stall verdicts first.
    EXPECT_LT(ms.count(), 5 * std::max(kAnsweredWithinMs, 100L)) << "answered after " << ms.count() << " ms";
    const std::string big = ask(port, "{\"cmd\":\"read_ram\",\"id\":9,\"addr\":\"0x80000000\",\"len\":2097152}\n");
    EXPECT_EQ(big.rfind("{\"id\":9,\"ok\":true,", 0), 0u) << big.substr(0, 200);
    EXPECT_EQ(big.size(), 2u * 2097152u + std::string("{\"id\":9,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"\"}\n").size());
    for (int fd : stuck) ::close(fd);
    // The closed clients' connections are let go.
    for (int i = 0; i < 50; ++i) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(DebugServer, ASecondServerOnThePortIsRefused) {
    const int port = test_server_port();
    // The listening socket refuses a second bind; a fresh listener would see EADDRINUSE.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

TEST(DebugServer, NumbersThatCannotBeReadAreRefusedByName) {
    const int port = test_server_port();
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"({"cmd":"read_ram","id":1,"addr":"zz"})", R"({"id":1,"ok":false,"error":"addr is not a number: zz"})"},
        {R"({"cmd":"read_ram","id":2,"addr":"0x80000000","len":-1})", R"({"id":2,"ok":false,"error":"len is negative"})"},
        {R"({"cmd":"read_ram","id":3,"addr":"0x80000000","len":"abc"})",
         R"({"id":3,"ok":false,"error":"len is not a number: abc"})"},
        {R"({"cmd":"read_ram","id":4,"addr":"0x80000000","len":"0x2"})",
         R"({"id":4,"ok":true,"addr":"0x80000000","len":2,"hex":")" + ask_hex(0x80000000u, 2) + R"("})"},
        {R"({"cmd":"mem_words","id":5,"addr":"0x80000000","count":"x"})",
         R"({"id":5,"ok":false,"error":"count is not a number: x"})"},
        {R"({"cmd":"write_ram","id":6,"addr":"0x80000010","val":"zz"})",
         R"({"id":6,"ok":false,"error":"val is not a number: zz"})"},
        {R"({"cmd":"nope","id":7,"addr":"zz"})", R"({"id":7,"ok":false,"error":"unknown command"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(port, c.line + "\n"), c.want + "\n") << c.line;
}

TEST(DebugServer, RepliesOutsideAHandlerAreDropped) {
    debug_server_send_line("stray");  // no handler runs: nothing to append to, nothing breaks
    const int port = test_server_port();
    EXPECT_EQ(ask(port, "{\"cmd\":\"turbo_state\",\"id\":2}\n"), "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
}

TEST(DebugServer, RecordersStartWithTheFirstCommandThatReadsThem) {
    const int port = test_server_port();
    // Each command from a server that recorded nothing: what it starts, and whether its reply
    // says so. Clearing or disarming a recorder starts none.
    struct Case {
        const char* cmd;
        unsigned rings;
    } cases[] = {
        {"frame", 0},
        {"gpu_state", 0},
        {"wtrace_all_reset", 0},
        {"wtrace_clear", 0},
        {"wtrace_disarm_all", 0},
        {"mmio_clear", 0},
        {"sio_ctrl_reg_clear", 0},
        {"history", DEBUG_RING_HISTORY},
        {"get_frame", DEBUG_RING_HISTORY},
        {"wtrace_dump", DEBUG_RING_MEMORY},
        {"mmio_dump", DEBUG_RING_MEMORY},
        {"wtrace_all_stats", DEBUG_RING_MEMORY | DEBUG_RING_ALL_WRITES},
        {"frame_fingerprint", DEBUG_RING_HISTORY | DEBUG_RING_MEMORY},
        {"display_ring_stats", DEBUG_RING_DISPLAY},
        {"sio_burst_stats", DEBUG_RING_SIO},
        {"phase_profile", DEBUG_RING_PHASE},
    };
    for (const Case& c : cases) {
        debug_rings_reset_for_test();
        display_ring_reset_for_test();
        const std::string line = std::string("{\"cmd\":\"") + c.cmd + "\",\"id\":5}\n";
        const std::string first = ask(port, line);
        EXPECT_EQ(debug_rings_armed(), c.rings) << c.cmd;
        EXPECT_EQ(first.find("\"armed_now\":true") != std::string::npos, c.rings != 0) << c.cmd << ": " << first;
        const std::string again = ask(port, line);
        EXPECT_EQ(again.find("\"armed_now\""), std::string::npos) << c.cmd << ": " << again;
    }
    display_ring_reset_for_test();
}

TEST(DebugServer, ControlCommands) {
    const int port = test_server_port();
    debug_rings_reset_for_test();  // the frame history and the memory traces start below
    const uint64_t armed_at = s_frame_count;
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {R"j({"cmd":"savestate","id":1,"slot":12,"op":"save"})j",
         R"j({"id":1,"ok":false,"error":"slot 12 out of range (0..11)"})j"},
        {R"j({"cmd":"savestate","id":1,"slot":2,"op":"Save"})j", R"j({"id":1,"ok":false,"error":"op must be save|load"})j"},
        {R"j({"cmd":"savestate","id":1,"slot":2,"op":"saves"})j", R"j({"id":1,"ok":false,"error":"op must be save|load"})j"},
        {R"j({"cmd":"savestate","id":1,"op":"save"})j", R"j({"id":1,"ok":false,"error":"missing slot"})j"},
        {R"j({"cmd":"savestate","id":1,"slot":3})j", R"j({"id":1,"ok":false,"error":"missing op"})j"},
        {R"j({"cmd":"savestate","id":1,"slot":3,"op":"load"})j",
         R"j({"id":1,"ok":false,"error":"savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"})j"},
        {R"j({"cmd":"turbo","id":1})j", R"j({"id":1,"ok":false,"error":"missing enabled"})j"},
        {R"j({"cmd":"turbo","id":1,"on":1})j", R"j({"id":1,"ok":true,"enabled":1})j"},
        {R"j({"cmd":"turbo","id":1,"enabled":0,"on":1})j", R"j({"id":1,"ok":true,"enabled":0})j"},
        {R"j({"cmd":"turbo","id":1,"enabled":-1,"on":1})j", R"j({"id":1,"ok":true,"enabled":1})j"},
        {R"j({"cmd":"turbo_state","id":1})j", R"j({"id":1,"ok":true,"enabled":1})j"},
        {R"j({"cmd":"turbo","id":1,"enabled":0})j", R"j({"id":1,"ok":true,"enabled":0})j"},
        {R"j({"cmd":"step","id":1,"n":5})j",
         R"j({"id":1,"ok":false,"error":"step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously"})j"},
        {R"j({"cmd":"continue","id":1})j", R"j({"id":1,"ok":false,"error":"continue is removed (pause is removed; nothing to resume)"})j"},
        {R"j({"cmd":"run_to_frame","id":1,"frame":99})j",
         R"j({"id":1,"ok":false,"error":"run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"})j"},
        {R"j({"cmd":"debug_key","id":1,"key":5})j",
         R"j({"id":1,"ok":false,"state":"unavailable (debug tools not built)","error":"debug key 5: unavailable (debug tools not built)"})j"},
        {R"j({"cmd":"debug_key","id":1,"key":50})j",
         R"j({"id":1,"ok":false,"error":"unknown key (debug keys are 0 to 9 and 110 to 112)"})j"},
        {R"j({"cmd":"debug_key","id":1})j", R"j({"id":1,"ok":false,"error":"missing key (debug keys are 0 to 9 and 110 to 112)"})j"},
        {R"j({"cmd":"get_registers","id":1})j", R"j({"id":1,"ok":false,"error":"no cpu"})j"},
        {R"j({"cmd":"set_snapshot","id":1,"slot":4,"addr":"0x80010000"})j", R"j({"id":1,"ok":false,"armed_now":true,"error":"invalid slot (0-3)"})j"},
        {R"j({"cmd":"get_frame","id":1})j", R"j({"id":1,"ok":false,"error":"missing frame"})j"},
        {R"j({"cmd":"get_frame","id":1,"frame":5})j", R"j({"id":1,"ok":false,"error":"frame not in buffer"})j"},
        {R"j({"cmd":"frame_range","id":1,"start":10,"end":210})j", R"j({"id":1,"ok":false,"error":"max 200 frames per request"})j"},
        {R"j({"cmd":"frame_range","id":1,"start":5,"end":4})j", R"j({"id":1,"ok":true,"frames":[]})j"},
        {R"j({"cmd":"batch_sites","id":1})j", R"j({"id":1,"ok":true,"tex":[],"flat":[]})j"},  // no GL batches here
        {R"j({"cmd":"frame_perf","id":1})j",
         R"j({"id":1,"ok":false,"error":"no OpenGL frames in this run: frame_perf measures the OpenGL renderer's frames"})j"},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(port, std::string(c.line) + "\n"), std::string(c.want) + "\n") << c.line;
    // Nothing was recorded before the first history command armed the ring.
    const std::string at = std::to_string(armed_at);
    EXPECT_EQ(ask(port, "{\"cmd\":\"history\",\"id\":1}\n"),
              "{\"id\":1,\"ok\":true,\"count\":" + at + ",\"oldest\":" + at + ",\"newest\":" + at + "}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"record_frame\",\"id\":1,\"frame\":-5}\n"),
              "{\"id\":1,\"ok\":true,\"armed_now\":true,\"armed_frame\":-1,\"cur_frame\":" + std::to_string(s_frame_count) +
                  "}\n");
    const std::string snap = ask(port, "{\"cmd\":\"snapshot_status\",\"id\":3}\n");
    EXPECT_EQ(snap.rfind("{\"id\":3,\"ok\":true,\"callback_active\":false,\"host_call_depth\":0,\"site\":", 0), 0u) << snap;
    EXPECT_NE(snap.find("\"safe\":"), std::string::npos) << snap;
    const std::string range = ask(port, "{\"cmd\":\"frame_range\",\"id\":1,\"start\":10,\"end\":209}\n");
    EXPECT_EQ(range.rfind("{\"id\":1,\"ok\":true,\"frames\":[{\"frame\":10,\"available\":false}", 0), 0u) << range;
    // The translation report, wrapped as the command's "xlate" member.
    for (const char* sub : {"", ",\"sub\":\"stats\""}) {
        const std::string x = ask(port, std::string("{\"cmd\":\"xlate\",\"id\":4") + sub + "}\n");
        EXPECT_EQ(x.rfind("{\"id\":4,\"ok\":true,\"xlate\":{", 0), 0u) << x;
        EXPECT_NE(x.find("\"lang\":"), std::string::npos) << x;
        EXPECT_EQ(x.substr(x.size() - 3), "}}\n") << x;
    }
}

}  // namespace

namespace {

// The real 30-second wait (run under the "slow" label; the fast runs use a short test timeout).
TEST(DebugServerSlow, DISABLED_BusyReplyAfterThirtySeconds) {
    const int port = cvx_test::test_server_port();
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = cvx_test::connect_loopback(port);
    ::send(fd, "{\"cmd\":\"frame\",\"id\":1}\n", 23, MSG_NOSIGNAL);
    const std::string reply = cvx_test::read_all(fd);
    ::close(fd);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(reply, "{\"id\":1,\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    EXPECT_GE(waited, std::chrono::seconds(29));
    EXPECT_LT(waited, std::chrono::seconds(40));
}

}  // namespace
