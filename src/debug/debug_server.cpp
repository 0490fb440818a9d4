// The debug server: one listening socket on 127.0.0.1, one I/O thread that moves bytes, and the
// poll on the guest thread that runs the posted command between guest steps.
//
// The guest thread never waits for a client. The I/O thread keeps every connection in one poll
// set (reading request lines, writing replies), so an idle or slow client delays nobody; the
// lines that are complete are posted one at a time in arrival order. It holds the hand-off lock
// only to post a request or to take a finished reply (it swaps reply buffers instead of sending
// under the lock; the connection frees its buffer once sent, so a large reply is not kept), and
// the poll only try_locks it: when the lock is busy, that poll point is skipped.
// While the replies clients leave unread hold more than the bound, a request is still run in its
// turn, but only to a small reply: one that knows it would be large (a read of megabytes) waits
// again and the requests behind it go first, so a small request is never held up behind others'
// large ones; every client stalled by then is closed at once, and the waiting ones run as room
// comes back.
// Each posted request carries a sequence number; a reply is published only while its request is
// still the posted one, and the I/O thread takes only the reply carrying its own number, so a
// command that finishes after its client got the busy reply is run but its reply is dropped.
#include "debug/debug_server.h"

#include <malloc.h>
#include "machine/watchpoints.h"

#include <poll.h>
#include <pthread.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/fntrace.h"
#include "machine/lockstep.h"
#include "machine/crash_trace.h"
#include "debug/debug_history.h"
#include "debug/memory_traces.h"
#include "machine/debug_hooks.h"
#include "debug/debug_input.h"
#include "debug/debug_session.h"
#include "debug/debug_request.h"
#include "debug/ring_arming.h"
#include "gte/pgxp_debug.h"
#include "machine/native_contract.h"
#include "platform/loopback_tcp.h"
#include "platform/tcp_peer_owner.h"

namespace {

namespace net = cvx::platform;

constexpr size_t kReqMax = 8191;
constexpr size_t kRespStart = 65536;
constexpr size_t kRespLimit = 67108864;
constexpr size_t kRespKeep = 1048576;
// The busy answer names the request it answers, as every reply does.
std::string busy_reply(const char* req) {
    char id[48];
    debug_request_id_text(req, id, sizeof id);
    return std::string("{\"id\":") + id + ",\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
}

struct ReplyBuf {
    char* p = nullptr;
    size_t len = 0;
    size_t cap = 0;
};

// The command a request line names: its "cmd" value, else the bare word (trailing blanks cut).
void command_name(const char* line, char (&name)[64]) {
    if (json_get_str(line, "cmd", name)) return;
    std::snprintf(name, sizeof name, "%s", line);
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = '\0';
}

int s_port = 4370;
int s_listen = -1;
std::atomic<int> s_client{-1};
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::atomic<int> s_started{0};  // the poll's one load and compare when the server never ran
std::thread& s_io_thread = *new std::thread;  // never destroyed: exit() may run while it serves
std::mutex& s_io_mutex = *new std::mutex;
char s_io_req[kReqMax + 1];
int s_io_state = 0;           // 0 idle, 1 request posted, 2 reply ready
uint64_t s_io_req_seq = 0;    // number of the posted request
uint64_t s_io_reply_seq = 0;  // number of the request whose reply is ready
// What the posted request's reply may hold (SIZE_MAX: anything), and the size its handler asked
// for and was refused (0: it answered), published with its reply.
size_t s_io_room = SIZE_MAX;
size_t s_handoff_deferred = 0;
ReplyBuf s_handoff;           // the published reply, swapped out by the I/O thread
ReplyBuf s_resp;              // the reply the running handler writes (guest thread only)
int s_in_command = 0;
// Open pieces of one reply line (debug_server_line_begin): their texts join without line feeds.
int s_line_pieces = 0;
size_t s_cmd_room = SIZE_MAX;   // s_io_room of the running command (guest thread)
size_t s_deferred_need = 0;     // the reply size the running command was refused
size_t s_dropped_need = 0;      // the reply size a line of the running command would have made past the limit
int s_publish_pending = 0;  // the reply of s_ran_seq waits for the lock
uint64_t s_ran_seq = 0;
int s_quit_after_publish = 0;
uint64_t s_quit_at_ms = 0;  // when the quit command ran
int s_quit_taken = 0;       // the host (or the fallback) is ending the run
// A quit waits for the host's next frame boundary this long before the poll ends the run itself.
constexpr uint64_t kQuitFrameWaitMs = 2000;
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
    const bool large = b.cap > kRespKeep;
    std::free(b.p);
    b = ReplyBuf{};
    // A large reply's pages go back to the system, not only to the allocator's free lists (which
    // would keep the process as large as its largest reply ever was).
    if (large) malloc_trim(0);
}

