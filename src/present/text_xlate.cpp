// Game text translation: the tables (TOML files in the "translations" folder), replacement and
// capture at guest function entries, in-place records, VRAM patches and the debug report.
#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "present/text_xlate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/toml_read.h"
#include "core/dispatch_switches.h"
#include "gpu/gpu_render.h"
#include "machine/dirty_ram.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"

namespace fs = std::filesystem;

namespace {

enum Term : int32_t { kTermNone = 0, kTermNul = 1, kTermFFFF = 2 };

struct XlateEntry {
    std::string text;
    int32_t term = kTermNul;
};
struct GlyphLabel {
    uint32_t addr = 0, width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};
struct MsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    int32_t term = kTermNul;
    bool patched = false;
};
struct VramPatch {
    int32_t x = -1, y = -1, w = 0, h = 0;
    std::vector<uint16_t> expected, replacement;
    uint64_t applied = 0;
};
struct MsgSep {
    uint32_t addr = 0;
    bool done = false;
};
struct CaptureRecord {
    uint64_t hash = 0;
    uint8_t bytes[96] = {};
    uint8_t stored = 0;
    uint16_t length = 0;
    uint32_t address = 0, pc = 0, ra = 0;
    uint64_t count = 0;
    int32_t term = kTermNul;
    bool has_translation = false;
};

constexpr size_t kCaptureLimit = 60000;
// What reading a whole translations folder may take at a start.
constexpr std::chrono::seconds kTranslationFolderTime{5};
constexpr uint32_t kRingSlots = 32;

std::string g_dir;
std::string g_lang = "en";
}  // namespace

namespace cvx::xlate {
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
}  // namespace cvx::xlate

using cvx::xlate::g_apply_armed;
using cvx::xlate::g_capture_on;

