/*
 * Records where host time goes in three rings: samples of the main thread's program counter, timed
 * spans of work, and one stamp per frame; debug commands turn them into JSON or a binary file. A
 * detached thread takes the samples, idling until a profile command calls host_sampler_request.
 * Spans and stamps are written by the calling threads, guarded by a busy flag in each slot and a
 * marker holding the record's number + 1. Stamps also tell the spans which frame is current and
 * which thread is the main one.
 */
#include "machine/host_profiler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/diag_text.h"
#include "debug/dump_path.h"
#include "debug/main_thread_probe.h"
#include "platform/clock.h"

namespace {

// ---- clock ----
std::atomic<uint64_t> s_epoch_ns{0};
uint64_t (*s_test_clock)(void) = nullptr;

// ---- sampler ----
std::atomic<int> s_started{0};
// Not cleared again. s_started also stays 1 after a stop, so a later start does nothing.
std::atomic<int> s_stop{0};
// The sampler holds it during a tick and the stop takes it to set s_stop, so no tick is under way
// when the stop returns.
std::mutex s_sampler_lock;
uint64_t s_image_base = 0;
std::atomic<uint64_t> s_seq{0};
HostSample* s_samples = nullptr;  // 24 MiB, allocated at start

// ---- spans and stamps ----
struct SpanSlot {
    // 1 while a writer or a reader works on the slot. Nobody waits for it: whoever finds it set
    // gives up on that record.
    std::atomic<uint32_t> busy{0};
    // Number + 1 of the record held, or 0 while the slot is empty or being written.
    std::atomic<uint64_t> marker{0};
    HostSpan span{};
};
// Follows the same busy and marker rules as SpanSlot.
struct StampSlot {
    std::atomic<uint32_t> busy{0};
    std::atomic<uint64_t> marker{0};
    uint64_t time_us = 0;
    // page_faults and read_kib are running totals of the whole process; the cost of one frame is
    // the difference between two neighbouring stamps.
    uint32_t frame = 0, interp_insns = 0, extra = 0, page_faults = 0, read_kib = 0;
};
std::atomic<uint64_t> s_span_count{0};
SpanSlot* s_spans = nullptr;
std::atomic<uint64_t> s_stamp_count{0};
StampSlot* s_stamps = nullptr;
std::atomic<uint32_t> s_current_frame{0};
// Thread that made the latest frame stamp, 0 before the first one. Spans ended on this thread are
// marked as main.
std::atomic<pid_t> s_stamp_thread{0};
std::once_flag s_rings_once;

// The rings are zero-initialised statics: their pages are faulted in only as slots are written,
// where constructing them on the heap wrote all 8 MiB at the first frame of every run.
SpanSlot s_span_ring[HOST_SPAN_RING];
StampSlot s_stamp_ring[HOST_STAMP_RING];

// The ring pointers stay null until the first span or stamp is written, and the getters take that
// as nothing to read.
void rings_init() {
    std::call_once(s_rings_once, [] {
        s_spans = s_span_ring;
        s_stamps = s_stamp_ring;
    });
}

// The id is kept per thread, so the system call is made once in each thread rather than for every
// span.
pid_t this_tid() {
    thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return tid;
}

// Takes the process's rchar total, which counts bytes returned by read calls even when they came
// from the page cache, so it is not a measure of disk traffic. Any failure gives 0.
uint32_t read_kib_now() {
    // /proc/self/io is kept open and re-read from the start: one pread per frame.
    static int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    // The open is tried once; if it failed, each later call ends here too.
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    const char* p = std::strstr(text, "rchar:");
    if (!p) return 0;
    // Skips the six characters of the label; strtoull passes over the blank after it. The 32-bit
    // KiB value wraps after 4 TiB.
    return static_cast<uint32_t>(std::strtoull(p + 6, nullptr, 10) / 1024);
}

// Either form of sampling interrupts the main thread every millisecond (the kernel's timer
// event, or a signal where the kernel does not sample it for us), so sampling starts only once a
// client has asked for a profile.
std::atomic<int> s_kernel_ips{0};
// Stays set after the first request, so sampling then goes on until the stop.
std::atomic<int> s_requested{0};

// Only the sampler thread comes here, so a relaxed read of its own counter is enough. The release
// store comes last: a reader that sees the new count also sees the finished sample.
void store_sample(uint64_t pc, const MainThreadSample& ctx) {
    const uint64_t n = s_seq.load(std::memory_order_relaxed);
    HostSample& s = s_samples[n % HOST_SAMPLE_RING];
    // An address below the program image becomes 0, which handle_host_profile lists as a non-image
    // pc. Shared libraries mapped above the image keep a large offset, from which module_name can
    // still find them.
    s.rip_offset = pc >= s_image_base ? pc - s_image_base : 0;
    s.frame = ctx.frame;
    s.render_pass = ctx.render_pass;
    s.guest_fn = ctx.guest_fn;
    s.in_exc = ctx.in_exc;
    s_seq.store(n + 1, std::memory_order_release);
}

// One tick with the kernel's samples: each pointer it took while the main thread ran, and when
// it took none (the thread slept the whole tick) the place where the thread is blocked.
void take_kernel_samples() {
    MainThreadSample ctx;
    // Read once per tick, so all pointers drained below get the same frame, render pass and guest
    // function, even if they were taken slightly earlier.
    main_thread_probe_context(&ctx);
    uint64_t ips[64];
    int taken = 0;
    // Drains in batches of 64 until the probe has no more; taken grows only after a batch has been
    // stored.
    for (int n; (n = main_thread_probe_ip_drain(ips, 64)) > 0; taken += n)
        for (int i = 0; i < n; ++i) store_sample(ips[i], ctx);
    uint64_t pc = 0;
    if (taken == 0 && main_thread_probe_blocked_pc(&pc)) store_sample(pc, ctx);
}

void take_signal_sample() {
    MainThreadSample m;
    // Here the program counter and its context come from one probe. If the probe fails, the tick
    // leaves no sample.
    if (main_thread_probe_sample(&m)) store_sample(m.pc, m);
}

void* sampler_thread(void*) {
    pthread_setname_np(pthread_self(), "psx-hostsample");  // names are at most 15 characters
    psx_crash_trace_thread_enter();
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        const bool kernel = s_kernel_ips.load(std::memory_order_relaxed) != 0;
        const bool requested = s_requested.load(std::memory_order_acquire) != 0;
        // Before a request, the thread only looks for a stop or a request ten times a second.
        const long step = requested ? 1000000L : 100000000L;
        // The deadline moves by a fixed step from the last deadline, not from the current time, so
        // the work done in a tick does not stretch the period.
        next.tv_nsec += step;
        // clock_nanosleep refuses a nanosecond part of a full second or more, so the excess is
        // carried into the seconds.
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        {
            std::lock_guard<std::mutex> lock(s_sampler_lock);
            // Tested under the lock, so once host_sampler_stop has returned the thread takes no
            // further sample and leaves at its next wake-up.
            if (s_stop.load()) return nullptr;
            if (requested && kernel)
                take_kernel_samples();
            else if (requested)
                take_signal_sample();
        }
        // A late wake-up does not try to catch up on missed ticks.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared: a delay of up to one second is never reset, one of two
        // seconds or more always is.
        if (now.tv_sec > next.tv_sec + 1) next = now;
    }
}

