// Replay playback: the session's states 3 and 4. The file is read and checked whole, the machine
// is put where the recording started, then every boundary feeds one recorded frame of pad 1 and
// compares the machine with the recording (digests every 60 frames, RAM and clock at the end).
// Every end goes through end_playback, which puts the player's settings and cards back and
// writes the verdict.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/regular_file.h"
#include "state/replay_code_text.h"
#include "state/replay_host.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"
#include "state/replay_session_internal.h"

using namespace replay_internal;

namespace {

// Everything one playback knows, from the file's contents to the counters for the verdict.
// replay_session_play_file starts from a fresh copy and fills it while checking the file,
// play_boundary advances it one frame at a time, and end_playback releases the large parts but
// leaves the counters, so results can be read until the next playback. The session state itself
// lives in s_state, shared with the recording half.
struct Playback {
    std::string play_path;
    std::unique_ptr<ReplayStep[]> steps;
    // Input is run-length coded: step_index is the step in use and step_left the number of frames
    // it still has to supply.
    uint32_t step_count = 0, step_index = 0, step_left = 0;
    // frame_played counts the frames already fed, which makes it the number of the frame about to
    // be fed.
    uint32_t frame_played = 0, frame_total = 0;
    std::vector<ReplayStateDigest> digests;
    uint32_t next_digest = 0, digests_checked = 0;
    bool diverged = false;
    // Bit masks: 1 core, 2 av, 4 aux, 8 ext. first_parts holds the first mismatch only, parts_seen
    // gathers all of them.
    uint32_t first_frame = 0, first_parts = 0, parts_seen = 0;
    ReplayCheckpoint end{};
    bool end_reached = false;
    uint64_t end_cycle = 0, recorded_end_cycle = 0;
    uint32_t differing_pages = 0;
    // settings_switched and cards_installed record what end_playback has to undo.
    bool power_on = false, cross_platform = false, takeover_armed = false, settings_switched = false,
         cards_installed = false;
    std::string recorded_build, player_build, recorded_exe, player_exe, recorded_platform, player_platform,
        recorded_codegen, player_codegen;
    std::vector<ReplayCodeEvent> events;
    uint32_t next_event = 0;
    // paced is set by an 'A' event in the code log and autocapture_input by a 'K' event. rebuild
    // means absent units are expected to come from captures made during the run. admitting is true
    // while the code log controls native code.
    bool paced = false, autocapture_input = false, rebuild = false, admitting = false;
    uint32_t missing = 0;
    std::string first_missing;
    // 1 same code set, 0 different, -1 when either side has no readable summary.
    int code_match = -1;
    // -1 without a code log, which the verdict shows as null; a log with no events gives 0.
    long code_log_events = -1;
    bool recorded_code = false, player_code = false;
    ReplayCodeSetSummary recorded_sum{}, player_sum{};
};

Playback s_play;
std::string s_verdict_path;

// Writes into the caller's buffer and returns it, for use inside a printf: mask 5 gives
// "core+aux", mask 0 gives "none".
const char* part_list(uint32_t mask, char* out, size_t size) {
    static const char* const names[4] = {"core", "av", "aux", "ext"};
    out[0] = 0;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) {
            const size_t n = std::strlen(out);
            std::snprintf(out + n, size - n, "%s%s", n ? "+" : "", names[i]);
        }
    if (!out[0]) std::snprintf(out, size, "none");
    return out;
}

// The comma goes before each member but the first, so the list never ends in one. value is copied
// as raw JSON; text has to pass through quoted first.
void member(std::string& out, bool& first, const char* name, const std::string& value) {
    out += first ? "" : ",\n";
    first = false;
    out += "  \"";
    out += name;
    out += "\": ";
    out += value;
}
std::string quoted(const std::string& text) {
    std::string s;
    replay_json_string(text, s);
    return s;
}