namespace {

std::mutex g_mtx;
std::unordered_map<uint64_t, XlateEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
int32_t g_glyph_pending = 0;
std::vector<VramPatch> g_vram_patches;
std::atomic<int32_t> g_vram_patch_n{0};
std::vector<MsgInplace> g_msg_inplace;
int32_t g_msg_inplace_pending = 0;
std::vector<MsgSep> g_msg_seps;
int32_t g_msg_sep_pending = 0;

std::unordered_map<uint64_t, CaptureRecord> g_inv;
uint32_t g_scratch_ring[kRingSlots] = {};
std::atomic<uint32_t> g_scratch_pos{0};
std::atomic<uint64_t> g_calls{0};
// The hook's calls that did more than count (a capture, a replacement, an in-place pass): the
// guest's thread alone writes and reads it, for the interpreter's steady loops.
uint64_t g_call_effects = 0;
// The span the ring's replacements cover, [lo, hi): an address outside it is inside none of them,
// which the hook then knows without the ring's 32 comparisons. Set where a slot is written.
uint32_t g_ring_lo = 0xFFFFFFFFu, g_ring_hi = 0;
// One bit per value of a source hash's top 16 bits, set for every hash g_table holds: a string
// whose bit is clear has no translation, which the hook then knows without the lock. Written
// under g_mtx with g_table; read by the hook without it (a table loaded meanwhile is seen a call
// late, as the armed switch is).
constexpr uint32_t kFilterWords = 1024;
std::atomic<uint64_t> g_table_filter[kFilterWords];
std::atomic<uint64_t> g_hits{0};

int s_allow_nul = -1, s_le = -1;  // read once, on first use

inline uint32_t filter_bit(uint64_t hash) { return uint32_t(hash >> 48); }

inline bool table_may_hold(uint64_t hash) {
    const uint32_t b = filter_bit(hash);
    return (g_table_filter[b >> 6].load(std::memory_order_relaxed) >> (b & 63)) & 1u;
}

// After g_table changes, under g_mtx.
void rebuild_table_filter() {
    uint64_t words[kFilterWords] = {};
    for (const auto& kv : g_table) words[filter_bit(kv.first) >> 6] |= uint64_t(1) << (filter_bit(kv.first) & 63);
    for (uint32_t i = 0; i < kFilterWords; ++i) g_table_filter[i].store(words[i], std::memory_order_relaxed);
}

void ring_note(uint32_t dest) {
    g_scratch_ring[g_scratch_pos.fetch_add(1) % kRingSlots] = dest;
    g_ring_lo = 0xFFFFFFFFu;
    g_ring_hi = 0;
    for (uint32_t s : g_scratch_ring) {
        if (s == 0) continue;
        if (s < g_ring_lo) g_ring_lo = s;
        if (s + 516 > g_ring_hi) g_ring_hi = s + 516;
    }
}

// After either switch changes, under g_mtx, so two writers cannot leave the other's answer.
void sync_dispatch_switch() {
    psx_dispatch_switch_set(PSX_DSW_TEXT_XLATE, text_xlate_dispatch_armed());
}

bool env_starts_with_1(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}
bool allow_nul() {
    if (s_allow_nul < 0) s_allow_nul = env_starts_with_1("PSX_XLATE_ALLOW_NUL");
    return s_allow_nul == 1;
}
bool little_endian_codes() {
    if (s_le < 0) s_le = env_starts_with_1("PSX_XLATE_LE");
    return s_le == 1;
}

inline bool is_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
inline uint32_t ram_index(uint32_t a) { return a & g_psx_ram_mask & 0x1FFFFFFFu; }
inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

void write_guest(uint8_t* ram, uint32_t address, uint8_t value) {
    if (!is_ram(address)) return;
    const uint32_t i = ram_index(address);
    ram[i] = value;
    psx_code_write_gen_move();  // past the bus: code decoded from RAM is compared again
    psx_kernel_bless_note_range(i, 1);
}

void bless_record(uint8_t* ram, uint32_t address, uint32_t length) {
    if (length == 0 || !is_ram(address)) return;
    dirty_ram_text_bless(address, ram + ram_index(address), length);
}

int32_t term_from_text(const std::string& t) {
    if (t == "none") return kTermNone;
    if (t == "ffff" || t == "FFFF") return kTermFFFF;
    return kTermNul;
}

// A key present with the wrong type reads as its default, but still counts as present.
bool has(const toml::value& t, const std::string& k) { return t.is_table() && t.contains(k); }
std::string text_of(const toml::value& t, const std::string& k) {
    return has(t, k) && t.at(k).is_string() ? t.at(k).as_string().str : std::string();
}
int64_t int_of(const toml::value& t, const std::string& k, int64_t def) {
    return has(t, k) && t.at(k).is_integer() ? t.at(k).as_integer() : def;
}
// The translation: the language key when present (even empty), else "en".
std::string translation_of(const toml::value& t) {
    if (has(t, g_lang)) return text_of(t, g_lang);
    return text_of(t, "en");
}
const toml::array* array_of(const toml::value& doc, const char* key) {
    if (!has(doc, key) || !doc.at(key).is_array()) return nullptr;
    return &doc.at(key).as_array();
}

// The character mapping: a code point to a Shift-JIS code.
uint16_t sj_code(uint32_t c) {
    static const uint16_t punct[63] = {
        0x8149, 0x8168, 0x8140, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C,
        0x8144, 0x815E, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8146,
        0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140,
        0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140,
        0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x8140, 0x816D, 0x8140, 0x816E, 0x8140, 0x8151};
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c >= 'A' && c <= 'Z') return uint16_t(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return uint16_t(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') return uint16_t(0x824F + (c - '0'));
    if (c >= 0x21 && c <= 0x5F) return punct[c - 0x21];
    return 0x8140;
}

// UTF-8 reading shared by the encoders: code points, 0x8140 standing for a malformed byte.
template <typename Fn>
void for_each_code_point(const std::string& text, Fn fn) {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = uint8_t(text[i]);
        if (b < 0x80) {
            fn(uint32_t(b), false);
            ++i;
        } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
            fn(uint32_t(b & 0x1F) << 6 | (uint8_t(text[i + 1]) & 0x3F), false);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
            fn(uint32_t(b & 0x0F) << 12 | uint32_t(uint8_t(text[i + 1]) & 0x3F) << 6 | (uint8_t(text[i + 2]) & 0x3F),
               false);
            i += 3;
        } else {
            fn(0x8140u, true);  // a malformed sequence gives the full-width space, one byte consumed
            ++i;
        }
    }
}

void load_tables_locked();

}  // namespace

namespace cvx::xlate {

std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (char c : text)
        if (digit(c) < 0) return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(digit(text[i]) << 4 | digit(text[i + 1])));
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> b = hex_to_bytes(text);
    std::vector<uint16_t> out;
    if (b.empty() || b.size() % 2) return out;
    for (size_t i = 0; i < b.size(); i += 2) out.push_back(uint16_t(b[i] | b[i + 1] << 8));
    return out;
}

