// The frame trace. Recording touches only the pending record and a few counters (no allocation,
// no formatting on the render path); all writers append through app(), which formats at a
// position when it lies inside the buffer and always returns the full length, so the same call
// chain measures and fills.
#include "present/frame_trace.h"
#include "debug/debug_history.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The position in this table is the stage number given to psx_frame_trace_add, and the text
// becomes the JSON key, the CSV column and the Chrome event name. A new stage therefore needs its
// name at the matching index; an entry left out would be a null pointer handed to a %s format.
const char* const kStages[FRAME_TRACE_STAGES] = {
    "guest_sim",     "pair_total",   "eye_begin_l",  "eye_guest_l",    "eye_end_l",      "eye_restore_l",
    "eye_begin_r",   "eye_guest_r",  "eye_end_r",    "eye_restore_r",  "xr_wait_frame",  "xr_begin_frame",
    "xr_acquire",    "xr_wait_image", "xr_copy",     "xr_release",     "xr_end_frame",   "pose_age",
    "hud_capture",   "hud_draw",     "hud_readback", "game_env",       "game_world",     "game_text",
    "game_traverse", "game_icon",    "game_submit",  "game_laser",     "game_select",    "snapshot_extract",
    "snapshot_publish", "xr_locate", "host_prep"};
// Entry i names bit 1 << i of a record's flags, so a flags value of 5 (bits 0 and 2) reads
// "published|shed".
const char* const kFlags[10] = {"published", "stale", "shed",        "failed",          "xr_empty",
                                "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

bool s_enabled = false;
bool s_configured = false;
int s_capacity = 2048;
// Ring storage. Only the first s_capacity entries are in use, and the record numbered seq lives in
// slot (seq - 1) % s_capacity.
FrameTraceRecord s_records[FRAME_TRACE_MAX_CAPACITY];
FrameTraceRecord s_pending;
// True between open and commit. The functions that fill s_pending test this flag and do nothing
// while it is false, so callers need not check whether tracing is on.
bool s_open = false;
// s_opened hands out sequence numbers and runs one ahead of s_committed while a record is open.
// s_missing counts records committed with no stage time that were not shed.
uint64_t s_opened = 0, s_committed = 0, s_missing = 0;
uint64_t (*s_clock)(void) = nullptr;
// Highest open time so far, kept so that record times never run backwards when the clock does.
uint64_t s_high_ms = 0;
// Needed beside s_last_publish_ms because 0 is also a valid publish time.
bool s_published_any = false;
uint64_t s_last_publish_ms = 0;
char s_runtime[128] = "";
uint32_t s_target_period_us = 0;

void configure_lazily() {
    if (!s_configured) psx_frame_trace_configure_from_env();
}

// A null source leaves the old text in place; a long one is cut to fit and still terminated.
void copy_text(char* dst, size_t size, const char* src) {
    if (!src) return;
    std::snprintf(dst, size, "%s", src);
}

long app(char* buf, long size, long pos, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Returns the position the text would have reached, even past the end. With size 10 and pos 8, a
// five-character text stores one character and the terminator and returns 13; the next call sees
// pos beyond size and only measures. A formatting error leaves the position where it was.
long app(char* buf, long size, long pos, const char* fmt, ...) {
    if (pos < 0) pos = 0;
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (buf && pos < size) {
        n = std::vsnprintf(buf + pos, static_cast<size_t>(size - pos), fmt, ap);
    } else {
        n = std::vsnprintf(nullptr, 0, fmt, ap);
    }
    va_end(ap);
    return n < 0 ? pos : pos + n;
}

// JSON escape into at most `limit` characters, never cutting an escape.
void esc(char* out, size_t limit, const char* text) {
    size_t o = 0;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20
    // and pass through unchanged.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char tmp[8];
        if (*p == '"' || *p == '\\') {
            std::snprintf(tmp, sizeof tmp, "\\%c", *p);
        } else if (*p == '\n') {
            std::snprintf(tmp, sizeof tmp, "\\n");
        } else if (*p < 0x20) {
            std::snprintf(tmp, sizeof tmp, "\\u%04x", *p);
        } else {
            tmp[0] = static_cast<char>(*p);
            tmp[1] = 0;
        }
        const size_t n = std::strlen(tmp);
        // Stops at the first piece that does not fit. With a limit of 55 and 54 characters stored,
        // a quote needs two more and ends the text there, so no lone backslash can swallow the
        // closing quote.
        if (o + n > limit) break;
        std::memcpy(out + o, tmp, n);
        o += n;
    }
    out[o] = 0;
}

uint64_t retained() {
    return s_committed < static_cast<uint64_t>(s_capacity) ? s_committed : static_cast<uint64_t>(s_capacity);
}

// A max of zero or less means every held record.
uint64_t count_for(int max) {
    const uint64_t r = retained();
    return (max > 0 && static_cast<uint64_t>(max) < r) ? static_cast<uint64_t>(max) : r;
}

// Calls f for each held record among the newest n, oldest first.
template <class F>
void walk(uint64_t n, F f) {
    // Sequence numbers start at 1. With 100 committed, a capacity of 64 and n = 64, the walk runs
    // from 37 (slot 36) to 100 (slot 35).
    for (uint64_t seq = s_committed - n + 1; seq <= s_committed && n; ++seq) {
        const FrameTraceRecord& r = s_records[(seq - 1) % static_cast<uint64_t>(s_capacity)];
        // A slot that holds some other record, as can happen once the capacity has changed, is
        // skipped, so f may run fewer than n times.
        if (r.seq == seq) f(r);
    }
}

uint32_t sat_add(uint32_t a, uint64_t b) {
    // Adding in 64 bits lets the overflow show: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF instead of
    // wrapping to 0x10.
    const uint64_t s = a + b;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

}  // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
    // Set here rather than in configure_lazily, so a direct call also stops the lazy one from
    // reading the environment again.
    s_configured = true;
    const char* e = std::getenv("PSX_FRAME_TRACE");
    // Only the first character counts: "1" and "yes" turn tracing on, while unset, empty, "0" and
    // "01" leave it off.
    s_enabled = e && e[0] && e[0] != '0';
    const char* c = std::getenv("PSX_FRAME_TRACE_CAP");
    if (c && c[0]) {
        const long long v = std::strtoll(c, nullptr, 0);
        if (v >= 64) {
            // Rounds the request up to a power of two, so 100 becomes 128; requests below 64 leave
            // the capacity alone. FRAME_TRACE_MAX_CAPACITY has to be 64 times a power of two, or
            // the last doubling would step past the end of s_records.
            int cap = 64;
            while (cap < v && cap < FRAME_TRACE_MAX_CAPACITY) cap <<= 1;
            s_capacity = cap;
        }
    }
}

