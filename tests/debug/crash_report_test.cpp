// The run report and the fatal stop, each in a child process that really ends the way a broken
// run would: by its own fault, an abort, a signal, a fatal stop or an orderly exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "machine/dispatch_trace.h"
#include "debug_client.h"
#include "machine/memory.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// Ties the pid from fork() to the raw wait status. The status means nothing until wait_child has
// filled it in, and is then read through the WIFEXITED and WIFSIGNALED macros.
struct Child {
    pid_t pid = -1;
    int status = 0;
};

// Forks a child that runs `body` in `dir` with the handlers installed; stderr goes to err.txt.
Child start_child(const fs::path& dir, const std::function<void()>& body) {
    Child c;
    // Text still held in stdio buffers is copied by fork(), so without this flush the child could
    // write the runner's pending output a second time.
    std::fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        // Leaves with _exit so that the exit handlers and buffers inherited from the test runner
        // stay untouched. The report folder "." and err.txt below are relative, so both depend on
        // this change of folder.
        if (chdir(dir.c_str()) != 0) _exit(99);
        const int fd = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        psx_crash_trace_install_handlers();
        psx_crash_trace_set_report_folder(".");
        body();
        // A body that returns must not fall back into the copied test runner, which would go on
        // running the remaining tests in the child.
        std::exit(0);
    }
    return c;
}

int wait_child(Child& c) {
    // Blocks without a time limit, so each body needs a sure way to end, be it by itself or by a
    // signal or command from the parent.
    waitpid(c.pid, &c.status, 0);
    return c.status;
}