uint64_t now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One client connection as the I/O thread sees it. Every connection reads its request line in
// the same poll set, so an idle or slow client holds nobody else up; the lines it completes wait
// their turn in arrival order, because the guest thread runs one command at a time.
struct Conn {
    // draining: the whole reply is with the kernel and the end of the stream is sent after it;
    // the connection stays open only to learn when the client has taken it.
    enum Phase { reading, queued, writing, draining };
    int fd = -1;
    Phase phase = reading;
    char req[kReqMax + 1];
    size_t len = 0;
    bool overlong = false;  // the line passed kReqMax bytes before its end: never run cut
    uint64_t deadline = 0;  // reading: the idle limit; writing: the send limit
    uint64_t seq = 0;       // the request's number once posted
    size_t deferred = 0;    // the reply size its command was refused (it waits for room)
    uint64_t arrived = 0;   // the order its line completed in
    uint64_t busy_at = 0;   // once refused room: when it gets the busy reply
    uint64_t write_start = 0;
    uint64_t last_sent = 0;  // when the reply last moved (into the socket, or on to the client)
    ReplyBuf out;           // a command's reply, taken over from the hand-off
    std::string text;       // a reply the I/O thread writes itself (pong, busy)
    size_t off = 0;
    size_t in_kernel = 0;   // bytes of the reply the kernel still holds for the client
    bool abort = false;     // closed with a reset, so the kernel drops what it holds at once
};

constexpr size_t kMaxConns = 256;
constexpr int kSendLimitMs = 15000;
// Replies wait in memory only while their clients read them. Past this many held bytes over all
// connections, every client whose socket has taken nothing for kStallMs is closed, and until the
// total is back under the bound requests run only to small replies (a large one waits for room):
// clients that ask for large replies and never read cannot grow the process, or the kernel's
// buffers kept for it, without limit, nor hold up the requests of others. What counts is all a connection holds: its whole reply buffer until the last
// byte went to the kernel, and what the kernel still holds of it for the client (its send queue,
// up to megabytes with the system's ordinary buffers). Counting only the unsent rest of the
// buffer let 200 such clients keep some 880 MB.
constexpr size_t kQueuedLimit = 32u << 20;
// A reply this small is always made: with at most kMaxConns connections they stay bounded too.
constexpr size_t kSmallReply = 65536;
constexpr uint64_t kStallMs = 200;
int s_wake_fd = -1;  // the guest thread's "reply ready" and shutdown's "stop" reach poll() here

