// Replay recording: the session's states 1 and 2. Input is a 6-byte store per frame into a
// preallocated array; checkpoints (frame 1, then every 60 frames) bound what a written file
// holds, so a recording cut short keeps every frame up to its last checkpoint and no more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/atomic_file.h"
#include "platform/lock_file.h"
#include "platform/stale_leftovers.h"
#include "sio/memcard.h"
#include "state/replay_code_text.h"
#include "state/replay_host.h"
#include "state/replay_session.h"
#include "state/replay_session_internal.h"

namespace replay_internal {
int s_state = 0;
int s_result = REPLAY_RESULT_INCOMPLETE;
}  // namespace replay_internal

using namespace replay_internal;

namespace {

// The recording's output name, held from the start of a recording to the end of the process, so
// a second copy recording to the same name is refused at its start instead of losing its whole
// session at the end.
cvx::platform::HeldLock s_output_lock;

// What a recording killed during its final write left beside its file: the temporary, by the
// name older versions used ("<file>.tmpXXXXXX") or a private one ("<file>.<pid>.<random>.tmp"),
// taken once it is older than any final write lasts and its writer is gone.
void sweep_killed_final_writes(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    cvx::platform::remove_stale_leftovers_matching(
        folder,
        [](const std::string& n) {
            const size_t at = n.rfind(".crvnpl.tmp");
            if (at != std::string::npos && at + 11 + 6 == n.size()) return true;
            std::string stem;
            return cvx::platform::parse_private_temporary(n, &stem, nullptr) && stem.size() > 7 &&
                   stem.compare(stem.size() - 7, 7, ".crvnpl") == 0;
        },
        cvx::platform::kStaleTemporarySeconds);
}

// The "<replay>.lock" of every recording into the folder of `path` that was killed.
void sweep_killed_recordings_locks(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    replay_session_sweep_killed_locks(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)).c_str());
}

}  // namespace

// A recording removes its "<replay>.lock" when it ends; one that was killed left it, and nobody
// holds it any more.
void replay_session_sweep_killed_locks(const char* folder) {
    if (!folder || !folder[0]) return;
    cvx::platform::sweep_unheld_lock_files(folder, [](const std::string& n) {
        return n.size() > 12 && n.compare(n.size() - 12, 12, ".crvnpl.lock") == 0;
    });
}

// Whether the file can be made where it is named, asked before a frame is recorded: nothing of
// any kind may stand at the name (a FIFO there is never opened), no other running copy may be
// recording to it, and its folder must take a new file now, by the kind of temporary the end
// writes under. A missing folder, a read-only one or a full disk is found out here instead of
// after the whole session was played.
std::string replay_session_record_target_refusal(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) == 0) return "the file already exists";
    std::string why;
    const std::string lock = std::string(path) + ".lock";
    switch (s_output_lock.acquire(lock, &why)) {
        case cvx::platform::HeldLock::Result::kHeld: break;
        case cvx::platform::HeldLock::Result::kBusy: return "another running copy is recording to this file";
        case cvx::platform::HeldLock::Result::kNoLocks:
        case cvx::platform::HeldLock::Result::kForeign:
            // No lock another recording of this account holds: recorded as before it had one.
            std::fprintf(stderr, "corvantix: replay: the recording's lock %s; recording without it\n", why.c_str());
            break;
        case cvx::platform::HeldLock::Result::kFailed:
        {
            // A folder that takes no file is the replay's own trouble, said as such.
            if (errno != ELOOP && errno != EISDIR && errno != EINVAL) {
                return std::string("the file cannot be created (") + std::strerror(errno) + ")";
            }
            // Something standing at the lock's name: its own name and reason, the replay's is sound.
            const std::string head = "cannot create " + lock + ": ";
            const std::string reason = why.rfind(head, 0) == 0 ? why.substr(head.size()) : why;
            return "its lock " + lock + " cannot be made (" + reason + ")";
        }
    }
    sweep_killed_final_writes(path);
    sweep_killed_recordings_locks(path);
    cvx::platform::PrivateTemporary probe;
    if (!probe.create(path)) {
        const int e = errno;
        s_output_lock.release();
        return std::string("the file cannot be created (") + std::strerror(e) + ")";
    }
    probe.discard();
    return {};
}