// Does nothing without a verdict path and gives up silently if the file cannot be opened. Each
// call rewrites the file whole. It reads s_result, so callers set that first.
void write_verdict(const std::string& reason) {
    if (s_verdict_path.empty()) return;
    std::FILE* f = std::fopen(s_verdict_path.c_str(), "wb");
    if (!f) return;
    const Playback& p = s_play;
    char parts[64];
    std::string o = "{\n";
    bool first = true;
    member(o, first, "schema", quoted("corvantix-replay-verdict/1"));
    member(o, first, "result", quoted(replay_result_text(s_result)));
    member(o, first, "frames_played", std::to_string(p.frame_played));
    member(o, first, "frames_total", std::to_string(p.frame_total));
    member(o, first, "first_divergence_frame", p.diverged ? std::to_string(p.first_frame) : "null");
    // parts can be reused by the next member because quoted copies the text into its own string.
    member(o, first, "divergence_parts", p.diverged ? quoted(part_list(p.first_parts, parts, sizeof parts)) : "null");
    member(o, first, "divergence_parts_seen", quoted(part_list(p.parts_seen, parts, sizeof parts)));
    member(o, first, "digests_checked", std::to_string(p.digests_checked));
    // These members appear only if the recording's last frame was reached; elsewhere an unknown
    // value is written as null.
    if (p.end_reached) {
        member(o, first, "end_cycle", std::to_string(p.end_cycle));
        member(o, first, "recorded_end_cycle", std::to_string(p.recorded_end_cycle));
        member(o, first, "differing_ram_pages", std::to_string(p.differing_pages));
    }
    member(o, first, "recorded_build", quoted(p.recorded_build));
    member(o, first, "player_build", quoted(p.player_build));
    member(o, first, "recorded_exe_sha256", quoted(p.recorded_exe));
    member(o, first, "player_exe_sha256", quoted(p.player_exe));
    member(o, first, "recorded_platform", quoted(p.recorded_platform));
    member(o, first, "player_platform", quoted(p.player_platform));
    member(o, first, "recorded_codegen", quoted(p.recorded_codegen));
    member(o, first, "player_codegen", quoted(p.player_codegen));
    member(o, first, "cross_platform", p.cross_platform ? "true" : "false");
    member(o, first, "power_on", p.power_on ? "true" : "false");
    // The count is kept as text and goes out without quotes, as a JSON number.
    member(o, first, "recorded_code_units", p.recorded_code ? std::string(p.recorded_sum.count) : "null");
    member(o, first, "recorded_code_digest", p.recorded_code ? quoted(p.recorded_sum.digest) : "null");
    member(o, first, "player_code_units", p.player_code ? std::string(p.player_sum.count) : "null");
    member(o, first, "player_code_digest", p.player_code ? quoted(p.player_sum.digest) : "null");
    member(o, first, "code_set_match", p.code_match < 0 ? "null" : (p.code_match ? "true" : "false"));
    member(o, first, "code_log_events", p.code_log_events < 0 ? "null" : std::to_string(p.code_log_events));
    member(o, first, "code_units_missing_at_start", std::to_string(p.missing));
    member(o, first, "native_unit_unavailable", p.first_missing.empty() ? "null" : quoted(p.first_missing));
    member(o, first, "replay", quoted(p.play_path));
    member(o, first, "reason", quoted(reason));
    o += "\n}\n";
    std::fwrite(o.data(), 1, o.size(), f);
    std::fclose(f);
}

// The verdict is written first, while s_play still holds what it reports. Each undo is tied to a
// flag that is then cleared, so nothing is put back twice. A null or empty message ends the
// playback without an on-screen text.
void end_playback(int result, const char* message) {
    s_result = result;
    write_verdict(message ? message : "");
    if (s_play.admitting) replay_host_code_admit(0);
    replay_host_code_capture_schedule(0);
    s_play.admitting = false;
    s_play.events.clear();
    if (s_play.settings_switched) replay_host_settings_restore();
    s_play.settings_switched = false;
    if (s_play.cards_installed) replay_host_cards_restore();
    s_play.cards_installed = false;
    s_play.steps.reset();
    s_play.digests.clear();
    s_state = 0;
    if (message && message[0]) replay_host_osd(message, 2400);
}

// For failures before the machine has been touched: it restores nothing and leaves s_state alone.
// It returns 0 so that callers can return its result directly.
int refuse(const char* reason) {
    const std::string text = std::string("Replay not played: ") + reason;  // whole, whatever it names
    std::fprintf(stderr, "replay: %s\n", reason);
    s_result = REPLAY_RESULT_FAILED;
    write_verdict(text.c_str());
    replay_host_osd(text.c_str(), 2600);
    return 0;
}

