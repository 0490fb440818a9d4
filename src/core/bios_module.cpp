// BIOS modules: the cache, the outside build and the checks a library passes before it becomes
// a backend. Linux forms of the toolchain's file names (Windows names in brackets):
// python/bin/python3 [python/python.exe], corvantix-bios [corvantix-bios.exe], tcc/tcc
// [tcc/tcc.exe], gcc / cc / clang on PATH [gcc.exe / cc.exe / clang.exe], module files *.so
// [*.dll], architecture tag linux-x64 [win-x64].
//
// Safety: a module runs as the player the moment it is opened (its constructors run inside
// dlopen), so nothing is opened before the configuration door has judged it: the module, its
// record and every folder above them must be the player's (or root's) and writable by no one
// else, and the program folder must not have been refused this run. The library is then loaded
// through the descriptor that was judged and hashed, never by its name again. Every module we
// build has its SHA-256 recorded beside it ("<module>.sha256", in the same judged folder, so only
// the player could have written it); a cached module whose bytes no longer match is deleted and
// rebuilt. A cache another account could have written is neither loaded, nor cleared, nor built
// into. The toolchain's programs and the files handed to them are judged the same way before
// the build runs, and a compiler named by compiler.txt is used only inside the toolchain folder.
#include "core/bios_module.h"
#include "base/string_format.h"
#include "machine/overlay_callback_table.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/dispatch_miss.h"
#include "core/fntrace.h"
#include "core/game_dispatch.h"
#include "core/interp_iface.h"
#include "machine/debug_hooks.h"
#include "machine/dispatch_trace.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/traps.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/end_request.h"
#include "platform/process.h"
#include "base/hash_crc32.h"
#include "base/hash_sha256.h"
#include "platform/regular_file.h"
#include "platform/trusted_file.h"
#include "platform/writable_folder.h"

// The records cross the library boundary: their layout is part of the module interface.
static_assert(sizeof(void*) == 8, "BIOS modules are built for 64-bit targets");
static_assert(sizeof(PsxBiosModuleCallbacks) == 200, "callback table layout");
static_assert(offsetof(PsxBiosModuleCallbacks, reserved_zero) == 4, "callback table layout");
static_assert(offsetof(PsxBiosModuleCallbacks, arith_overflow) == 8, "callback table layout");
static_assert(offsetof(PsxBiosModuleCallbacks, mod_guest_functions) == 8 + 21 * 8, "callback table layout");
static_assert(offsetof(PsxBiosModuleCallbacks, func_override_hook) == 8 + 23 * 8, "callback table layout");
static_assert(offsetof(PsxBiosBackend, kernel_body_count) == 32 && offsetof(PsxBiosBackend, kernel_patch_ranges) == 40,
              "backend layout: 4 bytes of padding after the body count");
static_assert(offsetof(PsxBiosBackend, kernel_patch_range_count) == 48 &&
                  offsetof(PsxBiosBackend, expected_sha256) == 56,
              "backend layout: 4 bytes of padding after the patch range count");
static_assert(offsetof(PsxBiosBackend, name) == 128, "backend layout");
static_assert(offsetof(PsxBiosImage, sha256) == 32 && offsetof(PsxBiosImage, image_id) == 40 &&
                  offsetof(PsxBiosImage, bundled) == 48 && sizeof(PsxBiosImage) == 56,
              "image descriptor layout");
static_assert(sizeof(PsxBiosKernelBody) == 12 && sizeof(PsxBiosPatchRange) == 8, "table row layout");

extern "C" {


__attribute__((weak)) void debug_server_log_probe(void) {}

}  // extern "C"