uint64_t source_hash(const uint8_t* bytes, size_t length) {
    uint64_t h = 0x14650FB0739D0383ull;  // part of the report format: not the usual basis
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

namespace {
// Reads one text record at `address` (the bytes, their length and the terminator), also giving
// where its walk stopped (*end: the address of the byte it stopped at; the bytes it looked at all
// lie below *end + 2).
bool read_record(const uint8_t* ram, uint32_t address, uint8_t* out, size_t* out_length, int* out_term,
                 uint32_t* end) {
    *end = address;
    if (!is_ram(address)) return false;
    const uint8_t first = ram[ram_index(address)];
    if (!((first >= 0x20 && first <= 0x7E) || (first >= 0x81 && first <= 0x9F) || (first >= 0xA1 && first <= 0xFC)))
        return false;
    size_t i = 0, consumed = 0;
    int pairs = 0, text = 0, term = kTermNul;
    uint32_t a = address;
    const auto store = [&](uint8_t b) {
        if (i >= 512 || consumed >= 511) return false;
        out[i++] = b;
        ++consumed;
        return true;
    };
    for (;;) {
        *end = a;
        if (!is_ram(a)) break;
        const uint8_t b = ram[ram_index(a)];
        if (b == 0x00) break;
        if (b == 0xFF && is_ram(a + 1) && ram[ram_index(a + 1)] == 0xFF) {
            term = kTermFFFF;
            break;
        }
        if (is_lead(b) && is_ram(a + 1) && is_trail(ram[ram_index(a + 1)])) {
            if (i + 2 > 512) return false;
            if (!store(b) || !store(ram[ram_index(a + 1)])) return false;
            ++pairs;
            ++text;
            a += 2;
            continue;
        }
        if (!store(b)) return false;
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) ++text;
        ++a;
    }
    if (pairs < 2 && text < 3) return false;
    *out_length = i;
    *out_term = term;
    return true;
}

// The last record read through each argument register, with the RAM bytes its walk looked at: a
// register that points there again while those bytes still read the same reads the same record
// (the walk depends on nothing else), which a compare of the bytes tells without the walk and
// the hash. A game passes the same pointers at call after call, so this is the hook's common case.
struct RecordMemo {
    uint32_t address = 0;
    uint32_t span = 0;  // bytes looked at from the address; 0: nothing kept
    bool ok = false;
    size_t length = 0;
    int term = 0;
    uint64_t hash = 0;
    uint8_t bytes[514];
};
RecordMemo g_record_memo[4];

// The record at `address` for argument register `r` (4..7): read, or known from its memo. On true,
// *rec points at its bytes.
bool record_at(const uint8_t* ram, int r, uint32_t address, const uint8_t** rec, size_t* len, int* term,
               uint64_t* hash) {
    RecordMemo& m = g_record_memo[r - 4];
    const uint32_t index = ram_index(address);
    if (m.span != 0 && m.address == address && uint64_t(index) + m.span <= uint64_t(g_psx_ram_mask) + 1 &&
        std::memcmp(ram + index, m.bytes, m.span) == 0) {
        *rec = m.bytes;
        *len = m.length;
        *term = m.term;
        *hash = m.hash;
        return m.ok;
    }
    uint8_t buf[512];
    uint32_t end = address;
    m.ok = read_record(ram, address, buf, &m.length, &m.term, &end);
    // The walk looked at the bytes below end + 2 (a terminator's second byte, a trail byte);
    // kept only while they lie in one stretch of the host's copy of RAM (no wrap to its start).
    const uint64_t span = uint64_t(end) + 2 - address;
    m.span = (is_ram(address) && span <= sizeof m.bytes && index + span <= uint64_t(g_psx_ram_mask) + 1)
                 ? uint32_t(span) : 0;
    m.address = address;
    if (m.span != 0) std::memcpy(m.bytes, ram + index, m.span);
    if (!m.ok) return false;
    m.hash = source_hash(buf, m.length);
    if (m.span == 0) {
        // Not kept: the record's bytes are handed over from the walk's buffer all the same.
        std::memcpy(m.bytes, buf, m.length);
    }
    *rec = m.bytes;
    *len = m.length;
    *term = m.term;
    *hash = m.hash;
    return true;
}
}  // namespace

bool sj_capture_worthy(const uint8_t* bytes, size_t length) {
    if (length <= 3) return false;
    size_t total = 0, japanese = 0, kana = 0;
    for (size_t i = 0; i + 1 < length;) {
        const uint8_t l = bytes[i], t = bytes[i + 1];
        if (!is_lead(l) || !is_trail(t)) {
            ++i;
            continue;
        }
        ++total;
        if ((l >= 0x81 && l <= 0x83) || (l >= 0x88 && l <= 0x9F)) {
            ++japanese;
            if (l == 0x83 || (l == 0x82 && t > 0x4E)) ++kana;
        } else if (l >= 0xE0 && l <= 0xEA) {
            ++japanese;
        }
        i += 2;
    }
    return kana >= 2 && total >= 1 && 5 * japanese >= 4 * total && 4 * japanese >= length;
}

void sj_transcode(const std::string& text, std::vector<uint8_t>& out) {
    const bool le = little_endian_codes();
    for_each_code_point(text, [&](uint32_t c, bool) {
        if (c == 0x0A || c == 0x0C || c == 0x0D) {
            out.push_back(uint8_t(c));
            return;
        }
        const uint16_t code = sj_code(c);
        if (le) {
            out.push_back(uint8_t(code));
            out.push_back(uint8_t(code >> 8));
        } else {
            out.push_back(uint8_t(code >> 8));
            out.push_back(uint8_t(code));
        }
    });
}