// A short read counts as failure, so a true result means all n bytes were filled.
bool read_at(std::FILE* f, uint64_t offset, void* out, size_t n) {
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

void reset_playback(const char* path) {
    // Admission is switched off first, because the assignment below wipes the flag that says it
    // was on.
    if (s_play.admitting) replay_host_code_admit(0);
    replay_host_code_capture_schedule(0);
    s_play = Playback();
    s_play.play_path = path ? path : "";
}

// Step 1 of a boundary: the native-code events due at this frame.
bool run_code_events() {
    Playback& p = s_play;
    bool rescan = false;
    // Takes events in log order up to the current frame. next_event only moves forward, so each
    // one is handled once.
    while (p.next_event < p.events.size() && p.events[p.next_event].frame <= p.frame_played) {
        const ReplayCodeEvent& e = p.events[p.next_event++];
        // These two only describe the recording and were evaluated when the file was loaded.
        if (e.kind == 'A' || e.kind == 'K') continue;
        if (e.kind == 'C') {
            // A capture is repeated only when units have to be rebuilt; otherwise the cache
            // already holds them.
            if (p.rebuild && !replay_host_code_capture()) {
                end_playback(REPLAY_RESULT_FAILED, "Replay stopped: the local compiler could not capture the recorded boundary");
                return false;
            }
            continue;
        }
        // Rescans are gathered, so several events due at one boundary cause a single rescan after
        // the last of them.
        if (e.kind == 'R') {
            rescan = true;
            continue;
        }
        // The unit is admitted before it is asked for, since admission is under the log's control
        // during playback.
        if (!replay_host_code_admit_unit(e.name.c_str())) {
            end_playback(REPLAY_RESULT_FAILED, "out of memory");
            return false;
        }
        // The last argument asks the host to wait for the unit, unlike the presence checks at load
        // time, which pass 0. A result above 0 is success, 0 means unavailable and a negative one
        // that it does not load.
        const int got = replay_host_code_unit(e.name.c_str(), e.kind == 'L', 1);
        if (got > 0) {
            if (e.kind == 'I') rescan = true;
            continue;
        }
        p.first_missing = e.name;
        // Printed before end_playback, which clears p.events and with it the name that e refers
        // to.
        std::fprintf(stderr, "replay: native code unit %s (frame %u) %s\n", e.name.c_str(), e.frame,
                     got == 0 ? "is unavailable after local compilation" : "does not load");
        end_playback(REPLAY_RESULT_FAILED, got == 0 ? "Replay stopped: a native code unit is unavailable after local compilation"
                                                    : "Replay stopped: a native code unit does not load");
        return false;
    }
    if (rescan) replay_host_code_rescan();
    return true;
}

// One boundary in fixed order: code events due now, then the digest comparison, then either the
// next recorded input (returns 1) or the final comparison (returns 0). The digest describes the
// machine before this frame's input, so it has to be compared before frame_played moves on.
int play_boundary(int live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]) {
    Playback& p = s_play;
    if (p.admitting && !run_code_events()) return 0;
    // A digest for frame 60 is compared once frames 0 to 59 have been fed. One for the last frame
    // count is still compared, just before the final check.
    if (p.next_digest < p.digests.size() && p.digests[p.next_digest].frame == p.frame_played) {
        const ReplayStateDigest& rec = p.digests[p.next_digest++];
        ReplayStateDigest now{};
        // If the host cannot give a digest, the recorded one is used up without being counted as
        // checked.
        if (replay_host_state_digest(&now)) {
            ++p.digests_checked;
            const uint32_t parts = (now.core != rec.core ? 1u : 0u) | (now.av != rec.av ? 2u : 0u) |
                                   (now.aux != rec.aux ? 4u : 0u) | (now.ext != rec.ext ? 8u : 0u);
            p.parts_seen |= parts;
            // Only the first mismatch is printed and kept; playback goes on, so the final
            // comparison can still be made.
            if (parts && !p.diverged) {
                p.diverged = true;
                p.first_frame = p.frame_played;
                p.first_parts = parts;
                char list[64];
                std::printf("replay_diverged: frame=%u parts=%s core=%08x/%08x av=%08x/%08x aux=%08x/%08x ext=%08x/%08x\n",
                            p.frame_played, part_list(parts, list, sizeof list), now.core, rec.core, now.av, rec.av,
                            now.aux, rec.aux, now.ext, rec.ext);
                std::fflush(stdout);
            }
        }
    }
    if (p.frame_played < p.frame_total) {
        if (live_buttons >= 0) {
            bool centred = true;
            // Takeover needs two stages: the live pad must first be seen at rest, with no button
            // down and all four axes within 0x50 to 0xB0, and only then does input stop the
            // playback. A button still held from starting the replay therefore does not end it at
            // once.
            for (int i = 0; i < 4; ++i) centred = centred && live_sticks[i] >= 0x50 && live_sticks[i] <= 0xB0;
            if (live_buttons == 0xFFFF && centred) {
                p.takeover_armed = true;
            } else if (p.takeover_armed) {
                end_playback(REPLAY_RESULT_STOPPED_BY_INPUT, "Playback stopped: you have control");
                return 0;
            }
        }
        const ReplayStep& s = p.steps[p.step_index];
        *out_buttons = s.buttons;
        // The bytes of each pair are stored in the opposite order to out_sticks: recorded a, b, c,
        // d goes out as b, a, d, c.
        out_sticks[0] = s.sticks[1];
        out_sticks[1] = s.sticks[0];
        out_sticks[2] = s.sticks[3];
        out_sticks[3] = s.sticks[2];
        ++p.frame_played;
        // With steps of 3 and 2 frames, the third frame brings step_left to 0 and loads 2 from the
        // next step. After the last step there is nothing to load, and the frame count above ends
        // the playback.
        if (--p.step_left == 0 && p.step_index + 1 < p.step_count) {
            ++p.step_index;
            p.step_left = p.steps[p.step_index].count;
        }
        return 1;
    }
    const uint8_t* ram = replay_host_ram();
    // Allocated without throwing, so lack of memory ends the playback with a verdict.
    std::unique_ptr<ReplayCheckpoint> now(new (std::nothrow) ReplayCheckpoint());
    if (!now || !ram) {
        end_playback(REPLAY_RESULT_FAILED, "Replay stopped: out of memory");
        return 0;
    }
    // Takes the same kind of checkpoint as the one stored at the end of the recording, at the same
    // frame count, so the two compare field by field.
    replay_file_checkpoint(p.frame_played, ram, replay_host_cycle(), now.get());
    uint32_t pages = 0;
    // Each comparison adds 0 or 1. The page count only shows how far the RAM differs; the SHA-256
    // below decides.
    for (uint32_t i = 0; i < REPLAY_PAGE_COUNT; ++i) pages += now->page_hash[i] != p.end.page_hash[i];
    p.end_reached = true;
    p.end_cycle = now->cycle;
    p.recorded_end_cycle = p.end.cycle;
    p.differing_pages = pages;
    // In sync needs identical RAM, an identical clock and no mismatch in core, aux or ext at any
    // digest. A difference in av alone is still reported as a divergence but does not change the
    // result.
    const bool in_sync = std::memcmp(now->ram_sha256, p.end.ram_sha256, 32) == 0 && now->cycle == p.end.cycle &&
                         (p.parts_seen & ~2u) == 0;
    char list[64];
    std::printf("replay_end: frames=%u result=%s cycle=%llu recorded_cycle=%llu differing_pages=%u digests_checked=%u "
                "first_divergence=%d divergence_parts=%s\n",
                p.frame_played, in_sync ? "in_sync" : "out_of_sync", static_cast<unsigned long long>(now->cycle),
                static_cast<unsigned long long>(p.end.cycle), pages, p.digests_checked,
                p.diverged ? static_cast<int>(p.first_frame) : -1, part_list(p.first_parts, list, sizeof list));
    std::fflush(stdout);
    if (in_sync) {
        end_playback(REPLAY_RESULT_IN_SYNC, "Replay finished (in sync)");
    } else {
        char text[128];
        // The clocks are unsigned; the cast turns a wrapped difference into a signed one, so 1000
        // against a recorded 1003 prints as -3.
        std::snprintf(text, sizeof text, "Replay finished (out of sync: %u RAM pages, cycle %+lld)", pages,
                      static_cast<long long>(now->cycle - p.end.cycle));
        end_playback(REPLAY_RESULT_DIVERGED, text);
    }
    return 0;
}

}  // namespace