// A report member read with jq (-r), or "" when the report does not parse.
std::string jq(const fs::path& dir, const std::string& filter) {
    std::string out;
    // The filter stands between single quotes in the shell line: it may hold double quotes, as
    // has("seh") does, but no single quote. A key that is absent prints as the word null, while a
    // missing file gives "".
    cvx_test::run_command("jq -r '" + filter + "' " + (dir / "psx_last_run_report.json").string() + " 2>/dev/null", &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string read_text(const fs::path& p) {
    const auto bytes = cvx_test::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

// Both the pointer and its target are volatile, so the compiler can neither reason about the
// address nor drop the store that is meant to fault.
volatile int* volatile g_bad_pointer = reinterpret_cast<int*>(0x1234);

// Each call touches a volatile 4 KiB array and adds to the result after the inner call returns,
// which keeps the recursion from being turned into a loop. An 8 MiB stack is used up after about
// 2000 calls.
int overflow(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return overflow(depth + 1) + pad[0];
}

TEST(CrashReport, FaultsAndAbortsLeaveAReportAndDieByTheirSignal) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int signal;
        const char* reason;
    } cases[] = {
        {"bad pointer", [] { *g_bad_pointer = 1; }, SIGSEGV, "seh"},
        {"stack overflow", [] { std::printf("%d", overflow(0)); }, SIGSEGV, "seh"},
        {"abort", [] { std::abort(); }, SIGABRT, "signal_6"},
#if defined(__x86_64__)
        // A breakpoint the code itself hits is a fault, not an ending another process sent.
        {"breakpoint", [] { __asm__ volatile("int3"); }, SIGTRAP, "seh"},
#endif
    };
    for (const Case& c : cases) {
        cvx_test::TempDir dir;
        Child child = start_child(dir.path(), c.body);
        const int st = wait_child(child);
        // The child has to die of the signal itself, not exit with a code, so that its parent sees
        // a real crash. WTERMSIG below is only meaningful once this holds.
        ASSERT_TRUE(WIFSIGNALED(st)) << c.name << " status " << st;
        EXPECT_EQ(WTERMSIG(st), c.signal) << c.name;
        EXPECT_EQ(jq(dir.path(), ".reason"), c.reason) << c.name;
        EXPECT_EQ(jq(dir.path(), ".exit_origin"), "unknown") << c.name;
        // The code is the signal number in hex: SIGTRAP is 5, and SIGSEGV is 11, hence 0x0000000B.
        if (c.signal == SIGTRAP) {
            EXPECT_EQ(jq(dir.path(), ".seh.code"), "0x00000005") << c.name;
        } else if (c.signal == SIGSEGV) {
            EXPECT_EQ(jq(dir.path(), ".seh.code"), "0x0000000B") << c.name;
            EXPECT_NE(jq(dir.path(), ".native_stack.total_frames"), "") << c.name;
        } else {
            // An abort has a reason but no fault record. has() is asked because reading .seh would
            // print null both for an absent key and for one that holds null.
            EXPECT_EQ(jq(dir.path(), "has(\"seh\")"), "false");
        }
    }
    cvx_test::TempDir dir;
    Child child = start_child(dir.path(), [] { *g_bad_pointer = 1; });
    wait_child(child);
    // The address must be the one stored in g_bad_pointer, and the body assigns through it, so the
    // access is a write.
    EXPECT_EQ(jq(dir.path(), ".seh.fault_addr"), "0x1234");
    EXPECT_EQ(jq(dir.path(), ".seh.access"), "write");
    EXPECT_EQ(jq(dir.path(), ".seh.si_code"), "1");  // SEGV_MAPERR
}

TEST(CrashReport, FatalHaltWithoutServerExitsOneAndKeepsItsReason) {
    // Pairs the text given to the halt with the reason expected back: a null message becomes a
    // placeholder, a double quote survives the JSON escaping, and a tab is dropped, so "and", tab,
    // "tab" reads "andtab".
    struct Case {
        const char* message;
        const char* reason;
    } cases[] = {{"boom", "boom"}, {nullptr, "(fatal)"}, {"quote \" and\ttab", "quote \" andtab"}};
    for (const Case& c : cases) {
        cvx_test::TempDir dir;
        const char* msg = c.message;
        Child child = start_child(dir.path(), [msg] {
            for (uint32_t i = 0; i < 70000; ++i) psx_unknown_dispatch_record(0x80100000u + i * 4, i * 4, 1, 2, 3);
            psx_fatal_halt(msg);
        });
        const int st = wait_child(child);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 1);
        EXPECT_EQ(jq(dir.path(), ".reason"), c.reason) << "the exit handler wrote no atexit report over it";
        // Nobody to wait for: the halt ends the run at once through the shutdown, and says so.
        EXPECT_EQ(jq(dir.path(), ".exit_origin"), "fatal_halt");
        EXPECT_EQ(jq(dir.path(), ".exit_status"), "1");
        EXPECT_EQ(jq(dir.path(), ".unknown_dispatch_tail.total"), "70000");
        EXPECT_EQ(jq(dir.path(), ".unknown_dispatch_tail.count"), "50");
        // Sequence numbers start at 0, so 70000 records end at 69999 and the newest 50 begin at
        // 70000 - 50 = 69950. The total counts all records, including those the tail no longer
        // lists.
        EXPECT_EQ(jq(dir.path(), "[.unknown_dispatch_tail.entries[].seq] | [first, last] | @csv"), "69950,69999");
        // The body boots no machine and dispatches nothing, so the report has to cope with an
        // empty ring and no processor state.
        EXPECT_EQ(jq(dir.path(), ".dispatch_tail.total"), "0");
        EXPECT_EQ(jq(dir.path(), ".cpu"), "null");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << "a cut temporary was left: " << e.path();
    }
}