void testing_reset() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_dir.clear();
    g_lang = "en";
    g_capture_on = false;
    g_apply_armed = false;
    sync_dispatch_switch();
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = 0;
    g_vram_patch_n = 0;
    g_inv.clear();
    std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
    for (RecordMemo& m : g_record_memo) m.span = 0;
    g_ring_lo = 0xFFFFFFFFu;
    g_ring_hi = 0;
    rebuild_table_filter();
    g_scratch_pos = 0;
    g_calls = 0;
    g_hits = 0;
    s_allow_nul = s_le = -1;
}

}  // namespace cvx::xlate

using namespace cvx::xlate;

namespace {


void load_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = 0;
    g_vram_patch_n = 0;
    rebuild_table_filter();
    for (auto& kv : g_inv) kv.second.has_translation = false;
    std::error_code ec;
    if (g_dir.empty() || !fs::exists(fs::path(g_dir), ec)) {
        g_apply_armed = false;
        sync_dispatch_switch();
        return;
    }
    const bool applies = !(g_lang.empty() || g_lang == "jp" || g_lang == "off");
    // The tables write the running game's memory: they are configuration, taken only from a folder
    // no other user may change, beside a program folder whose configuration was taken.
    {
        const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(g_dir);
        std::string why = judged.status == cvx::platform::ConfigOpen::kRefused ? judged.why : std::string();
        const fs::path beside = fs::path(g_dir).parent_path();
        if (why.empty() && cvx::platform::config_folder_refused(beside.string()))
            why = "its folder's game configuration was not taken";
        if (!why.empty() || judged.status == cvx::platform::ConfigOpen::kFailed) {
            if (!why.empty()) cvx::platform::say_config_refused(g_dir, why);
            else std::fprintf(stderr, "[xlate] %s: %s; no translation table loaded\n", g_dir.c_str(), judged.why.c_str());
            g_apply_armed = false;
            sync_dispatch_switch();
            return;
        }
    }
    // Sorted by name, so which of two conflicting files wins does not depend on the listing order.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(fs::path(g_dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // Anything but a folder is handed to the reader, which refuses a special or oversized file by name.
        if (!fs::is_directory(it->path(), e2) && it->path().extension() == ".toml") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    size_t entries = 0, labels = 0, patches = 0, parsed = 0;
    const fs::path dir_real = fs::weakly_canonical(fs::path(g_dir), ec);
    // The folder as a whole is bounded too: each table under its own cap, forty of them would
    // still cost tens of seconds at every start. Past the budget (keys, bytes or time) the rest
    // of the folder is not loaded, and that is said once.
    CorvantixV4::TomlFolderBudget budget{CorvantixV4::kTranslationFolderMaxKeys,
                                         CorvantixV4::kTranslationFolderMaxBytes};
    const auto started = std::chrono::steady_clock::now();
    auto stop_loading = [&](size_t at, const char* why) {
        std::fprintf(stderr, "[xlate] %s: %s; %s and the %zu table(s) after it not loaded\n", g_dir.c_str(), why,
                     files[at].filename().string().c_str(), files.size() - at - 1);
    };
    for (size_t fi = 0; fi < files.size(); ++fi) {
        const fs::path& f = files[fi];
        if (std::chrono::steady_clock::now() - started > kTranslationFolderTime) {
            stop_loading(fi, "reading the translation tables took longer than 5 seconds");
            break;
        }
        // A link that leads out of the folder is not read: the folder is the tables' whole scope,
        // and a link could point at any file on the machine, however large.
        std::error_code le;
        if (fs::is_symlink(fs::symlink_status(f, le))) {
            const fs::path target = fs::weakly_canonical(f, le);
            const fs::path rel = target.lexically_relative(dir_real);
            if (le || dir_real.empty() || rel.empty() || *rel.begin() == "..") {
                const bool plain =
                    cvx::platform::probe_regular_file(target.string()) == cvx::platform::RegularFileStatus::kRegular;
                std::fprintf(stderr, "[xlate] skipped %s: a link to %s%s, outside the translations folder; not read\n",
                             f.string().c_str(), target.string().c_str(), plain ? "" : " (not a regular file)");
                continue;
            }
        }
        toml::value doc;
        try {
            doc = CorvantixV4::toml_parse_bounded_file(f, CorvantixV4::kTranslationMaxKeys,
                                                       CorvantixV4::kTranslationMaxTables, "a translation table",
                                                       &budget);
        } catch (const CorvantixV4::TomlUntrusted& e) {
            // Another user's table is not read; the others still are.
            cvx::platform::say_config_refused(f.string(), e.what());
            continue;
        } catch (const CorvantixV4::TomlBudgetSpent&) {
            char why[160];
            std::snprintf(why, sizeof why, "the translation tables hold more than %zu keys or %zu MiB together",
                          CorvantixV4::kTranslationFolderMaxKeys, CorvantixV4::kTranslationFolderMaxBytes >> 20);
            stop_loading(fi, why);
            break;
        } catch (const std::exception& e) {
            // The other tables still load; the player who wrote this one learns why it did not.
            std::fprintf(stderr, "[xlate] skipped %s: %s\n", f.string().c_str(), CorvantixV4::toml_error_first_line(e.what()).c_str());
            continue;
        }
        ++parsed;
        if (const toml::array* a = array_of(doc, "entry")) {
            size_t index = 0, said = 0;
            for (const toml::value& e : *a) {
                ++index;
                if (!e.is_table() || !has(e, "src_hex")) continue;
                const std::vector<uint8_t> src = hex_to_bytes(text_of(e, "src_hex"));
                if (src.empty()) {
                    // Dropped, but said: the writer of the table learns which entry (the first few).
                    if (said++ < 8)
                        std::fprintf(stderr, "[xlate] %s: entry %zu: src_hex is not hexadecimal bytes; entry skipped\n",
                                     f.string().c_str(), index);
                    continue;
                }
                const std::string text = translation_of(e);
                if (text.empty()) continue;
                const int32_t term = term_from_text(has(e, "term") ? text_of(e, "term") : "nul");
                const int64_t ram_addr = int_of(e, "ram_addr", 0);
                if (ram_addr != 0) g_msg_inplace.push_back({uint32_t(ram_addr), src, text, term, false});
                XlateEntry& slot = g_table[source_hash(src.data(), src.size())];
                slot.text = text;
                slot.term = term;
                ++entries;
            }
        }
        if (!applies) continue;
        if (const toml::array* a = array_of(doc, "glyph_label")) {
            for (const toml::value& e : *a) {
                if (!e.is_table() || !has(e, "addr") || !has(e, "src_hex")) continue;
                const std::vector<uint8_t> src = hex_to_bytes(text_of(e, "src_hex"));
                const std::string text = translation_of(e);
                if (src.empty() || text.empty()) continue;
                const uint32_t addr = uint32_t(int_of(e, "addr", 0));
                const uint32_t width = uint32_t(int_of(e, "width", int64_t(src.size())));
                if (addr == 0 || width == 0 || width < src.size()) continue;
                g_glyph_labels.push_back({addr, width, src, text, false});
                ++labels;
            }
        }
        if (const toml::array* a = array_of(doc, "vram_patch")) {
            for (const toml::value& e : *a) {
                if (!e.is_table() || !has(e, "src_hex")) continue;
                VramPatch p;
                p.x = int32_t(int_of(e, "x", -1));
                p.y = int32_t(int_of(e, "y", -1));
                p.w = int32_t(int_of(e, "w", 0));
                p.h = int32_t(int_of(e, "h", 0));
                if (p.x < 0 || p.y < 0 || p.w < 1 || p.h < 1 || p.x + p.w > 1024 || p.y + p.h > 512) continue;
                p.expected = hex_to_halfwords(text_of(e, "src_hex"));
                const std::string lang_hex = g_lang + "_hex";
                if (has(e, lang_hex)) p.replacement = hex_to_halfwords(text_of(e, lang_hex));
                else if (has(e, "en_hex")) p.replacement = hex_to_halfwords(text_of(e, "en_hex"));
                const size_t n = size_t(p.w) * size_t(p.h);
                if (p.expected.size() != n || p.replacement.size() != n) continue;
                g_vram_patches.push_back(std::move(p));
                ++patches;
            }
        }
        if (const toml::array* a = array_of(doc, "msg_sep")) {
            for (const toml::value& e : *a) {
                if (!e.is_table() || !has(e, "addr")) continue;
                const int64_t addr = int_of(e, "addr", 0);
                if (addr != 0) g_msg_seps.push_back({uint32_t(addr), false});
            }
        }
    }
    g_glyph_pending = int32_t(g_glyph_labels.size());
    g_vram_patch_n = int32_t(g_vram_patches.size());
    g_msg_inplace_pending = int32_t(g_msg_inplace.size());
    g_msg_sep_pending = int32_t(g_msg_seps.size());
    g_apply_armed = applies && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                                !g_msg_inplace.empty() || !g_msg_seps.empty());
    rebuild_table_filter();
    sync_dispatch_switch();
    for (auto& kv : g_inv) kv.second.has_translation = g_table.count(kv.first) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 entries, labels, patches, g_msg_inplace.size(), parsed, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed ? "on" : "off");
}

