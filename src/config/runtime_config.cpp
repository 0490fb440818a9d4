/*
 * Reads the settings tables of a parsed TOML document into one RuntimeConfig. parse_runtime_block
 * starts from a default-built value and passes it by reference through the table readers, so an
 * absent table or key leaves the default in place. Shared helpers such as ranged and int32_key
 * check a number in 64 bits before narrowing it, and report a bad one through fail. Many keys also
 * set a has_ flag, which records that the document gave the value. Order matters where two keys
 * write the same member, since the one read later wins.
 */
#include "config/runtime_config.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "config/controller_key_rewrite.h"
#include "config/game_config_read.h"
#include "config/game_config_values.h"
#include "config/user_settings.h"
#include "base/host_paths.h"

namespace CorvantixV4 {

namespace gcread {
// to_chars gives the shortest text that reads back as the same double, so 2.5 prints as "2.5"
// whatever the locale. It writes no terminator, so the string is built from the returned end
// pointer.
std::string num_text(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}
}  // namespace gcread

using namespace gcread;

namespace {

// The cast turns -1 into 0xFFFFFFFFFFFFFFFF, which is above any hi used here, so a single
// comparison refuses negative numbers too.
bool in_range_u64(int64_t v, uint64_t lo, uint64_t hi) {
    uint64_t u = static_cast<uint64_t>(v);
    return u >= lo && u <= hi;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An integer key checked against lo..hi (read as unsigned, so a negative value fails too).
int64_t ranged(const toml::value& v, uint64_t lo, uint64_t hi, const char* message) {
    int64_t x = integer(v);
    if (!in_range_u64(x, lo, hi)) fail(fmt(message, {dec(x)}));
    return x;
}

// A key read as a 32-bit signed integer: a value that does not fit is refused with the key's
// own message instead of being wrapped into range.
int32_t int32_key(const toml::value& v, const std::string& message, bool (*ok)(int64_t)) {
    // The 32-bit limits are tested first and ok sees the full 64-bit value, so 4294967297 is
    // refused instead of being stored as 1.
    int64_t x = integer(v);
    if (x < INT32_MIN || x > INT32_MAX || !ok(x)) fail(fmt(message, {dec(x)}));
    return static_cast<int32_t>(x);
}

// Checks one route and appends it to the shared list. It serves both the single table and the
// array form, and ctx names the source in the messages.
void read_route(const toml::value& t, const std::string& ctx, std::vector<RuntimeConfig::WarmCdRoute>& routes) {
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(ctx + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute r;
    int64_t arm = integer(*lookup(t, "arm_lba"));
    // The upper limit is the largest int32_t, so the cast below cannot change the value.
    if (!in_range_u64(arm, 0, 2147483647)) fail(fmt("{} arm_lba out of range: {}", {ctx, dec(arm)}));
    r.arm_lba = static_cast<int32_t>(arm);
    const auto& lbas = array(*lookup(t, "lbas"));
    // An empty list must be refused here because the duplicate test below calls front() on it.
    if (lbas.empty() || lbas.size() > 64) fail(ctx + " lbas must contain 1..64 entries");
    for (const toml::value& e : lbas) {
        int64_t lba = integer(e);
        if (!in_range_u64(lba, 0, 2147483647)) fail(fmt("{} LBA out of range: {}", {ctx, dec(lba)}));
        r.lbas.push_back(static_cast<int32_t>(lba));
    }
    if (const toml::value* v = lookup(t, "instant_max_per_frame")) {
        int64_t n = integer(*v);
        if (!in_range_u64(n, 1, 4096))
            fail(fmt("{} instant_max_per_frame out of range (1..4096): {}", {ctx, dec(n)}));
        r.instant_max_per_frame = static_cast<int32_t>(n);
    }
    // Two routes clash only when both the arm LBA and the first LBA agree: arm 100 with lists
    // starting at 200 and 300 can stand side by side, whatever the rest of the lists holds.
    for (const auto& earlier : routes)
        if (earlier.arm_lba == r.arm_lba && earlier.lbas.front() == r.lbas.front())
            fail(fmt("{} duplicates route arm {} / first LBA {}", {ctx, dec(r.arm_lba), dec(r.lbas.front())}));
    routes.push_back(std::move(r));
}

// The key "default" is read after "language" and wins when both are present. A language in
// [runtime] is read later still and replaces either.
void read_localization(const toml::value& t, RuntimeConfig& rc) {
    if (const toml::value* v = lookup(t, "language")) rc.language = str(*v);
    if (const toml::value* v = lookup(t, "default")) rc.language = str(*v);
    // A "languages" value that is not an array is passed over without an error.
    if (const toml::value* v = lookup(t, "languages"); v && v->is_array()) {
        for (const toml::value& e : v->as_array()) {
            const toml::value* code = lookup(e, "code");
            // Entries with a missing or empty code are dropped rather than refused, so the
            // finished list can be shorter than the array.
            if (!code) continue;
            RuntimeConfig::LanguageOption opt;
            opt.code = str(*code);
            const toml::value* label = lookup(e, "label");
            // Without a label the code doubles as the text to show.
            opt.label = label ? str(*label) : opt.code;
            if (opt.code.empty()) continue;
            rc.languages.push_back(std::move(opt));
        }
    }
}

// Accepts only a relative path with no ".." component. The test works on the text alone and does
// not touch the file system; an empty string passes.
void check_persist_dir(const std::string& dir) {
    const std::string name = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos) fail(name + " must not contain a NUL byte");
    // Catches "C:\captures" and also "C:captures", which has no leading slash but still names a
    // drive.
    bool drive = dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
    if ((!dir.empty() && (dir[0] == '/' || dir[0] == '\\')) || drive) fail(name + " must be project-relative");
    size_t start = 0;
    // Walks the components, splitting at either slash on any host. "a/../b" yields "a", then "..",
    // and is refused; "a/..b" passes because the whole component has to match. At the last
    // component end equals the size, so the next start is beyond it and the loop stops.
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos) end = dir.size();
        if (dir.compare(start, end - start, "..") == 0 && end - start == 2) fail(name + " must stay inside the project");
        start = end + 1;
    }
}

void read_runtime(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    if (const toml::value* v = lookup(t, "language")) rc.language = str(*v);
    if (const toml::value* v = lookup(t, "debug_port")) {
        // The range check makes the cast to 16 bits lossless. Port 0 is accepted, and the flag
        // tells it apart from an absent key.
        rc.debug_port = static_cast<uint16_t>(ranged(*v, 0, 65535, "[runtime] debug_port out of range (0..65535): {}"));
        rc.has_debug_port = 1;
    }
    if (const toml::value* v = lookup(t, "window_title")) {
        rc.window_title = str(*v);
        rc.has_window_title = 1;
    }
    if (const toml::value* v = lookup(t, "controller")) {
        // Folded to lower case before the test, so "DualShock" is accepted and stored as
        // "dualshock". The error message shows the folded text as well.
        std::string c = lower(str(*v));
        if (c != "digital" && c != "dualshock")
            fail(fmt("[runtime] controller must be 'digital' or 'dualshock', got '{}'", {c}));
        rc.controller = c;
        rc.has_controller = 1;
    }
    if (const toml::value* v = lookup(t, "memcard_dir")) {
        rc.memcard_dir = host_resolve(project_root, std::filesystem::path(str(*v)));
        rc.has_memcard_dir = 1;
    }
    if (const toml::value* v = lookup(t, "disc_speed")) {
        // Stored as written; no list of accepted words is checked at this point.
        rc.disc_speed = str(*v);
        rc.has_disc_speed = 1;
    }
    if (const toml::value* v = lookup(t, "instant_max_per_frame")) {
        rc.instant_max_per_frame =
            static_cast<uint32_t>(ranged(*v, 1, 4096, "[runtime] instant_max_per_frame out of range (1..4096): {}"));
        rc.has_instant_max_per_frame = 1;
    }
    // Read before the array form, so this route comes first in the list and the array entries are
    // checked against it for duplicates.
    if (const toml::value* v = lookup(t, "warm_cd_route")) {
        std::cerr << "corvantix: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n";
        read_route(*v, "[runtime.warm_cd_route]", rc.warm_cd_routes);
    }
    if (const toml::value* v = lookup(t, "warm_cd_routes")) {
        if (!v->is_array() || v->as_array().empty() || v->as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        const auto& routes = v->as_array();
        // The types of the entries are checked in a pass of their own, so a non-table entry is
        // reported before any error inside an earlier route.
        for (const toml::value& e : routes)
            if (!e.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        // The entry number in the messages counts from 0.
        for (size_t i = 0; i < routes.size(); ++i)
            read_route(routes[i], fmt("[[runtime.warm_cd_routes]] entry {}", {std::to_string(i)}), rc.warm_cd_routes);
    }
    // Pairs a key with a pointer to the bool member it fills, so another plain switch needs only a
    // new row. Keys that also set a has_ flag cannot go here and are read one by one.
    struct BoolKey { const char* key; bool RuntimeConfig::*member; };
    static const BoolKey bools[] = {
        {"fast_boot", &RuntimeConfig::fast_boot},
        {"openbios", &RuntimeConfig::openbios},
        {"bios_hle", &RuntimeConfig::bios_hle},
        {"bios_hle_keep_intro", &RuntimeConfig::bios_hle_keep_intro},
        {"hide_hidden_mod_features", &RuntimeConfig::hide_hidden_mod_features},
        {"hle_scheduler", &RuntimeConfig::hle_scheduler},
        {"overlay_cache", &RuntimeConfig::overlay_cache},
        {"overlay_capture_history", &RuntimeConfig::overlay_capture_history},
    };
    for (const BoolKey& b : bools)
        if (const toml::value* v = lookup(t, b.key)) rc.*b.member = boolean(*v);
    if (const toml::value* v = lookup(t, "overlay_capture_persist_dir")) {
        rc.overlay_capture_persist_dir = str(*v);
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    if (const toml::value* v = lookup(t, "turbo_loads")) {
        rc.turbo_loads = boolean(*v);
        rc.has_turbo_loads = 1;
    }
    if (const toml::value* v = lookup(t, "fast_loading_optout")) rc.fast_loading_optout = boolean(*v);
    if (const toml::value* v = lookup(t, "offer_turbo_loads")) {
        rc.offer_turbo_loads = boolean(*v);
        rc.has_offer_turbo_loads = 1;
    }
    if (const toml::value* v = lookup(t, "turbo_audio_sink")) rc.turbo_audio_sink = boolean(*v);
    if (const toml::value* v = lookup(t, "idle_skip_store_counters")) rc.idle_skip_store_counters = boolean(*v);
    // Addresses are appended to the list, not assigned over it.
    if (const toml::value* v = lookup(t, "idle_skip_store_counter_sites"))
        for (uint32_t a : hex_list(*v, "runtime.idle_skip_store_counter_sites"))
            rc.idle_skip_store_counter_sites.push_back(a);
    if (const toml::value* v = lookup(t, "idle_skip")) rc.idle_skip = boolean(*v);
    // An empty command is stored but clears the flag, so it counts as not configured. The tcc
    // variant below follows the same rule.
    if (const toml::value* v = lookup(t, "overlay_autocompile_cmd")) {
        rc.overlay_autocompile_cmd = str(*v);
        rc.has_overlay_autocompile_cmd = rc.overlay_autocompile_cmd.empty() ? 0 : 1;
    }
    if (const toml::value* v = lookup(t, "overlay_autocompile_cmd_tcc")) {
        rc.overlay_autocompile_cmd_tcc = str(*v);
        rc.has_overlay_autocompile_cmd_tcc = rc.overlay_autocompile_cmd_tcc.empty() ? 0 : 1;
    }
    if (const toml::value* v = lookup(t, "overlay_backend")) rc.overlay_backend = str(*v);
    // Takes either a string, read as hexadecimal, or a TOML integer. Both forms end in the same
    // physical range check.
    if (const toml::value* v = lookup(t, "overlay_region_floor")) {
        uint32_t floor;
        if (v->is_string()) {
            floor = parse_hex(str(*v), "runtime.overlay_region_floor");
        } else {
            int64_t x = integer(*v);
            // Keeps the cast to 32 bits from wrapping; the narrower limit is applied after the
            // segment bits have been removed.
            if (!in_range_u64(x, 0, 0xFFFFFFFFull))
                fail(fmt("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                         "prefix allowed): {}", {dec(x)}));
            floor = static_cast<uint32_t>(x);
        }
        // Only the check uses the physical address; the value is stored with its prefix.
        // 0x80010000 becomes 0x10000 and passes, while 0x8000FFFF becomes 0xFFFF and is refused.
        uint32_t phys = floor & 0x1FFFFFFFu;
        if (phys < 0x10000u || phys > 0x7FFFFFu)
            fail("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                 "allowed): 0x" + hex8(floor));
        rc.overlay_region_floor = floor;
        rc.has_overlay_region_floor = 1;
    }
    if (const toml::value* v = lookup(t, "overlay_native_block"))
        for (uint32_t a : hex_list(*v, "runtime.overlay_native_block")) rc.overlay_native_block.push_back(a);
}

void read_flimbor(const toml::value& t, RuntimeConfig& rc) {
    // The table's presence alone sets the flag, even when the table is empty.
    rc.has_flimbor_timing = 1;
    // Folded to lower case but not compared with a list of modes here.
    if (const toml::value* v = lookup(t, "mode")) rc.flimbor_timing_mode = lower(str(*v));
    // Both keys share one range check. The key is wrapped in a std::string below because comparing
    // two char pointers would compare addresses, not text.
    for (const char* key : {"extra_early", "extra_late"}) {
        if (const toml::value* v = lookup(t, key)) {
            int64_t x = integer(*v);
            if (!in_range_u64(x, 0, 60)) fail(fmt("[flimbor_timing] {} out of range (0..60): {}", {key, dec(x)}));
            (std::string(key) == "extra_early" ? rc.flimbor_extra_early : rc.flimbor_extra_late) = static_cast<int32_t>(x);
        }
    }
}

void read_timing(const toml::value& t, RuntimeConfig& rc) {
    if (const toml::value* v = lookup(t, "guest_cycle_scale")) {
        int64_t x = integer(*v);
        if (!in_range_u64(x, 1, 64)) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<int32_t>(x);
    }
    if (const toml::value* v = lookup(t, "guest_cycle_scale_gated")) rc.guest_cycle_scale_gated = boolean(*v);
    if (const toml::value* v = lookup(t, "guest_cycle_scale_batch")) rc.guest_cycle_scale_batch = boolean(*v);
    // Accepts a single table or an array of tables and brings both to one list, so the checks are
    // written once.
    if (const toml::value* v = lookup(t, "guest_cycle_scale_gate")) {
        // Points into the parsed document, which outlives this function, so the tables are not
        // copied.
        std::vector<const toml::value*> preds;
        if (v->is_table()) preds.push_back(v);
        else for (const toml::value& e : array(*v)) preds.push_back(&e);
        // Checked before any predicate is read, so an overlong list adds no gates.
        if (preds.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const toml::value* p : preds) {
            GuestCycleScaleGate g;
            // Reads one unsigned 32-bit field. A required key goes through at; an optional one
            // falls back to dflt, which gives a whole-word compare (size 4, full mask) when size
            // and mask are left out.
            auto word = [&](const char* key, bool required, uint32_t dflt) -> uint32_t {
                const toml::value* kv = required ? &at(*p, key) : lookup(*p, key);
                if (!kv) return dflt;
                int64_t x = integer(*kv);
                if (!in_range_u64(x, 0, 0xFFFFFFFFull))
                    fail(std::string("[timing] guest_cycle_scale_gate: ") + key + " must be 0..0xFFFFFFFF");
                return static_cast<uint32_t>(x);
            };
            g.addr = word("addr", true, 0);
            g.value = word("value", true, 0);
            g.size = word("size", false, 4);
            g.mask = word("mask", false, 0xFFFFFFFFu);
            // Must be tested before the alignment, since a size of 0 would make the remainder
            // below divide by zero; the || stops at the first true part.
            bool size_ok = g.size == 1 || g.size == 2 || g.size == 4;
            // The last mask covers physical address bits 23 to 28, so anything at or above 8 MiB
            // fails. 0x80100004 passes with size 4, 0x80100002 only with size 1 or 2, and
            // 0x1F800000 with none.
            if (!size_ok || ((g.addr & 0x1FFFFFFFu) % g.size) != 0 || (g.addr & 0x1F800000u) != 0)
                fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
            rc.guest_cycle_scale_gate.push_back(g);
        }
    }
}

// A resolution key: a word for psx_ir_parse or a number of lines 2..8640.
int32_t resolution(const toml::value& v, bool allow_auto, const char* message) {
    // ok starts false, so a value that is neither text nor an integer falls through to the same
    // message as a bad word.
    int code = 0;
    bool ok = false;
    if (v.is_string()) ok = psx_ir_parse_text(v.as_string().str, &code);
    else if (v.is_integer()) {
        int64_t x = v.as_integer();
        ok = x >= 2 && x <= 8640;
        code = static_cast<int>(x);
    }
    // Code -2 is the one result that depends on the caller: it is allowed for internal_resolution
    // and refused for dynamic_resolution_min, whose message leaves out "auto".
    if (ok && !allow_auto && code == -2) ok = false;
    if (!ok) fail(message);
    return code;
}

// Returns the word's position in the list, so the order of the words fixes the stored number: in
// {"nearest", "bilinear", "stable", "xbr"}, "stable" gives 2. Inserting a word anywhere but at the
// end changes the numbers of those after it. Matching is case-sensitive.
int32_t word_choice(const toml::value& v, std::initializer_list<const char*> words, const std::string& message) {
    std::string s = str(v);
    int32_t i = 0;
    for (const char* w : words) {
        if (s == w) return i;
        ++i;
    }
    // Nothing is returned after this call, so fail must not come back.
    fail(fmt(message, {s}));
}

void read_video(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    // Reads an optional switch; an absent key leaves the member as it was.
    auto b = [&](const char* key, bool& member) {
        if (const toml::value* v = lookup(t, key)) member = boolean(*v);
    };
    if (const toml::value* v = lookup(t, "supersampling"))
        rc.supersampling = static_cast<int32_t>(ranged(*v, 1, 32, "[video] supersampling out of range (1..32): {}"));
    if (const toml::value* v = lookup(t, "depth24_trailing_margin"))
        rc.depth24_trailing_margin =
            static_cast<int32_t>(ranged(*v, 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}"));
    if (const toml::value* v = lookup(t, "internal_resolution"))
        rc.internal_resolution = resolution(*v, true,
            "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a "
            "number of lines");
    b("dynamic_resolution", rc.dynamic_resolution);
    if (const toml::value* v = lookup(t, "dynamic_resolution_min"))
        rc.dynamic_resolution_min = resolution(*v, false,
            "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
            "number of lines");
    if (const toml::value* v = lookup(t, "resolution_reference_lines"))
        rc.resolution_reference_lines =
            static_cast<int32_t>(ranged(*v, 120, 1024, "[video] resolution_reference_lines out of range (120..1024): {}"));
    // Zero is a value of its own outside the range: 0 and 240 are accepted, 1 and 239 are refused.
    auto zero_or_lines = [&](const char* key, int32_t& member, const char* message) {
        if (const toml::value* v = lookup(t, key)) {
            int64_t x = integer(*v);
            if (x != 0 && !in_range_u64(x, 240, 8640)) fail(fmt(message, {dec(x)}));
            member = static_cast<int32_t>(x);
        }
    };
    zero_or_lines("match_display_max_lines", rc.match_display_max_lines,
                  "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}");
    zero_or_lines("supersample_disable_at_lines", rc.supersample_disable_at_lines,
                  "[video] supersample_disable_at_lines must be 0 or 240..8640: {}");
    if (const toml::value* v = lookup(t, "window_width"))
        rc.window_width = static_cast<int32_t>(ranged(*v, 640, 7680, "[video] window_width out of range (640..7680): {}"));
    b("antialiasing", rc.antialiasing);
    if (const toml::value* v = lookup(t, "antialiasing_mode"))
        rc.antialiasing_mode = word_choice(*v, {"off", "fxaa", "fxaa_hq"},
                                           "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (const toml::value* v = lookup(t, "bloom")) {
        double x = number(*v);
        // Written as a negated range test so that NaN, which TOML allows, is refused: both
        // comparisons are false for it, and the negation makes the condition true.
        if (!(x >= 0.0 && x <= 2.0)) fail(fmt("[video] bloom out of range (0.0..2.0): {}", {num_text(x)}));
        rc.bloom = static_cast<float>(x);
    }
    if (const toml::value* v = lookup(t, "post_shader")) {
        std::string s = str(*v);
        // An empty string leaves post_shader unset instead of resolving to the project directory
        // itself.
        if (!s.empty()) rc.post_shader = host_resolve(project_root, std::filesystem::path(s));
    }
    if (const toml::value* v = lookup(t, "supersample")) {
        double x = number(*v);
        if (!(x >= 1.0 && x <= 4.0)) fail(fmt("[video] supersample out of range (1.0..4.0): {}", {num_text(x)}));
        // Stored in thousandths; adding 0.5 before the truncating cast rounds to the nearest one.
        // 1.5 gives 1500, and 1.2346 gives 1235 where plain truncation would give 1234.
        rc.supersample_milli = static_cast<int32_t>(x * 1000.0 + 0.5);
    }
    if (const toml::value* v = lookup(t, "texture_filtering"))
        rc.texture_filtering = word_choice(*v, {"nearest", "bilinear", "stable", "xbr"},
            "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": {}");
    if (const toml::value* v = lookup(t, "fmv_filter"))
        rc.fmv_filter = word_choice(*v, {"nearest", "bilinear", "sharp", "bicubic"},
            "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    if (const toml::value* v = lookup(t, "renderer"))
        rc.renderer = word_choice(*v, {"software", "opengl", "vulkan"},
                                  "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    b("offer_vulkan", rc.offer_vulkan);
    b("geometry_correction", rc.geometry_correction);
    b("perspective_texturing", rc.perspective_texturing);
    b("pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag keeps a tolerance written in the document apart from the built-in default, even
    // when the two are equal.
    if (has(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = 1;
    }
    if (const toml::value* v = lookup(t, "pgxp_position_fallback")) {
        rc.pgxp_position_fallback = boolean(*v);
        rc.has_pgxp_position_fallback = 1;
    }
    b("pgxp_preserve_projection", rc.pgxp_preserve_projection);
    b("fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    if (const toml::value* v = lookup(t, "texture_lod"))
        rc.texture_lod = word_choice(*v, {"off", "mipmap"}, "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    if (const toml::value* v = lookup(t, "anisotropic_filtering"))
        rc.anisotropic_filtering = int32_key(*v, "[video] anisotropic_filtering must be 1..16: {}",
                                             [](int64_t x) { return x >= 1 && x <= 16; });
    b("accurate_blending", rc.accurate_blending);
    // Not a word_choice list, because "on" and "scaled" share the number 1.
    if (const toml::value* v = lookup(t, "dithering")) {
        std::string s = str(*v);
        if (s == "off") rc.dithering = 0;
        else if (s == "on" || s == "scaled") rc.dithering = 1;
        else if (s == "fine") rc.dithering = 2;
        else fail(fmt("[video] dithering must be \"on\", \"fine\" or \"off\": {}", {s}));
    }
    b("pgxp_depth_buffer", rc.pgxp_depth_buffer);
    b("pgxp_color_correction", rc.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (const toml::value* v = lookup(t, "pgxp_seam"))
        rc.pgxp_seam = word_choice(*v, {"off", "fine", "wide"}, "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    b("pgxp_mod_only", rc.pgxp_mod_only);
    if (const toml::value* v = lookup(t, "crt_filter"))
        rc.crt_filter = word_choice(*v, {"raw", "crt", "composite", "trinitron"},
                                    "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    b("scanlines", rc.scanlines);
    if (has(t, "scanline_strength")) {
        // Out-of-range strengths are clamped, not refused as most numbers in this table are: 1.7
        // becomes 1.0 and -0.2 becomes 0.0.
        double x = toml_number(t, "scanline_strength");
        rc.scanline_strength = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    }
    b("auto_skip_fmv", rc.auto_skip_fmv);
    b("offer_skip_fmv", rc.offer_skip_fmv);
    if (const toml::value* v = lookup(t, "fmv_skip_total_table")) rc.fmv_skip_total_table = static_cast<uint32_t>(integer(*v));
    if (const toml::value* v = lookup(t, "fmv_skip_movie_id")) rc.fmv_skip_movie_id = static_cast<uint32_t>(integer(*v));
    if (const toml::value* v = lookup(t, "fmv_skip_end_total")) rc.fmv_skip_end_total = static_cast<uint32_t>(integer(*v));
    b("fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (const toml::value* v = lookup(t, "fmv_skip_no_xa_hold")) {
        uint32_t x = static_cast<uint32_t>(integer(*v));
        if (x < 4 || x > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = x;
    }
    b("low_latency_input", rc.low_latency_input);
    b("texture_window_batching", rc.texture_window_batching);
    b("render_thread", rc.render_thread);
    b("offer_render_pipeline", rc.offer_render_pipeline);
    b("present_thread", rc.present_thread);
    b("frame_generation", rc.frame_generation);
    if (const toml::value* v = lookup(t, "frame_generation_method"))
        rc.frame_generation_method = word_choice(*v, {"redraw", "reprojection"},
                                                 "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // Several words map to one number, and adaptive is negative, so the values are set by hand: on
    // and vsync give 1, off and immediate 0, adaptive -1, vrr 2.
    if (const toml::value* v = lookup(t, "vsync")) {
        std::string s = str(*v);
        if (s == "on" || s == "vsync") rc.vsync = 1;
        else if (s == "off" || s == "immediate") rc.vsync = 0;
        else if (s == "adaptive") rc.vsync = -1;
        else if (s == "vrr") rc.vsync = 2;
        else fail(fmt("[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}", {s}));
    }
    b("frame_interpolation", rc.frame_interpolation);
    // The gap between 0 and 90 is refused, so 60 is an error while 0 and 144 are accepted. There
    // is no upper limit beyond int32_t.
    if (const toml::value* v = lookup(t, "frame_interpolation_fps"))
        rc.frame_interpolation_fps = int32_key(*v, "[video] frame_interpolation_fps must be 0 (display) or >= 90",
                                               [](int64_t x) { return x == 0 || x >= 90; });
    b("offer_frame_interpolation", rc.offer_frame_interpolation);
    if (const toml::value* v = lookup(t, "aspect_ratio")) {
        std::string s = str(*v);
        int w = 0, h = 0;
        // The parser writes w and h only on success, so the members below receive a checked pair.
        if (!parse_aspect_ratio(s, &w, &h))
            fail(fmt("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                     "\"16:9\"): {}", {s}));
        rc.aspect_ratio_w = w;
        rc.aspect_ratio_h = h;
    }
}

void read_audio(const toml::value& t, RuntimeConfig& rc) {
    if (const toml::value* v = lookup(t, "buffer_ms"))
        rc.buffer_ms = static_cast<int32_t>(ranged(*v, 30, 500, "[audio] buffer_ms out of range (30..500): {}"));
    if (const toml::value* v = lookup(t, "spu_hq")) rc.spu_hq = boolean(*v);
}

void read_controller(const toml::value& t, RuntimeConfig& rc) {
    // The keys run from general to specific, in two groups, and later ones overwrite earlier ones.
    // default_analog sets both ports and p1_analog or p2_analog then changes one of them; in this
    // group true is stored as 1 and false as 2.
    if (const toml::value* v = lookup(t, "default_analog")) {
        rc.p1_mode = rc.p2_mode = boolean(*v) ? 1 : 2;
        rc.has_pad_modes = 1;
    }
    if (const toml::value* v = lookup(t, "p1_analog")) {
        rc.p1_mode = boolean(*v) ? 1 : 2;
        rc.has_pad_modes = 1;
    }
    if (const toml::value* v = lookup(t, "p2_analog")) {
        rc.p2_mode = boolean(*v) ? 1 : 2;
        rc.has_pad_modes = 1;
    }
    // Comes after the analog switches, so it replaces both ports even when p1_analog or p2_analog
    // was given. p1_mode and p2_mode are read last and have the final say for their port.
    if (const toml::value* v = lookup(t, "default_mode")) {
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(str(*v), 1);
        rc.has_pad_modes = 1;
    }
    if (const toml::value* v = lookup(t, "p1_mode")) {
        rc.p1_mode = pad_mode_from_string(str(*v), 1);
        rc.has_pad_modes = 1;
    }
    if (const toml::value* v = lookup(t, "p2_mode")) {
        rc.p2_mode = pad_mode_from_string(str(*v), 1);
        rc.has_pad_modes = 1;
    }
    if (const toml::value* v = lookup(t, "p1_device")) {
        rc.p1_device = str(*v);
        // An empty device name is stored but does not set the flag, so it counts as no choice. The
        // flag is never cleared here.
        if (!rc.p1_device.empty()) rc.has_p1_device = 1;
    }
    if (const toml::value* v = lookup(t, "p2_device")) {
        rc.p2_device = str(*v);
        if (!rc.p2_device.empty()) rc.has_p2_device = 1;
    }
    if (const toml::value* v = lookup(t, "lock_mode")) rc.lock_mode = boolean(*v);
    if (const toml::value* v = lookup(t, "lock_device")) rc.lock_device = boolean(*v);
    if (const toml::value* v = lookup(t, "deadzone")) {
        // The limit is the largest positive value of a signed 16-bit number.
        rc.deadzone = static_cast<int32_t>(ranged(*v, 0, 32767, "[controller] deadzone out of range (0..32767): {}"));
        rc.has_deadzone = 1;
    }
    if (const toml::value* v = lookup(t, "multitap_port")) {
        // Ports are numbered from 1 here, so 0 is refused.
        rc.multitap_port = static_cast<int32_t>(ranged(*v, 1, 2, "[controller] multitap_port must be 1 or 2, got {}"));
        rc.has_multitap_port = 1;
    }
    if (const toml::value* v = lookup(t, "multitap")) {
        rc.multitap = boolean(*v);
        rc.has_multitap = 1;
    }
    if (const toml::value* v = lookup(t, "multitap_analog")) {
        rc.multitap_analog = boolean(*v);
        rc.has_multitap_analog = 1;
    }
    if (const toml::value* v = lookup(t, "legacy_pad_config")) rc.legacy_pad_config = boolean(*v);
    if (const toml::value* v = lookup(t, "direct_shortcut")) {
        rc.direct_shortcut = str(*v);
        // A reference to the member just stored, so the check and the message use the same text.
        const std::string& s = rc.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(fmt("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                     "fast_forward_toggle, got '{}'", {s}));
        // The button is looked up only when direct_shortcut is present, and is then required. A
        // direct_shortcut_button on its own is ignored.
        const toml::value* button = lookup(t, "direct_shortcut_button");
        if (!button) fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut_button = str(*button);
    }
    if (const toml::value* v = lookup(t, "select_shortcuts")) rc.select_shortcuts = boolean(*v);
    if (const toml::value* v = lookup(t, "experimental_jogcon_force_feedback"))
        rc.experimental_jogcon_force_feedback = boolean(*v);
    if (const toml::value* v = lookup(t, "experimental_jogcon_force_feedback_invert"))
        rc.experimental_jogcon_force_feedback_invert = boolean(*v);
    if (const toml::value* v = lookup(t, "anti_deadzone")) {
        rc.anti_deadzone =
            static_cast<int32_t>(ranged(*v, 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}"));
        rc.has_anti_deadzone = 1;
    }
}

}  // namespace

// Reads "W:H" and returns false for bad text or a shape outside 4:3 to 32:9. The outputs are
// written only on success.
bool parse_aspect_ratio(const std::string& text, int* w, int* h) {
    size_t colon = text.find(':');
    // Both sides of the colon need at least one character. Only the first colon splits, so
    // "16:9:1" leaves "9:1" as the height, which whole refuses.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    // Accepts a part only if strtol consumes all of it.
    auto whole = [](const std::string& part, long* out) {
        // strtol stops at a NUL, so without this test a part such as "16" followed by a NUL and
        // more text would be taken as 16.
        if (part.find('\0') != std::string::npos) return false;
        const char* begin = part.c_str();
        char* end = nullptr;
        // strtol sets errno on overflow but never resets it, so an older ERANGE would otherwise
        // make a good number fail.
        errno = 0;
        long v = std::strtol(begin, &end, 10);
        if (end == begin || *end != '\0' || errno == ERANGE) return false;
        *out = v;
        return true;
    };
    long a = 0, b = 0;
    if (!whole(text.substr(0, colon), &a) || !whole(text.substr(colon + 1), &b)) return false;
    // Bounding both sides first also keeps the products in the next test tiny.
    if (a < 1 || a > 99 || b < 1 || b > 99) return false;
    // Compares the ratios by cross-multiplying, without rounding. 16:9 gives 48 against 36 and 288
    // against 144, and passes. 5:4 gives 15 against 16 and is too narrow; 33:9 gives 288 against
    // 297 and is too wide. Exactly 4:3 and 32:9 are accepted.
    if (3 * a < 4 * b || 32 * b < 9 * a) return false;
    // Either pointer may be null when the caller only wants the text checked.
    if (w) *w = static_cast<int>(a);
    if (h) *h = static_cast<int>(b);
    return true;
}

// Localization has to be read before runtime, because both can set the language and the [runtime]
// key is meant to replace the other. The remaining tables fill separate members.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    if (const toml::value* t = lookup(root, "localization")) read_localization(*t, rc);
    if (const toml::value* t = lookup(root, "runtime")) read_runtime(*t, project_root, rc);
    if (const toml::value* t = lookup(root, "flimbor_timing")) read_flimbor(*t, rc);
    if (const toml::value* t = lookup(root, "timing")) read_timing(*t, rc);
    if (const toml::value* t = lookup(root, "video")) read_video(*t, project_root, rc);
    // Only one key is taken from this table, so it has no reader function of its own.
    if (const toml::value* t = lookup(root, "launcher"))
        if (const toml::value* v = lookup(*t, "quick_controls")) rc.quick_controls = boolean(*v);
    if (const toml::value* t = lookup(root, "audio")) read_audio(*t, rc);
    if (const toml::value* t = lookup(root, "controller")) read_controller(*t, rc);
    return rc;
}

}  // namespace CorvantixV4