namespace {

using cvx::platform::LibraryHandle;

struct KnownImage {
    uint32_t crc;
    const char* model;
    const char* stem;
};
constexpr KnownImage kKnown[] = {{0x37157331u, "SCPH-1001", "SCPH1001"},
                                 {0xFF3EEB8Cu, "SCPH-5500", "SCPH5500"},
                                 {0x8D8CB7E4u, "SCPH-5501", "SCPH5501"},
                                 {0xD786F0B9u, "SCPH-5552", "SCPH5552"}};

constexpr int kBuildTimeoutMs = 60 * 60 * 1000;  // a stuck build must not hold the start-up forever

psx_bios_module_progress_fn s_progress_fn = nullptr;
void* s_progress_ctx = nullptr;
// Whole texts: a note or failure names paths, and a path is never cut to fit a buffer.
std::string s_last_msg;
std::string s_last_failure;

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    s_last_msg = string_vprintf(fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_msg.c_str());
    std::fflush(stdout);
}

// The caller's buffer gets what fits (the interface's form); the whole text stays readable
// through psx_bios_module_last_failure().
void fail(char* err, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void fail(char* err, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    s_last_failure = string_vprintf(fmt, ap);
    va_end(ap);
    if (!err || size == 0) return;
    std::snprintf(err, size, "%s", s_last_failure.c_str());
}

const KnownImage* known(uint32_t crc) {
    for (const KnownImage& k : kKnown)
        if (k.crc == crc) return &k;
    return nullptr;
}

bool is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program or script the build would run or hand over: there, and taken by the door.
bool trusted_file(const std::string& p) { return !p.empty() && cvx::platform::trusted_path_refusal(p).empty(); }

bool read_bios(const char* path, uint32_t* crc, uint32_t* size) {
    if (!path || !*path) return false;
    std::FILE* f = cvx::platform::open_regular_file(path);
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? std::ftell(f) : -1;
    ok = ok && n >= 1 && n <= 0x800000 && std::fseek(f, 0, SEEK_SET) == 0;
    std::vector<uint8_t> data(ok ? static_cast<size_t>(n) : 0);
    ok = ok && std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (!ok) return false;
    *crc = crc32_compute(data.data(), data.size());
    *size = static_cast<uint32_t>(n);
    return true;
}

struct Toolchain {
    std::string dir, python, translator, tcc, script, note;
};

Toolchain toolchain(const char* base) {
    Toolchain t;
    t.dir = std::string(base) + "/overlay_toolchain";
    auto in = [&t](const char* rel) { return t.dir.empty() ? std::string() : t.dir + rel; };
    t.python = in("/python/bin/python3");
    t.translator = in("/corvantix-bios");
    t.tcc = in("/tcc/tcc");
    t.script = in("/bios_module_build.py");
    t.note = in("/compiler.txt");
    return t;
}

bool inside(const std::string& file, const std::string& folder) {
    std::string rf, rd;
    if (!cvx::platform::canonical_path(file, &rf) || !cvx::platform::canonical_path(folder, &rd)) return false;
    return rf.size() > rd.size() && rf.compare(0, rd.size(), rd) == 0 && rf[rd.size()] == '/';
}

// The compiler compiler.txt names, when it exists and lies inside the toolchain folder.
std::string noted_compiler(const Toolchain& t) {
    // The note names a program to run: it is configuration, taken through the door.
    std::string text;
    if (t.note.empty() || cvx::platform::read_config_text_said(t.note, 1099, &text) != cvx::platform::ConfigRead::kOk)
        return {};
    // Only the first line is read.
    size_t n = std::min(text.find('\n'), text.size());
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '\n')) --n;
    std::string path = text.substr(0, n);
    if (!is_file(path)) return {};
    if (!inside(path, t.dir)) {
        note("compiler.txt names %s, outside %s: ignored", path.c_str(), t.dir.c_str());
        return {};
    }
    return path;
}

bool toolchain_present(const Toolchain& t) { return is_file(t.python) && is_file(t.script) && is_file(t.translator); }

// Taken by the door, not only there: a toolchain another account could have planted or may
// change does not make a module buildable (a build would run it as the player).
bool toolchain_trusted(const Toolchain& t) {
    return trusted_file(t.python) && trusted_file(t.script) && trusted_file(t.translator);
}

// The SHA-256 of an open descriptor's file, read from its start (the descriptor's offset is left
// at the end: dlopen opens its own through descriptor_path).
std::string sha256_of_fd(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> buf(65536);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        psx_sha256_update(&ctx, buf.data(), static_cast<size_t>(n));
    }
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, hex);
    return hex;
}

