/*
 * Turns setting ids and their stored text into integer codes, and turns a resolution code into a
 * renderer scale. Values gather in s_player one call at a time; psx_host_enh_reset copies that
 * record to s_req, and psx_host_enh_requests hands out s_req alone. A value set after the copy
 * therefore stays unseen until the next reset. The parse functions keep no state and answer text
 * they cannot read with a fallback code. psx_host_enh_render_scale works purely from its arguments
 * and takes the codes that the internal resolution parser yields.
 */
#include "config/settings_host_enh.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config_values.h"
#include "config/settings_catalogue.h"

// 23 int32_t fields take 92 bytes and post_shader 4096, which gives 4188. A field added, removed
// or resized stops the build here.
static_assert(sizeof(PsxHostEnhRequests) == 4188, "readers rely on this layout");

namespace {

PsxHostEnhRequests s_player;
PsxHostEnhRequests s_req;
// False until clear_player has run. The zeros of a static record are not the defaults: a rewind
// depth or interval of 0 is no valid value.
bool s_player_ready = false;

void clear_player() {
    std::memset(&s_player, 0, sizeof s_player);
    // Only defaults other than zero are listed. -104 is the code for 4x. The group flags stay 0,
    // so a field such as scanlines holds 0, not -1, until its group is opened.
    s_player.scanline_strength = 50;
    s_player.rewind_depth = 50;
    s_player.rewind_interval = 15;
    s_player.resolution_set = 1;
    s_player.internal_resolution = -104;
    s_player_ready = true;
}

void ensure_player() {
    if (!s_player_ready) clear_player();
}

bool eq(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The index of the match is the code itself, so the order of each word list is bound to the codes
// in the header: "crt" at index 1 gives screen_kind 1. Null or an unlisted word gives -1.
int word(const char* text, const char* const* words, int count) {
    if (!text) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(text, words[i]) == 0) return i;
    return -1;
}

// strtol in base 10 over the whole (non-empty) text.
bool whole_number(const char* text, long* out) {
    if (!text || !*text) return false;
    // strtol sets errno on overflow but does not clear it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Trailing characters, such as the x in "50x", leave end short of the terminator and fail
    // here; *out is then untouched.
    if (*end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

bool ascii_iequals(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        // The characters are equal here, so a zero means both strings ended together; a shorter
        // string has already failed on its terminator.
        if (!x) return true;
    }
}

// Marks the group's fields as keep on first use, so that giving one setting does not impose the
// others' zero, which would mean raw or off. Later calls must return early, or they would wipe
// values already set.
void open_screen() {
    if (s_player.screen_set) return;
    s_player.screen_set = 1;
    s_player.screen_kind = -1;
    s_player.scanlines = -1;
}

void open_image() {
    if (s_player.image_set) return;
    s_player.image_set = 1;
    s_player.smooth_scaling = -1;
    s_player.texture_filter = -1;
    s_player.fmv_filter = -1;
    s_player.dithering = -1;
}

void open_post() {
    if (s_player.post_set) return;
    s_player.post_set = 1;
    s_player.post_aa = -1;
    s_player.bloom = -1;
    s_player.bloom_strength = 25;
    s_player.post_shader_set = -1;
}

// -100 minus the code is the factor: -101 is 1x, -104 is 4x and -132 is 32x.
bool is_multiplier(int code) { return code >= -132 && code <= -101; }

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

extern "C" {

int psx_host_enh_player_clear(void) {
    clear_player();
    return 0;
}

// Returns 1 for a known id and 0 for an unknown id or a null argument. The result says nothing
// about the value: text that cannot be read still gives 1 and stores the fallback code.
int psx_host_enh_player_set(const char* id, const char* value) {
    if (!id || !value) return 0;
    ensure_player();
    PsxHostEnhRequests& p = s_player;
    if (eq(id, "video.internal_resolution")) {
        p.resolution_set = 1;
        p.internal_resolution = psx_host_enh_parse_internal_resolution(value);
    } else if (eq(id, "video.dynamic_resolution")) {
        // 0 is reserved for not given, so off needs a code of its own. The same holds for spu_hq
        // below.
        p.dynamic_resolution = eq(value, "true") ? 2 : 1;
    } else if (eq(id, "video.dynamic_resolution_min")) {
        p.resolution_min = psx_host_enh_parse_resolution_min(value);
    } else if (eq(id, "video.supersample")) {
        p.supersample_milli = psx_host_enh_parse_supersample(value);
    } else if (eq(id, "video.crt_filter")) {
        open_screen();
        p.screen_kind = psx_host_enh_parse_screen_kind(value);
    } else if (eq(id, "video.scanlines")) {
        open_screen();
        p.scanlines = eq(value, "true") ? 1 : 0;
    } else if (eq(id, "video.scanline_strength")) {
        open_screen();
        const double v = std::strtod(value, nullptr);
        // NaN fails the comparison too and ends at 50 with the out-of-range values. Adding 0.5
        // rounds to the nearest percent: 0.35 becomes 35.5 and is cut to 35.
        p.scanline_strength = (v >= 0.0 && v <= 1.0) ? static_cast<int32_t>(v * 100.0 + 0.5) : 50;
    } else if (eq(id, "video.antialiasing")) {
        open_image();
        p.smooth_scaling = eq(value, "true") ? 1 : 0;
    } else if (eq(id, "video.texture_filtering")) {
        open_image();
        p.texture_filter = psx_host_enh_parse_texture_filter(value);
    } else if (eq(id, "video.fmv_filter")) {
        open_image();
        p.fmv_filter = psx_host_enh_parse_fmv_filter(value);
    } else if (eq(id, "video.dithering")) {
        open_image();
        p.dithering = psx_host_enh_parse_dithering(eq(value, "on") ? "native" : value);
    } else if (eq(id, "video.antialiasing_mode")) {
        open_post();
        p.post_aa = psx_host_enh_parse_post_aa(value);
    } else if (eq(id, "video.bloom")) {
        open_post();
        const double v = std::strtod(value, nullptr);
        p.bloom = v > 0.0 ? 1 : 0;
        if (v > 0.0) {
            const double pct = v * 100.0 + 0.5;
            // The bound is tested on the double, before the cast, because converting a value too
            // large for int32_t is undefined. 5.0 gives 500.5 and so becomes 200.
            int32_t strength = pct >= 201.0 ? 200 : static_cast<int32_t>(pct);
            // A tiny positive value stays on at the lowest strength: 0.001 gives 0.6, is cut to 0
            // and raised to 1.
            if (strength == 0) strength = 1;
            if (strength > 200) strength = 200;
            p.bloom_strength = strength;
        }
    } else if (eq(id, "video.post_shader")) {
        // The record's field is fixed (its layout is pinned): a path that does not fit is left
        // out and said, never cut into another file's name.
        const size_t n = std::strlen(value);
        if (n >= sizeof p.post_shader) {
            std::fprintf(stderr,
                         "corvantix: settings: the post-effect path %s is too long (%zu bytes at most); it is not "
                         "taken\n",
                         value, sizeof p.post_shader - 1);
            // The id was known, hence 1. Returning before open_post leaves the group and any
            // earlier path as they were.
            return 1;
        }
        open_post();
        p.post_shader_set = *value ? 1 : 0;
        std::memcpy(p.post_shader, value, n + 1);
    } else if (eq(id, "audio.spu_hq")) {
        p.spu_hq = eq(value, "true") ? 1 : 2;
    } else if (eq(id, "video.rewind")) {
        p.rewind = eq(value, "true") ? 1 : 0;
    } else if (eq(id, "video.rewind_depth")) {
        p.rewind_depth = psx_host_enh_parse_rewind_depth(value);
    } else if (eq(id, "video.rewind_interval")) {
        p.rewind_interval = psx_host_enh_parse_rewind_interval(value);
    } else {
        return 0;
    }
    return 1;
}

void psx_host_enh_forget_for_test(void) {
    std::memset(&s_player, 0, sizeof s_player);
    std::memset(&s_req, 0, sizeof s_req);
    // With the flag down, the next set or reset fills in the defaults again.
    s_player_ready = false;
}

void psx_host_enh_reset(void) {
    // A session latched before any setting was given must get the defaults, not zeros.
    ensure_player();
    s_req = s_player;
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = s_req;
}

int psx_host_enh_parse_screen_kind(const char* text) {
    static const char* const w[] = {"raw", "crt", "composite", "trinitron"};
    return word(text, w, 4);
}

int psx_host_enh_parse_tristate(const char* text) {
    if (eq(text, "on")) return 1;
    if (eq(text, "off")) return 0;
    return -1;
}

int psx_host_enh_parse_strength(const char* text) {
    long v;
    return (whole_number(text, &v) && v >= 1 && v <= 100) ? static_cast<int>(v) : 50;
}

int psx_host_enh_parse_smoothing(const char* text) {
    if (eq(text, "smooth")) return 1;
    if (eq(text, "sharp")) return 0;
    return -1;
}

int psx_host_enh_parse_dithering(const char* text) {
    static const char* const w[] = {"off", "native", "fine"};
    return word(text, w, 3);
}

int psx_host_enh_parse_texture_filter(const char* text) {
    static const char* const w[] = {"nearest", "bilinear", "stable", "xbr"};
    return word(text, w, 4);
}

int psx_host_enh_parse_fmv_filter(const char* text) {
    static const char* const w[] = {"nearest", "bilinear", "sharp", "bicubic"};
    return word(text, w, 4);
}

int psx_host_enh_parse_rewind_depth(const char* text) {
    long v;
    if (whole_number(text, &v) && (v == 50 || v == 100 || v == 150 || v == 200)) return static_cast<int>(v);
    return 50;
}

// Tries the word "default", then the preset ids, then a count of lines. When no preset claims it,
// "4" gives -(100 + 4) = -104 and "33" gives 33. Anything else, null included, falls back to 4x.
int psx_host_enh_parse_internal_resolution(const char* text) {
    if (!text) return -104;
    if (std::strcmp(text, "default") == 0) return 0;
    for (const auto& preset : k_psx_ir_presets)
        if (std::strcmp(preset.id, text) == 0) return preset.code;
    if (CorvantixV4::resolution_line_count_text(text)) {
        // A bare 2..32 is a scale the player wrote without its "x" ("4" for "4x"): no picture
        // has so few lines, and a count of lines starts at the game's own 240.
        const int n = std::atoi(text);
        return n <= 32 ? -(100 + n) : n;
    }
    return -104;
}

int psx_host_enh_parse_resolution_min(const char* text) {
    if (!text || !*text) return 0;
    for (const auto& preset : k_psx_ir_presets)
        if (ascii_iequals(preset.id, text)) return std::strcmp(preset.id, "auto") == 0 ? 0 : preset.code;
    // Reading digit by digit refuses signs, spaces and points, and stopping above 8640 keeps v
    // from overflowing on long input.
    long v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        v = v * 10 + (*c - '0');
        if (v > 8640) return 0;
    }
    return v >= 2 ? static_cast<int>(v) : 0;
}

int psx_host_enh_parse_supersample(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (*end != '\0' || !(v >= 1.0 && v <= 4.0)) return 0;
    return static_cast<int>(v * 1000.0 + 0.5);
}

int psx_host_enh_parse_post_aa(const char* text) {
    static const char* const w[] = {"off", "fxaa", "fxaa_hq"};
    return word(text, w, 3);
}

int psx_host_enh_parse_rewind_interval(const char* text) {
    long v;
    if (whole_number(text, &v) && (v == 1 || v == 4 || v == 8 || v == 12)) return static_cast<int>(v);
    return 15;
}

// Works in stages: the mod route, else the supersampled or plain route, then the display limit for
// code -1, then a floor of 1. With 240 reference lines, 1080 display lines and 1500 for
// supersampling, code -1 asks for 1620 lines, 6.75 times the reference, so 7 if max_scale allows
// it.
unsigned psx_host_enh_render_scale(int ir_code, int ref_lines, int display_lines, int max_scale,
                                   int supersample_milli, int display_max_lines, int title_scale,
                                   bool mod_supersample) {
    const int64_t S = supersample_milli < 1000 ? 1000 : supersample_milli > 4000 ? 4000 : supersample_milli;
    const int64_t R = ref_lines > 0 ? ref_lines : 240;
    const int64_t cap = max_scale;
    const auto fit = [&](int64_t L) -> int64_t {
        if (L <= R) return 1;
        // Rounds up so that the picture has at least the lines asked for: 1080 over 240 is 4.5 and
        // gives 5.
        const int64_t n = (L + R - 1) / R;
        return n > cap ? cap : n;
    };
    const auto capped = [&](int64_t v) { return v > cap ? cap : v; };
    const bool multiplier = is_multiplier(ir_code);
    const int64_t N = -100 - static_cast<int64_t>(ir_code);

    int64_t result = 1;
    bool done = false;
    bool supersampling = supersample_milli > 1000;
    if (mod_supersample) {
        done = true;
        // 4x with S at 1500 gives 6000 thousandths, so 6.
        if (multiplier) result = capped(static_cast<int64_t>(ceil_div(static_cast<uint64_t>(N * S), 1000)));
        else if (ir_code == 1) result = static_cast<int64_t>(ceil_div(static_cast<uint64_t>(S), 1000));
        else if (ir_code == 0) {
            const int64_t t = title_scale > 0 ? title_scale : 1;
            result = capped(static_cast<int64_t>(ceil_div(static_cast<uint64_t>(t * S), 1000)));
        } else {
            // Code -1 and line counts go on to the common branch below, which applies S to the
            // lines before dividing.
            done = false;
            supersampling = S > 1000;
        }
    }
    if (!done && supersampling) {
        if (ir_code == -1)
            result = display_lines <= 0 ? 1 : fit(static_cast<int64_t>(ceil_div(static_cast<uint64_t>(display_lines) * S, 1000)));
        else if (multiplier) result = N;
        else if (ir_code <= 1) result = 1;
        else {
            const int64_t L = ir_code;
            // 34560000 is 8640 lines times the highest S, 4000. Larger products are held at 34560
            // lines when the reference is known.
            if (L * S > 34560000) result = ref_lines > 0 ? fit(34560) : cap;
            else result = fit(static_cast<int64_t>(ceil_div(static_cast<uint64_t>(L * S), 1000)));
        }
    } else if (!done) {
        if (multiplier) result = N;
        else if (ir_code == -1) result = fit(display_lines);
        else if (ir_code >= 2) result = fit(ir_code);
        else result = 1;
    }
    // Applied after supersampling, so it can take the gain back: a 7 drops to 5 when the limit is
    // 1080 lines over 240.
    if (ir_code == -1 && display_max_lines > 0) {
        const int64_t limit = fit(display_max_lines);
        if (result > limit) result = limit;
    }
    // A max_scale of 0 or less makes the cap itself fall below 1.
    if (result < 1) result = 1;
    return static_cast<unsigned>(result > UINT_MAX ? UINT_MAX : result);
}

}  // extern "C"