// These words go into the verdict's "result" member, so changing one changes what its readers see.
// An unknown number reads as "incomplete".
const char* replay_result_text(int result) {
    switch (result) {
    case REPLAY_RESULT_IN_SYNC: return "in_sync";
    case REPLAY_RESULT_DIVERGED: return "diverged";
    case REPLAY_RESULT_STOPPED_BY_INPUT: return "stopped_by_input";
    case REPLAY_RESULT_FAILED: return "failed";
    case REPLAY_RESULT_HALTED: return "halted";
    default: return "incomplete";
    }
}

void replay_json_string(std::string_view text, std::string& out) {
    static const char* const hex = "0123456789abcdef";
    auto escape_byte = [&](unsigned char c) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            escape_byte(c);
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes as it is; any other byte becomes its \u00XX.
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool ok = n != 0 && i + n <= text.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && n >= 3) {
            const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) ok = false;   // overlong
            if (c == 0xED && c1 >= 0xA0) ok = false;  // surrogates
            if (c == 0xF0 && c1 < 0x90) ok = false;   // overlong
            if (c == 0xF4 && c1 >= 0x90) ok = false;  // above U+10FFFF
        }
        if (!ok) {
            escape_byte(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    out += '"';
}

// Null or an empty path turns verdicts off. The path is read when a verdict is written, so it must
// stay set until the playback has ended.
void replay_session_set_verdict_path(const char* path) { s_verdict_path = path ? path : ""; }

// False while the anchor is still loading, since no recorded input is fed before state 4.
bool replay_session_owns_p1(void) { return s_state == 4; }
uint32_t replay_session_digests_checked(void) { return s_play.digests_checked; }
// Returns 0 and leaves the arguments alone if no digest differed. The values outlast the playback
// and are cleared when the next one starts.
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts) {
    if (!s_play.diverged) return 0;
    if (frame) *frame = s_play.first_frame;
    if (parts) *parts = s_play.first_parts;
    return 1;
}