// The result is either a fixed text or points into scratch, so it must be copied before scratch is
// reused. The file name is escaped because the caller puts it straight into a JSON string.
const char* module_name(uint64_t addr, char* scratch, size_t size) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(addr), &info) == 0 || !info.dli_fname) return "(unknown)";
    if (reinterpret_cast<uint64_t>(info.dli_fbase) == s_image_base) return "(exe)";
    const char* slash = std::strrchr(info.dli_fname, '/');
    json_escape_string(scratch, size, slash ? slash + 1 : info.dli_fname);
    return scratch;
}

// The dump folder makes missing folders on the way to a new file; the sample file is only
// written into a folder that exists ("open failed" otherwise).
bool parent_folder_exists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // A bare file name or one directly under the root has no parent that could be missing.
    if (!slash || slash == path) return true;
    const std::string parent(path, static_cast<size_t>(slash - path));
    // O_DIRECTORY makes the open fail when the path exists but is not a folder.
    const int fd = debug_dump_open(parent.c_str(), nullptr, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) close(fd);
    return fd != -1;  // a refused path (-2) is answered by the open below
}

}  // namespace

extern "C" {

// ---- clock ----

uint64_t host_clock_us(void) {
    // Microseconds since the first call in the process. Whichever thread calls first sets the
    // starting point that all others then share.
    if (s_test_clock) return s_test_clock();
    const uint64_t now = cvx::platform::monotonic_ns();
    uint64_t epoch = s_epoch_ns.load(std::memory_order_acquire);
    if (epoch == 0) {
        // 0 stands for a starting point not yet set, so a clock reading of 0 is stored as 1.
        uint64_t want = now ? now : 1;
        if (!s_epoch_ns.compare_exchange_strong(epoch, want)) {
            // Another thread set it first: epoch now holds its value.
        } else {
            epoch = want;
        }
    }
    // A thread may read the clock, then lose the race to one that read it later. Its time lies
    // before the starting point, and 0 is returned instead of a wrapped, huge value.
    return now < epoch ? 0 : (now - epoch) / 1000;
}

void host_clock_set_for_test(uint64_t (*clock)(void)) { s_test_clock = clock; }

// ---- sampler ----

void host_sampler_start(void) {
    int expected = 0;
    // Only the first caller goes on. The failure paths below set the flag back to 0, so
    // host_sampler_supported reports that there is no sampler.
    if (!s_started.compare_exchange_strong(expected, 1)) return;
    s_image_base = main_thread_probe_image_base();
    // The sample ring is allocated only after the probe has registered. Zeroed memory from calloc
    // serves as valid empty samples.
    if (!main_thread_probe_register() || !(s_samples = static_cast<HostSample*>(
                                               std::calloc(HOST_SAMPLE_RING, sizeof(HostSample))))) {
        s_started.store(0);
        return;
    }
    // Settled before the thread exists, so the thread knows its way of sampling from its first
    // tick.
    s_kernel_ips.store(main_thread_probe_ip_open());
    pthread_t t;
    if (pthread_create(&t, nullptr, sampler_thread, nullptr) != 0) {
        s_started.store(0);
        return;
    }
    // Nobody joins the thread; the exit handler registered next ends its sampling instead.
    pthread_detach(t);
    std::atexit(host_sampler_stop);
}

// Waits for a tick in progress, not for the thread itself, which may sleep for up to 100 ms more
// before it sees the flag.
void host_sampler_stop(void) {
    if (!s_started.load()) return;
    std::lock_guard<std::mutex> lock(s_sampler_lock);
    s_stop.store(1);
}

// Every profile command calls this, but after the first request it returns at once. If the
// kernel's event cannot be enabled, sampling falls back to signals.
void host_sampler_request(void) {
    if (s_requested.load(std::memory_order_acquire)) return;
    // The kernel's event runs before the sampler takes the first tick at the new rate.
    if (s_kernel_ips.load(std::memory_order_acquire) && !main_thread_probe_ip_enable()) s_kernel_ips.store(0);
    s_requested.store(1, std::memory_order_release);
}

int host_sampler_supported(void) { return s_started.load(); }
uint64_t host_sampler_seq(void) { return s_seq.load(std::memory_order_acquire); }
uint64_t host_sampler_image_base(void) { return s_image_base; }

int host_sampler_get(uint64_t n, HostSample* out) {
    const uint64_t seq = host_sampler_seq();
    // No ring means the sampler was not started. The comparison with seq comes before the
    // subtraction, which would otherwise wrap for a number not yet reached.
    if (!s_samples || n >= seq || seq - n > HOST_SAMPLE_RING) return 0;
    if (out) *out = s_samples[n % HOST_SAMPLE_RING];
    return 1;
}

// ---- spans ----

uint64_t host_span_begin(void) { return host_clock_us(); }

void host_span_end(uint16_t kind, uint64_t start_us, uint32_t detail) {
    const uint64_t now = host_clock_us();
    // A clock that went backwards, as a test clock can, would give a huge duration, so the span is
    // dropped.
    if (now < start_us) return;
    host_span_record(kind, start_us, now - start_us, detail);
}

void host_span_record(uint16_t kind, uint64_t start_us, uint64_t dur_us, uint32_t detail) {
    // Spans under 50 microseconds are dropped before they get a number, so they neither push
    // longer ones out of the ring nor leave gaps in the numbering.
    if (dur_us < 50) return;
    rings_init();
    // Each writer gets its own number, so two writers meet in one slot only when their numbers are
    // a whole number of rings apart.
    const uint64_t n = s_span_count.fetch_add(1, std::memory_order_relaxed);
    SpanSlot& slot = s_spans[n % HOST_SPAN_RING];
    uint32_t free_flag = 0;
    // The number is already used up when the slot is busy, so this record is lost and
    // host_span_get answers 0 for it.
    if (!slot.busy.compare_exchange_strong(free_flag, 1, std::memory_order_acquire)) return;
    // Keeps a slow writer from replacing a newer record. If the writer of span 5 is overtaken by
    // span 5 + HOST_SPAN_RING, the marker is already HOST_SPAN_RING + 6, which is above 5, and the
    // older span is dropped.
    if (n >= slot.marker.load(std::memory_order_relaxed)) {
        slot.marker.store(0, std::memory_order_relaxed);
        slot.span.start_us = start_us;
        // Longer durations are held at the 32-bit maximum, about 71 minutes, instead of wrapping
        // to a small value.
        slot.span.dur_us = dur_us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(dur_us);
        // The frame is the one last stamped when the span is recorded, so a span that crosses a
        // frame stamp counts for the later frame.
        slot.span.frame = s_current_frame.load(std::memory_order_relaxed);
        slot.span.detail = detail;
        slot.span.kind = kind;
        // Before the first stamp the main thread is not known, and every span is marked as not
        // main.
        const pid_t stamper = s_stamp_thread.load(std::memory_order_relaxed);
        slot.span.main = stamper != 0 && stamper == this_tid() ? 1 : 0;
        slot.marker.store(n + 1, std::memory_order_release);
    }
    slot.busy.store(0, std::memory_order_release);
}

uint64_t host_span_total(void) { return s_span_count.load(std::memory_order_acquire); }

int host_span_get(uint64_t n, HostSpan* out) {
    const uint64_t total = host_span_total();
    if (!s_spans || n >= total || total - n > HOST_SPAN_RING) return 0;
    SpanSlot& slot = s_spans[n % HOST_SPAN_RING];
    uint32_t free_flag = 0;
    // Readers take the busy flag too, so a record is copied whole or skipped.
    if (!slot.busy.compare_exchange_strong(free_flag, 1, std::memory_order_acquire)) return 0;
    // The marker differs when the writer gave up on this number or when a newer record has taken
    // the slot since the range check.
    const bool ok = slot.marker.load(std::memory_order_relaxed) == n + 1;
    if (ok && out) *out = slot.span;
    slot.busy.store(0, std::memory_order_release);
    return ok ? 1 : 0;
}

const char* host_span_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"none",          "autocapture_tick",   "provider_poll",    "publish_commit",
                                         "loader_rescan", "dll_register",       "lazy_load",        "capture_on_dma",
                                         "capture_before_dma", "ac_request",    "ac_done_join",     "ac_prepare_image",
                                         "ac_child",      "overlay_dispatch",   "mod_work",         "frame_present",
                                         "disc_read"};
    // The table has 17 names, 0 to 16; a new kind needs both a name and a higher limit here.
    return kind <= 16 ? kNames[kind] : "?";
}

