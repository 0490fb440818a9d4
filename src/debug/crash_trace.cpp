// The run report and the handlers that write it. Everything a signal handler runs is
// async-signal-safe: the report is built in one static buffer with snprintf (plain conversions
// only) and written with open/write/rename; nothing allocates.
#include "machine/crash_trace.h"
#include "platform/end_request.h"
#include "netplay/netplay_interface.h"
#include "overlay/overlay_loader.h"
#include "debug/function_trace_cmds.h"
#include "core/interp/interp_diag.h"
#include "overlay/autocompile.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <atomic>
#include <initializer_list>

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "core/dispatch_miss.h"
#include "debug/interp_report.h"
#include "core/fntrace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/debug_session.h"
#include "machine/dispatch_trace.h"
#include "debug/freeze_dump.h"
#include "debug/main_thread_probe.h"
#include "disc/cdrom_diag.h"
#include "host/start_refusal.h"
#include "machine/exceptions_native.h"
#include "machine/guest_threads.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "platform/atomic_file.h"
#include "platform/display_loss.h"
#include "platform/stale_leftovers.h"

#ifndef CVX_BUILD_ID
#define CVX_BUILD_ID "corvantix"
#endif

extern "C" const char* volatile g_psx_fatal_reason = nullptr;

namespace {

constexpr size_t kReportSize = 8388608;
// Beside the program, like every other file a run keeps (set at installation, so the handlers
// only read them).
// Room for any folder the system names (PATH_MAX) and the file's name, so the name is never cut;
// a path past the system's bound fails at its open and is said so.
char kReportPath[4096 + sizeof "/psx_last_run_report.json"] = "psx_last_run_report.json";

char s_report[kReportSize];
size_t s_pos = 0;
char s_signal_reason[64];
volatile sig_atomic_t s_halted = 0;
char s_start_refused[7072], s_launcher_status[3904];
char s_maps[65536];
uintptr_t s_load_base = 0, s_text_lo = 0, s_text_hi = 0;
thread_local uintptr_t t_stack_lo = 0, t_stack_hi = 0;

void append_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void append_fmt(const char* fmt, ...) {
    if (s_pos >= kReportSize - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(s_report + s_pos, kReportSize - 1 - s_pos, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= kReportSize - 1 - s_pos) {
        s_report[s_pos] = '\0';  // the section is dropped whole
        return;
    }
    s_pos += static_cast<size_t>(n);
}

void append_lit(const char* text);

/* The functions the dispatcher entered last, oldest first: the newest 64 targets of its dispatch
 * tail, which it writes on every dispatch anyway. No function is singled out as recursing. */
void append_recent_functions() {
    constexpr uint64_t kRecent = 64;
    const uint64_t total = g_disp_tail_seq;
    const uint64_t count = total < kRecent ? total : kRecent;
    append_fmt("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %d,\n    \"addrs\": [",
               0u, static_cast<unsigned>(total), static_cast<int>(count));
    for (uint64_t n = total - count; n < total; ++n)
        append_fmt("%s\"0x%08X\"", n == total - count ? "" : ",", g_disp_tail[n % FNTRACE_DISP_TAIL].target);
    append_lit("]\n  },\n");
}

void append_lit(const char* text) {
    const size_t n = std::strlen(text);
    if (s_pos + n > kReportSize - 1) return;
    std::memcpy(s_report + s_pos, text, n);
    s_pos += n;
    s_report[s_pos] = '\0';
}

// Report escaping: quote and backslash get a backslash, control characters are dropped.
void escape_into(char* out, size_t size, const char* text, size_t max_chars) {
    size_t w = 0, used = 0;
    for (const char* p = text ? text : ""; *p && w + 2 < size && used < max_chars; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) continue;
        if (c == '"' || c == '\\') out[w++] = '\\';
        out[w++] = static_cast<char>(c);
        ++used;
    }
    out[w] = '\0';
}

// One line on standard error with only async-signal-safe calls (this runs in crash handlers).
void say_report_not_written(int err) {
    // The report is written at more than one point of an ending: the same failure is said once.
    static volatile sig_atomic_t s_said = 0;
    if (s_said == err) return;
    s_said = err;
    char line[sizeof kReportPath + 256];
    size_t n = 0;
    const auto add = [&](const char* t) {
        while (*t && n + 1 < sizeof line) line[n++] = *t++;
    };
    add("corvantix: run report ");
    add(kReportPath);
    add(" not written (");
    // The system's reason in its words: strerrordesc_np only looks the text up in a constant
    // table (no locale, no allocation), which strerror does not promise in a signal handler.
    const char* reason = strerrordesc_np(err);
    if (reason && *reason >= 'A' && *reason <= 'Z' && n + 1 < sizeof line) {
        line[n++] = static_cast<char>(*reason - 'A' + 'a');  // within the sentence: "(no space left on device)"
        ++reason;
    }
    add(reason ? reason : "write failed, errno ");
    if (!reason) {
        char digits[12];
        int k = 0;
        unsigned v = static_cast<unsigned>(err);
        do digits[k++] = static_cast<char>('0' + v % 10), v /= 10;
        while (v && k < 11);
        while (k) line[n < sizeof line - 1 ? n++ : n] = digits[--k];
    }
    add("); the previous report, if any, is left as it was\n");
    (void)!::write(2, line, n);
}

void write_file_raw(const char* data, size_t len) {
    // A private temporary of this process (random name, exclusive create): two copies started
    // from one folder each finish their own report, and nothing planted beside the program is
    // written through or waited on.
    if (!kReportPath[0]) return;  // its folder's path did not fit (said when it was set)
    char tmp[sizeof kReportPath + 64];
    const int fd = cvx::platform::create_private_temporary_fd(kReportPath, tmp, sizeof tmp);
    if (fd < 0) {
        say_report_not_written(errno);
        return;
    }
    size_t off = 0;
    int err = 0;
    while (off < len) {
        const ssize_t n = ::write(fd, data + off, len - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        off += static_cast<size_t>(n);
    }
    if (off == len && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // A crash between the two writes leaves the previous complete report in place; a failed
    // write leaves no cut temporary beside it either.
    if (off == len && !err && ::rename(tmp, kReportPath) == 0) return;
    if (!err) err = errno;
    ::unlink(tmp);
    say_report_not_written(err);
}

void append_ram_peek(const char* name, uint32_t addr, uint32_t len, bool comma) {
    uint8_t bytes[1024];
    if (len > sizeof bytes) len = sizeof bytes;
    const uint32_t got = crash_peek_guest(addr, bytes, len);
    append_fmt("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", comma ? "," : "", name, addr, got);
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < got && s_pos + 3 < kReportSize - 1; ++i) {
        s_report[s_pos++] = kHex[bytes[i] >> 4];
        s_report[s_pos++] = kHex[bytes[i] & 15];
    }
    s_report[s_pos] = '\0';
    append_lit("\"}");
}

// The mapping that holds `addr` from /proc/self/maps (read with open/read into a static
// buffer): its start and path. False when none or not executable and file-backed.
bool module_of(uintptr_t addr, uintptr_t* base, const char** path, size_t* path_len) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, s_maps + len, sizeof s_maps - 1 - len);
        if (n <= 0) break;
        len += static_cast<size_t>(n);
        if (len >= sizeof s_maps - 1) break;
    }
    ::close(fd);
    s_maps[len] = '\0';
    for (char* line = s_maps; *line;) {
        char* end = std::strchr(line, '\n');
        if (end) *end = '\0';
        char* dash = nullptr;
        const uintptr_t lo = std::strtoull(line, &dash, 16);
        const uintptr_t hi = dash && *dash == '-' ? std::strtoull(dash + 1, &dash, 16) : 0;
        if (addr >= lo && addr < hi && dash) {
            const char* perms = dash + 1;
            const char* slash = std::strchr(perms, '/');
            if (perms[0] != 'r' || perms[2] != 'x' || !slash) return false;
            // The mapping's file offset gives the file's load base.
            char* q = const_cast<char*>(perms) + 5;
            const uintptr_t off = std::strtoull(q, nullptr, 16);
            *base = lo - off;
            *path = slash;
            *path_len = std::strlen(slash);
            return true;
        }
        if (!end) break;
        line = end + 1;
    }
    return false;
}