namespace {

constexpr uint32_t kMaxDigests = 16668;
constexpr uint32_t kMaxAnchor = 0x800000;

struct Recording {
    std::string path;
    ReplayIdentity identity{};
    uint64_t profile = 0;
    std::string settings, product, code_set;
    std::string code_log;
    size_t committed = 0;
    bool log_full = false;
    std::unique_ptr<ReplayFrameInput[]> frames;
    uint32_t frame_count = 0;
    uint32_t steps = 0;
    bool prepared = false;
    bool stop_requested = false;
    ReplayCheckpoint last{};
    uint8_t* anchor = nullptr;
    size_t anchor_length = 0;
    std::unique_ptr<uint8_t[]> cards;
    uint32_t card_mask = 0;
    int power_on = 0;
    std::unique_ptr<ReplayStateDigest[]> digests;
    uint32_t digest_count = 0;
    // A card read again because another program saved to it changes the run in a way the replay's
    // own cards cannot repeat: the frame it happened at (-1: none), said at once and at the end.
    // A card save that failed (a full disk, the card's lock kept) was told to the game as failed,
    // and the replay's own cards, which are never written, would take it: the same holds.
    uint32_t card_changes = 0, card_failures = 0;
    int64_t card_changed_frame = -1;
    const char* card_change = "";
};

Recording* s_rec = nullptr;

void osd(const char* text, int ms) { replay_host_osd(text, ms); }

void refuse(const std::string& reason) {
    const std::string text = "Replay not recorded: " + reason;  // whole: the reason may name a long path
    osd(text.c_str(), 2200);
    std::fprintf(stderr, "replay: %s\n", reason.c_str());
}

void free_recording() {
    replay_host_code_watch(nullptr);
    if (s_rec) std::free(s_rec->anchor);
    delete s_rec;
    s_rec = nullptr;
}

void take_checkpoint() {
    const uint8_t* ram = replay_host_ram();
    if (!ram) return;
    replay_file_checkpoint(s_rec->frame_count, ram, replay_host_cycle(), &s_rec->last);
    s_rec->committed = s_rec->code_log.size();
}

void append_event(char kind, const char* name) {
    if (!s_rec || s_rec->log_full) return;
    const bool any_name = kind == 'A' || kind == 'C' || kind == 'K' || kind == 'R';
    const char* shown = name && name[0] ? name : "-";
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%u %c ", s_rec->frame_count, kind);
    const size_t add = std::strlen(prefix) + std::strlen(shown) + 1;
    if ((!any_name && !code_unit_name_ok(name)) || s_rec->code_log.size() + add + 1 > REPLAY_MAX_CODE_LOG) {
        s_rec->log_full = true;
        std::fprintf(stderr, "replay: cannot represent another native code event\n");
        return;
    }
    try {
        s_rec->code_log += prefix;
        s_rec->code_log += shown;
        s_rec->code_log += '\n';
    } catch (const std::bad_alloc&) {
        s_rec->log_full = true;  // silently: the next boundary stops the recording
    }
}

void on_code_event(char kind, const char* name) {
    if (s_state == 2) append_event(kind, name);
}

void start_code_log() {
    uint32_t count = 0;
    char* lines = replay_host_code_set(&count);
    s_rec->code_set = replay_code_set_text(lines, count);
    ReplayCodeSetSummary sum{};
    if (replay_code_set_parse(s_rec->code_set.c_str(), &sum))
        std::printf("replay_code_set: recorded=%s:%s\n", sum.count, sum.digest);
    for (const std::string& unit : replay_code_lines(lines)) append_event('S', unit.c_str());
    std::free(lines);
    append_event('A', "-");
    append_event('K', "-");
    replay_host_code_watch(on_code_event);
}

// Writes the file under a temporary name, publishes it without ever replacing an existing file,
// reads it back and compares. Every failure removes what was written.
const char* write_and_verify(const std::string& path) {
    cvx::platform::PrivateTemporary tmp;
    std::FILE* f = tmp.create(path) ? tmp.stream() : nullptr;
    if (!f) return "the file already exists or cannot be created";
    Recording& r = *s_rec;
    ReplayFileContents c;
    c.identity = &r.identity;
    c.frames = r.frames.get();
    c.frame_count = r.last.frame;
    c.end_checkpoint = &r.last;
    c.anchor = r.anchor;
    c.anchor_length = r.anchor_length;
    c.power_on = r.power_on;
    c.cards = r.card_mask == 2 ? r.cards.get() + REPLAY_CARD_BYTES : r.cards.get();
    c.card_mask = r.card_mask;
    c.settings = r.settings.c_str();
    c.digests = r.digests.get();
    c.digest_count = r.digest_count;
    const std::string log = r.code_log.substr(0, r.committed);
    c.product = r.product.c_str();
    c.code_set = r.code_set.c_str();
    c.code_log = log.c_str();
    const char* err = replay_file_write(f, &c);
    if (!err && !tmp.finish(true)) err = "close error";
    if (err) {
        tmp.discard();
        return err;
    }
    if (!tmp.commit_new(true)) return "the file already exists or cannot be created";
    std::unique_ptr<ReplayFileInfo> info(new (std::nothrow) ReplayFileInfo());
    std::unique_ptr<ReplayStep[]> steps(new (std::nothrow) ReplayStep[REPLAY_MAX_STEPS]);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in || !info || !steps) {
        if (in) std::fclose(in);
        cvx::platform::remove_file(path);
        return "cannot reopen the replay";
    }
    err = replay_file_read(in, info.get(), steps.get(), REPLAY_MAX_STEPS);
    std::fclose(in);
    if (!err && (info->frame_count != c.frame_count || info->anchor_length != c.anchor_length ||
                 info->digest_count != c.digest_count || info->power_on != c.power_on ||
                 info->card_mask != c.card_mask || r.code_set != info->code_set ||
                 info->code_log_length != log.size()))
        err = "the replay does not read back identically";
    if (err) cvx::platform::remove_file(path);
    return err;
}