void psx_frame_trace_set_clock(uint64_t (*clock)(void)) { s_clock = clock; }

int psx_frame_trace_set_enabled(int on) {
    // Runs before the assignment; otherwise the first later lazy configuration would overwrite the
    // caller's choice with the environment's.
    configure_lazily();
    s_enabled = on != 0;
    return s_enabled;
}

int psx_frame_trace_enabled(void) {
    configure_lazily();
    return s_enabled ? 1 : 0;
}

// Sequence numbers start again at 1 and an open record is discarded, so its later commit does
// nothing. The enabled state, capacity and clock are kept.
void psx_frame_trace_reset(void) {
    debug_ring_zero_release(s_records, sizeof s_records);
    s_opened = s_committed = s_missing = 0;
    s_high_ms = 0;
    s_published_any = false;
    s_last_publish_ms = 0;
    s_open = false;
    s_runtime[0] = 0;
    s_target_period_us = 0;
}

void psx_frame_trace_session(const char* runtime, uint32_t target_period_us) {
    if (!s_enabled) return;
    s_target_period_us = target_period_us;
    if (runtime && std::strcmp(runtime, s_runtime) != 0) copy_text(s_runtime, sizeof s_runtime, runtime);
}

// Returns 1 only when this call started a record. A nested open returns 0 and leaves the outer
// record untouched.
int psx_frame_trace_open(void) {
    configure_lazily();
    if (!s_enabled || s_open) return 0;
    std::memset(&s_pending, 0, sizeof s_pending);
    s_pending.seq = s_opened + 1;
    // Eye 0 is a real eye, so "no eye failed" has to be -1 rather than the zero left by memset.
    s_pending.eye_failed = -1;
    const uint64_t now = s_clock ? s_clock() : 0;
    // If the last record opened at 500 and the clock now says 480, this one gets 500. The unsigned
    // age subtraction in commit relies on that order.
    s_pending.open_ms = now > s_high_ms ? now : s_high_ms;
    s_high_ms = s_pending.open_ms;
    ++s_opened;
    s_open = true;
    return 1;
}