int phdr_cb(dl_phdr_info* info, size_t, void*) {
    // The first object is the executable itself.
    s_load_base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
            s_text_lo = info->dlpi_addr + ph.p_vaddr;
            s_text_hi = s_text_lo + ph.p_memsz;
            break;
        }
    }
    return 1;
}

// Whether [p, p + n) can be read, asked of the kernel (process_vm_readv fails with EFAULT
// instead of faulting), so the scans never touch a guard page or an unmapped gap.
bool readable(uintptr_t p, size_t n) {
    char tmp[16];
    if (n > sizeof tmp) n = sizeof tmp;
    iovec local{tmp, n};
    iovec remote{reinterpret_cast<void*>(p), n};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}

// Reads one 8-byte slot, checking each page once.
bool read_slot(uintptr_t p, uintptr_t* page_ok, uintptr_t* out) {
    const uintptr_t page = p & ~static_cast<uintptr_t>(4095);
    if (*page_ok != page) {
        if (!readable(page, 8) || !readable(p, 8)) return false;
        *page_ok = page;
    }
    *out = *reinterpret_cast<const uintptr_t*>(p);
    return true;
}

bool looks_like_call_return(uintptr_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(v);
    if (b[-5] == 0xE8) return true;
    if (b[-3] == 0xFF && ((b[-2] >= 0xD0 && b[-2] <= 0xD7) || (b[-2] >= 0x10 && b[-2] <= 0x17))) return true;
    if (b[-6] == 0xFF && b[-5] == 0x15) return true;
    if (b[-4] == 0xFF && b[-3] >= 0x50 && b[-3] <= 0x57) return true;
    return false;
}

// Where the overlay loader stood: its native function in progress, whether loads were allowed,
// its status and counters, and the interpreted dispatches before and after the game's entry.
void append_overlay_loader() {
    int32_t depth = 0;
    uint32_t in_progress = 0;
    overlay_loader_native_nesting(&depth, &in_progress);
    const int freeze = overlay_loader_load_frozen();
    const int resim = psx_netplay_is_resimulating();
    int active = 0, registered = 0, regions_checked = 0, checked_count = 0, file_found = 0;
    uint32_t checked[1], last_crc = 0;
    overlay_loader_get_status(&active, &registered, &regions_checked, nullptr, 0, nullptr, 0, checked, 0,
                              &checked_count, &last_crc, &file_found);
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    const InterpGameEntryRecord* entry = psx_interp_game_entry_record();
    const uint64_t started = entry ? entry->game_started : 0;
    uint64_t preload = c.dispatch_interp_fallback;
    if (started) {
        preload = 0;
        for (uint64_t m : entry->loader_miss) preload += m;
    }
    append_fmt("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
               "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
               "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
               "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n"
               "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu,\n"
               "    \"disp_interp_preload\": %llu,\n    \"disp_interp_after_game_entry\": %llu\n  },\n",
               in_progress, freeze, resim, (!freeze && !resim) ? 1 : 0, active, overlay_loader_registered_count(),
               registered, regions_checked, last_crc, file_found, c.loads, c.invalidations, c.revalidations,
               (unsigned long long)c.stale_blocked, (unsigned long long)c.dispatch_native,
               (unsigned long long)c.dispatch_interp_fallback, (unsigned long long)preload,
               (unsigned long long)psx_interp_after_entry(c.dispatch_interp_fallback, preload, started));
}