// ---- frame stamps ----

void host_frame_stamp(uint64_t frame, uint64_t interp_insns, uint32_t extra) {
    rings_init();
    // Thread and frame are published before the slot is claimed, so spans get the right frame even
    // if this stamp is dropped.
    s_stamp_thread.store(this_tid(), std::memory_order_relaxed);
    s_current_frame.store(static_cast<uint32_t>(frame), std::memory_order_relaxed);
    const uint64_t n = s_stamp_count.fetch_add(1, std::memory_order_relaxed);
    StampSlot& slot = s_stamps[n % HOST_STAMP_RING];
    uint32_t free_flag = 0;
    if (!slot.busy.compare_exchange_strong(free_flag, 1, std::memory_order_acquire)) return;
    if (n >= slot.marker.load(std::memory_order_relaxed)) {
        slot.marker.store(0, std::memory_order_relaxed);
        slot.time_us = host_clock_us();
        slot.frame = static_cast<uint32_t>(frame);
        slot.interp_insns = static_cast<uint32_t>(interp_insns);
        slot.extra = extra;
        struct rusage ru {};
        // Minor and major faults are added together; a failed call counts as 0.
        slot.page_faults = getrusage(RUSAGE_SELF, &ru) == 0 ? static_cast<uint32_t>(ru.ru_minflt + ru.ru_majflt) : 0;
        slot.read_kib = read_kib_now();
        slot.marker.store(n + 1, std::memory_order_release);
    }
    slot.busy.store(0, std::memory_order_release);
}