TEST(CrashReport, FatalHaltWithServerKeepsAnsweringAndQuitEndsIt) {
    cvx_test::TempDir dir;
    // Chosen before the fork so that the child's server and the parent's client agree on the port.
    const int port = cvx_test::free_loopback_port();
    Child child = start_child(dir.path(), [port] {
        debug_server_init(port);
        // The main thread stays inside its own halt, so the second one has to come from another
        // thread. It fires 300 ms later, when "boom" has normally been recorded, and is detached
        // because nothing could join it.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            psx_fatal_halt("second");
        }).detach();
        psx_fatal_halt("boom");
    });
    std::string pong;
    // The child needs time to open its server: a refused connection is tried again, with pauses of
    // 50 ms adding up to about 5 s at most.
    for (int i = 0; i < 100 && pong.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int fd = cvx_test::connect_loopback(port);
        if (fd < 0) continue;
        ::send(fd, "ping\n", 5, MSG_NOSIGNAL);
        pong = cvx_test::read_all(fd);
        ::close(fd);
    }
    // rfind with position 0 is a starts-with test, since the rest of the reply is not fixed. The
    // request carries no id, which is answered as 0, and no frame has run.
    EXPECT_EQ(pong.rfind("{\"id\":0,\"ok\":true,\"frame\":0,", 0), 0u) << pong;
    // Longer than the 300 ms delay of the second halt, so that both have printed their line before
    // quit ends the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int fd = cvx_test::connect_loopback(port);
    ASSERT_GE(fd, 0);
    ::send(fd, "quit\n", 5, MSG_NOSIGNAL);
    EXPECT_EQ(cvx_test::read_all(fd), "{\"id\":0,\"ok\":true}\n");
    ::close(fd);
    const int st = wait_child(child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1) << "a halted run failed, whatever ended it";
    const std::string err = read_text(dir / "err.txt");
    // err.txt is compared whole, so this must match byte for byte, including the dash given as its
    // three UTF-8 bytes, and nothing else may reach stderr.
    const std::string line = "FATAL: boom \xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                             std::to_string(port) + " for post-mortem ring queries.\n";
    EXPECT_EQ(err, line + line) << "the second stop prints the first reason and writes nothing";
    EXPECT_EQ(jq(dir.path(), ".reason"), "boom");
    EXPECT_EQ(jq(dir.path(), ".exit_origin"), "tcp_quit_after_fatal_halt");
}

TEST(CrashReport, AHaltEndedByASignalKeepsTheHaltsReasonAndNamesBoth) {
    cvx_test::TempDir dir;
    const int port = cvx_test::free_loopback_port();
    Child child = start_child(dir.path(), [port] {
        debug_server_init(port);
        psx_fatal_halt("boom");
    });
    std::string halted;
    // Polls the report on disk, which the halt writes while the process lives on. Waiting for its
    // origin makes sure that SIGTERM arrives after the halt; sent earlier, it would be an ordinary
    // soft ending with status 0.
    for (int i = 0; i < 100 && halted != "fatal_halt"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        halted = jq(dir.path(), ".exit_origin");
    }
    EXPECT_EQ(halted, "fatal_halt");
    kill(child.pid, SIGTERM);
    const int st = wait_child(child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1) << "a halted run failed, whatever ended it";
    EXPECT_EQ(jq(dir.path(), ".reason"), "boom");
    EXPECT_EQ(jq(dir.path(), ".exit_origin"), "signal_sigterm_after_fatal_halt");
}