std::string sha_record_path(const std::string& module) { return module + ".sha256"; }

// The record through the door too: a record another account could have written proves nothing.
bool record_matches(const std::string& module, int module_fd) {
    std::string text;
    if (cvx::platform::read_config_text_said(sha_record_path(module), 4096, &text) != cvx::platform::ConfigRead::kOk)
        return false;
    const std::string want = sha256_of_fd(module_fd);
    return text.size() >= 64 && !want.empty() && want == text.substr(0, 64);
}

bool write_record(const std::string& module, int module_fd) {
    const std::string sha = sha256_of_fd(module_fd);
    if (sha.empty()) return false;
    return cvx::platform::atomic_replace_file(sha_record_path(module), sha_record_path(module) + ".tmp", sha + "\n",
                                              nullptr);
}

// Why the door refuses code at `path` (the program folder's refusal included), with its remedy,
// as the one line a start shows: empty when it is taken.
std::string refusal_line(const char* what, const std::string& path, const std::string& why) {
    return std::string(what) + " " + path + " not taken (" + why + "): another user could have put it there; " +
           cvx::platform::code_refusal_remedy(path, why);
}

// `folder` judged by the door from `top` (one of its parents) down, each level that exists: empty
// when all hold, else the refusal line of the highest one at fault (the one whose mending mends
// the rest). A missing level is judged where it would be made.
std::string folder_refusal(const std::string& folder, const std::string& top) {
    std::vector<std::string> levels;
    for (std::string at = folder; at.size() >= top.size(); at.resize(at.rfind('/'))) {
        levels.push_back(at);
        if (at.size() == top.size() || at.rfind('/') == std::string::npos || at.rfind('/') == 0) break;
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->c_str(), &st) != 0) {
            if (it == levels.rbegin()) {
                // Not there at all: judged where it would be made.
                const size_t slash = it->rfind('/');
                if (slash == std::string::npos || slash == 0) return {};
                return folder_refusal(it->substr(0, slash), it->substr(0, slash));
            }
            return {};
        }
        const cvx::platform::ConfigFile r = cvx::platform::judge_config_folder(*it);
        if (r.status == cvx::platform::ConfigOpen::kOk) continue;
        const std::string why = r.why.empty() ? std::string("it is not a folder") : r.why;
        return refusal_line("the BIOS module folder", *it, why);
    }
    return {};
}

void remove_module(const std::string& module) {
    std::remove(module.c_str());
    std::remove(sha_record_path(module).c_str());
}

void make_folders(const std::string& path) {
    // Only '/' separates folders here: on Linux a backslash is an ordinary file-name character.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) cvx::platform::make_player_folders(path.substr(0, slash));
}

void report(float fraction, const char* text) {
    if (s_progress_fn) s_progress_fn(s_progress_ctx, fraction, text);
}

// Cuts the build's output into lines for the progress reporter.
struct LineSplitter {
    char line[1024];  // a progress line (the build's output), not a path
    size_t len = 0;
    void feed(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == '\n') {
                flush();
            } else if (len < 1023) {
                line[len++] = p[i];
            } else {
                flush();  // the line is cut at 1,023 characters and this byte is dropped
            }
        }
    }
    void flush() {
        line[len] = '\0';
        len = 0;
        psx_bios_module_report_line(line);
    }
    void finish() {
        if (len > 0) flush();
    }
};

const PsxBiosBackend* registered_with_crc(uint32_t crc) {
    const uint32_t n = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < n; ++i) {
        const PsxBiosImage* img = psx_bios_registry[i]->image;
        if (img && img->crc32 == crc && img->size == PSX_BIOS_MODULE_IMAGE_BYTES) return psx_bios_registry[i];
    }
    return nullptr;
}