// Times for the same stage add up within a record, so a stage may be reported in several pieces.
void psx_frame_trace_add(int stage, uint64_t us) {
    if (!s_open || stage < 0 || stage >= FRAME_TRACE_STAGES) return;
    s_pending.stages_us[stage] = sat_add(s_pending.stages_us[stage], us);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_open) return;
    s_pending.guest_frame = guest_frame;
    s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
    if (!s_open) return;
    s_pending.attempt = attempt;
    s_pending.shed = shed;
    s_pending.shed_ms = shed_ms;
    // Besides marking the record, this flag tells commit that empty stage times are expected.
    if (shed) s_pending.flags |= FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int published, uint64_t pair_id, int eye_failed, const char* failure) {
    if (!s_open) return;
    s_pending.pair_id = pair_id;
    s_pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    // Publishing forces source 1 over anything psx_frame_trace_source stored before, and that
    // function in turn fills only a source that is still 0.
    if (published) {
        s_pending.source = 1;
        s_pending.flags |= FRAME_TRACE_PUBLISHED;
    } else {
        s_pending.flags |= FRAME_TRACE_STALE;
        // An unpublished frame without a failure text is merely stale; the failed flag needs a
        // text.
        if (failure && failure[0]) {
            s_pending.flags |= FRAME_TRACE_FAILED;
            copy_text(s_pending.failure, sizeof s_pending.failure, failure);
        }
    }
}

void psx_frame_trace_source(uint8_t source) {
    if (s_open && s_pending.source == 0) s_pending.source = source;
}

void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims) {
    if (!s_open || (eye != 0 && eye != 1)) return;
    (eye ? s_pending.prims_r : s_pending.prims_l) = prims;
    (eye ? s_pending.tex_prims_r : s_pending.tex_prims_l) = tex_prims;
    // The fields without an eye suffix hold the counts of the eye reported last, not the sum of
    // both.
    s_pending.prims = prims;
    s_pending.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, uint32_t cycles) {
    if (!s_open || (eye != 0 && eye != 1)) return;
    (eye ? s_pending.cycles_r : s_pending.cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks) {
    if (!s_open) return;
    // These two accumulate over the record, whereas psx_frame_trace_gpu_sample overwrites its
    // values.
    s_pending.tex_bytes += tex_bytes;
    s_pending.vram_leaks = sat_add(s_pending.vram_leaks, vram_leaks);
}

void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames) {
    if (!s_open) return;
    s_pending.gpu_scene_us = scene_us;
    s_pending.gpu_present_us = present_us;
    s_pending.gpu_sample_age_frames = age_frames;
}

void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh) {
    if (!s_open) return;
    s_pending.xr_display_delta_us = display_delta_us;
    if (fresh) {
        s_pending.xr_submit_fresh = 1;
    } else {
        s_pending.xr_submit_fresh = 0;
        // A later fresh call in the same record sets xr_submit_fresh back to 1 but leaves this
        // flag standing.
        s_pending.flags |= FRAME_TRACE_XR_REPEAT;
    }
}