// The words that tell a recording from a run whose card another program changed.
std::string card_change_words(int64_t frame) {
    return std::string("will not play in sync: ") + s_rec->card_change + " at frame " + std::to_string(frame);
}

// Starts watching the cards for another program's change from the recording's first frame.
void watch_cards() {
    s_rec->card_changes = memcard_outside_change_count();
    s_rec->card_failures = memcard_failed_save_count();
}

void note_card_change() {
    if (s_rec->card_changed_frame >= 0) return;
    if (memcard_outside_change_count() != s_rec->card_changes)
        s_rec->card_change = "the card was changed by another program";
    else if (memcard_failed_save_count() != s_rec->card_failures)
        s_rec->card_change = "a card save failed";
    else
        return;
    s_rec->card_changed_frame = s_rec->frame_count;
    const std::string words = "Replay " + card_change_words(s_rec->card_changed_frame);
    osd(words.c_str(), 3000);
    std::fprintf(stderr, "replay: the recording %s\n", card_change_words(s_rec->card_changed_frame).c_str());
}

void finish_recording() {
    const std::string path = s_rec->path;
    const uint32_t frames = s_rec->last.frame;
    note_card_change();
    const int64_t changed_at = s_rec->card_changed_frame;
    const char* err = write_and_verify(path);
    if (!err && changed_at >= 0) {
        const std::string words = "Replay saved, but it " + card_change_words(changed_at);
        osd(words.c_str(), 3000);
        std::printf("replay_recorded: path=%s frames=%u out_of_sync: %s\n", path.c_str(), frames,
                    card_change_words(changed_at).c_str());
        std::fflush(stdout);
    } else if (!err) {
        osd("Replay saved", 2200);
        std::printf("replay_recorded: path=%s frames=%u\n", path.c_str(), frames);
        std::fflush(stdout);
    } else {
        const std::string text = std::string("Replay not saved: ") + err;
        osd(text.c_str(), 2200);
        std::fprintf(stderr, "replay: %s (%s)\n", err, path.c_str());
    }
    free_recording();
}