TEST(CrashReport, SoftSignalsExitZeroWithTheirOrigin) {
    // Every signal whose default would end the process silently ends in order like an interrupt
    // or a termination, and the report's reason names the ending; a SIGPIPE (a closed output)
    // ends nothing.
    const std::pair<int, const char*> cases[] = {
        {SIGINT, "signal_sigint"},      {SIGTERM, "signal_sigterm"},     {SIGHUP, "signal_sighup"},
        {SIGUSR1, "signal_sigusr1"},    {SIGQUIT, "signal_sigquit"},     {SIGUSR2, "signal_sigusr2"},
        {SIGALRM, "signal_sigalrm"},    {SIGVTALRM, "signal_sigvtalrm"}, {SIGPROF, "signal_sigprof"},
        {SIGXFSZ, "signal_sigxfsz"}};
    for (const auto& [sig, origin] : cases) {
        cvx_test::TempDir dir;
        Child child = start_child(dir.path(), [] {
            // A second thread is still asleep when the signal comes, so the ending is tried with
            // more than the main thread alive.
            std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }).detach();
            // pause() returns once a handler has run, so the loop keeps the main thread from
            // leaving the body and ending the child by itself.
            for (;;) pause();
        });
        // Gives the child time to install its handlers. A signal that came before them would kill
        // it by default and fail the WIFEXITED check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child.pid, sig);
        const int st = wait_child(child);
        ASSERT_TRUE(WIFEXITED(st)) << sig;
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_EQ(jq(dir.path(), ".reason"), origin);
        EXPECT_EQ(jq(dir.path(), ".exit_origin"), origin);
    }
    cvx_test::TempDir dir;
    Child child = start_child(dir.path(), [] {
        for (;;) pause();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGPIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int st = 0;
    // With WNOHANG, 0 means that the child is still running. Its pid would come back had it ended,
    // and the SIGTERM below would then have nobody to reach.
    EXPECT_EQ(waitpid(child.pid, &st, WNOHANG), 0) << "SIGPIPE ended the process";
    kill(child.pid, SIGTERM);
    st = wait_child(child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(jq(dir.path(), ".exit_origin"), "signal_sigterm");
}

TEST(CrashReport, ASignalNothingTakesEndsWithoutTearingDownUnderTheMainThread) {
    // While the program starts up nothing has taken the ending: exit() on the signal thread would
    // run the exit handlers and destroy the statics the main thread is still using (it printed
    // freed texts, or died of them). The run ends with its report and its flushed output and
    // without the handlers, whether no hook is set or the one set declines (a launcher whose
    // quit event could not be sent).
    for (const bool declining_hook : {false, true}) {
        cvx_test::TempDir dir;
        Child child = start_child(dir.path(), [declining_hook] {
            // The marker file is the only trace of the exit handlers that the parent can see, so
            // its absence shows that exit() was not used.
            std::atexit([] {
                if (FILE* f = std::fopen("exit_handlers_ran", "w")) std::fclose(f);
            });
            // Returning 0 declines the ending, which must then go the same way as with no hook
            // set.
            if (declining_hook) psx_crash_trace_set_soft_exit_hook([](int) { return 0; });
            dup2(::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            std::printf("started up to here\n");  // a file: held in the stream's buffer
            for (;;) pause();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child.pid, SIGTERM);
        const int st = wait_child(child);
        ASSERT_TRUE(WIFEXITED(st)) << declining_hook;
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_EQ(jq(dir.path(), ".reason"), "signal_sigterm");
        EXPECT_FALSE(fs::exists(dir.path() / "exit_handlers_ran")) << declining_hook;
        // The body never flushes its line, so finding it here shows that the ending did, and that
        // its own message came after it.
        EXPECT_EQ(read_text(dir.path() / "out.txt"),
                  "started up to here\ncorvantix: SIGTERM; shutting down (exit origin signal_sigterm)\n");
    }
}

TEST(CrashReport, GuestPeeksClampToRamAndScratchpad) {
    cvx_test::boot_memory();
    uint8_t buf[64];
    // The scratchpad is 1 KiB from 0x1F800000, so 0x400 - 0x3F0 = 16 bytes remain of the 64 asked
    // for. The 0x9F80 address below is the same place seen through another segment.
    EXPECT_EQ(crash_peek_guest(0x1F8003F0u, buf, 64), 16u);
    EXPECT_EQ(crash_peek_guest(0x9F8003F0u, buf, 64), 16u);
    // Hardware registers are neither RAM nor scratchpad, so nothing is copied.
    EXPECT_EQ(crash_peek_guest(0x1F801000u, buf, 64), 0u);
    EXPECT_EQ(crash_peek_guest(0x80000000u + g_psx_ram_size - 8, buf, 64), 8u);
    // Written through the cached segment and read back through the uncached one: both addresses
    // name physical byte 0x10.
    psx_host_write_byte(0x80000010u, 0xAB);
    ASSERT_EQ(crash_peek_guest(0xA0000010u, buf, 1), 1u);
    EXPECT_EQ(buf[0], 0xAB);
}

}  // namespace