uint64_t host_frame_stamp_total(void) { return s_stamp_count.load(std::memory_order_acquire); }

// Each output pointer may be null. The outputs are written only when the stamp is still held,
// otherwise they keep the caller's values.
int host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* time_us, uint32_t* interp_insns, uint32_t* extra,
                         uint32_t* page_faults, uint32_t* read_kib) {
    const uint64_t total = host_frame_stamp_total();
    if (!s_stamps || n >= total || total - n > HOST_STAMP_RING) return 0;
    StampSlot& slot = s_stamps[n % HOST_STAMP_RING];
    uint32_t free_flag = 0;
    if (!slot.busy.compare_exchange_strong(free_flag, 1, std::memory_order_acquire)) return 0;
    const bool ok = slot.marker.load(std::memory_order_relaxed) == n + 1;
    if (ok) {
        if (frame) *frame = slot.frame;
        if (time_us) *time_us = slot.time_us;
        if (interp_insns) *interp_insns = slot.interp_insns;
        if (extra) *extra = slot.extra;
        if (page_faults) *page_faults = slot.page_faults;
        if (read_kib) *read_kib = slot.read_kib;
    }
    slot.busy.store(0, std::memory_order_release);
    return ok ? 1 : 0;
}

// ---- commands ----

void handle_host_profile(int id, const char* line) {
    // The first command also starts the sampling, so its own reply will normally hold no samples
    // and the client has to ask again.
    host_sampler_request();
    const int since = json_get_int(line, "since", -1);
    const int frames = json_get_int(line, "frames", -1);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int pass = json_get_int(line, "pass", -1);
    int top = json_get_int(line, "top", 60);
    if (top < 1) top = 1;
    if (top > 400) top = 400;
    constexpr uint32_t kBins = 4096, kModules = 24;
    struct Bin {
        uint64_t offset;
        uint32_t samples;
    };
    Bin* bins = static_cast<Bin*>(std::calloc(kBins, sizeof(Bin)));
    // 48 bytes cover one top entry: an offset of up to 18 characters in quotes, a count of up to
    // 10 digits and the punctuation.
    const size_t cap = static_cast<size_t>(top) * 48 + 3328;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!bins || !buf) {
        std::free(bins);
        std::free(buf);
        debug_server_send_error(id, "oom");
        return;
    }
    const uint64_t seq = host_sampler_seq();
    // Sample numbers below this have been overwritten; a since value can only move the start
    // forward from here.
    const uint64_t held_from = seq > HOST_SAMPLE_RING ? seq - HOST_SAMPLE_RING : 0;
    uint64_t start = held_from;
    if (since >= 0 && static_cast<uint64_t>(since) > start) start = static_cast<uint64_t>(since);
    const uint64_t frame_now = s_frame_count;
    uint64_t counted = 0, unbinned = 0;
    uint32_t used = 0;
    for (uint64_t n = start; n < seq; ++n) {
        HostSample s;
        if (!host_sampler_get(n, &s)) continue;
        // With frames 60 at frame 1,000, samples from frame 940 on are kept. The sum is made in 64
        // bits, so it cannot wrap for high frame numbers.
        if (frames >= 1 && s.frame + static_cast<uint64_t>(frames) < frame_now) continue;
        if (frame_lo >= 0 && s.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && s.frame > static_cast<uint32_t>(frame_hi)) continue;
        if (pass >= 0 && s.render_pass != static_cast<uint32_t>(pass)) continue;
        // Counted before the search for a bin, so the reply's samples figure includes the unbinned
        // ones.
        ++counted;
        uint32_t b = 0;
        while (b < used && bins[b].offset != s.rip_offset) ++b;
        if (b == used) {
            // When all 4,096 bins are taken, a new address is counted only as unbinned, while
            // addresses already in the table still add up.
            if (used == kBins) {
                ++unbinned;
                continue;
            }
            bins[used++] = {s.rip_offset, 0};
        }
        ++bins[b].samples;
    }
    // Modules, in order of first appearance.
    char names[kModules][128];
    uint64_t module_samples[kModules] = {0};
    uint32_t modules = 0;
    for (uint32_t b = 0; b < used; ++b) {
        char scratch[128];
        const char* name =
            bins[b].offset == 0 ? "(non-image pc)" : module_name(s_image_base + bins[b].offset, scratch, sizeof scratch);
        uint32_t m = 0;
        while (m < modules && std::strcmp(names[m], name) != 0) ++m;
        if (m == modules) {
            if (modules < kModules) {
                // The name may point into scratch, which ends with this pass of the loop, so it is
                // copied.
                std::snprintf(names[modules], sizeof names[0], "%s", name);
                ++modules;
            } else {
                m = kModules - 1;
            }
        }
        // Has to run before the top list is made, because that sets the counts of the listed bins
        // to 0.
        module_samples[m] += bins[b].samples;
    }
    size_t pos = 0;
    diag_append(buf, cap, &pos,
                "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
                "\"unbinned\":%llu,\"top\":[",
                id, host_sampler_supported(), (unsigned long long)seq, (unsigned long long)s_image_base,
                (unsigned long long)counted, (unsigned long long)unbinned);
    // Top bins: stable selection (equal counts keep first appearance first).
    for (int t = 0; t < top; ++t) {
        int best = -1;
        for (uint32_t b = 0; b < used; ++b)
            if (bins[b].samples != 0 && (best < 0 || bins[b].samples > bins[best].samples)) best = static_cast<int>(b);
        if (best < 0) break;
        diag_append(buf, cap, &pos, "%s[\"0x%llX\",%u]", t ? "," : "", (unsigned long long)bins[best].offset,
                    bins[best].samples);
        // Takes the bin out of the next search. Counts of 5, 9 and 9 come out as the second, the
        // third and then the first bin.
        bins[best].samples = 0;
    }
    diag_append(buf, cap, &pos, "],\"modules\":[");
    for (uint32_t m = 0; m < modules; ++m)
        diag_append(buf, cap, &pos, "%s[\"%s\",%llu]", m ? "," : "", names[m], (unsigned long long)module_samples[m]);
    diag_append(buf, cap, &pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
    std::free(bins);
}