void wake_io_thread() {
    if (s_wake_fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(s_wake_fd, &one, sizeof one);
}

// Only the player's own programs may drive the game: any local account can reach 127.0.0.1, and
// a request can read guest memory, write files into the player's folder or end the run. A
// connection whose other end another user owns (or whose owner cannot be found) is closed before
// a byte of it is read.
// Each refused account is said once, and how many of its connections were closed is said when the
// server shuts down or the process ends: another user's program connecting in a loop must not
// flood the player's output.
struct RefusedOwner {
    long uid;  // -1: owner not found
    uint64_t count;
};
constexpr int kRefusedOwners = 16;
RefusedOwner s_refused[kRefusedOwners];
int s_refused_n = 0;
uint64_t s_refused_beyond = 0;  // of accounts past the table's size

std::mutex s_refused_lock;
void say_refusal_counts();

bool first_refusal_of(long uid) {
    std::lock_guard<std::mutex> hold(s_refused_lock);
    static bool s_at_exit = false;
    if (!s_at_exit) s_at_exit = std::atexit(say_refusal_counts) == 0;
    for (int i = 0; i < s_refused_n; ++i)
        if (s_refused[i].uid == uid) return ++s_refused[i].count, false;
    if (s_refused_n == kRefusedOwners) return ++s_refused_beyond, false;
    s_refused[s_refused_n++] = {uid, 1};
    return true;
}

void say_refusal_counts() {
    std::lock_guard<std::mutex> hold(s_refused_lock);
    for (int i = 0; i < s_refused_n; ++i) {
        const RefusedOwner& r = s_refused[i];
        if (r.uid >= 0)
            std::printf("corvantix: debug server closed %llu connection%s of another user (uid %ld)\n",
                        (unsigned long long)r.count, r.count == 1 ? "" : "s", r.uid);
        else
            std::printf("corvantix: debug server closed %llu connection%s whose owner could not be found\n",
                        (unsigned long long)r.count, r.count == 1 ? "" : "s");
    }
    if (s_refused_beyond)
        std::printf("corvantix: debug server closed %llu more connections of other users\n",
                    (unsigned long long)s_refused_beyond);
    if (s_refused_n) std::fflush(stdout);
    s_refused_n = 0;
    s_refused_beyond = 0;
}

bool peer_is_this_user(int fd) {
    const long owner = net::tcp_peer_owner(fd);
    if (owner >= 0 && static_cast<uid_t>(owner) == ::geteuid()) return true;
    if (!first_refusal_of(owner < 0 ? -1 : owner)) return false;
    if (owner >= 0)
        std::printf("corvantix: debug client closed: its connection belongs to another user (uid %ld); its further "
                    "connections are closed without a line and counted\n",
                    owner);
    else
        std::printf("corvantix: debug client closed: the owner of its connection could not be found; further such "
                    "connections are closed without a line and counted\n");
    std::fflush(stdout);
    return false;
}

// The fast path is answered here, without the guest thread: a request whose command is "ping".
bool is_fast_ping(const char* req, char* id, size_t id_size) {
    char name[64];
    if (!json_get_str(req, "cmd", name) || std::strcmp(name, "ping") != 0) return false;
    debug_request_id_text(req, id, id_size);
    return true;
}

void start_text_reply(Conn& c, std::string text) {
    c.text = std::move(text);
    c.phase = Conn::writing;
    c.off = 0;
    c.write_start = now_ms();
    c.last_sent = c.write_start;
    c.deadline = c.write_start + kSendLimitMs;
}

void start_buffer_reply(Conn& c) {
    c.text.clear();
    c.phase = Conn::writing;
    c.off = 0;
    c.write_start = now_ms();
    c.last_sent = c.write_start;
    c.deadline = c.write_start + kSendLimitMs;
}

size_t reply_len(const Conn& c) { return c.text.empty() ? c.out.len : c.text.size(); }

// Bytes of the reply the kernel has not handed to the client yet (unacknowledged).
size_t kernel_queue(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

// Bytes of its reply that have not reached the client yet.
size_t unsent_bytes(const Conn& c) {
    if (c.phase == Conn::draining) return c.in_kernel;
    if (c.phase != Conn::writing) return 0;
    return (reply_len(c) > c.off ? reply_len(c) - c.off : 0) + c.in_kernel;
}

// Bytes held for the connection: its whole reply buffer until all of it went to the kernel, and
// what the kernel holds of it.
size_t held_bytes(const Conn& c) {
    if (c.phase == Conn::draining) return c.in_kernel;
    if (c.phase != Conn::writing) return 0;
    return (c.off < reply_len(c) ? reply_len(c) : 0) + c.in_kernel;
}

// `now` may precede a reply handed over in the same turn of the loop: that one is not stalled.
bool stalled(const Conn& c, uint64_t now) {
    return unsent_bytes(c) > 0 && now >= c.last_sent && now - c.last_sent >= kStallMs;
}

// The quit waits for this: its reply is with the kernel.
void note_sent(const Conn& c) {
    if (!c.seq) return;
    uint64_t prev = s_sent_seq.load();
    while (prev < c.seq && !s_sent_seq.compare_exchange_weak(prev, c.seq)) {
    }
}

// The whole reply is with the kernel: its buffer is freed, the end of the stream follows the
// reply (so the client reads to the end at once), and the connection waits for the kernel's
// queue to empty. True when nothing is left to wait for.
bool begin_drain(Conn& c) {
    s_tcp_send_stall_ms.fetch_add(now_ms() - c.write_start, std::memory_order_relaxed);
    note_sent(c);
    reply_free(c.out);
    c.text.clear();
    c.off = 0;
    c.phase = Conn::draining;
    ::shutdown(c.fd, SHUT_WR);
    c.in_kernel = kernel_queue(c.fd);
    return c.in_kernel == 0;
}

// Follows the kernel's queue of a drained reply. True when the client has it all, or the send
// limit passed (then the rest is dropped).
bool pump_drain(Conn& c, uint64_t now) {
    const size_t q = kernel_queue(c.fd);
    if (q < c.in_kernel) c.last_sent = now;
    c.in_kernel = q;
    if (q == 0) return true;
    if (now >= c.deadline) c.abort = true;
    return c.abort;
}

// Sends what the socket takes now. True when the connection is finished with (all delivered,
// the client gone, or the send limit passed).
bool pump_send(Conn& c) {
    const char* data = c.text.empty() ? c.out.p : c.text.data();
    const size_t len = c.text.empty() ? c.out.len : c.text.size();
    while (c.off < len) {
        const size_t piece = len - c.off < 1048576 ? len - c.off : 1048576;
        const ssize_t r = ::send(c.fd, data + c.off, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            c.in_kernel = kernel_queue(c.fd);
            // A reply cut short is reset, never ended as if it were whole.
            if (now_ms() >= c.deadline) c.abort = true;
            return c.abort;
        }
        if (r <= 0) return true;
        c.off += static_cast<size_t>(r);
        c.last_sent = now_ms();
        starvation_watchdog_check();
    }
    return begin_drain(c);
}

void finish_conn(Conn& c) {
    if (c.phase == Conn::writing) s_tcp_send_stall_ms.fetch_add(now_ms() - c.write_start, std::memory_order_relaxed);
    note_sent(c);
    if (c.abort) {
        const linger reset{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    net::tcp_close(c.fd);
    c.fd = -1;
    reply_free(c.out);  // a large reply is not kept once it is sent
}

// Reads what arrived. True when the connection is to be dropped without a reply.
bool pump_read(Conn& c) {
    for (;;) {
        const ssize_t n = ::recv(c.fd, c.req + c.len, kReqMax - c.len, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;
        const char* lf = static_cast<const char*>(std::memchr(c.req + c.len, '\n', static_cast<size_t>(n)));
        c.len += static_cast<size_t>(n);
        if (lf) c.len = static_cast<size_t>(lf - c.req);
        if (lf || c.len >= kReqMax) {
            c.overlong = !lf;
            if (c.len > 0 && c.req[c.len - 1] == '\r') --c.len;
            c.req[c.len] = '\0';
            c.phase = Conn::queued;
            return false;
        }
    }
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    psx_crash_trace_thread_enter();
    std::vector<std::unique_ptr<Conn>> conns;
    std::deque<Conn*> waiting;  // complete request lines, oldest first
    Conn* inflight = nullptr;   // the connection whose request the guest thread has
    uint64_t inflight_deadline = 0;
    std::vector<pollfd> fds;
    // What each command's reply came to the last time it ran (its refused room when it had to
    // wait): a request whose command made a large reply waits behind at most one other large
    // one while small requests wait, however many large ones arrived before them.
    std::unordered_map<std::string, size_t> made;
    bool last_large = false;
    auto learn = [&made](const Conn& c, size_t bytes) {
        char name[64];
        command_name(c.req, name);
        if (made.size() < 1024 || made.count(name)) made[name] = bytes;
    };
    auto predicts_large = [&made](const Conn& c) {
        char name[64];
        command_name(c.req, name);
        const auto it = made.find(name);
        return it != made.end() && it->second > kSmallReply;
    };
    while (s_io_running.load()) {
        const uint64_t now = now_ms();
        // A finished reply or the busy limit ends the wait of the connection in flight; then the
        // next waiting line is posted.
        if (inflight) {
            std::unique_lock<std::mutex> lock(s_io_mutex);
            if (s_io_state == 2 && s_io_reply_seq == inflight->seq && s_handoff_deferred) {
                // Refused room: it waits again, in its place, and the next request goes.
                learn(*inflight, s_handoff_deferred);
                inflight->deferred = s_handoff_deferred;
                if (!inflight->busy_at) inflight->busy_at = inflight_deadline;
                s_handoff_deferred = 0;
                s_io_state = 0;
                lock.unlock();
                waiting.push_back(inflight);
                std::stable_sort(waiting.begin(), waiting.end(),
                                 [](const Conn* a, const Conn* b) { return a->arrived < b->arrived; });
                inflight = nullptr;
            } else if (s_io_state == 2 && s_io_reply_seq == inflight->seq) {
                std::swap(inflight->out, s_handoff);
                s_io_state = 0;
                lock.unlock();
                learn(*inflight, inflight->out.len);
                start_buffer_reply(*inflight);
                inflight = nullptr;
            } else if (now >= inflight_deadline) {
                // The request stays posted and runs at the next poll; its reply goes to nobody.
                lock.unlock();
                start_text_reply(*inflight, busy_reply(inflight->req));
                inflight = nullptr;
            }
        }
        // Past the bound, every client that stopped reading is closed, in one sweep.
        size_t queued = 0;
        for (const auto& c : conns) queued += held_bytes(*c);
        const bool over = queued > kQueuedLimit;
        for (const auto& c : conns) {
            if (!over || !stalled(*c, now)) continue;
            Conn* worst = c.get();
            const size_t unread = unsent_bytes(*worst);
            queued -= held_bytes(*worst);
            std::printf("corvantix: debug client closed: %zu bytes of its reply went unread (queued replies passed %zu MiB)\n",
                        unread, kQueuedLimit >> 20);
            std::fflush(stdout);
            reply_free(worst->out);
            worst->text.clear();
            worst->off = 0;
            worst->in_kernel = 0;
            worst->phase = Conn::draining;
            worst->abort = true;  // closed at the sweep below, the kernel's copy dropped with it
        }
        // A request refused room that waited past its limit gets the busy reply.
        for (auto it = waiting.begin(); it != waiting.end();) {
            Conn* c = *it;
            if (c->deferred && now >= c->busy_at) {
                it = waiting.erase(it);
                start_text_reply(*c, busy_reply(c->req));
            } else {
                ++it;
            }
        }
        // The next request: the oldest one not run yet (over the bound its reply may only be
        // small), else, once the held replies are under the bound again, the oldest one refused
        // room. Those had their turn: a request not run yet never waits behind them.
        // After a large one, the oldest small request goes first when one waits (pass -1).
        for (int pass = last_large ? -1 : 0; pass < 2 && !inflight; ++pass) {
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                Conn* c = *it;
                if (pass < 0) {
                    if (c->deferred || predicts_large(*c)) continue;
                } else if ((c->deferred != 0) != (pass == 1) || (c->deferred && queued > kQueuedLimit)) {
                    continue;
                }
                last_large = c->deferred != 0 || predicts_large(*c);
                waiting.erase(it);
                std::lock_guard<std::mutex> lock(s_io_mutex);
                c->seq = ++s_io_req_seq;
                c->deferred = 0;
                std::memcpy(s_io_req, c->req, c->len + 1);
                s_io_room = queued > kQueuedLimit ? 0 : SIZE_MAX;
                s_io_state = 1;
                inflight = c;
                inflight_deadline = c->busy_at ? c->busy_at : now_ms() + static_cast<uint64_t>(s_busy_ms.load());
                break;
            }
        }
        // Connections that completed a line, sent everything, hung up or ran out of time.
        for (size_t i = 0; i < conns.size();) {
            Conn& c = *conns[i];
            bool done = false;
            if (c.phase == Conn::writing) done = pump_send(c);
            if (c.phase == Conn::draining) done = done || pump_drain(c, now_ms());
            if (c.phase == Conn::reading && now_ms() >= c.deadline) done = true;
            if (done) {
                finish_conn(c);
                conns[i] = std::move(conns.back());
                conns.pop_back();
                continue;
            }
            ++i;
        }
        fds.clear();
        fds.push_back({s_wake_fd, POLLIN, 0});
        fds.push_back({s_listen, POLLIN, 0});
        uint64_t next = now_ms() + 200;
        if (inflight && inflight_deadline < next) next = inflight_deadline;
        // Over the bound, look again when the oldest stall would be due.
        if (queued > kQueuedLimit) next = std::min(next, now_ms() + kStallMs / 4);
        for (const Conn* c : waiting)
            if (c->deferred) next = std::min(next, c->busy_at);
        for (const auto& c : conns) {
            short ev = 0;
            if (c->phase == Conn::reading) ev = POLLIN;
            if (c->phase == Conn::writing) ev = POLLOUT;
            // No event says that the kernel's queue emptied: a drained reply is looked at again
            // soon (the client already has the end of the stream; this only frees the socket).
            if (c->phase == Conn::draining) {
                ev = POLLIN;
                next = std::min(next, now_ms() + 20);
            }
            if (ev && c->deadline < next) next = c->deadline;
            fds.push_back({c->fd, ev, 0});
        }
        const uint64_t t = now_ms();
        const int timeout = next > t ? static_cast<int>(next - t) : 0;
        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] const ssize_t n = ::read(s_wake_fd, &v, sizeof v);
        }
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = *conns[i];
            const short rev = fds[i + 2].revents;
            if (rev && c.phase == Conn::draining) {
                // The client hung up (or sent more, which is not read): nothing is left to wait for.
                char junk[512];
                const ssize_t n = ::recv(c.fd, junk, sizeof junk, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.deadline = 0;
                continue;
            }
            if (!rev || c.phase != Conn::reading) continue;
            if (pump_read(c)) {
                c.deadline = 0;  // dropped at the next sweep, no reply
                continue;
            }
            if (c.phase != Conn::queued) continue;
            char id[48];
            if (c.overlong) {
                // Cut, its last value (a path above all) would be another one: refused whole,
                // under the id its first bytes name.
                debug_request_id_text(c.req, id, sizeof id);
                start_text_reply(c, std::string("{\"id\":") + id +
                                        ",\"ok\":false,\"error\":\"the request line is longer than " +
                                        std::to_string(kReqMax) + " bytes; it is not run\"}\n");
            } else if (is_fast_ping(c.req, id, sizeof id)) {
                char pong[128];
                std::snprintf(pong, sizeof pong, "{\"id\":%s,\"ok\":true,\"pong\":true,\"io_thread\":true}\n", id);
                start_text_reply(c, pong);
            } else if (c.len == 0) {
                c.phase = Conn::reading;  // an empty line runs nothing: the empty reply
                c.deadline = 0;
            } else {
                static uint64_t s_arrivals = 0;
                c.arrived = ++s_arrivals;
                waiting.push_back(&c);
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = net::tcp_accept_wait(s_listen, 0);
                if (fd < 0) break;
                if (conns.size() >= kMaxConns) {
                    net::tcp_close(fd);  // beyond the limit a client is turned away, not queued
                    continue;
                }
                if (!peer_is_this_user(fd)) {
                    net::tcp_close(fd);
                    continue;
                }
                auto c = std::make_unique<Conn>();
                c->fd = fd;
                c->deadline = now_ms() + static_cast<uint64_t>(s_idle_ms.load());
                conns.push_back(std::move(c));
            }
        }
        s_client.store(conns.empty() ? -1 : conns.front()->fd);
    }
    // Stopping: the connection in flight learns that its command will not be answered.
    if (inflight) {
        start_text_reply(*inflight, busy_reply(inflight->req));
        pump_send(*inflight);
    }
    for (auto& c : conns) finish_conn(*c);
    s_client.store(-1);
}

void publish(uint64_t seq) {
    if (s_io_state == 1 && s_io_req_seq == seq) {
        std::swap(s_handoff, s_resp);
        s_handoff_deferred = s_deferred_need;
        s_io_reply_seq = seq;
        s_io_state = 2;
        wake_io_thread();
    }
    s_publish_pending = 0;
    // A large reply that reached nobody is not kept (a sent one is freed by its connection).
    if (s_resp.cap > kRespKeep) reply_free(s_resp);
}

// Rings that nothing in this build records into: their commands answer from an empty store, and
// the reply says so, so that a tool does not read "nothing happened" into it.
constexpr const char* kUnrecorded[] = {
    "fn_stats", "fn_entry_dump", "fn_entry_tail", "fn_exit_dump", "dispatch_check", "sio_pc_trace", "chain_trace",
    "sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "evcb_walk_dump", "evcb_walk_stats",
    "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats", "gte_latch_dump", "card_mgr_trace", "call_focus_dump", "call_focus_stats", "probe_trace",
    "gpu_frame_dump", "starv_ring", "gpu_ring_stats", "guest_tty_dump",
};
constexpr char kUnrecordedKey[] = "\"recorded\":false,";
// A recorder a command armed just now holds nothing older than this command.
constexpr char kArmedNowKey[] = "\"armed_now\":true,";

// Puts `key` into the reply's first line, right after its "ok":true (or, unless `only_ok`, its
// "ok":false).
void tag_first_line(size_t reply_start, const char* key, bool only_ok) {
    if (!s_resp.p || s_resp.len <= reply_start) return;
    char* first = s_resp.p + reply_start;
    const char* nl = static_cast<const char*>(std::memchr(first, '\n', s_resp.len - reply_start));
    const char* ok = std::strstr(first, "\"ok\":");
    if (!ok || (nl && ok > nl)) return;
    const char* value = ok + 5;
    const size_t vlen = std::strncmp(value, "true,", 5) == 0                 ? 5
                        : !only_ok && std::strncmp(value, "false,", 6) == 0 ? 6
                                                                             : 0;
    if (!vlen) return;
    const size_t add = std::strlen(key);
    const size_t at = static_cast<size_t>(value - s_resp.p) + vlen;
    if (!reply_reserve(s_resp, s_resp.len + add + 1)) return;
    std::memmove(s_resp.p + at + add, s_resp.p + at, s_resp.len - at + 1);
    std::memcpy(s_resp.p + at, key, add);
    s_resp.len += add;
}

void note_unrecorded_ring(const char* name, size_t reply_start) {
    bool listed = false;
    for (const char* n : kUnrecorded) listed = listed || std::strcmp(n, name) == 0;
    if (listed) tag_first_line(reply_start, kUnrecordedKey, true);
}

// The size of the reply each command made the last time it ran (by its row): asked for again
// before it runs while others' unread replies fill the bound, so that a command that does not
// know its size in advance waits for room before its work, not after it.
size_t s_last_made[512];
// Whether each command asks for its room itself (a dump by its count, a read by its length):
// those ask precisely before their work, so what they made last time is not held against them.
bool s_asks_room[512];
uint64_t s_room_asks = 0;  // debug_server_reply_fits calls of running commands

void run_line(const char* line) {
    s_deferred_need = 0;
    s_dropped_need = 0;
    if (!line[0]) return;
    char name[64];
    command_name(line, name);
    const int id = json_get_int(line, "id", 0);
    // An id past 32 bits would be answered under a saturated one: refused under the id as sent.
    char id_text[48];
    if (!debug_request_id_text(line, id_text, sizeof id_text)) {
        debug_server_send_fmt("{\"id\":%s,\"ok\":false,\"error\":\"id is out of range: ids are 32-bit signed "
                              "integers (-2147483648 to 2147483647)\"}",
                              id_text);
        return;
    }
    const DebugCommand* row = debug_command_find(name);
    if (!row) {
        debug_server_send_error(id, "unknown command");
        return;
    }
    const size_t reply_start = s_resp.len;
    const size_t row_index = static_cast<size_t>(row - s_commands);
    size_t* last_made = row_index < sizeof s_last_made / sizeof s_last_made[0] ? &s_last_made[row_index] : nullptr;
    // Asked before the work: what a command that does not know its size made last time must fit
    // the room, or it waits.
    if (last_made && !s_asks_room[row_index] && !debug_server_reply_fits(*last_made)) return;
    const uint64_t asks_before = s_room_asks;
    // The recorders this command reads start now if nothing had asked for them yet.
    const unsigned armed_now = debug_rings_arm(debug_rings_for_command(name));
    debug_request_bad_number_clear();
    ls_suppress_begin();
    row->handler(id, line);
    ls_suppress_end();
    // A handler that returned with its line still open (an early refusal) ends it here.
    if (s_line_pieces) {
        s_line_pieces = 1;
        debug_server_line_end();
    }
    if (last_made) {
        *last_made = s_deferred_need ? s_deferred_need : s_resp.len - reply_start;
        if (s_room_asks != asks_before) s_asks_room[row_index] = true;
    }
    // A line past the reply limit was dropped: the reply would be cut, so the whole of it is
    // replaced by the reason (an empty reply reads as "nothing there").
    if (s_dropped_need && !s_deferred_need) {
        s_resp.len = reply_start;
        if (s_resp.p) s_resp.p[reply_start] = '\0';
        char text[200];
        if (s_dropped_need > kRespLimit)
            std::snprintf(text, sizeof text,
                          "the reply (at least %zu bytes) passes the %zu MiB reply limit: ask for less (a smaller "
                          "count or range)",
                          s_dropped_need, kRespLimit >> 20);
        else
            std::snprintf(text, sizeof text, "oom");
        debug_server_send_error(id, text);
        return;
    }
    // A large reply made while others' unread replies fill the bound is not kept: the command
    // did not ask first (debug_server_reply_fits), so it is answered with the refusal instead.
    const size_t made = s_resp.len - reply_start;
    if (!s_deferred_need && made > kSmallReply && made > s_cmd_room) {
        s_resp.len = reply_start;
        if (s_resp.p) s_resp.p[reply_start] = '\0';
        char text[160];
        std::snprintf(text, sizeof text,
                      "reply of %zu bytes held back: other clients leave their replies unread; ask again", made);
        debug_server_send_error(id, text);
        return;
    }
    // A number the command could not read ("addr":"zz") is refused by name: whatever the command
    // made of its default is not the answer to what was asked.
    char bad[96];
    if (debug_request_bad_number(bad, sizeof bad)) {
        s_resp.len = reply_start;
        if (s_resp.p) s_resp.p[reply_start] = '\0';
        debug_server_send_error(id, bad);
        return;
    }
    note_unrecorded_ring(name, reply_start);
    if (armed_now) tag_first_line(reply_start, kArmedNowKey, false);
}

// The client gets its reply before anything is torn down.
void wait_quit_reply_sent() {
    s_quit_taken = 1;
    const uint64_t t0 = now_ms();
    while (s_sent_seq.load() < s_ran_seq && now_ms() - t0 < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A quit the host has not taken at a frame boundary: the guest stopped reaching its frames, so
// the run ends from this poll point.
void finish_quit_without_frame() {
    wait_quit_reply_sent();
    debug_server_run_shutdown_and_exit(0);
}

}  // namespace

extern "C" {

void debug_server_set_timeouts_for_test(int busy_ms, int idle_ms) {
    if (busy_ms > 0) s_busy_ms = busy_ms;
    if (idle_ms > 0) s_idle_ms = idle_ms;
}

void debug_server_set_poll_hook_for_test(void (*hook)(void)) { s_poll_hook = hook; }

size_t debug_server_run_line_for_test(const char* line, const char** reply) {
    if (reply) *reply = "";
    if (s_in_command || !line) return 0;
    s_cmd_room = SIZE_MAX;
    s_resp.len = 0;
    if (s_resp.p) s_resp.p[0] = '\0';
    s_in_command = 1;
    run_line(line);
    s_in_command = 0;
    s_quit_after_publish = 0;
    if (reply && s_resp.p) *reply = s_resp.p;
    return static_cast<size_t>(s_resp.len);
}

void debug_server_init(int port) {
    if (s_listen >= 0) return;
    if (port > 0) s_port = port;
    debug_input_arm_from_env();
    debug_history_arm_from_env();
    net::ListenStep step = net::ListenStep::ok;
    int err = 0;
    // Room for every connection the I/O thread serves: clients that connect at once are not left
    // to the kernel's retry of a dropped connection, a second later.
    const int fd = net::tcp_listen_loopback(s_port, static_cast<int>(kMaxConns), &step, &err);
    if (fd < 0) {
        s_listen_err = err;
        if (step == net::ListenStep::socket)
            std::printf("corvantix: debug server socket() FAILED\n");
        else if (step == net::ListenStep::option)
            std::printf("corvantix: debug server exclusive socket option FAILED (%d)\n", err);
        else if (step == net::ListenStep::bind)
            std::printf("corvantix: debug server bind(%d) FAILED: %s; start with --debug-port N to choose "
                        "another port\n",
                        s_port, err == EADDRINUSE ? "the port is in use (another corvantix or another program listens on it)"
                                                  : std::strerror(err));
        std::fflush(stdout);
        return;
    }
    s_listen = fd;
    s_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_wake_fd < 0) {
        debug_server_shutdown();
        return;
    }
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
    // Nothing records yet: each recorder starts with the first command that reads it.
    pgxp_set_trace_sources(&g_debug_last_store_pc, &s_frame_count);
    memory_traces_server_started();
    debug_rings_arm_from_env();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s_started.store(1, std::memory_order_release);
}

int debug_server_shutdown(void) {
    s_io_running.store(0);
    if (s_io_thread.joinable()) {
        wake_io_thread();
        s_io_thread.join();
        say_refusal_counts();
    }
    if (s_wake_fd >= 0) ::close(s_wake_fd);
    s_wake_fd = -1;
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
    if (s_quit_after_publish && !s_quit_taken && !s_publish_pending && now_ms() - s_quit_at_ms >= kQuitFrameWaitMs)
        finish_quit_without_frame();
    char line[kReqMax + 1];
    {
        std::unique_lock<std::mutex> lock(s_io_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        if (s_publish_pending) {
            publish(s_ran_seq);
            return;
        }
        if (s_io_state != 1 || s_io_req_seq == s_ran_seq) return;
        std::memcpy(line, s_io_req, sizeof line);
        s_ran_seq = s_io_req_seq;
        s_cmd_room = s_io_room;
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
}

void debug_server_wait_if_paused(void) {}

void debug_server_request_quit_after_reply(void) {
    s_quit_after_publish = 1;
    s_quit_at_ms = now_ms();
}

int debug_server_quit_requested(void) { return s_quit_after_publish && !s_publish_pending ? 1 : 0; }

void debug_server_quit_deliver_reply(void) { wait_quit_reply_sent(); }

void debug_server_send_line(const char* text) {
    if (!s_in_command || !text) return;
    const size_t n = std::strlen(text);
    if (!reply_reserve(s_resp, s_resp.len + n + 2)) {
        if (s_resp.len + n + 2 > s_dropped_need) s_dropped_need = s_resp.len + n + 2;
        return;
    }
    char* at = s_resp.p + s_resp.len;
    std::memcpy(at, text, n);
    s_resp.len += n;
    if (s_line_pieces) {
        // A piece of one object: a line feed inside it (a pretty-printed part) would split the
        // object over lines, and JSON takes a blank in its place.
        for (size_t i = 0; i < n; ++i)
            if (at[i] == '\n' || at[i] == '\r') at[i] = ' ';
    } else if (n == 0 || text[n - 1] != '\n') {
        // A text that ends in its own line feed is its line: a blank line after it would be a
        // reply line that is no JSON object.
        s_resp.p[s_resp.len++] = '\n';
    }
    s_resp.p[s_resp.len] = '\0';
}

void debug_server_line_begin(void) {
    if (s_in_command) ++s_line_pieces;
}

void debug_server_line_end(void) {
    if (!s_in_command || s_line_pieces <= 0) return;
    if (--s_line_pieces == 0) debug_server_send_line("");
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

int debug_server_reply_fits(size_t bytes) {
    if (s_in_command) ++s_room_asks;
    if (!s_in_command || bytes <= kSmallReply || bytes <= s_cmd_room) return 1;
    s_deferred_need = bytes;
    return 0;
}

void debug_server_send_error(int id, const char* text) {
    // Whole: a reason that names a path ends where the path does.
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, json_escaped(text).c_str());
}

const DebugCommand* debug_command_find(const char* name) {
    for (const DebugCommand* c = s_commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}


}  // extern "C"