// Two bytes per code, trail byte first, for the in-place encoders.
void put_code_le(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(uint8_t(code));
    out.push_back(uint8_t(code >> 8));
}

bool source_matches(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& src) {
    for (size_t i = 0; i < src.size(); ++i) {
        const uint32_t a = addr + uint32_t(i);
        if (!is_ram(a) || ram[ram_index(a)] != src[i]) return false;
    }
    return true;
}

void glyph_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t pending = 0;
    for (GlyphLabel& g : g_glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        if (!is_ram(g.addr | (g.addr + g.width - 1)) || g.width < g.src.size() || !source_matches(ram, g.addr, g.src)) {
            ++pending;
            continue;
        }
        const uint32_t even = g.width & ~1u;
        std::vector<uint8_t> enc;
        for_each_code_point(g.text, [&](uint32_t c, bool) {
            if (enc.size() + 2 > even) return;
            put_code_le(enc, (c < 0x20) ? uint16_t(0x8140) : sj_code(c));
        });
        while (enc.size() + 2 <= even) put_code_le(enc, 0x8140);
        if (enc.empty()) {
            ++pending;
            continue;
        }
        for (size_t i = 0; i < enc.size(); ++i) write_guest(ram, g.addr + uint32_t(i), enc[i]);
        bless_record(ram, g.addr, uint32_t(enc.size()));
        g.patched = true;
    }
    g_glyph_pending = pending;
}