// Ends a recording: state 0, then the file when anything was kept.
void end_recording() {
    s_state = 0;
    if (s_rec && s_rec->last.frame != 0) {
        finish_recording();
    } else {
        osd("Replay not saved: nothing was recorded", 2000);
        free_recording();
    }
    // The file is there now (or never will be): a second copy meets "the file already exists".
    s_output_lock.release();
}

void final_checkpoint_if_due() {
    if (s_rec->frame_count >= 1 && !s_rec->log_full && s_rec->last.frame != s_rec->frame_count) take_checkpoint();
}

int begin_recording(const char* path, bool power_on) {
    char reason[512];
    // Any path the system can open is taken whole: a recording deep in a long install is as good.
    if (!path || !path[0]) return refuse("no file name"), 0;
    if (s_state != 0) return refuse("a replay is playing or recording"), 0;
    if (const std::string why = replay_session_record_target_refusal(path); !why.empty()) return refuse(why), 0;
    if (power_on && !replay_host_at_power_on()) return refuse("a replay from power-on must start at boot"), 0;
    uint64_t profile = 0;
    if (!replay_host_can_record(reason, sizeof reason) ||
        !replay_host_recording_input_contract(&profile, reason, sizeof reason))
        return refuse(reason), 0;
    ReplayIdentity identity{};
    if (!replay_host_identity(&identity, reason, sizeof reason)) return refuse(reason), 0;
    free_recording();
    s_rec = new (std::nothrow) Recording();
    if (s_rec) {
        s_rec->frames.reset(new (std::nothrow) ReplayFrameInput[REPLAY_MAX_FRAMES]);
        s_rec->digests.reset(new (std::nothrow) ReplayStateDigest[kMaxDigests]);
        s_rec->cards.reset(new (std::nothrow) uint8_t[2 * REPLAY_CARD_BYTES]());
    }
    if (!s_rec || !s_rec->frames || !s_rec->digests || !s_rec->cards) {
        free_recording();
        return refuse("out of memory"), 0;
    }
    s_rec->identity = identity;
    s_rec->profile = profile;
    char settings[REPLAY_MAX_TEXT + 1], product[REPLAY_MAX_PRODUCT + 1];
    if (power_on && !replay_host_cards_capture(s_rec->cards.get(), &s_rec->card_mask)) {
        free_recording();
        return refuse("the memory cards cannot be read"), 0;
    }
    if (!power_on && !replay_host_request_anchor()) {
        free_recording();
        return refuse("the anchor state cannot be saved now"), 0;
    }
    replay_host_settings_capture(settings, sizeof settings);
    replay_host_product(product, sizeof product);
    s_rec->settings = settings;
    s_rec->product = product;
    s_rec->path = path;
    s_result = REPLAY_RESULT_INCOMPLETE;
    if (power_on) {
        s_rec->power_on = 1;
        s_state = 2;
        watch_cards();
        start_code_log();
        osd("Recording replay from power-on", 1600);
        std::printf("replay_recording: path=%s power_on=1 cards=%u\n", path, s_rec->card_mask);
        std::fflush(stdout);
    } else {
        s_state = 1;
    }
    return 1;
}

// State 1: the anchor save state arrives (or fails).
void arm() {
    uint8_t* blob = nullptr;
    size_t length = 0;
    uint32_t mask = 0;
    const int got = replay_host_take_anchor(&blob, &length, s_rec->cards.get(), &mask);
    if (got == 0) return;
    if (got < 0 || !blob || length < 1 || length > kMaxAnchor) {
        std::free(blob);
        osd("Replay not recorded: the anchor state could not be saved", 2400);
        s_state = 0;
        free_recording();
        return;
    }
    s_rec->card_mask = mask;
    if (s_rec->stop_requested) {
        std::free(blob);
        osd("Replay cancelled", 1200);
        s_state = 0;
        free_recording();
        return;
    }
    s_rec->anchor = blob;
    s_rec->anchor_length = length;
    s_state = 2;
    watch_cards();
    start_code_log();
    osd("Recording replay", 1200);
    std::printf("replay_recording: path=%s power_on=0\n", s_rec->path.c_str());
    std::fflush(stdout);
}

}  // namespace

