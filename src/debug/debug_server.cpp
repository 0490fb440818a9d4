// The debug server: one listening socket on 127.0.0.1, one I/O thread that moves bytes, and the
// poll on the guest thread that runs the posted command between guest steps.
//
// The guest thread never waits for a client. The I/O thread holds the hand-off lock only to post
// a request or to take a finished reply (it swaps reply buffers instead of sending under the
// lock), and the poll only try_locks it: when the lock is busy, that poll point is skipped.
// Each posted request carries a sequence number; a reply is published only while its request is
// still the posted one, and the I/O thread takes only the reply carrying its own number, so a
// command that finishes after its client got the busy reply is run but its reply is dropped.
#include "debug/phase_sampler.h"
#include "debug/debug_server.h"
#include "debug/watchpoints.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/fntrace.h"
#include "core/lockstep.h"
#include "debug/crash_trace.h"
#include "debug/debug_history.h"
#include "debug/memory_traces.h"
#include "debug/debug_hooks.h"
#include "debug/debug_input.h"
#include "debug/debug_session.h"
#include "debug/debug_request.h"
#include "platform/loopback_tcp.h"

namespace {

namespace net = cvx::platform;

constexpr size_t kReqMax = 8191;
constexpr size_t kRespStart = 65536;
constexpr size_t kRespLimit = 67108864;
constexpr char kPingReply[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusyReply[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

struct ReplyBuf {
    char* p = nullptr;
    size_t len = 0;
    size_t cap = 0;
};

int s_port = 4370;
int s_listen = -1;
std::atomic<int> s_client{-1};
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::atomic<int> s_started{0};  // the poll's one load and compare when the server never ran
std::thread& s_io_thread = *new std::thread;  // never destroyed: exit() may run while it serves
std::mutex& s_io_mutex = *new std::mutex;
std::condition_variable& s_io_resp_cv = *new std::condition_variable;
char s_io_req[kReqMax + 1];
int s_io_state = 0;           // 0 idle, 1 request posted, 2 reply ready
uint64_t s_io_req_seq = 0;    // number of the posted request
uint64_t s_io_reply_seq = 0;  // number of the request whose reply is ready
ReplyBuf s_handoff;           // the published reply, swapped out by the I/O thread
ReplyBuf s_resp;              // the reply the running handler writes (guest thread only)
int s_in_command = 0;
int s_publish_pending = 0;  // the reply of s_ran_seq waits for the lock
uint64_t s_ran_seq = 0;
int s_quit_after_publish = 0;
std::atomic<uint64_t> s_sent_seq{0};
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<int> s_busy_ms{30000};  // test seams, read by the I/O thread
std::atomic<int> s_idle_ms{10000};
void (*s_poll_hook)(void) = nullptr;

bool reply_reserve(ReplyBuf& b, size_t need) {
    if (b.cap >= need) return true;
    size_t cap = b.cap ? b.cap : kRespStart;
    while (cap < need) cap *= 2;
    if (cap > kRespLimit) return false;
    char* p = static_cast<char*>(std::realloc(b.p, cap));
    if (!p) return false;
    b.p = p;
    b.cap = cap;
    return true;
}

void reply_free(ReplyBuf& b) {
    std::free(b.p);
    b = ReplyBuf{};
}

uint64_t now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void send_reply(int fd, const char* data, size_t len) {
    if (len == 0) return;
    const uint64_t t0 = now_ms();
    net::tcp_send_bounded(fd, data, len, 1048576, 15000);
    starvation_watchdog_check();
    s_tcp_send_stall_ms.fetch_add(now_ms() - t0, std::memory_order_relaxed);
}

// Reads the request line: up to the first line feed or 8,191 bytes. False when the client hung
// up, failed, or sent no full line within the idle limit (then it gets no reply).
bool read_request(int fd, char* req, size_t* out_len) {
    size_t len = 0;
    const uint64_t deadline = now_ms() + static_cast<uint64_t>(s_idle_ms.load());
    while (len < kReqMax) {
        if (!s_io_running.load()) return false;
        if (now_ms() >= deadline) return false;
        const long n = net::tcp_recv_wait(fd, req + len, kReqMax - len, 200);
        if (n < 0) return false;
        if (n == 0) continue;
        const char* lf = static_cast<const char*>(std::memchr(req + len, '\n', static_cast<size_t>(n)));
        len += static_cast<size_t>(n);
        if (lf) {
            len = static_cast<size_t>(lf - req);
            break;
        }
    }
    if (len > 0 && req[len - 1] == '\r') --len;
    req[len] = '\0';
    *out_len = len;
    return true;
}

void serve_client(int fd, ReplyBuf& io_buf) {
    char req[kReqMax + 1];
    size_t len = 0;
    if (!read_request(fd, req, &len)) return;
    if (std::strstr(req, "\"ping\"")) {
        send_reply(fd, kPingReply, sizeof kPingReply - 1);
        return;
    }
    std::unique_lock<std::mutex> lock(s_io_mutex);
    const uint64_t seq = ++s_io_req_seq;
    std::memcpy(s_io_req, req, len + 1);
    s_io_state = 1;
    int waited = 0;
    bool ready = false;
    while (s_io_running.load()) {
        if (s_io_state == 2 && s_io_reply_seq == seq) {
            ready = true;
            break;
        }
        const int busy = s_busy_ms.load();
        const int step = busy < 1000 ? busy : 1000;
        if (s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(step)) == std::cv_status::timeout) {
            waited += step;
            if (waited >= busy) break;
        }
    }
    if (!ready && s_io_state == 2 && s_io_reply_seq == seq) ready = true;
    if (ready) {
        std::swap(io_buf, s_handoff);
        s_io_state = 0;
    }
    lock.unlock();
    if (ready)
        send_reply(fd, io_buf.p, io_buf.len);
    else
        send_reply(fd, kBusyReply, sizeof kBusyReply - 1);
    s_sent_seq.store(seq);
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    psx_crash_trace_thread_enter();
    ReplyBuf io_buf;
    while (s_io_running.load()) {
        const int fd = net::tcp_accept_wait(s_listen, 200);
        if (fd == -1) continue;
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        s_client.store(fd);
        serve_client(fd, io_buf);
        s_client.store(-1);
        net::tcp_close(fd);
    }
    reply_free(io_buf);
}

void publish(uint64_t seq) {
    if (s_io_state == 1 && s_io_req_seq == seq) {
        std::swap(s_handoff, s_resp);
        s_io_reply_seq = seq;
        s_io_state = 2;
        s_io_resp_cv.notify_all();
    }
    s_publish_pending = 0;
}

void run_line(const char* line) {
    if (!line[0]) return;
    char name[64];
    if (!json_get_str(line, "cmd", name)) {
        std::snprintf(name, sizeof name, "%s", line);
        size_t n = std::strlen(name);
        while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = '\0';
    }
    const int id = json_get_int(line, "id", 0);
    const DebugCommand* row = debug_command_find(name);
    if (!row) {
        debug_server_send_error(id, "unknown command");
        return;
    }
    ls_suppress_begin();
    row->handler(id, line);
    ls_suppress_end();
}

void finish_quit() {
    // The client gets its reply before anything is torn down.
    const uint64_t t0 = now_ms();
    while (s_sent_seq.load() < s_ran_seq && now_ms() - t0 < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    debug_server_run_shutdown_and_exit();
}

}  // namespace

extern "C" {

void debug_server_set_timeouts_for_test(int busy_ms, int idle_ms) {
    if (busy_ms > 0) s_busy_ms = busy_ms;
    if (idle_ms > 0) s_idle_ms = idle_ms;
}

void debug_server_set_poll_hook_for_test(void (*hook)(void)) { s_poll_hook = hook; }

void debug_server_init(int port) {
    debug_server_history_init();
    if (s_listen >= 0) return;
    if (port > 0) s_port = port;
    debug_input_arm_from_env();
    debug_history_arm_from_env();
    net::ListenStep step = net::ListenStep::ok;
    int err = 0;
    const int fd = net::tcp_listen_loopback(s_port, 16, &step, &err);
    if (fd < 0) {
        s_listen_err = err;
        if (step == net::ListenStep::socket)
            std::printf("corvantix: debug server socket() FAILED\n");
        else if (step == net::ListenStep::option)
            std::printf("corvantix: debug server exclusive socket option FAILED (%d)\n", err);
        else if (step == net::ListenStep::bind)
            std::printf("corvantix: debug server bind(%d) FAILED\n", s_port);
        std::fflush(stdout);
        return;
    }
    s_listen = fd;
    phase_sampler_start();
    std::printf("corvantix: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    if (!reply_reserve(s_resp, kRespStart)) {
        debug_server_shutdown();
        return;
    }
    s_io_running.store(1);
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_io_running.store(0);
        debug_server_shutdown();
        return;
    }
    debug_history_server_started();
    memory_traces_server_started();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s_started.store(1, std::memory_order_release);
}

int debug_server_shutdown(void) {
    s_io_running.store(0);
    if (s_io_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        s_io_thread.join();
    }
    s_started.store(0);
    net::tcp_close(s_listen);
    s_listen = -1;
    s_client.store(-1);
    if (!s_in_command) reply_free(s_resp);
    reply_free(s_handoff);
    s_io_state = 0;
    return 0;
}

void debug_server_get_status(int* up, int* port, int* err) {
    if (up) *up = s_listen >= 0 ? 1 : 0;
    if (port) *port = s_port;
    if (err) *err = s_listen_err;
}

int debug_server_is_connected(void) { return s_client.load() >= 0 ? 1 : 0; }
int debug_server_in_command(void) { return s_in_command; }

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
int debug_server_get_tcp_drops(void) { return 0; }

void debug_server_poll(void) {
    if (!s_started.load(std::memory_order_acquire)) return;
    starvation_watchdog_check();
    if (s_in_command) return;
    char line[kReqMax + 1];
    {
        std::unique_lock<std::mutex> lock(s_io_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        if (s_publish_pending) {
            publish(s_ran_seq);
            lock.unlock();
            if (s_quit_after_publish) finish_quit();
            return;
        }
        if (s_io_state != 1 || s_io_req_seq == s_ran_seq) return;
        std::memcpy(line, s_io_req, sizeof line);
        s_ran_seq = s_io_req_seq;
    }
    if (s_poll_hook) s_poll_hook();
    s_resp.len = 0;
    if (s_resp.p) s_resp.p[0] = '\0';
    s_in_command = 1;
    // Watched bytes the guest changed since the last command are reported ahead of this reply.
    if (g_debug_watchpoints_armed) debug_server_check_watchpoints();
    run_line(line);
    s_in_command = 0;
    s_publish_pending = 1;
    std::unique_lock<std::mutex> lock(s_io_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // published at the next poll point
    publish(s_ran_seq);
    lock.unlock();
    if (s_quit_after_publish) finish_quit();
}

void debug_server_wait_if_paused(void) {}

void debug_server_request_quit_after_reply(void) { s_quit_after_publish = 1; }

void debug_server_send_line(const char* text) {
    if (!s_in_command || !text) return;
    const size_t n = std::strlen(text);
    if (!reply_reserve(s_resp, s_resp.len + n + 2)) return;
    std::memcpy(s_resp.p + s_resp.len, text, n);
    s_resp.len += n;
    s_resp.p[s_resp.len++] = '\n';
    s_resp.p[s_resp.len] = '\0';
}

void debug_server_send_fmt(const char* fmt, ...) {
    if (!s_in_command) return;
    char stack[65536];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(stack, sizeof stack, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof stack) {
        debug_server_send_line(stack);
        return;
    }
    char* heap = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!heap) return;
    va_start(ap, fmt);
    std::vsnprintf(heap, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    debug_server_send_line(heap);
    std::free(heap);
}

void debug_server_send_error(int id, const char* text) {
    char esc[1024];
    json_escape_string(esc, sizeof esc, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

const DebugCommand* debug_command_find(const char* name) {
    for (const DebugCommand* c = s_commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