void msg_inplace_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t pending = 0;
    for (MsgInplace& m : g_msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        if (!source_matches(ram, m.addr, m.src)) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> enc;
        for_each_code_point(m.text, [&](uint32_t c, bool) {
            if (c == 0x0A) enc.insert(enc.end(), {0xFE, 0xFF});
            else if (c == 0x0C) enc.insert(enc.end(), {0x30, 0xFC});
            else if (c == 0x0D) enc.insert(enc.end(), {0x10, 0xFC});
            else put_code_le(enc, c < 0x20 ? uint16_t(0x8140) : sj_code(c));
        });
        while (enc.size() > m.src.size()) enc.resize(enc.size() >= 2 ? enc.size() - 2 : 0);
        if (enc.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != kTermNone)
            while (enc.size() + 2 <= m.src.size()) put_code_le(enc, 0x8140);
        for (size_t i = 0; i < enc.size(); ++i) write_guest(ram, m.addr + uint32_t(i), enc[i]);
        const uint32_t end = m.addr + uint32_t(enc.size());
        if (m.term == kTermFFFF) {
            write_guest(ram, end, 0xFF);
            write_guest(ram, end + 1, 0xFF);
        } else if (m.term == kTermNul) {
            write_guest(ram, end, 0x00);
        }
        bless_record(ram, m.addr, uint32_t(enc.size()) + 2);
        m.patched = true;
    }
    g_msg_inplace_pending = pending;
}