// Loads the module whose judged descriptor is `fd` (the path only names it in messages), checks
// its exports and registers its backend. Takes the descriptor: a loaded module keeps it open for
// the process, as the library stays loaded (the loader knows a library by the name it was opened
// under, /proc/self/fd/N, so that number must never name another module in this process).
const PsxBiosBackend* load_judged(int fd, const char* module_path, char* err, size_t size) {
    std::string why;
    LibraryHandle lib = cvx::platform::dynlib_open_descriptor(fd, &why);
    if (!lib) {
        cvx::platform::close_descriptor(fd);
        // Linux form of "LoadLibrary failed (code)": the loader's own text.
        fail(err, size, "dlopen failed (%s)", why.c_str());
        return nullptr;
    }
    using u32_fn = uint32_t (*)();
    using init_fn = int (*)(const void*, const PsxBiosModuleCallbacks*);
    using backend_fn = const PsxBiosBackend* (*)();
    auto abi = cvx::platform::dynlib_function<u32_fn>(lib, "psx_bios_module_abi");
    auto codegen = cvx::platform::dynlib_function<u32_fn>(lib, "psx_bios_module_codegen_hash");
    auto init = cvx::platform::dynlib_function<init_fn>(lib, "psx_bios_module_init");
    auto get_backend = cvx::platform::dynlib_function<backend_fn>(lib, "psx_bios_module_backend");
    const PsxBiosBackend* backend = nullptr;
    if (!abi || !codegen || !init || !get_backend) {
        fail(err, size, "not a BIOS module (exports missing)");
    } else if (const uint32_t v = abi(); v != PSX_BIOS_MODULE_ABI) {
        fail(err, size, "ABI tag %08x != host %08x", v, PSX_BIOS_MODULE_ABI);
    } else if (const uint32_t h = codegen(); h != PSX_BIOS_MODULE_CODEGEN_HASH) {
        fail(err, size, "codegen hash %08x != host %08x", h, PSX_BIOS_MODULE_CODEGEN_HASH);
    } else {
        PsxBiosModuleCallbacks table;
        psx_bios_module_fill_callbacks(&table);
        if (!init(overlay_loader_callbacks(), &table)) {
            fail(err, size, "module init refused the callback tables");
        } else if (const PsxBiosBackend* b = get_backend();
                   !b || !b->image || !b->dispatch || !b->dispatch_call) {
            fail(err, size, "module descriptor incomplete");
        } else if (!psx_bios_register(b)) {
            fail(err, size, "backend registry full");
        } else {
            backend = b;
        }
    }
    if (!backend) {
        cvx::platform::dynlib_close(lib);
        cvx::platform::close_descriptor(fd);
        return nullptr;
    }
    note("loaded %s (%s, CRC %08X)", module_path, backend->image->image_id ? backend->image->image_id : "?",
         backend->image->crc32);
    return backend;  // the library stays loaded for the rest of the process
}

}  // namespace

extern "C" {

void psx_bios_module_set_progress(psx_bios_module_progress_fn fn, void* ctx) {
    s_progress_fn = fn;
    s_progress_ctx = ctx;
}

const char* psx_bios_module_last_message(void) { return s_last_msg.c_str(); }

const char* psx_bios_module_last_failure(void) { return s_last_failure.c_str(); }

const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    const KnownImage* k = known(crc);
    return size == PSX_BIOS_MODULE_IMAGE_BYTES && k ? k->model : nullptr;
}