void append_native_stack(uintptr_t start) {
    append_fmt("  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
               "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
               (unsigned long long)s_load_base, (unsigned long long)(s_text_lo - s_load_base),
               (unsigned long long)(s_text_hi - s_load_base));
    int total = 0, runs = 0, hist_n = 0;
    uint32_t hist_rva[24], hist_count[24];
    uint32_t run_rva = 0;
    int run_n = 0;
    start &= ~static_cast<uintptr_t>(7);
    const uintptr_t end = t_stack_hi;
    auto flush_run = [&] {
        if (run_n > 0 && runs < 256) {
            append_fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n);
            ++runs;
        }
    };
    uintptr_t page_ok = 0;
    // Only the thread's own stack is scanned (a handler on the alternate stack scans nothing).
    if (s_text_hi > s_text_lo && start > 7 && start >= t_stack_lo && end > start) {
        for (uintptr_t p = start; p + 8 <= end && total < 300000; p += 8) {
            uintptr_t v = 0;
            if (!read_slot(p, &page_ok, &v)) break;
            if (v < s_text_lo + 7 || v >= s_text_hi || !looks_like_call_return(v)) continue;
            const uint32_t rva = static_cast<uint32_t>(v - s_load_base);
            ++total;
            if (run_n > 0 && rva == run_rva) {
                ++run_n;
            } else {
                flush_run();
                run_rva = rva;
                run_n = 1;
            }
            int h = 0;
            while (h < hist_n && hist_rva[h] != rva) ++h;
            if (h < hist_n)
                ++hist_count[h];
            else if (hist_n < 24) {
                hist_rva[hist_n] = rva;
                hist_count[hist_n++] = 1;
            }
        }
        flush_run();
    }
    append_fmt("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
    for (int h = 0; h < hist_n; ++h) append_fmt("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_count[h]);
    append_lit("]\n  },\n");
}

void append_seh(const siginfo_t* info, const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    unsigned long long rip = 0, rsp = 0, rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0, err = 0;
#if defined(__x86_64__)
    if (uc) {
        const greg_t* g = uc->uc_mcontext.gregs;
        rip = g[REG_RIP];
        rsp = g[REG_RSP];
        rax = g[REG_RAX];
        rcx = g[REG_RCX];
        rdx = g[REG_RDX];
        r8 = g[REG_R8];
        r9 = g[REG_R9];
        err = g[REG_ERR];
    }
#endif
    const int sig = info ? info->si_signo : 0;
    // Page-fault error bits: 2 write, 16 instruction fetch.
    const char* access = sig != SIGSEGV ? "?" : (err & 2) ? "write" : (err & 16) ? "execute" : "read";
    append_fmt("  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"si_code\": %d,\n    \"address\": \"0x%llX\",\n"
               "    \"access\": \"%s\",\n    \"fault_addr\": \"0x%llX\",\n    \"rip\": \"0x%llX\",\n"
               "    \"rsp\": \"0x%llX\",\n    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n",
               static_cast<unsigned>(sig), info ? info->si_code : 0, rip, access,
               (unsigned long long)(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0), rip, rsp,
               (unsigned long long)t_stack_hi, (unsigned long long)t_stack_lo);
    append_fmt("    \"thread_id\": %lu,\n    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\","
               "\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
               static_cast<unsigned long>(::gettid()), rax, rcx, rdx, r8, r9);
    uintptr_t base = 0;
    const char* path = nullptr;
    size_t path_len = 0;
    // The module's whole path, however deep the install lies (a cut one would end in another
    // file's name, and the stack scan names modules by it); static: this runs on the signal stack.
    static char esc[2 * 4096 + 2];
    esc[0] = '?';
    esc[1] = '\0';
    if (module_of(static_cast<uintptr_t>(rip), &base, &path, &path_len)) escape_into(esc, sizeof esc, path, 4096);
    append_fmt("    \"module\": \"%s\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\",\n"
               "    \"stack_scan\": [",
               esc, (unsigned long long)base, (unsigned long long)(base ? rip - base : 0));
    int emitted = 0;
    uintptr_t page_ok = 0;
    for (int i = 0; rsp && i < 512 && emitted < 24; ++i) {
        const uintptr_t slot = static_cast<uintptr_t>(rsp) + static_cast<uintptr_t>(i) * 8;
        if (t_stack_hi && slot + 8 > t_stack_hi) break;
        uintptr_t v = 0;
        if (!read_slot(slot, &page_ok, &v)) break;
        if (v <= 0xFFFF || v < s_text_lo || v >= s_text_hi) continue;
        const char* slash = std::strrchr(esc, '/');
        append_fmt("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", emitted ? "," : "", slash ? slash + 1 : esc,
                   (unsigned long long)(v - s_load_base));
        ++emitted;
    }
    append_lit("\n    ]\n  },\n");
}

void build_report(const char* reason, const siginfo_t* info, const void* context) {
    fntrace_disp_tail_settle();
    s_pos = 0;
    s_report[0] = '\0';
    char esc_reason[800];
    escape_into(esc_reason, sizeof esc_reason, reason && *reason ? reason : "(unknown)", 382);
    char stamp[32] = "";
    const time_t now = std::time(nullptr);
    tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char origin[96];
    escape_into(origin, sizeof origin, psx_crash_trace_exit_origin(), 80);
    // Only the first reason is ever stored (at configuration or at the third failed run).
    const char* degraded = autocompile_degraded_reason();
    char esc_degraded[1300];
    escape_into(esc_degraded, sizeof esc_degraded, degraded ? degraded : "", 600);
    append_fmt("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"exit_status\": %d,\n"
               "  \"autocompile_degraded\": %d,\n"
               "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
               "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
               "  \"last_store_pc\": \"0x%08X\",\n",
               esc_reason, origin, psx_crash_trace_exit_status(), degraded ? 1 : 0, esc_degraded, CVX_BUILD_ID, stamp, (unsigned long long)s_frame_count,
               g_psx_dispatch_depth, g_debug_current_func_addr, g_debug_last_store_pc);
    char unsup[128];
    escape_into(unsup, sizeof unsup, g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)",
                100);
    append_fmt("  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
               "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
               "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
               (unsigned long long)g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_pc,
               g_dirty_ram_last_unsupported_insn, unsup, g_dirty_ram_last_unsupported_entry,
               g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
               static_cast<unsigned>(g_dirty_ram_last_unsupported_insns));
    append_lit("  \"overlay_compile\": {},\n");
    PsxChangeThreadInHandlerStats ct{};
    psx_changethread_in_handler_stats(&ct);
    append_fmt("  \"changethread_in_handler\": {\n    \"switches\": %u,\n    \"same_thread\": %u,\n    \"not_taken\": %u,\n"
               "    \"first_epc\": \"0x%08X\",\n    \"first_frame\": %u,\n    \"first_target\": \"0x%08X\"\n  },\n",
               ct.switches, ct.same_thread, ct.not_taken, ct.first_epc, ct.first_frame, ct.first_target);
    PsxBreakVectorStats bv{};
    psx_break_guest_vector_stats(&bv);
    append_fmt("  \"break_guest_vector\": {\n    \"count\": %u,\n    \"first_pc\": \"0x%08X\",\n"
               "    \"first_code\": \"0x%05X\"\n  },\n",
               bv.count, bv.first_pc, bv.first_code);
    const bool sr = psx_start_refusal_json(s_start_refused, sizeof s_start_refused) > 0;
    const bool ls = psx_start_launcher_status_json(s_launcher_status, sizeof s_launcher_status) > 0;
    append_lit("  \"start_refused\": ");
    append_lit(sr ? s_start_refused : "null");
    append_lit(",\n  \"launcher_status\": ");
    append_lit(ls ? s_launcher_status : "null");
    append_lit(",\n  \"disc_warning\": null,\n");
    if (info) append_seh(info, context);
    uint32_t kb_count = 0, kb_max = 0;
    const int fits = psx_kernel_bless_table_fits(&kb_count, &kb_max);
    uint64_t kb[8] = {}, kp[5] = {};
    psx_kernel_bless_stats(kb);
    psx_kernel_bless_paranoid_stats(kp);
    append_fmt("  \"kbless\": {\n    \"table_entries\": %u,\n    \"capacity\": %u,\n    \"disabled_by_overflow\": %d,\n"
               "    \"state\": %d,\n    \"clean\": %llu,\n    \"mismatch\": %llu,\n    \"native_hits\": %llu,\n"
               "    \"verifies\": %llu,\n    \"invalidations\": %llu,\n    \"paranoid\": %llu,\n"
               "    \"paranoid_checks\": %llu,\n    \"paranoid_bytes\": %llu,\n    \"paranoid_stale_clean\": %llu,\n"
               "    \"paranoid_stale_mismatch\": %llu\n  },\n",
               kb_count, kb_max, fits ? 0 : 1, psx_kernel_bless_state(), (unsigned long long)kb[1],
               (unsigned long long)kb[2], (unsigned long long)kb[3], (unsigned long long)kb[4],
               (unsigned long long)kb[5], (unsigned long long)kp[0], (unsigned long long)kp[1],
               (unsigned long long)kp[2], (unsigned long long)kp[3], (unsigned long long)kp[4]);
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        append_lit("  \"cpu\": null,\n");
    } else {
        append_fmt("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
                   "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
                   "    \"im2\": %u,\n    \"gpr\": [",
                   cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], cpu->cop0[12] & 1u,
                   (cpu->cop0[12] >> 10) & 1u);
        for (int i = 0; i < 32; ++i) append_fmt("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
        append_lit("]\n  },\n");
    }
    append_lit("  \"ram_peeks\": {");
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0, s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    append_ram_peek("ra", ra >= 32 ? ra - 32 : ra, 64, false);
    append_ram_peek("s0", s0 > 15 ? s0 - 16 : s0, 48, true);
    bool jal = false;
    if (ra >= 8) {
        uint8_t w[4];
        if (crash_peek_guest(ra - 8, w, 4) == 4) {
            const uint32_t word = w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24);
            const uint32_t op = word >> 26;
            const uint32_t target = ((ra - 8) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            if ((op == 2 || op == 3) && target) {
                append_ram_peek("jal_target", target, 64, true);
                jal = true;
            }
        }
    }
    if (!jal) append_lit(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    append_ram_peek("overlay_80165000", 0x80165000u, 64, true);
    append_ram_peek("scratchpad", 0x1F800000u, 1024, true);
    append_lit("},\n");
    uint64_t starts = 0, silent = 0, run = 0;
    cdrom_silent_read_stats(&starts, &silent, &run);
    append_fmt("  \"cdrom\": {\"read_starts\": %u, \"silent_reads\": %u, \"silent_run_max\": %u},\n",
               static_cast<unsigned>(starts), static_cast<unsigned>(silent), static_cast<unsigned>(run));
    append_overlay_loader();
    {
        // Rendered into its own static buffer: a report that does not fit becomes "{}".
        static char interp[24576];
        append_lit("  \"interp_detail\": ");
        append_lit(psx_interp_report_live_json(interp, sizeof interp) > 0 ? interp : "{}");
        append_lit(",\n");
    }
    append_recent_functions();
    {
        // The profiles, each only when it has something to say (static buffers: the report
        // never allocates).
        static char side[65536];
        if (dirty_ram_re954_json(side, sizeof side) > 0) {
            append_lit("  \"reentry_sites\": ");  // the interpreter writes it as one object
            append_lit(side);
            append_lit(",\n");
        }
        if (stack_profile_json(side, sizeof side) > 0) {
            append_lit("  \"stack_profile\": ");
            append_lit(side);
            append_lit(",\n");
        }
        if (dirty_ram_xprobe_json(side, sizeof side) > 0) {
            append_lit("  \"xprobe\": ");
            append_lit(side);
            append_lit(",\n");
        }
        if (ce_profile_json(side, sizeof side) > 0) {
            append_lit("  \"ce_profile\": ");
            append_lit(side);
            append_lit(",\n");
        }
    }
    // Provisional write: a complete document even if the stack walk below faults.
    {
        static const char kTail[] = "  \"native_stack\": null\n}\n";
        const size_t save = s_pos;
        append_lit(kTail);
        write_file_raw(s_report, s_pos);
        s_pos = save;
        s_report[s_pos] = '\0';
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(&esc_reason);
#if defined(__x86_64__)
    if (context) start = static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#endif
    append_native_stack(start);
    {
        const uint64_t dtotal = crash_trace_dispatch_seq_get();
        const uint64_t dcount = dtotal < FNTRACE_DISP_TAIL ? dtotal : FNTRACE_DISP_TAIL;
        append_fmt("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [",
                   (unsigned long long)dtotal, static_cast<int>(dcount));
        for (uint64_t q = dtotal - dcount; q < dtotal; ++q)
            append_fmt("%s\"0x%08X\"", q == dtotal - dcount ? "" : ", ", crash_trace_dispatch_ring_get(q));
        append_lit("]\n  },\n");
    }
    const uint64_t total = psx_unknown_dispatch_total();
    const uint64_t count = total < 50 ? total : 50;
    append_fmt("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
               (unsigned long long)total, static_cast<int>(count));
    for (uint64_t s = total - count; s < total; ++s) {
        const PsxUnknownDispatch e = psx_unknown_dispatch_get(s);
        append_fmt("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                   "\"a1\":\"0x%08X\",\"frame\":%u}",
                   s + count == total ? "" : ",", (unsigned long long)s, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    append_lit("]\n  },\n");
    uint32_t pcs[50], homes[50], kinds[50];
    uint64_t counts[50];
    const uint32_t top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    append_fmt("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
               (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
    for (uint32_t i = 0; i < top; ++i)
        append_fmt("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
                   homes[i], (unsigned long long)counts[i], kinds[i] ? "game" : "bios");
    append_lit("]\n  },\n");
    append_lit("  \"dirty_block_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": [");
    append_lit("]\n  }\n}\n");
    write_file_raw(s_report, s_pos);
}

bool hand_sent_signal_on(int sig, const siginfo_t* info);

void raise_default(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void fault_handler(int sig, siginfo_t* info, void* context) {
    if ((sig == SIGTRAP || sig == SIGSYS) && hand_sent_signal_on(sig, info)) return;
    psx_crash_trace_dump_signal("seh", info, context);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = "seh";
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    raise_default(sig);
}

void abort_handler(int sig) {
    std::snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
    psx_crash_trace_dump(s_signal_reason, nullptr);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    raise_default(sig);
}

// An orderly end names itself through its exit origin (a signal, a closed window, the debug
// server's quit, a finished capture); only an exit nobody named stays "atexit".
void atexit_handler() {
    if (g_psx_fatal_reason) return;
    const char* origin = psx_crash_trace_exit_origin();
    psx_crash_trace_dump(origin && *origin && std::strcmp(origin, "unknown") != 0 ? origin : "atexit", nullptr);
}

void end_before_library_teardown() {
    if (!cvx::platform::display_lost()) return;
    std::fflush(nullptr);
    ::_exit(1);  // a lost display ends every run with status 1
}

void (*s_fatal_say)(const char*) = nullptr;
int (*s_fatal_tick)(void) = nullptr;
void (*s_fatal_leave)(void) = nullptr;
// Long enough to read the reason; a player who has read it ends the wait with a key.
constexpr int kFatalWindowWaitMs = 60000;

// PSX_FATAL_WINDOW_WAIT_MS shortens (or lengthens) the wait for the tests that take the road
// where nobody presses a key; anything but a positive count of milliseconds keeps the minute.
int fatal_window_wait_ms() {
    const char* v = std::getenv("PSX_FATAL_WINDOW_WAIT_MS");
    if (!v || !*v) return kFatalWindowWaitMs;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    return end && *end == '\0' && ms > 0 && ms <= 3600000 ? static_cast<int>(ms) : kFatalWindowWaitMs;
}

int (*volatile s_soft_exit_hook)(int) = nullptr;
// The signal the main thread has yet to end the run for (0: none); read at its poll points.
volatile sig_atomic_t s_soft_exit_pending = 0;

// Every signal whose default action ends the process ends a run in order instead: the replay is
// kept and the report names the signal. The table is the complement of what the program must
// leave alone, so a kind nobody thought of (a CPU-time limit, a power-failure notice, SIGIO, a
// real-time signal from a script) is no silent death either. Left alone: the synchronous faults
// the fault handler reports (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, and SIGTRAP and SIGSYS,
// which a breakpoint or a seccomp filter raise on the faulting thread; one sent by another
// process is handed to the signal thread by their handler), the real-time signal the main-thread
// probe interrupts with, SIGKILL and SIGSTOP (nobody can take them), SIGPIPE (ignored: a closed
// output ends nothing) and the kinds whose default ends nothing (SIGCHLD, SIGCONT, SIGURG,
// SIGWINCH and the terminal stops).
struct SoftSignal {
    int sig;
    char name[16];
    char origin[24];
};
constexpr int kMaxSoftSignals = 72;
SoftSignal s_soft_signals[kMaxSoftSignals];
int s_soft_count = 0;
// The signal thread's id, for the handler that passes it a sent SIGTRAP or SIGSYS (0 until it runs).
std::atomic<pid_t> s_soft_tid{0};

bool left_alone(int sig) {
    switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGABRT:
    case SIGKILL: case SIGSTOP: case SIGPIPE:
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
    case SIGTSTP: case SIGTTIN: case SIGTTOU:
        return true;
    default:
        return sig == main_thread_probe_signal();
    }
}

void add_soft_signal(int sig, const char* name) {
    if (s_soft_count >= kMaxSoftSignals || left_alone(sig)) return;
    SoftSignal& s = s_soft_signals[s_soft_count++];
    s.sig = sig;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.origin, sizeof s.origin, "signal_%s", name);
    for (char* c = s.origin; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

void build_soft_signals() {
    static const struct {
        int sig;
        const char* name;
    } kNamed[] = {
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"}, {SIGXFSZ, "SIGXFSZ"},     {SIGXCPU, "SIGXCPU"}, {SIGPWR, "SIGPWR"},
        {SIGIO, "SIGIO"},     {SIGSTKFLT, "SIGSTKFLT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
    };
    for (const auto& n : kNamed) add_soft_signal(n.sig, n.name);
    // Any other classic signal this kernel has (named by number: none is known to end a run).
    for (int sig = 1; sig < 32; ++sig) {
        bool named = false;
        for (const auto& n : kNamed) named = named || n.sig == sig;
        char name[16];
        std::snprintf(name, sizeof name, "SIG%d", sig);
        if (!named) add_soft_signal(sig, name);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        char name[16];
        if (sig == SIGRTMIN)
            std::snprintf(name, sizeof name, "SIGRTMIN");
        else
            std::snprintf(name, sizeof name, "SIGRTMIN+%d", sig - SIGRTMIN);
        add_soft_signal(sig, name);
    }
}

const SoftSignal* soft_signal(int sig) {
    for (int i = 0; i < s_soft_count; ++i)
        if (s_soft_signals[i].sig == sig) return &s_soft_signals[i];
    return nullptr;
}

// SIGTRAP and SIGSYS stay unblocked so that a breakpoint or a seccomp refusal reaches the fault
// handler on the thread that raised it (a blocked synchronous signal kills the process with no
// report). One that another process sent (kill, sigqueue, tgkill: a code of SI_USER or below)
// is an ending like any other: it goes on to the signal thread, which blocks it and takes it
// with sigwait. Before that thread runs there is nothing to end in order.
bool hand_sent_signal_on(int sig, const siginfo_t* info) {
    if (!info || info->si_code > 0) return false;
    const pid_t tid = s_soft_tid.load();
    return tid != 0 && ::syscall(SYS_tgkill, ::getpid(), tid, sig) == 0;
}

// The soft signals arrive here in normal thread context, so exit() may run its handlers.
void* soft_exit_thread(void* arg) {
    const sigset_t* set = static_cast<const sigset_t*>(arg);
    pthread_setname_np(pthread_self(), "psx-sigwait");
    // SIGTRAP and SIGSYS are blocked on this thread only (see hand_sent_signal_on).
    pthread_sigmask(SIG_BLOCK, set, nullptr);
    s_soft_tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    for (;;) {
        int sig = 0;
        if (sigwait(set, &sig) != 0) continue;
        const SoftSignal* soft = soft_signal(sig);
        psx_crash_trace_set_exit_origin(soft ? soft->origin : "signal_soft");
        // Once a session runs, the main thread ends it through the same shutdown as a closed
        // window (the replay kept, captures finished, cards flushed) at its next poll point;
        // it gets ten seconds before the process ends from here.
        s_soft_exit_pending = sig;
        // The long waits before a session's first frame (a decode, a module build) see it too.
        cvx::platform::note_end_request(sig);
        // A halted run's loop takes the ending as well (its report keeps the halt's reason).
        if (!s_halted && !(s_soft_exit_hook && s_soft_exit_hook(sig))) {
            // Nothing takes the ending (the program is starting up, or the launcher has closed
            // and main is on its way out). exit() here would tear down the statics and run the
            // exit handlers while the main thread still uses them: printing freed texts, or
            // dying on them. Before a session there is nothing to keep but the run report and
            // what the output streams hold.
            std::printf("corvantix: %s; shutting down (exit origin %s)\n", soft ? soft->name : "a signal",
                        psx_crash_trace_exit_origin());
            cvx::platform::kill_stoppable_children();
            psx_crash_trace_set_exit_status(0);
            atexit_handler();
            std::fflush(nullptr);
            ::_exit(0);
        }
        for (int i = 0; i < 1000; ++i) ::usleep(10000);
        // The main thread did not end the run: nothing it started is left running, and the
        // output says why the run ends here.
        cvx::platform::kill_stoppable_children();
        std::printf("corvantix: the run did not end within 10 s of %s; ending it now (exit origin %s)\n",
                    soft ? soft->name : "a signal", psx_crash_trace_exit_origin());
        std::fflush(stdout);
        psx_crash_trace_set_exit_status(s_halted ? 1 : 0);
        std::exit(s_halted ? 1 : 0);
    }
    return nullptr;
}

// Every way out of a halted run (nobody to wait for, a key, the bounded wait running out, a
// signal, the debug server's quit, the window's close button, the display going away) ends
// through the same shutdown as a running one: the replay kept, the capture finished, the cards
// flushed. Status 1 on every road (the run failed, whatever ended it); the report keeps the
// halt's reason and its origin names what ended it. One thread ends the run; another that
// halted too keeps waiting.
enum class HaltEnd { kNobody, kKey, kTimeout, kSignal, kQuit, kWindowClosed, kDisplayLost };

[[noreturn]] void end_after_fatal_halt(HaltEnd how, int sig = 0) {
    static std::atomic<int> s_ending{0};
    if (s_ending.exchange(1)) for (;;) ::pause();  // another thread's halt ends the run
    if (!cvx::platform::display_loss_claim_end()) {
        // Another end (a signal's, the display's) runs already, maybe on this very thread, whose
        // shutdown met this halt: it gets a while to finish, then the process ends here.
        for (int i = 0; i < 1000; ++i) ::usleep(10000);
        std::fflush(nullptr);
        ::_exit(1);
    }
    if (how == HaltEnd::kQuit) debug_server_quit_deliver_reply();
    // The window's render thread stops first where the player left by the window itself (the
    // display gone: the shutdown knows its threads are left).
    if ((how == HaltEnd::kKey || how == HaltEnd::kTimeout || how == HaltEnd::kWindowClosed) && s_fatal_leave)
        s_fatal_leave();
    static char origin[96];
    const char* said = "the run halted";
    switch (how) {
    case HaltEnd::kNobody: std::snprintf(origin, sizeof origin, "fatal_halt"); break;
    case HaltEnd::kKey:
        said = "a key";
        std::snprintf(origin, sizeof origin, "key_after_fatal_halt");
        break;
    case HaltEnd::kTimeout:
        said = "the halted window's wait ran out";
        std::snprintf(origin, sizeof origin, "timeout_after_fatal_halt");
        break;
    case HaltEnd::kSignal:
        said = psx_crash_trace_signal_name(sig);
        std::snprintf(origin, sizeof origin, "%s_after_fatal_halt", psx_crash_trace_signal_origin(sig));
        break;
    case HaltEnd::kQuit:
        said = "debug server quit";
        std::snprintf(origin, sizeof origin, "%s_after_fatal_halt", psx_crash_trace_exit_origin());
        break;
    case HaltEnd::kWindowClosed:
        said = "window closed";
        std::snprintf(origin, sizeof origin, "sdl_window_close_after_fatal_halt");
        break;
    case HaltEnd::kDisplayLost:
        said = "the display went away";
        std::snprintf(origin, sizeof origin, "display_lost_after_fatal_halt");
        break;
    }
    psx_crash_trace_set_exit_origin(origin);
    if (how == HaltEnd::kNobody)
        std::printf("corvantix: the run halted; shutting down (exit origin %s)\n", origin);
    else
        std::printf("corvantix: %s after the fatal halt; shutting down (exit origin %s)\n", said, origin);
    std::fflush(stdout);
    psx_crash_trace_set_exit_status(1);
    psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    debug_server_run_shutdown_and_exit(1);
}

// What the halted window's tick answered: a key or a click, the close button, the display gone.
[[noreturn]] void end_halt_for_tick(int seen) {
    if (seen == 3) end_after_fatal_halt(HaltEnd::kDisplayLost);
    end_after_fatal_halt(HaltEnd::kWindowClosed);
}

}  // namespace

extern "C" {

void psx_crash_trace_thread_enter(void) {
    // Once per thread; the stack goes away with the thread (the main thread keeps its own).
    struct AltStack {
        void* mem = nullptr;
        size_t size = 0;
        ~AltStack() {
            if (!mem) return;
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            ::munmap(mem, size);
        }
    };
    static thread_local AltStack alt;
    if (alt.mem) return;
    static constexpr size_t kAltStack = 256 * 1024;
    void* mem = ::mmap(nullptr, kAltStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = mem;
        ss.ss_size = kAltStack;
        if (sigaltstack(&ss, nullptr) == 0) {
            alt.mem = mem;
            alt.size = kAltStack;
        } else {
            ::munmap(mem, kAltStack);
        }
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            t_stack_lo = reinterpret_cast<uintptr_t>(addr);
            t_stack_hi = t_stack_lo + size;
        }
        pthread_attr_destroy(&attr);
    }
}

void psx_crash_trace_set_soft_exit_hook(int (*hook)(int sig)) { s_soft_exit_hook = hook; }

void psx_crash_trace_set_fatal_window(void (*say)(const char* reason), int (*tick)(void), void (*leave)(void)) {
    s_fatal_say = say;
    s_fatal_tick = tick;
    s_fatal_leave = leave;
}

int psx_crash_trace_soft_exit_pending(void) { return s_soft_exit_pending; }

const char* psx_crash_trace_signal_name(int sig) {
    const SoftSignal* soft = soft_signal(sig);
    return soft ? soft->name : "a signal";
}

const char* psx_crash_trace_signal_origin(int sig) {
    const SoftSignal* soft = soft_signal(sig);
    return soft ? soft->origin : "signal_soft";
}

void psx_crash_trace_set_report_folder(const char* folder) {
    const char* f = folder && *folder ? folder : ".";
    const int n = std::snprintf(kReportPath, sizeof kReportPath, "%s/psx_last_run_report.json", f);
    if (n < 0 || static_cast<size_t>(n) >= sizeof kReportPath) {
        // Cut, the name would be another file's (beside it or above it): no report at all.
        kReportPath[0] = '\0';
        std::fprintf(stderr,
                     "corvantix: the run report's path %s/psx_last_run_report.json is too long (%zu bytes at most); "
                     "no run report is written\n",
                     f, sizeof kReportPath - 1);
    }
}

int psx_crash_trace_install_handlers(void) {
    static int installed = 0;
    static int result = 0;
    if (installed) return result;
    installed = 1;
    {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            if (char* slash = std::strrchr(exe, '/')) {
                *slash = '\0';
                const char* folder = exe[0] ? exe : "/";
                psx_crash_trace_set_report_folder(folder);
                // The report's and the heartbeat's temporaries a killed run left beside the
                // program (each write makes a new private one); a running copy's are never taken.
                for (const char* stem : {"psx_last_run_report.json.", "psx_freeze_heartbeat.json."})
                    cvx::platform::remove_stale_leftovers(folder, stem, ".tmp", cvx::platform::kStaleTemporarySeconds);
            }
        }
    }
    dl_iterate_phdr(phdr_cb, nullptr);
    psx_crash_trace_thread_enter();
    build_soft_signals();
    static sigset_t soft, blocked;
    sigemptyset(&soft);
    for (int i = 0; i < s_soft_count; ++i) sigaddset(&soft, s_soft_signals[i].sig);
    blocked = soft;
    sigdelset(&blocked, SIGTRAP);
    sigdelset(&blocked, SIGSYS);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // A closed output (the pager the output was piped into has quit, a client hung up) makes a
    // write fail with EPIPE; it is no reason to end the run. Started programs get the default
    // back (platform/process).
    ::signal(SIGPIPE, SIG_IGN);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    pthread_t t;
    if (pthread_create(&t, nullptr, soft_exit_thread, &soft) == 0) pthread_detach(t);
    struct sigaction sa {};
    sa.sa_sigaction = fault_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) sigaction(sig, &sa, nullptr);
    struct sigaction ab {};
    ab.sa_handler = abort_handler;
    ab.sa_flags = SA_ONSTACK;
    sigemptyset(&ab.sa_mask);
    sigaction(SIGABRT, &ab, nullptr);
    // Registered before the report's handler, so it runs after it and after everything the run
    // registers later (the cards, the game options, the heartbeat): once the display went away
    // the process ends there, before the libraries' own teardown, which talks to the dead
    // connection and can wait in it for good (a render thread left in it holds its lock).
    std::atexit(end_before_library_teardown);
    result = std::atexit(atexit_handler);
    return result;
}

void psx_crash_trace_dump(const char* reason, const void*) { build_report(reason, nullptr, nullptr); }

void psx_crash_trace_dump_signal(const char* reason, const siginfo_t* info, const void* context) {
    build_report(reason, info, context);
}

uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        const uint32_t off = phys - 0x1F800000u;
        const uint32_t n = len < 1024 - off ? len : 1024 - off;
        std::memcpy(dst, sp + off, n);
        return n;
    }
    if (phys & 0x1F800000u) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    if (!g_psx_ram || off >= g_psx_ram_size) return 0;
    const uint32_t n = len < g_psx_ram_size - off ? len : g_psx_ram_size - off;
    std::memcpy(dst, g_psx_ram + off, n);
    return n;
}

// The dispatcher's own tail (the interpreter records every dispatch target into it).
uint64_t crash_trace_dispatch_seq_get(void) {
    fntrace_disp_tail_settle();
    return g_disp_tail_seq;
}
uint32_t crash_trace_dispatch_ring_get(uint64_t seq) { return g_disp_tail[seq % FNTRACE_DISP_TAIL].target; }

void psx_fatal_halt(const char* message) {
    if (!s_halted) {
        s_halted = 1;
        // Kept in static storage: the caller's text may live in a frame that a later report
        // or the halt loop no longer owns.
        static char reason[512];
        std::snprintf(reason, sizeof reason, "%s", message ? message : "(fatal)");
        g_psx_fatal_reason = reason;
        psx_crash_trace_set_exit_origin("fatal_halt");
        psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    }
    int up = 0, port = 0;
    debug_server_get_status(&up, &port, nullptr);
    // A player at a window sees why the game stopped there, not only on a terminal they may not
    // have; the window stays until it is read (a key or the close button), for a bounded time.
    if (s_fatal_say) s_fatal_say(g_psx_fatal_reason);
    if (!up) {
        // The player (and every caller that checks stderr) still sees why the run stopped.
        std::fprintf(stderr, "FATAL: %s\n", g_psx_fatal_reason);
        std::fflush(stderr);
        if (!s_fatal_tick) end_after_fatal_halt(HaltEnd::kNobody);
        for (int waited = 0, wait_ms = fatal_window_wait_ms(); waited < wait_ms; waited += 8) {
            if (s_soft_exit_pending) end_after_fatal_halt(HaltEnd::kSignal, s_soft_exit_pending);
            const int seen = s_fatal_tick();
            // The display gone: the window's threads are left to the shutdown, which knows.
            if (seen >= 2) end_halt_for_tick(seen);
            if (seen) end_after_fatal_halt(HaltEnd::kKey);
            ::usleep(8000);
        }
        end_after_fatal_halt(HaltEnd::kTimeout);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
                 "queries.\n",
                 g_psx_fatal_reason, port);
    std::fflush(stderr);
    for (int n = 0;; ++n) {
        debug_server_poll();
        const int sig = s_soft_exit_pending;
        if (sig) end_after_fatal_halt(HaltEnd::kSignal, sig);
        if (debug_server_quit_requested()) end_after_fatal_halt(HaltEnd::kQuit);
        // The window is looked at every 8 ms: the close button (or the display going away) ends
        // the halted run; a key does not, the tools are still reading.
        if (s_fatal_tick && n % 8 == 0)
            if (const int seen = s_fatal_tick(); seen >= 2) end_halt_for_tick(seen);
        ::usleep(1000);
    }
}

}  // extern "C"
