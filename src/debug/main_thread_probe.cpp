#include "debug/main_thread_probe.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <linux/perf_event.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "platform/clock.h"

namespace {

enum : int { kModeNone = 0, kModePc = 1, kModeStack = 2, kModeBusy = 3 };

std::atomic<int> s_registered{0};
pthread_t s_main_thread;
std::atomic<pid_t> s_main_tid{0};
std::atomic<int> s_installed{0};
int s_signal = 0;
sem_t s_done;
// One probe at a time: the heartbeat, a dumping thread and the host sampler share the signal.
std::mutex s_probe_mutex;
std::atomic<int> s_mode{kModeNone};
MainThreadSample s_sample;
void* s_frames[MAIN_THREAD_PROBE_MAX_FRAMES];
std::atomic<int> s_stack_depth{0};

// Instruction pointers of the main thread taken by the kernel (a task-clock event of the main
// thread with a 1 ms period, user mode only) into a ring the diagnostic thread drains: no signal
// reaches the main thread, and its only cost is the kernel's timer tick.
constexpr uint64_t kIpPeriodNs = 1000000;
constexpr size_t kIpDataPages = 16;
int s_ip_fd = -1;
void* s_ip_map = nullptr;
size_t s_ip_map_bytes = 0;
int s_ip_events_refused = 0;
// The main thread's /proc syscall file: where it is blocked, read without stopping it.
int s_syscall_fd = -1;

template <typename T>
T relaxed(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

// What the main thread is doing now, as its own globals say; the handler reads them on the main
// thread, the diagnostic threads from outside (a value may be one store stale).
void fill_context(MainThreadSample& s) {
    s.frame = static_cast<uint32_t>(relaxed(s_frame_count));
    s.render_pass = relaxed(g_psx_render_pass_active) ? 1u : 0u;
    s.guest_fn = relaxed(g_psx_last_fn_entry);
    s.in_exc = psx_get_in_exception() ? 1u : 0u;
}

void ring_copy(const char* data, uint64_t size, uint64_t pos, void* out, size_t n) {
    const uint64_t at = pos % size;
    const size_t first = at + n <= size ? n : static_cast<size_t>(size - at);
    std::memcpy(out, data + at, first);
    if (first < n) std::memcpy(static_cast<char*>(out) + first, data, n - first);
}

void probe_handler(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    int mode = s_mode.load(std::memory_order_acquire);
    // The handler claims the request, so a waiter that gave up cannot race with it.
    if ((mode == kModePc || mode == kModeStack) && s_mode.compare_exchange_strong(mode, kModeBusy)) {
        if (mode == kModePc) {
            const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
            s_sample.pc = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
            s_sample.pc = static_cast<uint64_t>(uc->uc_mcontext.pc);
#else
            (void)uc;
            s_sample.pc = 0;
#endif
            fill_context(s_sample);
        } else {
            // backtrace walks through the signal frame into the interrupted code; libgcc_s was
            // loaded at registration, so nothing is loaded here.
            s_stack_depth.store(backtrace(s_frames, MAIN_THREAD_PROBE_MAX_FRAMES), std::memory_order_relaxed);
        }
        s_mode.store(kModeNone, std::memory_order_release);
        sem_post(&s_done);  // no system call when the waiter is still spinning
    }
    errno = saved_errno;
}

// A symbol or module name as a JSON string body: quotes, backslashes and control characters
// become "_".
void json_safe_name(char* out, size_t size, const char* text) {
    size_t k = 0;
    for (const char* p = text; *p && k + 1 < size; ++p)
        out[k++] = (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) ? '_' : *p;
    out[k] = 0;
}

int phdr_cb(struct dl_phdr_info* info, size_t, void* data) {
    // The first object is the executable itself.
    *static_cast<uint64_t*>(data) = info->dlpi_addr;
    return 1;
}

// Sends the probe signal to the main thread and waits for the handler; 1 when it answered.
int run_probe(int mode, long timeout_ns) {
    if (!s_installed.load() || !s_registered.load()) return 0;
    if (main_thread_probe_is_main()) return 0;
    while (sem_trywait(&s_done) == 0) {
    }
    s_mode.store(mode, std::memory_order_release);
    if (pthread_kill(s_main_thread, s_signal) != 0) {
        s_mode.store(kModeNone);
        return 0;
    }
    // The handler usually answers within microseconds: spin briefly first, so that neither side
    // needs a futex wake-up (which costs the interrupted thread a system call), then sleep.
    const uint64_t spin_until = cvx::platform::monotonic_ns() + 200000;
    while (cvx::platform::monotonic_ns() < spin_until) {
        if (s_mode.load(std::memory_order_acquire) == kModeNone) {
            while (sem_wait(&s_done) != 0 && errno == EINTR) {
            }
            return 1;
        }
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += timeout_ns;
    while (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    for (;;) {
        if (sem_timedwait(&s_done, &until) == 0) return 1;
        if (errno != EINTR) break;
    }
    // Timed out. A request the handler never claimed is withdrawn; one it claimed is finished
    // and posted shortly.
    int expected = mode;
    if (s_mode.compare_exchange_strong(expected, kModeNone)) return 0;
    while (sem_wait(&s_done) != 0 && errno == EINTR) {
    }
    return 1;
}

}  // namespace

extern "C" {

int main_thread_probe_register(void) {
    {
        // A probe in flight keeps the thread it is signalling until it is done.
        std::lock_guard<std::mutex> lock(s_probe_mutex);
        s_main_thread = pthread_self();
        s_main_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        s_registered.store(1);
    }
    if (s_installed.load()) return 1;
    // Loads libgcc_s (the unwinder) now, outside any signal handler.
    void* warm[4];
    (void)backtrace(warm, 4);
    if (sem_init(&s_done, 0, 0) != 0) return 0;
    s_signal = main_thread_probe_signal();
    struct sigaction sa {};
    sa.sa_sigaction = probe_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    if (sigaction(s_signal, &sa, nullptr) != 0) return 0;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s_signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    s_installed.store(1);
    return 1;
}

int main_thread_probe_signal(void) { return SIGRTMIN + 3; }

int main_thread_probe_is_main(void) {
    return s_registered.load() && s_main_tid.load() == static_cast<pid_t>(syscall(SYS_gettid));
}

int main_thread_probe_registered(void) { return s_registered.load(); }

int main_thread_probe_sample(MainThreadSample* out) {
    std::lock_guard<std::mutex> lock(s_probe_mutex);
    if (!run_probe(kModePc, 10000000L)) return 0;
    // The semaphore's post and wait order the handler's writes before this copy.
    if (out) *out = s_sample;
    return 1;
}

int main_thread_probe_stack(void** frames, int max) {
    if (!frames || max <= 0) return -1;
    // The emulator thread asking for its own stack (the fatal halt's dump) walks it directly.
    if (main_thread_probe_is_main()) return backtrace(frames, max);
    std::lock_guard<std::mutex> lock(s_probe_mutex);
    if (!run_probe(kModeStack, 100000000L)) return -1;
    int n = s_stack_depth.load(std::memory_order_relaxed);
    if (n < 0) n = 0;
    if (n > max) n = max;
    std::memcpy(frames, s_frames, sizeof(void*) * static_cast<size_t>(n));
    return n;
}

int main_thread_probe_ip_open(void) {
    if (s_ip_fd >= 0) return 1;
    if (s_ip_events_refused) return 0;
    struct perf_event_attr a {};
    a.size = sizeof a;
    a.type = PERF_TYPE_SOFTWARE;
    a.config = PERF_COUNT_SW_TASK_CLOCK;
    a.sample_period = kIpPeriodNs;
    a.sample_type = PERF_SAMPLE_IP;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    // Off until a client asks for a profile (main_thread_probe_ip_enable): each sample is a
    // timer interrupt of the main thread, which costs it several percent on a virtual machine.
    a.disabled = 1;
    // Nobody waits on the ring: wake-ups (an interrupt of the main thread each) only when it
    // is nearly full, which a reader draining every millisecond never lets happen.
    const long page = sysconf(_SC_PAGESIZE);
    const size_t data_bytes = static_cast<size_t>(page) * kIpDataPages;
    a.watermark = 1;
    a.wakeup_watermark = static_cast<uint32_t>(data_bytes - static_cast<size_t>(page));
    const int fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd < 0) {
        s_ip_events_refused = 1;
        return 0;
    }
    const size_t bytes = data_bytes + static_cast<size_t>(page);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        s_ip_events_refused = 1;
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(syscall(SYS_gettid)));
    s_syscall_fd = open(path, O_RDONLY | O_CLOEXEC);
    s_ip_map = map;
    s_ip_map_bytes = bytes;
    s_ip_fd = fd;
    return 1;
}

void main_thread_probe_refuse_ip_events_for_test(void) { s_ip_events_refused = 1; }

int main_thread_probe_ip_enable(void) {
    if (s_ip_fd < 0) return 0;
    return ioctl(s_ip_fd, PERF_EVENT_IOC_ENABLE, 0) == 0 ? 1 : 0;
}

int main_thread_probe_ip_drain(uint64_t* out, int max) {
    if (s_ip_fd < 0 || !out || max <= 0) return 0;
    auto* meta = static_cast<perf_event_mmap_page*>(s_ip_map);
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t offset = meta->data_offset ? meta->data_offset : static_cast<uint64_t>(page);
    const uint64_t size = meta->data_size ? meta->data_size : s_ip_map_bytes - static_cast<size_t>(page);
    const char* data = static_cast<const char*>(s_ip_map) + offset;
    const uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
    uint64_t tail = meta->data_tail;
    int n = 0;
    while (n < max && head - tail >= sizeof(perf_event_header)) {
        perf_event_header h;
        ring_copy(data, size, tail, &h, sizeof h);
        if (h.size < sizeof h || h.size > head - tail) {
            tail = head;  // not a record boundary: drop what is there rather than misread it
            break;
        }
        if (h.type == PERF_RECORD_SAMPLE && h.size >= sizeof h + sizeof(uint64_t))
            ring_copy(data, size, tail + sizeof h, &out[n++], sizeof(uint64_t));
        tail += h.size;
    }
    __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
    return n;
}

int main_thread_probe_blocked_pc(uint64_t* pc) {
    if (s_syscall_fd < 0) return 0;
    char text[256];
    const ssize_t n = pread(s_syscall_fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    // "running", or the system call's number and arguments (or -1) followed by sp and pc.
    if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return 0;
    const char* last = std::strrchr(text, ' ');
    if (!last) return 0;
    char* end = nullptr;
    const uint64_t value = std::strtoull(last + 1, &end, 16);
    if (end == last + 1) return 0;
    if (pc) *pc = value;
    return 1;
}

void main_thread_probe_context(MainThreadSample* out) {
    if (out) fill_context(*out);
}

uint64_t main_thread_probe_image_base(void) {
    static const uint64_t base = [] {
        uint64_t b = 0;
        dl_iterate_phdr(phdr_cb, &b);
        return b;
    }();
    return base;
}

void main_thread_probe_write_frames(FILE* f, void* const* frames, int count) {
    std::fputc('[', f);
    for (int i = 0; i < count; ++i) {
        const uint64_t addr = reinterpret_cast<uint64_t>(frames[i]);
        std::fprintf(f, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", static_cast<unsigned>(i),
                     static_cast<unsigned long long>(addr));
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0) {
            if (info.dli_sname && info.dli_sname[0]) {
                char name[511];
                json_safe_name(name, sizeof name, info.dli_sname);
                const uint64_t sym = reinterpret_cast<uint64_t>(info.dli_saddr);
                std::fprintf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
                             static_cast<unsigned long long>(addr >= sym ? addr - sym : 0));
            }
            if (info.dli_fname && info.dli_fname[0]) {
                char mod[4096];  // the module's whole path: the program itself lies in the install
                json_safe_name(mod, sizeof mod, info.dli_fname);
                const uint64_t base = reinterpret_cast<uint64_t>(info.dli_fbase);
                std::fprintf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", mod,
                             static_cast<unsigned long long>(addr - base));
            }
        }
        std::fputc('}', f);
    }
    std::fputc(']', f);
}

}  // extern "C"