// Writes every held sample within the asked frames, without summing, as records of 24 bytes.
// Missing frame limits leave that side open.
void handle_hr_profile_dump(int id, const char* line) {
    host_sampler_request();
    std::string path;
    if (!json_get_string(line, "path", &path) || path.empty()) {
        debug_server_send_error(id, "missing path");
        return;
    }
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    if (!parent_folder_exists(path.c_str())) {
        debug_server_send_error(id, "open failed");
        return;
    }
    const uint64_t seq = host_sampler_seq();
    uint64_t written = 0;
    std::string data;
    for (uint64_t n = seq > HOST_SAMPLE_RING ? seq - HOST_SAMPLE_RING : 0; n < seq; ++n) {
        HostSample s;
        if (!host_sampler_get(n, &s)) continue;
        if (frame_lo >= 0 && s.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && s.frame > static_cast<uint32_t>(frame_hi)) continue;
        unsigned char rec[24];
        // The bytes are laid out by hand, lowest first, so the file does not depend on the host's
        // byte order or on struct padding. The offset takes bytes 0 to 7, then come frame, render
        // pass, guest function and exception state with four bytes each; frame 258 is stored as 2,
        // 1, 0, 0 from byte 8.
        for (int i = 0; i < 8; ++i) rec[i] = static_cast<unsigned char>(s.rip_offset >> (8 * i));
        const uint32_t words[4] = {s.frame, s.render_pass, s.guest_fn, s.in_exc};
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 4; ++i) rec[8 + 4 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
        data.append(reinterpret_cast<const char*>(rec), sizeof rec);
        ++written;
    }
    // Written whole under a temporary and renamed into place: a full disk or a read-only folder
    // answers as a failure with the system's reason and leaves no cut or empty file behind.
    const int rc = debug_dump_write_file(path.c_str(), nullptr, data);
    if (rc != 0) {
        // For -1 the reason is in errno; the other codes have their own texts.
        const std::string why = std::string("hr_profile file not written: ") +
                                (rc == -1 ? std::strerror(errno) : debug_dump_error_text(rc, "write failed"));
        debug_server_send_error(id, why.c_str());
        return;
    }
    // The sampler runs at its full rate only from the first profile request on (this one, when
    // the file is empty): the reply says so rather than leave an empty file unexplained.
    const char* empty = !written ? (!host_sampler_supported() ? ",\"sampled\":false,\"reason\":\"the host sampler is "
                                                                  "unavailable on this machine\""
                                   : seq == 0 ? ",\"sampled\":false,\"reason\":\"the sampler starts with the first "
                                                "profile request; nothing was sampled yet: ask again\""
                                              : ",\"sampled\":false,\"reason\":\"no sample in the asked frames\"")
                                : "";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"supported\":%d,\"schema\":2,\"record_bytes\":24,\"guest_pc_kind\":"
        "\"last_entered_function\",\"image_base\":\"0x%llX\",\"seq\":%llu,\"written\":%llu%s}",
        id, host_sampler_supported(), (unsigned long long)s_image_base, (unsigned long long)seq,
        (unsigned long long)written, empty);
}