// Works in two phases. First the file, the identity and the native code are checked, and any
// failure goes through refuse. Then settings, cards and anchor are changed, and a failure must go
// through end_playback so that they are put back. A new check belongs in the first phase. Returns
// 1 once playback has been started.
int replay_session_play_file(const char* path) {
    // Comes before reset_playback, which would wipe the data of a playback still running.
    if (s_state != 0) return refuse("a replay is already playing or recording");
    reset_playback(path);
    Playback& p = s_play;
    if (!path || !path[0]) return refuse("cannot open the file");
    std::string why;
    std::FILE* f = cvx::platform::open_regular_file(path, &why);
    // The temporary reason string lives until refuse returns, which is long enough because refuse
    // builds its own copy.
    if (!f)
        return refuse(errno == EINVAL ? ("the file " + cvx::platform::reason_after_path(why, path)).c_str()
                                      : "cannot open the file");
    std::unique_ptr<ReplayFileInfo> info(new (std::nothrow) ReplayFileInfo());
    // Sized for the largest permitted file, because the step count is not known until the file has
    // been read.
    p.steps.reset(new (std::nothrow) ReplayStep[REPLAY_MAX_STEPS]);
    if (!info || !p.steps) {
        std::fclose(f);
        return refuse("out of memory");
    }
    // Closes the file on every return below, including the many refusals.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (const char* e = replay_file_read(f, info.get(), p.steps.get(), REPLAY_MAX_STEPS)) return refuse(e);
    p.frame_total = info->frame_count;
    if (info->power_on) {
        p.power_on = true;
        // A power-on recording carries no state to load, so the machine itself must still be at
        // its starting point.
        if (!replay_host_at_power_on()) return refuse("it starts at power-on: play it from startup");
    }
    if (!info->card_offset) return refuse("its memory card images are missing");
    // Zero-filled, so a card the recording did not have is a blank buffer; card_mask tells the
    // installer which ones are real.
    std::unique_ptr<uint8_t[]> cards(new (std::nothrow) uint8_t[2 * REPLAY_CARD_BYTES]());
    if (!cards) return refuse("out of memory");
    {
        uint64_t at = info->card_offset;
        if ((info->card_mask & 1u) && !read_at(f, at, cards.get(), REPLAY_CARD_BYTES))
            return refuse("cannot read the memory cards");
        // Images are packed without gaps: if only card 2 was recorded, its image lies directly at
        // card_offset.
        if (info->card_mask & 1u) at += REPLAY_CARD_BYTES;
        if ((info->card_mask & 2u) && !read_at(f, at, cards.get() + REPLAY_CARD_BYTES, REPLAY_CARD_BYTES))
            return refuse("cannot read the memory cards");
    }
    std::unique_ptr<uint8_t[]> anchor;
    if (info->anchor_present) {
        anchor.reset(new (std::nothrow) uint8_t[info->anchor_length]);
        if (!anchor || !read_at(f, info->anchor_offset, anchor.get(), info->anchor_length))
            return refuse("cannot read the anchor");
    }
    if (info->digest_count) {
        // Each digest is five little-endian 32-bit words, 20 bytes, so three take 60 bytes and the
        // third starts at 40.
        std::vector<uint8_t> raw(20ull * info->digest_count);
        if (!read_at(f, info->digest_offset, raw.data(), raw.size())) return refuse("cannot read the state digests");
        p.digests.resize(info->digest_count);
        for (uint32_t i = 0; i < info->digest_count; ++i) {
            const uint8_t* b = raw.data() + 20ull * i;
            p.digests[i] = {replay_file_le32(b), replay_file_le32(b + 4), replay_file_le32(b + 8),
                            replay_file_le32(b + 12), replay_file_le32(b + 16)};
            // Frames must rise strictly and stay within the recording. play_boundary waits for an
            // exact match on the next digest only, so a repeated or earlier frame would block all
            // that follow.
            if (p.digests[i].frame > info->frame_count || (i > 0 && p.digests[i].frame <= p.digests[i - 1].frame))
                return refuse("state digest order");
        }
    }
    bool have_log = false;
    if (info->code_log_length) {
        std::string log(info->code_log_length, '\0');
        if (!read_at(f, info->code_log_offset, log.data(), log.size())) return refuse("cannot read the code log");
        if (!replay_code_log_parse(log, info->frame_count, &p.events)) return refuse("its code log is damaged");
        have_log = true;
    }
    ReplayIdentity player{};
    char reason[512];
    if (!replay_host_identity(&player, reason, sizeof reason)) return refuse(reason);
    char product[REPLAY_MAX_PRODUCT + 1];
    replay_host_product(product, sizeof product);
    // 0 refuses the replay; 2 lets it play but is kept for the warning chosen at the end.
    const int check = replay_identity_check(&info->identity, info->product, &player, product, reason, sizeof reason);
    if (check == 0) return refuse(reason);

    for (const ReplayCodeEvent& e : p.events) p.paced = p.paced || e.kind == 'A';
    for (const ReplayCodeEvent& e : p.events) p.autocapture_input = p.autocapture_input || e.kind == 'K';
    // A paced recording depends on units appearing at their recorded frames, so each one is looked
    // up before anything is changed. A unit not in the cache is acceptable only in a power-on
    // replay and after a 'C' event, since that capture can produce it. For example, 'C' then an
    // absent 'I' sets rebuild, while an absent 'S' before any 'C' refuses the file.
    if (p.paced) {
        bool captured = false;
        for (const ReplayCodeEvent& e : p.events) {
            if (e.kind == 'C') captured = true;
            if (e.kind != 'I' && e.kind != 'L' && e.kind != 'S') continue;
            if (replay_host_code_unit(e.name.c_str(), 0, 0) >= 1) continue;
            if (p.power_on && captured) {
                p.rebuild = true;
                continue;
            }
            // The name of the first absent unit goes into the verdict; the others are only
            // printed.
            if (p.missing++ == 0) p.first_missing = e.name;
            std::fprintf(stderr, "replay: native code unit %s (frame %u) is missing from the cache\n", e.name.c_str(),
                         e.frame);
        }
        if (p.missing)
            return refuse(p.power_on ? "a native unit from before the first capture is missing from the cache"
                                     : "this anchored replay needs its recorded native units in the cache");
    }
    p.recorded_code = replay_code_set_parse(info->code_set, &p.recorded_sum);
    {
        uint32_t count = 0;
        char* lines = replay_host_code_set(&count);
        const std::string mine = replay_code_set_text(lines, count);
        // The host's list is released here with free, after its text has been built into mine.
        std::free(lines);
        p.player_code = replay_code_set_parse(mine.c_str(), &p.player_sum);
    }
    p.code_match = (p.recorded_code && p.player_code) ? std::strcmp(p.recorded_sum.digest, p.player_sum.digest) == 0 : -1;
    std::printf("replay_code_set: recorded=%s:%s player=%s:%s match=%s\n", p.recorded_code ? p.recorded_sum.count : "-",
                p.recorded_code ? p.recorded_sum.digest : "-", p.player_code ? p.player_sum.count : "-",
                p.player_code ? p.player_sum.digest : "-", p.code_match < 0 ? "-" : (p.code_match ? "1" : "0"));
    // A different code set is only a warning, because the digests and the final checkpoint will
    // show whether it mattered.
    if (p.code_match == 0)
        std::fprintf(stderr,
                     "replay: compiled code differs from the recording: recorded %s units (digest %s), this player %s "
                     "units (digest %s); playing on, it may go out of sync\n",
                     p.recorded_sum.count, p.recorded_sum.digest, p.player_sum.count, p.player_sum.digest);
    // With a log, native code is admitted only as recorded; without one the replay still plays,
    // but code may start at other frames.
    if (have_log) {
        replay_host_code_admit(1);
        p.admitting = true;
        if (p.paced) replay_host_code_capture_schedule(p.autocapture_input ? 2 : 1);
        p.code_log_events = static_cast<long>(p.events.size());
        uint32_t start_units = 0, missing = 0;
        // Only the leading 'S' events are the units present at the start. They are admitted before
        // the first frame but not used up: next_event stays at 0 and the first boundaries go
        // through them again.
        for (const ReplayCodeEvent& e : p.events) {
            if (e.kind != 'S') break;
            ++start_units;
            replay_host_code_admit_unit(e.name.c_str());
            if (replay_host_code_unit(e.name.c_str(), 0, 0) < 1) ++missing;
        }
        p.missing += missing;
        std::printf("replay_code_log: events=%u start_units=%u missing=%u\n", static_cast<unsigned>(p.events.size()),
                    start_units, missing);
        if (p.paced) std::printf("replay_capture_input: %s\n", p.autocapture_input ? "autocapture" : "latest");
        if (missing)
            std::fprintf(stderr,
                         "replay: %u native code units the recording started with are not in this cache; playing on, it "
                         "may go out of sync\n",
                         missing);
    } else {
        std::fprintf(stderr, "replay: the file has no code log: native code may start at other frames\n");
    }
    p.recorded_build = info->identity.build;
    p.player_build = player.build;
    char value[128];
    // value is one scratch buffer for all six lookups, so each result is copied out before the
    // next. The size argument caps each kind of value.
    replay_identity_line_value(info->product, "exe_sha256", value, 80);
    p.recorded_exe = value;
    replay_identity_line_value(product, "exe_sha256", value, 80);
    p.player_exe = value;
    replay_identity_line_value(info->product, "platform", value, 32);
    p.recorded_platform = value;
    replay_identity_line_value(product, "platform", value, 32);
    p.player_platform = value;
    replay_identity_line_value(info->product, "codegen", value, 16);
    p.recorded_codegen = value;
    replay_identity_line_value(product, "codegen", value, 16);
    p.player_codegen = value;
    // Needs the same build id and a platform named on both sides; an unknown platform is not taken
    // as a difference.
    p.cross_platform = p.recorded_build == p.player_build && !p.recorded_platform.empty() &&
                       !p.player_platform.empty() && p.recorded_platform != p.player_platform;

    char unsupported[512];
    replay_host_settings_apply(info->settings, unsupported, sizeof unsupported);
    // Set before the cards are tried, so a failure there already restores the settings.
    p.settings_switched = true;
    if (!replay_host_cards_install(cards.get(), info->card_mask)) {
        end_playback(REPLAY_RESULT_FAILED, "Replay not played: its memory cards cannot be inserted");
        return 0;
    }
    p.cards_installed = true;
    if (info->anchor_present) {
        // This only starts the load. Its outcome is fetched in playback_step while the session is
        // in state 3.
        const int ok = replay_host_load_anchor(anchor.get(), info->anchor_length);
        anchor.reset();
        if (!ok) {
            end_playback(REPLAY_RESULT_FAILED, "Replay not played: the anchor state cannot be loaded");
            return 0;
        }
    }
    // Copied because info is freed when this function returns.
    p.end = info->end_checkpoint;
    p.step_count = info->step_count;
    p.step_index = 0;
    p.step_left = p.step_count ? p.steps[0].count : 0;
    p.next_digest = 0;
    p.takeover_armed = false;
    s_result = REPLAY_RESULT_INCOMPLETE;
    // The state changes last, after every step that can fail, so a failed start leaves the session
    // idle. A power-on replay has no load to wait for and begins at 4.
    s_state = info->power_on ? 4 : 3;

    // One on-screen message, the most important first: another platform, another build, other
    // compiled code, settings that cannot be matched, and otherwise the plain start text. The
    // console still lists the settings whichever was shown.
    char text[700];
    if (p.cross_platform) {
        std::snprintf(text, sizeof text, "Replay from the same build on another platform (%s)", p.recorded_platform.c_str());
        replay_host_osd(text, 2600);
    } else if (check == 2) {
        replay_host_osd("Replay from a different build: it may go out of sync", 2600);
        std::fprintf(stderr, "replay: recorded on build %s (exe %s), this is %s (exe %s)\n", p.recorded_build.c_str(),
                     p.recorded_exe.empty() ? "?" : p.recorded_exe.c_str(), p.player_build.c_str(),
                     p.player_exe.empty() ? "?" : p.player_exe.c_str());
    } else if (p.code_match == 0) {
        replay_host_osd("Replay recorded with other compiled code: it may go out of sync", 2600);
    } else if (unsupported[0]) {
        std::snprintf(text, sizeof text, "Replay may go out of sync: different %s", unsupported);
        replay_host_osd(text, 2600);
    } else {
        replay_host_osd("Replay playing", 1200);
    }
    if (unsupported[0]) std::fprintf(stderr, "replay: settings this build cannot switch: %s\n", unsupported);
    std::printf("replay_playing: path=%s frames=%u other_build=%d power_on=%d cross_platform=%d\n", path,
                info->frame_count, check == 2 ? 1 : 0, p.power_on ? 1 : 0, p.cross_platform ? 1 : 0);
    std::fflush(stdout);
    return 1;
}