int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc, char* buf, size_t size) {
    if (!base || !stem || !buf || size == 0) return 0;
    const int n = std::snprintf(buf, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", base, overlay_loader_arch_abi(),
                                PSX_BIOS_MODULE_FORMAT, PSX_BIOS_MODULE_CODEGEN_HASH, PSX_BIOS_MODULE_FLAVOR, stem, crc);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

int psx_bios_module_supported(const char* base) {
    if (!psx_bios_bundled() || !base || !*base) return 0;
    const Toolchain t = toolchain(base);
    if (!toolchain_trusted(t)) return 0;
    if (const std::string noted = noted_compiler(t); !noted.empty() && trusted_file(noted)) return 1;
    return autocompile_toolchain_available() || trusted_file(t.tcc) ? 1 : 0;
}

const char* psx_bios_module_support_refusal(const char* base) {
    static std::string line;
    line.clear();
    if (!psx_bios_bundled() || !base || !*base) return line.c_str();
    const Toolchain t = toolchain(base);
    // Only a toolchain that is there but not taken is said: one that is missing is no refusal.
    for (const std::string* program : {&t.python, &t.script, &t.translator, &t.tcc}) {
        if (!is_file(*program)) continue;
        const std::string why = cvx::platform::trusted_path_refusal(*program);
        if (why.empty()) continue;
        line = refusal_line("the overlay toolchain's", *program, why) + " (no BIOS module is built or loaded)";
        break;
    }
    return line.c_str();
}

int psx_bios_module_is_cached(const char* bios_path, const char* base) {
    uint32_t crc = 0, size = 0;
    if (!read_bios(bios_path, &crc, &size)) return 0;
    const KnownImage* k = known(crc);
    if (!k || size != PSX_BIOS_MODULE_IMAGE_BYTES || !base) return 0;
    char path[4096];  // the system's own path bound: a longer cache path is refused on every road
    if (!psx_bios_module_cache_path(base, k->stem, crc, path, sizeof path)) return 0;
    return is_file(path) ? 1 : 0;
}

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* t) {
    if (!t) return;
    std::memset(t, 0, sizeof *t);
    t->size = sizeof *t;
    t->arith_overflow = psx_arith_overflow;
    t->break_trap = psx_break;
    t->unaligned_access = psx_unaligned_access;
    t->rfe_escape_check = psx_rfe_escape_check;
    t->dirty_ram_dispatch = dirty_ram_dispatch;
    t->dirty_ram_is_dirty = dirty_ram_is_dirty;
    t->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    t->kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    t->game_address_in_text = psx_game_address_in_text;
    t->fntrace_is_game_started = fntrace_is_game_started;
    t->fntrace_record = fntrace_record;
    t->debug_server_trace_dispatch = debug_server_trace_dispatch;
    t->debug_server_log_probe = debug_server_log_probe;
    t->segment_miss_record_kind = psx_segment_miss_record_kind;
    t->bios_hle_hook = &g_psx_bios_hle_hook;
    t->dispatch_depth = &g_psx_dispatch_depth;
    t->dispatch_static_hits = &g_dispatch_static_hits;
    t->debug_current_func_addr = &g_debug_current_func_addr;
    t->bail_flattened = &g_psx_bail_flattened;
    t->ram_mask = &g_psx_ram_mask;
    t->frame_count = &s_frame_count;
    t->mod_guest_functions = &g_psx_mod_guest_functions;
    t->mod_dispatch_guest_function = psx_mod_dispatch_guest_function;
    t->func_override_hook = &g_psx_func_override_hook;
}

