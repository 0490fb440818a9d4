// The running side of the persisted game options: the saved values, the initialising-store watch
// and the save at exit (the options are read from game_options.toml in config/game_options.cpp).
#include "core/game_options_ram.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/atomic_write.h"
#include "config/mod_interp_hooks.h"
#include "machine/interp_state.h"
#include "machine/memory.h"
#include "platform/config_door.h"
#include "platform/regular_file.h"

namespace {

constexpr int kMaxOptions = 32;
constexpr const char* kComment = "# Persistent game options (issue #5). Written by the runtime on exit.\n";

std::string g_path;  // whole: a cut path would persist the options into another file
bool g_refused = false;  // the saved values were not taken this run: the file stays as it is
int g_count = 0;
uint32_t g_addr[kMaxOptions];
uint8_t g_size[kMaxOptions];
char g_name[kMaxOptions][32];
int32_t g_vmin[kMaxOptions];
int32_t g_vmax[kMaxOptions];
uint32_t g_loaded[kMaxOptions];
uint8_t g_loaded_valid[kMaxOptions];
int g_have_file = 0;
int g_dbg_fopen = 0;
int g_dbg_matched = 0;
int g_dbg_rejected = 0;
int g_dbg_ver_bad = 0;
// Options whose initialising store is awaited: the store's physical address, and whether the
// store was seen writing elsewhere (said once).
uint8_t g_watching[kMaxOptions];
uint32_t g_watch_pc[kMaxOptions];
uint8_t g_watch_missed[kMaxOptions];
int g_watch_left = 0;

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kCop0Status = 12;
constexpr uint32_t kStatusIsolateCache = 1u << 16;

// The watch's switch and the mod step's summary word change together, so the interpreter's one
// read of each stays true. The fast path stays on: its runs are decoded without the waiting stores
// (dropped when the watch starts, so none decoded before keeps one), which the plain step meets.
void set_watch(bool on) {
    g_psx_game_option_watch = on ? 1 : 0;
    psx_mod_interp_hooks_update();
    if (on) psx_interp_fast_flush();
}

void clear_watch() {
    std::memset(g_watching, 0, sizeof g_watching);
    std::memset(g_watch_missed, 0, sizeof g_watch_missed);
    g_watch_left = 0;
    if (g_psx_game_option_watch) set_watch(false);
}

void watch_done(int i) {
    if (!g_watching[i]) return;
    g_watching[i] = 0;
    if (--g_watch_left == 0) set_watch(false);
}

uint32_t current_value(int i) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < g_size[i]; ++b) v |= static_cast<uint32_t>(psx_read_byte(g_addr[i] + b)) << (8 * b);
    return v;
}