void separator_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t pending = 0;
    for (MsgSep& s : g_msg_seps) {
        if (s.done) continue;
        if (!is_ram(s.addr) || !is_ram(s.addr + 1) || ram[ram_index(s.addr)] != 0x40 ||
            ram[ram_index(s.addr + 1)] != 0x81) {
            ++pending;
            continue;
        }
        write_guest(ram, s.addr, 0xFF);
        write_guest(ram, s.addr + 1, 0xFF);
        bless_record(ram, s.addr, 2);
        s.done = true;
    }
    g_msg_sep_pending = pending;
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int applied = 0;
    for (VramPatch& p : g_vram_patches) {
        if (!force && !(p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h)) continue;
        bool same = true;
        for (int i = 0; same && i < p.h; ++i)
            for (int j = 0; same && j < p.w; ++j)
                same = gr_vram_read(p.x + j, p.y + i) == p.expected[size_t(i) * p.w + j];
        if (!same) continue;
        for (int i = 0; i < p.h; ++i)
            for (int j = 0; j < p.w; ++j) gr_vram_write(p.x + j, p.y + i, p.replacement[size_t(i) * p.w + j]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

// Writes one JSON string's content with the debug server's escaping rules.
void append_escaped(std::string& out, const std::string& s) {
    for (unsigned char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else out += char(c);
    }
}

void append_capture_list(std::string& out, bool todo_only, size_t limit) {
    out += "[";
    bool first = true;
    for (const auto& [hash, r] : g_inv) {
        if (todo_only && r.has_translation) continue;
        if (out.size() >= limit) break;
        char head[256];
        std::snprintf(head, sizeof head,
                      "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
                      "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                      first ? "" : ",", (unsigned long long)r.hash, r.address, r.pc, r.ra, unsigned(r.length),
                      (unsigned long long)r.count, r.term == kTermFFFF ? "ffff" : "nul",
                      r.has_translation ? "true" : "false");
        out += head;
        for (unsigned i = 0; i < r.stored; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", r.bytes[i]);
            out += b;
        }
        out += "\"}";
        first = false;
    }
    out += "]";
}

}  // namespace

extern "C" {

void text_xlate_init(const char* folder, const char* language) {
    const char* env = std::getenv("PSX_LANG");
    std::lock_guard<std::mutex> lock(g_mtx);
    if (env && *env) {
        g_lang = env;
        // The environment wins over the player's choice: said, so a language that differs from
        // the settings is not a mystery.
        static std::string said;
        if (said != env) {
            said = env;
            if (language && *language && std::strcmp(language, env) != 0)
                std::fprintf(stderr, "corvantix: translation language %s from PSX_LANG (the settings' %s is not used)\n",
                             env, language);
            else
                std::fprintf(stderr, "corvantix: translation language %s from PSX_LANG\n", env);
        }
    } else if (language && *language) {
        g_lang = language;
    }
    if (folder && *folder) {
        const std::u8string d = (fs::path(folder) / "translations").u8string();
        g_dir.assign(d.begin(), d.end());
    }
    if (const char* cap = std::getenv("PSX_XLATE_CAPTURE")) {
        if (cap[0] == '0') g_capture_on.exchange(false);
        else if (cap[0] == '1') g_capture_on.exchange(true);
        sync_dispatch_switch();
    }
    load_tables_locked();
}

void text_xlate_set_language(const char* language) {
    const char* env = std::getenv("PSX_LANG");
    const std::string lang = (env && *env) ? env : (language ? language : "");
    if (env && *env && language && *language && lang != language) {
        static std::string said;
        if (said != language) {
            said = language;
            std::fprintf(stderr, "corvantix: translation language stays %s from PSX_LANG (%s is not used)\n", env,
                         language);
        }
    }
    std::lock_guard<std::mutex> lock(g_mtx);
    if (lang == g_lang) return;
    g_lang = lang;
    load_tables_locked();
}

void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc) { text_xlate_dispatch(cpu, pc); }

int text_xlate_dispatch(CPUState* cpu, uint32_t pc) {
    if (!g_capture_on.load(std::memory_order_relaxed) && !g_apply_armed.load(std::memory_order_relaxed)) return 0;
    uint8_t* const ram = memory_get_ram_ptr();
    if (!ram || !cpu) return 0;
    // Only the guest's thread makes this call: a plain store of the next count is the increment
    // (still an atomic one for the debug report's reader) without the cost of a locked add at
    // every dispatch.
    const uint64_t n = g_calls.load(std::memory_order_relaxed);
    g_calls.store(n + 1, std::memory_order_relaxed);
    const bool apply = g_apply_armed.load(std::memory_order_relaxed);
    int wrote = 0;
    if (apply && n % 512 == 0) {
        // A pass may write the game's RAM: the caller is told so whether it wrote or found
        // nothing yet (the passes say neither).
        if (g_glyph_pending > 0) glyph_pass(ram), wrote = 1;
        if (g_msg_inplace_pending > 0) msg_inplace_pass(ram), wrote = 1;
        if (g_msg_sep_pending > 0) separator_pass(ram), wrote = 1;
        g_call_effects += uint64_t(wrote);
    }
    const uint32_t sp = cpu->gpr[29], ra = cpu->gpr[31];
    for (int r = 4; r <= 7; ++r) {
        const uint32_t address = cpu->gpr[r];
        if (!is_ram(address)) continue;
        const uint8_t first = ram[ram_index(address)];
        if (!((first >= 0x20 && first <= 0x7E) || (first >= 0x81 && first <= 0x9F) || (first >= 0xA1 && first <= 0xFC)))
            continue;
        if (address >= g_ring_lo && address < g_ring_hi) {
            bool inside = false;
            for (uint32_t s : g_scratch_ring) inside = inside || (s != 0 && s <= address && address < s + 516);
            if (inside) continue;
        }
        const uint8_t* rec = nullptr;
        size_t len = 0;
        int rterm = kTermNul;
        uint64_t hash = 0;
        if (!record_at(ram, r, address, &rec, &len, &rterm, &hash)) continue;

        if (g_capture_on.load(std::memory_order_relaxed)) {
            bool starts = true;
            if (is_ram(address - 1)) {
                const uint8_t prev = ram[ram_index(address - 1)];
                const bool ff_pair = prev == 0xFF && is_ram(address - 2) && ram[ram_index(address - 2)] == 0xFF;
                starts = prev == 0 || ff_pair;
            }
            if (starts && sj_capture_worthy(rec, len)) {
                ++g_call_effects;
                std::lock_guard<std::mutex> lock(g_mtx);
                auto it = g_inv.find(hash);
                if (it != g_inv.end()) {
                    ++it->second.count;
                    it->second.address = address;
                    it->second.pc = pc;
                    it->second.ra = ra;
                } else if (g_inv.size() < kCaptureLimit) {
                    CaptureRecord c;
                    c.hash = hash;
                    c.stored = uint8_t(std::min<size_t>(len, 96));
                    std::memcpy(c.bytes, rec, c.stored);
                    c.length = uint16_t(len);
                    c.address = address;
                    c.pc = pc;
                    c.ra = ra;
                    c.count = 1;
                    c.term = rterm;
                    c.has_translation = g_table.count(hash) != 0;
                    g_inv.emplace(hash, c);
                }
            }
        }
        if (!apply || !table_may_hold(hash)) continue;
        XlateEntry entry;
        {
            std::lock_guard<std::mutex> lock(g_mtx);
            const auto it = g_table.find(hash);
            if (it == g_table.end()) continue;
            entry = it->second;
        }
        if (rterm != kTermFFFF && !allow_nul()) {
            bool control = false;
            for (size_t i = 0; i < len && !control;) {
                if (is_lead(rec[i])) {
                    if (i + 1 >= len) break;
                    if (is_trail(rec[i + 1])) {
                        i += 2;
                        continue;
                    }
                }
                if (rec[i] < 0x20 && rec[i] != 0x0A && rec[i] != 0x10) control = true;
                ++i;
            }
            if (control) continue;
        }
        std::vector<uint8_t> enc;
        sj_transcode(entry.text, enc);
        if (enc.empty()) continue;
        const int32_t kind = (entry.term == kTermNone || entry.term == kTermFFFF) ? entry.term : rterm;
        std::vector<uint8_t> out;
        for (uint8_t b : enc) {
            if (b == 0x0A) {
                if (kind == kTermFFFF) out.insert(out.end(), {0xFE, 0xFF});
            } else if (b == 0x0C) {
                out.insert(out.end(), {0x30, 0xFC});
            } else if (b == 0x0D) {
                out.insert(out.end(), {0x10, 0xFC});
            } else {
                out.push_back(b);
            }
        }
        // The stack below the caller's frame is free: the translation lives there while the
        // callee draws it; the game's own bytes stay untouched.
        const uint32_t dest = (sp - 0x900) & ~7u;
        if (out.empty() || out.size() > 512 || sp < 0x80001000u || !is_ram(sp - 0x900) ||
            !is_ram(dest + uint32_t(out.size()) + 2))
            continue;
        for (size_t i = 0; i < out.size(); ++i) write_guest(ram, dest + uint32_t(i), out[i]);
        const uint32_t end = dest + uint32_t(out.size());
        if (kind == kTermFFFF) {
            write_guest(ram, end, 0xFF);
            write_guest(ram, end + 1, 0xFF);
        } else {
            write_guest(ram, end, 0x00);
        }
        ring_note(dest);
        cpu->gpr[r] = dest;
        g_hits.fetch_add(1);
        ++g_call_effects;
        wrote = 1;
    }
    return wrote;
}

uint64_t text_xlate_calls_counted(void) { return g_calls.load(std::memory_order_relaxed); }
uint64_t text_xlate_call_effects(void) { return g_call_effects; }
int text_xlate_calls_may_be_counted(void) {
    return !g_apply_armed.load(std::memory_order_relaxed) ||
           (g_glyph_pending | g_msg_inplace_pending | g_msg_sep_pending) == 0;
}
void text_xlate_calls_count_to(uint64_t calls) { g_calls.store(calls, std::memory_order_relaxed); }

void text_xlate_vram_upload(int x, int y, int w, int h) {
    if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

int text_xlate_debug_json(const char* sub_arg, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const std::string sub = sub_arg ? sub_arg : "stats";
    std::lock_guard<std::mutex> lock(g_mtx);
    std::string out;
    const size_t cap = size_t(size);
    if (sub == "reload") {
        load_tables_locked();
        char b[96];
        std::snprintf(b, sizeof b, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
        out = b;
    } else if (sub == "stats") {
        size_t glyph_patched = 0, msg_patched = 0;
        unsigned long long vram_applied = 0;
        for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched;
        for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
        for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
        out = "{\"lang\":\"";
        append_escaped(out, g_lang);  // the language is a player's text: escaped
        char b[512];
        std::snprintf(b, sizeof b,
                      "\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,"
                      "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
                      "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
                      g_apply_armed ? "true" : "false", g_capture_on ? "true" : "false", g_table.size(), g_inv.size(),
                      (unsigned long long)g_calls.load(), (unsigned long long)g_hits.load(), g_glyph_labels.size(),
                      glyph_patched, g_glyph_pending, g_vram_patches.size(), vram_applied, g_msg_inplace.size(),
                      msg_patched, g_msg_inplace_pending);
        out += b;
    } else if (sub == "vpatch") {
        const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        out = "{\"applied_now\":" + std::to_string(now) + ",\"patches\":[";
        bool first = true;
        for (const VramPatch& p : g_vram_patches) {
            if (cap < 159 || out.size() >= cap - 159) break;
            char b[160];
            std::snprintf(b, sizeof b, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x,
                          p.y, p.w, p.h, (unsigned long long)p.applied);
            out += b;
            first = false;
        }
        out += "]}";
    } else if (sub == "glyph") {
        out = "[";
        bool first = true;
        for (const GlyphLabel& g : g_glyph_labels) {
            if (cap < 255 || out.size() >= cap - 255) break;
            char b[96];
            std::snprintf(b, sizeof b, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",",
                          g.addr, g.width, g.patched ? "true" : "false");
            out += b;
            append_escaped(out, g.text);  // translations may hold quotes and backslashes
            out += "\"}";
            first = false;
        }
        out += "]";
    } else {
        append_capture_list(out, sub == "todo", cap > 511 ? cap - 511 : 0);
    }
    const size_t n = std::min(out.size(), cap - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
    return int(n);
}

}  // extern "C"