void handle_host_span_ring(int id, const char* line) {
    const long long from = json_get_int(line, "from", -1);
    int n = json_get_int(line, "n", 4096);
    if (n < 1) n = 1;
    if (n > 65536) n = 65536;
    const size_t cap = static_cast<size_t>(n) * 96 + 160;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > HOST_SPAN_RING ? total - HOST_SPAN_RING : 0;
    // A missing from, or one already overwritten, starts at the oldest held span. One beyond the
    // total gives an empty list.
    uint64_t start = from < 0 || static_cast<uint64_t>(from) < oldest ? oldest : static_cast<uint64_t>(from);
    size_t pos = 0;
    diag_append(buf, cap, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[",
                id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)host_clock_us());
    int listed = 0;
    // The loop also ends when fewer than 128 bytes are left, so a reply with long numbers gets
    // fewer events rather than a cut one.
    for (uint64_t k = start; k < total && listed < n && cap - pos >= 128; ++k) {
        HostSpan s;
        if (!host_span_get(k, &s)) continue;
        diag_append(buf, cap, &pos, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", listed ? "," : "", (unsigned long long)k,
                    host_span_kind_name(s.kind), (unsigned long long)s.start_us, s.dur_us, s.frame, s.main, s.detail);
        // Counts events written, not numbers visited, so a skipped span neither uses up n nor
        // leaves a stray comma.
        ++listed;
    }
    diag_append(buf, cap, &pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

// Sends the stamps as one flat array, six numbers each: frame, time, interpreted instructions,
// extra, page faults and KiB read. The stride field tells the client where the next stamp begins.
void handle_frame_wall_ring(int id, const char* line) {
    const long long from = json_get_int(line, "from", -1);
    int n = json_get_int(line, "n", 20000);
    if (n < 1) n = 1;
    // More stamps than the ring holds can never be returned, so the limit also bounds the buffer.
    if (n > static_cast<int>(HOST_STAMP_RING)) n = HOST_STAMP_RING;
    const size_t cap = (static_cast<size_t>(n) + 3) * 64;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint64_t total = host_frame_stamp_total();
    const uint64_t oldest = total > HOST_STAMP_RING ? total - HOST_STAMP_RING : 0;
    const uint64_t start = from < 0 || static_cast<uint64_t>(from) < oldest ? oldest : static_cast<uint64_t>(from);
    size_t pos = 0;
    diag_append(buf, cap, &pos,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[",
                id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)start,
                (unsigned long long)host_clock_us());
    int listed = 0;
    for (uint64_t k = start; k < total && listed < n && cap - pos > 96; ++k) {
        uint32_t frame = 0, insns = 0, extra = 0, faults = 0, kib = 0;
        uint64_t t = 0;
        if (!host_frame_stamp_get(k, &frame, &t, &insns, &extra, &faults, &kib)) continue;
        diag_append(buf, cap, &pos, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", frame, (unsigned long long)t, insns,
                    extra, faults, kib);
        ++listed;
    }
    diag_append(buf, cap, &pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

}  // extern "C"