int replay_internal::playback_step(int live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                                   uint8_t out_sticks[4]) {
    if (s_state == 3) {
        // 0 means the load is still pending, and the frame passes without recorded input. On
        // success the code falls through and feeds the first recorded frame in this same call.
        const int r = replay_host_take_load_result();
        if (r == 0) return 0;
        if (r < 0) {
            end_playback(REPLAY_RESULT_FAILED, "Replay not played: its anchor state does not load in this build");
            return 0;
        }
        s_state = 4;
    }
    if (s_state != 4) return 0;
    // Neutral defaults; the caller's buffers are written only when a recorded frame was supplied.
    uint16_t b = 0xFFFF;
    uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
    static const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    const int got = play_boundary(live_buttons, live_sticks ? live_sticks : centred, &b, st);
    if (got) {
        if (out_buttons) *out_buttons = b;
        if (out_sticks) std::memcpy(out_sticks, st, 4);
    }
    return got;
}

// Routes a boundary to whichever half is active. During playback the buttons passed in count as
// the live pad, so they can trigger a takeover.
int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]) {
    if (s_state == 1 || s_state == 2) {
        record_boundary(buttons, sticks);
        return 0;
    }
    return playback_step(buttons, sticks, out_buttons, out_sticks);
}

// Ends whatever is active and does nothing when idle. A playback cut short here still gets its
// verdict, and its settings and cards are put back.
void replay_session_shutdown(void) {
    if (s_state == 1 || s_state == 2) {
        shutdown_recording();
    } else if (s_state == 3 || s_state == 4) {
        // A playback whose game halted (as the recorded run may have) ends there: its verdict
        // says so, with the frame and the halt's reason, rather than an incomplete playback.
        if (const char* halt = replay_host_halt_reason()) {
            char text[640];
            std::snprintf(text, sizeof text, "Replay stopped: the game halted at frame %u of %u (%s)",
                          s_play.frame_played, s_play.frame_total, halt);
            end_playback(REPLAY_RESULT_HALTED, text);
        } else {
            end_playback(REPLAY_RESULT_INCOMPLETE, nullptr);
        }
    }
}