void load_saved() {
    // A key = value file like the binding files, whose values are written into the game's memory:
    // read through the configuration door (never a FIFO, never huge, never another user's). A file
    // the door refused is kept as it is: this run keeps its changes in memory.
    std::string text;
    g_refused = false;
    switch (cvx::platform::read_config_text_said(
        g_path.c_str(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kBindingFile), &text)) {
    case cvx::platform::ConfigRead::kOk: break;
    case cvx::platform::ConfigRead::kMissing: return;
    case cvx::platform::ConfigRead::kNotTaken: g_refused = true; return;
    }
    if (text.empty()) {
        g_dbg_fopen = 1;
        g_dbg_matched = 0;
        return;
    }
    FILE* f = ::fmemopen(text.data(), text.size(), "r");
    if (!f) return;
    g_dbg_fopen = 1;
    char line[256];
    int matched = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        // The whole value must be a number (blanks around it aside): "abc" is no value, not 0.
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(eq + 1, &end, 0);
        while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
        const bool number = end && end != eq + 1 && *end == '\0' && errno != ERANGE &&
                            eq[1] != ' ' && eq[1] != '\t' && eq[1] != '\n' && eq[1] != '\r';
        if (std::strcmp(line, "format_version") == 0) {
            if (value > 1) {
                g_dbg_ver_bad = 1;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(g_name[i], line) != 0) continue;
            if (!number || value < g_vmin[i] || value > g_vmax[i]) {
                // Named, so the player learns why the option came back as the game's own default.
                std::string text = eq + 1;
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                if (!number)
                    std::fprintf(stderr, "corvantix: game options %s: %s = %s is not a number; the game's default is kept\n",
                                 g_path.c_str(), g_name[i], text.c_str());
                else
                    std::fprintf(stderr,
                                 "corvantix: game options %s: %s = %ld is outside %d-%d; the game's default is kept\n",
                                 g_path.c_str(), g_name[i], value, g_vmin[i], g_vmax[i]);
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = static_cast<uint32_t>(value);
                g_loaded_valid[i] = 1;
                ++matched;
            }
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched > 0;
}

void json_text(std::string& out, const char* s) {
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

extern "C" {

int32_t g_psx_game_option_watch = 0;

int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs, int count) {
    g_count = 0;
    clear_watch();
    if (!path || count < 1 || !addrs || !sizes) return 0;
    const int n = count > kMaxOptions ? kMaxOptions : count;
    g_path = path;
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        std::snprintf(g_name[i], sizeof g_name[i], "%s", (names && names[i]) ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : INT_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT_MAX;
        g_loaded[i] = 0;
        g_loaded_valid[i] = 0;
    }
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    g_count = n;
    load_saved();
    return g_count;
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        if ((g_addr[i] & 0x1FFFFFFFu) != (address & 0x1FFFFFFFu)) continue;
        return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

int game_options_watch_init_stores(const uint32_t* pcs, int count) {
    clear_watch();
    if (!pcs || !g_have_file) return 0;
    const int n = count < g_count ? count : g_count;
    for (int i = 0; i < n; ++i) {
        if (!g_loaded_valid[i]) continue;
        if (pcs[i] == 0) {
            std::printf("corvantix: game option '%s' has a saved value but no init_store_pc: it is not restored\n",
                        g_name[i]);
            continue;
        }
        g_watching[i] = 1;
        g_watch_pc[i] = pcs[i] & kPhysMask;
        ++g_watch_left;
    }
    if (g_watch_left) set_watch(true);
    return g_watch_left;
}

int psx_game_option_store_watched(uint32_t pc) {
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < g_count; ++i)
        if (g_watching[i] && g_watch_pc[i] == p) return 1;
    return 0;
}

uint32_t psx_game_option_interp_step(CPUState* cpu, uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhysMask;
    int i = 0;
    while (i < g_count && !(g_watching[i] && g_watch_pc[i] == p)) ++i;
    if (i >= g_count || !cpu) return word;
    const uint32_t op = word >> 26;
    const uint32_t width = op == 40 ? 1u : op == 41 ? 2u : op == 43 ? 4u : 0u;
    if (width == 0) {
        std::printf("corvantix: game option '%s': the instruction at 0x%08X (0x%08X) is not a byte, halfword or "
                    "word store; its saved value is not restored\n",
                    g_name[i], pc, word);
        for (int j = 0; j < g_count; ++j)
            if (g_watching[j] && g_watch_pc[j] == p) watch_done(j);
        return word;
    }
    const uint32_t ea = cpu->gpr[(word >> 21) & 31u] + static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFFu));
    // A misaligned store raises its address error, and a store with the cache isolated reaches
    // no memory: both are left to the guest, and the option keeps waiting.
    if ((ea & (width - 1u)) != 0 || (cpu->cop0[kCop0Status] & kStatusIsolateCache) != 0) return word;
    // The store at this address may serve more than one variable (a shared setter): the option
    // is initialised when it writes the option's own address.
    int hit = -1;
    for (int j = 0; j < g_count; ++j) {
        if (!g_watching[j] || g_watch_pc[j] != p) continue;
        if ((g_addr[j] & kPhysMask) == (ea & kPhysMask)) {
            hit = j;
        } else if (!g_watch_missed[j]) {
            g_watch_missed[j] = 1;
            std::printf("corvantix: game option '%s': its initialising store at 0x%08X wrote 0x%08X, not the "
                        "option's address 0x%08X; still waiting\n",
                        g_name[j], pc, ea, g_addr[j]);
        }
    }
    if (hit < 0) return word;
    const uint32_t mask = width == 4u ? 0xFFFFFFFFu : (1u << (8u * width)) - 1u;
    const uint32_t value = cpu->gpr[(word >> 16) & 31u] & mask;
    const uint32_t answer = psx_game_option_store(ea, value) & mask;
    std::printf("corvantix: game option '%s' restored to %u by its store at 0x%08X\n", g_name[hit], answer, pc);
    watch_done(hit);
    if (answer == value) return word;
    if (width == 1u) cpu->write_byte(ea, static_cast<uint8_t>(answer));
    else if (width == 2u) cpu->write_half(ea, static_cast<uint16_t>(answer));
    else cpu->write_word(ea, answer);
    return 0;  // sll $zero, $zero, 0: the store has been made
}

void game_options_save_now(void) {
    if (g_count == 0) return;
    uint32_t values[kMaxOptions];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    if ((!any && !g_have_file) || g_refused) return;
    std::string text = kComment;
    text += "format_version=1\n";
    for (int i = 0; i < g_count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "=%u\n", values[i]);
        text += g_name[i];
        text += line;
    }
    psx::atomic_write_file(g_path.c_str(), text, nullptr);
}

int game_options_debug_json(char* buf, int size) {
    std::string path = g_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
                  "\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, 1);
    std::string out = head;
    json_text(out, path.c_str());
    out += "\",\"fields\":[";
    for (int i = 0; i < g_count; ++i) {
        if (i) out += ",";
        out += "{\"name\":\"";
        json_text(out, g_name[i]);
        char rest[256];
        std::snprintf(rest, sizeof rest,
                      "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i], current_value(i));
        out += rest;
    }
    out += "]}";
    // Whole or nothing: a reply cut short would end mid-path, and no longer be JSON.
    if (buf && size > 0) {
        const bool fits = out.size() < static_cast<size_t>(size);
        std::memcpy(buf, out.data(), fits ? out.size() : 0);
        buf[fits ? out.size() : 0] = '\0';
    }
    return static_cast<int>(out.size());
}

}  // extern "C"