void psx_frame_trace_flag(uint32_t bits) {
    if (s_open) s_pending.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
    if (s_open && text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

// Shares the note field with psx_frame_trace_note, so the later text wins; a null text sets the
// flag and keeps the note.
void psx_frame_trace_io(const char* text) {
    if (!s_open) return;
    s_pending.flags |= FRAME_TRACE_IO;
    if (text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

void psx_frame_trace_commit(void) {
    if (!s_open) return;
    bool any = false;
    for (uint32_t v : s_pending.stages_us) any = any || v != 0;
    // A shed frame is allowed to have no timings; any other record without them counts as missing
    // telemetry.
    if (!any && !(s_pending.flags & FRAME_TRACE_SHED)) {
        ++s_missing;
        s_pending.flags |= FRAME_TRACE_NO_TELEMETRY;
    }
    if (s_pending.flags & FRAME_TRACE_PUBLISHED) {
        s_published_any = true;
        s_pending.pair_age_ms = 0;
        s_last_publish_ms = s_pending.open_ms;
    } else if (s_published_any) {
        // A frame opened at 1033 after a publish opened at 1000 gets an age of 33. Before the
        // first publish the age stays 0.
        s_pending.pair_age_ms = s_pending.open_ms - s_last_publish_ms;
    }
    ++s_committed;
    s_open = false;
    // Once the ring is full this replaces the record that is s_capacity sequence numbers older.
    s_records[(s_pending.seq - 1) % static_cast<uint64_t>(s_capacity)] = s_pending;
}

int psx_frame_trace_capacity(void) { return s_capacity; }
uint64_t psx_frame_trace_committed(void) { return s_committed; }
// Records already overwritten: 2100 committed with a capacity of 2048 gives 52.
uint64_t psx_frame_trace_dropped(void) {
    return s_committed > static_cast<uint64_t>(s_capacity) ? s_committed - static_cast<uint64_t>(s_capacity) : 0;
}
uint64_t psx_frame_trace_missing(void) { return s_missing; }

// The caller provides room for max records. Here a max of zero or less returns nothing, unlike in
// the text writers, where it selects all held records.
int psx_frame_trace_read(FrameTraceRecord* out, int max) {
    if (!out || max <= 0 || s_committed == 0) return 0;
    int n = 0;
    walk(count_for(max), [&](const FrameTraceRecord& r) { out[n++] = r; });
    return n;
}

const char* psx_frame_trace_stage_name(int index) {
    return index >= 0 && index < FRAME_TRACE_STAGES ? kStages[index] : "?";
}

const char* psx_frame_trace_flag_names(uint32_t flags, char* out, int len) {
    if (!out || len <= 0) return "";
    out[0] = 0;
    long pos = 0;
    for (int i = 0; i < 10; ++i) {
        if (!(flags & (1u << i))) continue;
        // app() returns the full length even when it cut a name, so this test ends the list after
        // a cut or an exact fit.
        if (pos >= len - 1) break;
        pos = app(out, len, pos, "%s%s", pos ? "|" : "", kFlags[i]);
    }
    return out;
}

// With a null out it only measures. The result leaves out the terminator, so a buffer needs that
// many bytes plus one, and a result of len or more means the text was cut. "count" is the number
// of records ever committed since the last reset, which can exceed the length of "records".
int psx_frame_trace_to_json(char* out, int len, int max) {
    if (len < 0 || (out && len == 0)) return 0;
    char rt[256];
    esc(rt, 255, s_runtime);
    long p = app(out, len, 0,
                 "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
                 "\"target_period_us\":%u,\"records\":[",
                 s_enabled ? 1 : 0, static_cast<unsigned>(s_capacity), static_cast<unsigned long long>(s_committed),
                 static_cast<unsigned long long>(psx_frame_trace_dropped()), static_cast<unsigned long long>(s_missing),
                 rt, s_target_period_us);
    bool first = true;
    walk(count_for(max), [&](const FrameTraceRecord& r) {
        // Escaping can lengthen a text, so a failure or note full of quotes may be cut earlier
        // here than in the record.
        char fail[56], note[56];
        esc(fail, 55, r.failure);
        esc(note, 55, r.note);
        p = app(out, len, p,
                "%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,\"pair_id\":%llu,"
                "\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,\"prims\":%u,\"tex_prims\":%u,"
                "\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,"
                "\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,\"gpu_scene_us\":%u,\"gpu_present_us\":%u,"
                "\"gpu_sample_age_frames\":%u,\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\","
                "\"note\":\"%s\",\"stages_us\":{",
                first ? "" : ",", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
                static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
                static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
                static_cast<unsigned long long>(r.pair_age_ms), r.source, r.eye_failed, r.shed, r.shed_ms, r.prims,
                r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks,
                static_cast<unsigned long long>(r.tex_bytes), r.flags, r.gpu_scene_us, r.gpu_present_us,
                r.gpu_sample_age_frames, r.xr_display_delta_us, r.xr_submit_fresh, fail, note);
        for (int i = 0; i < FRAME_TRACE_STAGES; ++i) p = app(out, len, p, "%s\"%s\":%u", i ? "," : "", kStages[i], r.stages_us[i]);
        p = app(out, len, p, "}}");
        first = false;
    });
    p = app(out, len, p, "]}");
    return static_cast<int>(p);
}

int psx_frame_trace_to_csv(char* out, int len, int max) {
    if (len < 0 || (out && len == 0)) return 0;
    // The row format below repeats this column order by hand, so both must change together. The
    // streak_ms column carries shed_ms, and flags appear as joined names where the JSON has the
    // number.
    long p = app(out, len, 0, "%s",
                 "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
                 "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
                 "xr_display_delta_us,xr_submit_fresh,gpu_scene_us,gpu_present_us,gpu_sample_age_frames");
    for (const char* s : kStages) p = app(out, len, p, ",%s", s);
    p = app(out, len, p, ",failure,note\n");
    walk(count_for(max), [&](const FrameTraceRecord& r) {
        // All ten names with their separators take 84 characters, so 96 bytes hold any
        // combination.
        char names[96];
        psx_frame_trace_flag_names(r.flags, names, sizeof names);
        p = app(out, len, p, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u,%u,%u,%u",
                static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
                static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
                static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
                static_cast<unsigned long long>(r.pair_age_ms), r.source, r.eye_failed, names, r.shed, r.shed_ms,
                r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r,
                r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes), r.xr_display_delta_us, r.xr_submit_fresh,
                r.gpu_scene_us, r.gpu_present_us, r.gpu_sample_age_frames);
        for (uint32_t v : r.stages_us) p = app(out, len, p, ",%u", v);
        p = app(out, len, p, ",\"%s\",\"%s\"\n", r.failure, r.note);
    });
    return static_cast<int>(p);
}

int psx_frame_trace_to_chrome_json(char* out, int len, int max) {
    if (len < 0 || (out && len == 0)) return 0;
    long p = app(out, len, 0, "{\"traceEvents\":[");
    bool first = true;
    walk(count_for(max), [&](const FrameTraceRecord& r) {
        char names[96];
        psx_frame_trace_flag_names(r.flags, names, sizeof names);
        // Chrome trace times are in microseconds. A record stores durations but no start times, so
        // its stages are laid end to end in kStages order: with open_ms 5, a first stage of 200
        // and a third of 300, the events start at 5000 and 5200. The position on the time axis is
        // therefore not when the work ran.
        uint64_t ts = r.open_ms * 1000u;
        for (int i = 0; i < FRAME_TRACE_STAGES; ++i) {
            const uint32_t d = r.stages_us[i];
            if (d) {
                p = app(out, len, p,
                        "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                        "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                        first ? "" : ",", kStages[i], static_cast<unsigned long long>(ts),
                        static_cast<unsigned long long>(d), static_cast<unsigned long long>(r.seq),
                        static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id), names);
                first = false;
            }
            ts += d;
        }
    });
    p = app(out, len, p, "]}");
    return static_cast<int>(p);
}

// Makes the next lazy call read the environment again. Records and counters stay until
// psx_frame_trace_reset.
void psx_frame_trace_unconfigure_for_test(void) {
    s_configured = false;
    s_enabled = false;
    s_capacity = 2048;
}

}  // extern "C"