int replay_session_record_to(const char* path) { return begin_recording(path, false); }
int replay_session_record_power_on(const char* path) { return begin_recording(path, true); }

void replay_session_stop_record(void) {
    if ((s_state == 1 || s_state == 2) && s_rec) s_rec->stop_requested = true;
}

void replay_session_prepare_record_boundary(void) {
    if (s_state == 1 && s_rec) arm();
    if (s_state != 2 || !s_rec || s_rec->prepared) return;
    Recording& r = *s_rec;
    if (r.log_full) {
        end_recording();
        osd("Replay recording stopped: native code log is full", 3000);
        return;
    }
    const uint32_t n = r.frame_count;
    if ((n == 1 || (n != 0 && n % 60 == 0)) && r.last.frame != n) take_checkpoint();
    if (n % 60 == 0 && r.digest_count < kMaxDigests) {
        ReplayStateDigest d{};
        if (replay_host_state_digest(&d)) {
            d.frame = n;
            r.digests[r.digest_count++] = d;
        }
    }
    r.prepared = true;
}

void replay_internal::record_boundary(uint16_t buttons, const uint8_t sticks[4]) {
    if (s_state == 1) {
        if (s_rec) arm();
        if (s_state != 2) return;
    }
    if (!s_rec) return;
    if (!s_rec->prepared) {
        replay_session_prepare_record_boundary();
        if (s_state != 2) return;
    }
    Recording& r = *s_rec;
    note_card_change();
    char reason[512] = "";
    uint64_t profile = 0;
    const bool contract = replay_host_recording_input_contract(&profile, reason, sizeof reason) != 0;
    if (!contract || profile != r.profile) {
        if (contract) std::snprintf(reason, sizeof reason, "%s", "the controller configuration changed");
        final_checkpoint_if_due();
        std::fprintf(stderr, "replay_recording_stopped: %s; valid_frames=%u\n", reason, r.last.frame);
        end_recording();
        char text[600];
        std::snprintf(text, sizeof text, "Replay recording stopped: %s", reason);
        osd(text, 3000);
        return;
    }
    if (r.stop_requested) {
        final_checkpoint_if_due();
        end_recording();
        return;
    }
    const uint32_t n = r.frame_count;
    ReplayFrameInput in{buttons, {sticks[1], sticks[0], sticks[3], sticks[2]}};
    const bool new_run = n == 0 || r.frames[n - 1].buttons != in.buttons ||
                         std::memcmp(r.frames[n - 1].sticks, in.sticks, 4) != 0;
    if (n >= REPLAY_MAX_FRAMES || (new_run && r.steps >= REPLAY_MAX_STEPS)) {
        osd("Replay stopped: length limit reached", 2200);
        final_checkpoint_if_due();
        end_recording();
        return;
    }
    r.frames[n] = in;
    if (new_run) ++r.steps;
    ++r.frame_count;
    r.prepared = false;
}

void replay_session_checkpoint_at_boundary(void) {
    if (s_state == 2 && s_rec && s_rec->frame_count >= 1 && !s_rec->log_full &&
        s_rec->last.frame != s_rec->frame_count)
        take_checkpoint();
}

void replay_session_on_state_restore(void) {
    if (s_state != 2 || !s_rec) return;
    std::fprintf(stderr, "replay_recording_stopped: a save state was restored; valid_frames=%u\n", s_rec->last.frame);
    end_recording();
    osd("Replay recording stopped: a save state was restored", 3000);
}

void replay_internal::shutdown_recording() {
    if (s_state == 2 && s_rec) {
        end_recording();
    } else if (s_state == 1) {
        s_state = 0;
        free_recording();
    }
}

int replay_session_state(void) { return s_state; }
int replay_session_last_result(void) { return s_result; }