const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* err, size_t size) {
    if (!module_path || !*module_path) {
        fail(err, size, "module file missing");
        return nullptr;
    }
    const cvx::platform::CodeFile code = cvx::platform::open_code_file(module_path);
    if (code.status == cvx::platform::ConfigOpen::kMissing || code.status == cvx::platform::ConfigOpen::kFailed) {
        fail(err, size, "module file missing");
        return nullptr;
    }
    if (code.status == cvx::platform::ConfigOpen::kRefused) {
        fail(err, size, "%s", refusal_line("BIOS module", module_path, code.why).c_str());
        return nullptr;
    }
    return load_judged(code.fd, module_path, err, size);
}

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* base, int allow_build, char* err,
                                              size_t size) {
    if (!psx_bios_bundled()) {
        fail(err, size, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc = 0, bytes = 0;
    if (!read_bios(bios_path, &crc, &bytes)) {
        fail(err, size, "cannot read the BIOS file");
        return nullptr;
    }
    const KnownImage* k = known(crc);
    if (!k || bytes != PSX_BIOS_MODULE_IMAGE_BYTES) {
        fail(err, size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    if (const PsxBiosBackend* b = registered_with_crc(crc)) return b;
    char cache[4096];  // the system's own path bound: past it no file could be opened there anyway
    if (!base || !psx_bios_module_cache_path(base, k->stem, crc, cache, sizeof cache)) {
        fail(err, size, "the module cache under %s/cache is too long (%zu bytes at most); it is not taken",
             base ? base : "", sizeof cache - 1);
        return nullptr;
    }
    const std::string module = cache;
    // An empty base folder would put the cache at the file system's root: never load from there.
    if (!*base) {
        fail(err, size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    // The cache is judged before anything in it is opened, cleared or built into: a module
    // another account could have put there would run as the player the moment it is opened.
    const std::string module_folder = module.substr(0, module.rfind('/'));
    const std::string cache_top = std::string(base) + "/cache";
    if (const std::string refused = folder_refusal(module_folder, cache_top); !refused.empty()) {
        fail(err, size, "%s", refused.c_str());
        return nullptr;
    }
    const cvx::platform::CodeFile cached = cvx::platform::open_code_file(module, base);
    if (cached.status == cvx::platform::ConfigOpen::kRefused) {
        fail(err, size, "%s", refusal_line("BIOS module", module, cached.why).c_str());
        return nullptr;
    }
    if (cached.status == cvx::platform::ConfigOpen::kOk) {
        std::string why;
        const PsxBiosBackend* b = nullptr;
        if (!record_matches(module, cached.fd)) {
            why = "module does not match its recorded SHA-256";
            cvx::platform::close_descriptor(cached.fd);
        } else {
            b = load_judged(cached.fd, cache, nullptr, 0);
            if (!b) why = s_last_failure;
        }
        if (b) return b;
        note("cached module %s rejected: %s (rebuilding)", cache, why.c_str());
        remove_module(module);
    }
    if (!allow_build) {
        fail(err, size, "not built yet");
        return nullptr;
    }
    const Toolchain t = toolchain(base);
    if (!toolchain_present(t)) {
        fail(err, size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    const std::string noted = noted_compiler(t);
    const char* compiler = nullptr;
    if (!noted.empty()) compiler = "gcc";
    else if (autocompile_toolchain_available()) compiler = "gcc";
    else if (is_file(t.tcc)) compiler = "tcc";
    else {
        fail(err, size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    // The toolchain's programs run with the player's rights: one that another user could have put
    // there or may change is not run (and said once), and nothing is built.
    std::vector<std::string> programs = {t.python, t.script, t.translator};
    if (std::strcmp(compiler, "tcc") == 0) programs.push_back(t.tcc);
    else if (!noted.empty()) programs.push_back(noted);
    for (const std::string& program : programs) {
        const std::string why = cvx::platform::trusted_path_refusal(program);
        if (why.empty()) continue;
        cvx::platform::say_config_refused(program, why);
        fail(err, size, "overlay toolchain not used: %s (%s)", program.c_str(), why.c_str());
        return nullptr;
    }
    // The toolchain folder is handed to the build whole (it reads its helpers from there).
    if (const std::string refused = folder_refusal(t.dir, t.dir); !refused.empty()) {
        fail(err, size, "%s", refused.c_str());
        return nullptr;
    }
    if (module.size() <= 1199) make_folders(module);
    // The folder the build writes into, as made: only the player may write it.
    if (const std::string refused = folder_refusal(module_folder, cache_top); !refused.empty()) {
        fail(err, size, "%s", refused.c_str());
        return nullptr;
    }

    std::vector<std::string> argv = {t.python,  t.script,    "--dump",   bios_path,
                                     "--toolchain", t.dir,   "--stem",   k->stem,
                                     "--out",   module,      "--flavor", std::to_string(PSX_BIOS_MODULE_FLAVOR),
                                     "--arch-abi", overlay_loader_arch_abi(), "--compiler", compiler};
    if (std::strcmp(compiler, "tcc") == 0) argv.insert(argv.end(), {"--tcc", t.tcc});
    else if (!noted.empty()) argv.insert(argv.end(), {"--gcc", noted});
    // The printed form of the command; the program itself gets the argument list.
    std::string shown;
    for (size_t i = 0; i < argv.size(); ++i) {
        const bool quoted = i == 0 || (i > 0 && argv[i - 1] != "--stem" && argv[i - 1] != "--flavor" &&
                                       argv[i - 1] != "--arch-abi" && argv[i - 1] != "--compiler" &&
                                       argv[i].rfind("--", 0) != 0);
        if (i) shown += ' ';
        shown += quoted ? "\"" + argv[i] + "\"" : argv[i];
    }
    if (shown.size() >= 6144) {
        fail(err, size, "build command too long");
        return nullptr;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", k->stem, bios_path, compiler);
    report(0.02f, "Starting the BIOS build\xE2\x80\xA6");
    std::printf("psx_bios_module: %s\n", shown.c_str());
    std::fflush(stdout);

    LineSplitter lines;
    cvx::platform::ProcessOptions opt;
    opt.timeout_ms = kBuildTimeoutMs;
    opt.below_normal_priority = true;
    // A signal kills the build's whole group (the compiler under the script) at once.
    opt.stop_on_end_request = true;
    const cvx::platform::ProcessResult r = cvx::platform::run_process(
        argv,
        [&lines](const char* p, size_t n) {
            std::fwrite(p, 1, n, stdout);
            lines.feed(p, n);
        },
        opt);
    lines.finish();
    std::fflush(stdout);
    if (r.stopped_by) {
        // What the builder had written is no module.
        remove_module(module);
        note("the %s backend's build was %s; what it had written was removed", k->stem,
             cvx::platform::stopped_words(r.stopped_by).c_str());
        cvx::platform::end_stopped_wait();
        fail(err, size, "the BIOS module build was %s", cvx::platform::stopped_words(r.stopped_by).c_str());
        return nullptr;
    }
    const int code = r.started && !r.timed_out ? r.exit_code : -1;
    if (code != 0) {
        fail(err, size, "bios_module_build.py exited %d (see log above)", code);
        return nullptr;
    }
    const cvx::platform::CodeFile built = cvx::platform::open_code_file(module, base);
    if (built.status == cvx::platform::ConfigOpen::kMissing || built.status == cvx::platform::ConfigOpen::kFailed) {
        fail(err, size, "builder reported success but wrote no module");
        return nullptr;
    }
    if (built.status == cvx::platform::ConfigOpen::kRefused) {
        fail(err, size, "%s", refusal_line("BIOS module", module, built.why).c_str());
        return nullptr;
    }
    // The record is made from the descriptor that is then loaded: what is recorded is what runs.
    if (!write_record(module, built.fd)) {
        cvx::platform::close_descriptor(built.fd);
        remove_module(module);
        fail(err, size, "cannot record the built module's SHA-256");
        return nullptr;
    }
    if (const PsxBiosBackend* b = load_judged(built.fd, cache, nullptr, 0)) return b;
    fail(err, size, "freshly built module rejected: %s", std::string(s_last_failure).c_str());
    return nullptr;
}

void psx_bios_module_report_line(const char* line) {
    if (!line) return;
    while (*line == ' ') ++line;
    if (!*line || std::strstr(line, "opcode 0x2F")) return;
    auto starts = [line](const char* p) { return std::strncmp(line, p, std::strlen(p)) == 0; };
    float fraction = -1.0f;
    const char* fixed = nullptr;
    if (starts("dump:")) fraction = 0.05f;
    else if (starts("emit:")) fraction = 0.15f, fixed = "Reriduiling your BIOS image\xE2\x80\xA6";
    else if (starts("compile:")) fraction = 0.30f, fixed = "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6";
    else if (starts("self-check:")) fraction = 0.90f, fixed = "Checking the built backend\xE2\x80\xA6";
    else if (starts("PSX_BIOS_MODULE_PUBLISHED")) fraction = 1.0f, fixed = "BIOS backend ready.";
    if (!s_progress_fn) return;
    if (fixed) {
        s_progress_fn(s_progress_ctx, fraction, fixed);
        return;
    }
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    if (n > 199) n = 199;
    char text[200];
    std::memcpy(text, line, n);
    text[n] = '\0';
    s_progress_fn(s_progress_ctx, fraction, text);
}

}  // extern "C"
