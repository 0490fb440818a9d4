// Memory-card images in memory and their card files. Every change reaches the file through a
// fresh temporary (created exclusively), synced, then renamed over the card and the folder
// synced: a reader, or a crash, sees the old card or the new one, never a mix.
#include "sio/memcard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include "platform/atomic_file.h"
#include "platform/lock_file.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"
#include "platform/writable_folder.h"

namespace {

constexpr uint32_t kImage = MEMCARD_IMAGE_BYTES;
constexpr uint32_t kExtMax = MEMCARD_IMAGE_BYTES;

struct MemcardSlot {
    uint8_t image[kImage];
    char path[MEMCARD_PATH_MAX];
    int32_t present;
    int32_t dirty;
    uint8_t* ext;
    uint32_t ext_len;
    int32_t ext_unreadable;
    int32_t ext_rejected;
    int32_t last_flush;
    int32_t flush_reported;  // a failed save was said on the host; cleared by the next good one
    int32_t last_frame;      // the frame the game wrote last: the save a refused flush loses
    // The save lost last, so that each lost save is named once: its first block (-1: none since
    // the last good save) and the last of its data frames refused (-1: none yet).
    int32_t lost_block;
    int32_t lost_data_frame;
    // The card file as this run last read or wrote it: another run from the same folder that
    // saves in between changes it, and this run's next write would erase that save.
    cvx::platform::FileIdentity seen;
    int32_t seen_valid;
    int32_t rebound;  // the path changed since `seen` was taken: that file is not one this run read
    // The frames the game wrote since the last save, as they were before (marked in `undo_frame`):
    // a write the game is told failed is taken back out of the card, so no later save carries it.
    uint8_t undo[kImage];
    uint8_t undo_frame[MEMCARD_FRAMES];
    int32_t undo_any;
    int32_t unsaved_other;  // unsaved changes that are no frame write (an imported or moved card)
    int32_t lock_said;      // the card's lock trouble (no locks, another account's) was said
    int32_t lock_timed_out; // a save waited its whole bound for the lock: the next ones do not wait
    // A file at the card's name that holds no card, as it was when that was said: not read again.
    cvx::platform::FileIdentity not_card;
    int32_t not_card_valid;
};

MemcardSlot cards[2];
MemcardSlot player_cards[2];
int replay_active = 0;
MemcardExtensionLoad extension_load = nullptr;
MemcardExtensionSave extension_save = nullptr;
MemcardNotice notice = nullptr;
// How often a card was read again because another program changed its file: a recording made
// meanwhile does not play back in sync.
uint32_t outside_changes = 0;
// How many of the game's frame writes were not written: a replay's own cards would take them.
uint32_t failed_saves = 0;
// How long a save waits for another copy's save of the same card to finish: a save holds the lock
// for one write of the file, so this is long enough for it and short enough that the game, whose
// thread waits, keeps its pace. A wait that ran out is not made again until the lock is had.
constexpr int kLockWaitMs = 1000;

void release_ext(MemcardSlot& s) {
    std::free(s.ext);
    s.ext = nullptr;
    s.ext_len = 0;
}

void clear_slot(MemcardSlot& s) {
    release_ext(s);
    std::memset(&s, 0, sizeof s);
    s.lost_block = s.lost_data_frame = -1;
}

// Copies a path into a slot record; refuses (false) rather than truncate.
bool set_path(MemcardSlot& s, const char* path) {
    const size_t n = std::strlen(path);
    if (n >= sizeof s.path) return false;
    if (std::strcmp(s.path, path) != 0) s.rebound = 1;
    std::memcpy(s.path, path, n + 1);
    return true;
}

bool make_default_path(char (&out)[MEMCARD_PATH_MAX], const char* folder, int n) {
    const int w = std::snprintf(out, sizeof out, "%s/card%d.mcd", folder, n + 1);
    return w > 0 && static_cast<size_t>(w) < sizeof out;
}

std::string errno_text(int err) { return std::strerror(err); }

// Problems with a card file are the player's to fix, so each is said on the host once, with the
// path; the game itself only sees a card that is absent or a save that failed.
void report(const char* path, const std::string& what) {
    std::fprintf(stderr, "corvantix: memory card %s: %s\n", path, what.c_str());
    std::fflush(stderr);
}

// A problem the player must see while playing: also on screen, with the card's file name, told
// as slot `s`'s (each card its own note, so two cards refused at one start are both shown).
void report_to_player(const MemcardSlot& s, const char* path, const std::string& what) {
    report(path, what);
    if (!notice) return;
    const char* slash = std::strrchr(path, '/');
    const uint32_t slot = &s == &cards[1] ? 1u : 0u;
    notice(slot, ("Memory card " + std::string(slash ? slash + 1 : path) + ": " + what).c_str());
}

// Where a save to `path` goes: a card file that is a symbolic link keeps receiving the saves
// at its target (the link itself is never replaced by a regular file). Empty, with `error`,
// when the link's target cannot be found.
std::string write_target(const char* path, std::string* error) {
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path, nullptr);
    if (!real) {
        if (error) *error = "it is a symbolic link whose target cannot be found (" + errno_text(errno) + ")";
        return {};
    }
    std::string target(real);
    std::free(real);
    return target;
}

bool all_digits(const char* p, const char* end) {
    if (p == end) return false;
    for (; p < end; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// What a save that was killed left beside the card: its temporary ("<card name>.<pid>.<random>
// .tmp" of the writer, or "<card name>.tmp.<pid>.<n>" of older versions) and its lock file
// ("<card name>.lock", or "<card name>.lock.<pid>.new" that was to replace one others could open). A temporary of this process or of a process that no longer exists is
// removed (a live process may still be renaming its own); a lock file only while nobody holds it.
void remove_stale_temporaries(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash ? (slash == path ? std::string("/") : std::string(path, slash)) : std::string(".");
    const std::string card = slash ? slash + 1 : path;
    const std::string old_prefix = card + ".tmp.";
    const std::string lock_prefix = card + ".lock.";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const long self = static_cast<long>(cvx::platform::current_process_id());
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        long pid = 0;
        std::string stem;
        if (cvx::platform::parse_private_temporary(name, &stem, &pid)) {
            if (stem != card) continue;
        } else if (name.compare(0, lock_prefix.size(), lock_prefix) == 0 && name.size() > lock_prefix.size() + 4 &&
                   name.compare(name.size() - 4, 4, ".new") == 0 &&
                   all_digits(name.c_str() + lock_prefix.size(), name.c_str() + name.size() - 4)) {
            // The private lock file a save was putting in place of one others could open.
            if (name.size() - lock_prefix.size() - 4 > 9) continue;
            pid = std::strtol(name.c_str() + lock_prefix.size(), nullptr, 10);
        } else if (name.compare(0, old_prefix.size(), old_prefix) == 0) {
            const char* pid_at = name.c_str() + old_prefix.size();
            const char* dot = std::strchr(pid_at, '.');
            if (!dot || !all_digits(pid_at, dot) || !all_digits(dot + 1, name.c_str() + name.size())) continue;
            if (dot - pid_at > 9) continue;
            pid = std::strtol(pid_at, nullptr, 10);
        } else {
            continue;
        }
        if (pid != self && (pid <= 0 || cvx::platform::process_exists(static_cast<uint32_t>(pid)))) continue;
        const std::string victim = folder + "/" + name;
        struct stat st;
        if (::lstat(victim.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(victim.c_str());
    }
    ::closedir(d);
    const std::string lock = card + ".lock";
    cvx::platform::sweep_unheld_lock_files(folder, [&](const std::string& n) { return n == lock; });
}

void frame_checksum(uint8_t* f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[i];
    f[127] = x;
}

// Creates the folder and its parents, 0755 whatever the umask. A path too long for the card paths is refused before
// anything is created: a truncated copy would be a different folder.
void ensure_dir(const char* path) {
    char buf[MEMCARD_PATH_MAX];
    if (std::strlen(path) >= sizeof buf) return;
    std::strcpy(buf, path);
    size_t n = std::strlen(buf);
    while (n > 1 && (buf[n - 1] == '/' || buf[n - 1] == '\\')) buf[--n] = 0;
    for (size_t i = 1; i < n; ++i) {
        if (buf[i] != '/' && buf[i] != '\\') continue;
        if (i == 2 && buf[1] == ':') {
            buf[i] = '/';
            continue;
        }
        buf[i] = '/';
    }
    cvx::platform::make_player_folders(buf);
}

bool identity_of(int fd, cvx::platform::FileIdentity* out) { return cvx::platform::file_identity_of_fd(fd, out); }

bool same_file(const cvx::platform::FileIdentity& a, const cvx::platform::FileIdentity& b) {
    return a.size == b.size && a.mtime_ns == b.mtime_ns && a.device == b.device && a.inode == b.inode;
}

// Atomic publication of image + extension bytes over `path`; `error` (optional) says why not.
// `made` receives what the name then holds, taken from the new file itself before it takes the
// name (the card's lock is held meanwhile): a second copy that saves right after is never
// mistaken for this one.
int publish_card(const char* card_path, const uint8_t* image, const uint8_t* ext, uint32_t ext_len,
                 std::string* error = nullptr, cvx::platform::FileIdentity* made_identity = nullptr,
                 bool* identity_known = nullptr) {
    const std::string target = write_target(card_path, error);
    if (target.empty()) return -1;
    const char* path = target.c_str();
    // A private temporary of this process (random name, created exclusively): nothing planted
    // beside the card is followed or opened, and a second copy saving the same card writes its own.
    // It takes the card's own mode (a new card the door's usual one), so a save never narrows who
    // may read the card.
    cvx::platform::PrivateTemporary temp;
    std::string why;
    if (identity_known) *identity_known = false;
    if (!temp.create(path, &why)) {
        // PrivateTemporary says "open(<name>): <reason>", the name its pattern when none was made.
        const int err = errno;
        const size_t close = why.find("): ");
        if (error)
            *error = "cannot create " +
                     (why.rfind("open(", 0) == 0 && close != std::string::npos ? why.substr(5, close - 5)
                                                                             : std::string(path)) +
                     ": " + errno_text(err);
        return -1;
    }
    const std::string made = temp.path();
    const bool ok = temp.write(std::string_view(reinterpret_cast<const char*>(image), kImage), &why) &&
                    (ext_len == 0 || temp.write(std::string_view(reinterpret_cast<const char*>(ext), ext_len), &why)) &&
                    temp.finish(true, &why);
    if (!ok) {
        if (error) *error = "cannot write " + made + ": " + errno_text(errno);
        return -1;
    }
    if (made_identity && identity_known) *identity_known = cvx::platform::file_identity(made, made_identity);
    if (!temp.commit(true, error)) return -1;
    return 0;
}

// What the card file is now, as this run has it in memory.
void remember_file(MemcardSlot& s) {
    s.seen_valid = s.path[0] && cvx::platform::file_identity(s.path, &s.seen) ? 1 : 0;
    s.rebound = 0;
}

// The same, from the file this run just published or read under the card's lock.
void remember_file(MemcardSlot& s, const cvx::platform::FileIdentity& id, bool known) {
    if (!known) return remember_file(s);
    s.seen = id;
    s.seen_valid = 1;
    s.rebound = 0;
}

// True when a file stands at the card's name that is not the one this run read or wrote (another
// program saved over it). A card file that is gone is written again as before.
bool changed_elsewhere(const MemcardSlot& s) {
    if (!s.seen_valid) return false;
    cvx::platform::FileIdentity now;
    if (!cvx::platform::file_identity(s.path, &now)) return false;
    return now.size != s.seen.size || now.mtime_ns != s.seen.mtime_ns || now.device != s.seen.device ||
           now.inode != s.seen.inode;
}

void codec_load_empty(uint32_t n) {
    if (extension_load && extension_load(n, cards[n].image, nullptr, 0) < 0) cards[n].ext_rejected = 1;
}

// Reads a card file into slot n. Fails only when the image itself is short.
bool load_card_image(uint32_t n, FILE* f) {
    MemcardSlot& s = cards[n];
    release_ext(s);
    s.ext_unreadable = 0;
    s.ext_rejected = 0;
    // A new picture of the card: nothing the game wrote before is pending on it.
    s.undo_any = 0;
    s.unsaved_other = 0;
    std::memset(s.undo_frame, 0, sizeof s.undo_frame);
    if (std::fread(s.image, 1, kImage, f) != kImage) return false;
    const int c = std::fgetc(f);
    if (c == EOF) {
        if (std::ferror(f)) s.ext_unreadable = 1;
    } else {
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(kExtMax + 1));
        if (!buf) {
            s.ext_unreadable = 1;
        } else {
            buf[0] = static_cast<uint8_t>(c);
            const size_t more = std::fread(buf + 1, 1, kExtMax, f);
            const size_t total = 1 + more;
            if (std::ferror(f) || total > kExtMax) {
                std::free(buf);
                s.ext_unreadable = 1;
            } else {
                s.ext = buf;
                s.ext_len = static_cast<uint32_t>(total);
            }
        }
    }
    if (extension_load && extension_load(n, s.image, s.ext, s.ext_len) < 0) s.ext_rejected = 1;
    return true;
}

// What stands at the card's name, read under the card's lock: kSame when it is the file `seen`
// (this run's last picture of it: not read again); kCard with the whole file and its identity;
// kMissing when nothing is there; kNotCard, with `what` in the player's words, when the file
// there holds no card (its size, a folder, a FIFO, a link, unreadable).
enum class AtName { kMissing, kSame, kCard, kNotCard };

AtName card_at_name(const std::string& target, const cvx::platform::FileIdentity* seen,
                    std::vector<unsigned char>* bytes, cvx::platform::FileIdentity* id, std::string* what) {
    int fd;
    do {
        fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // Nothing there, or nothing this run may read: the write says what stops it.
        if (err == ENOENT || err == ENOTDIR || err == EACCES) return AtName::kMissing;
        *what = err == ELOOP ? "a symbolic link is at the card's name" : "the file at the card's name cannot be read (" + errno_text(err) + ")";
        return AtName::kNotCard;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *what = S_ISDIR(st.st_mode) ? "a folder is at the card's name"
                : S_ISFIFO(st.st_mode) ? "a FIFO is at the card's name"
                                       : "something other than a regular file is at the card's name";
        return AtName::kNotCard;
    }
    const bool known = identity_of(fd, id);
    if (known && seen && same_file(*id, *seen)) {
        ::close(fd);
        return AtName::kSame;
    }
    bytes->assign(kImage + kExtMax + 1, 0);
    size_t got = 0;
    bool failed = false;
    while (got < bytes->size()) {
        const ssize_t r = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    const int err = errno;
    ::close(fd);
    if (failed || !known) {
        *what = "the file at the card's name cannot be read (" + errno_text(err) + ")";
        return AtName::kNotCard;
    }
    if (got < kImage || got > kImage + kExtMax) {
        *what = "the file at the card's name is no memory card (" +
                (got > kImage + kExtMax ? std::string("longer than a card and the bytes that may follow it")
                                        : std::to_string(got) + " bytes, a card is " + std::to_string(kImage)) +
                ")";
        return AtName::kNotCard;
    }
    bytes->resize(got);
    return AtName::kCard;
}

// Takes a card file read under the card's lock into slot n, as this run's picture of the card.
void take_card_bytes(uint32_t n, std::vector<unsigned char>& bytes, const cvx::platform::FileIdentity& id) {
    MemcardSlot& s = cards[n];
    FILE* mem = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (mem) {
        load_card_image(n, mem);
        std::fclose(mem);
    }
    s.dirty = 0;
    s.unsaved_other = 0;
    s.undo_any = 0;
    std::memset(s.undo_frame, 0, sizeof s.undo_frame);
    remember_file(s, id, true);
    ++outside_changes;
}

const char kChangedElsewhere[] = "the card file was changed by another program (another run from the same folder?)";

// The card's lock, "<card file>.lock" beside the file the saves go to, through the program's one
// lock. True when the caller goes on (the lock held, or none to be had: a file system without
// locks, another account's hold it refused, a folder that takes no file, where the write itself
// says why); false, with `error`, when another copy keeps it or something stands at its name.
bool lock_card(MemcardSlot& s, const std::string& target, cvx::platform::HeldLock& lock, std::string* error) {
    std::string why;
    const int wait = s.lock_timed_out ? 0 : kLockWaitMs;
    switch (lock.acquire(target + ".lock", &why, wait)) {
    case cvx::platform::HeldLock::Result::kHeld: s.lock_timed_out = 0; return true;
    case cvx::platform::HeldLock::Result::kBusy:
        s.lock_timed_out = 1;
        if (error) *error = why + " (another copy of the program is saving this card)";
        return false;
    case cvx::platform::HeldLock::Result::kNoLocks:
        // As before the card had a lock: saved without one, said once.
        if (!s.lock_said)
            report(s.path, "the card's lock " + why + ": saves go on without it, so two copies saving this card "
                                                      "at the same moment are not kept apart");
        s.lock_said = 1;
        return true;
    case cvx::platform::HeldLock::Result::kForeign:
        if (!s.lock_said) report_to_player(s, s.path, "the card's lock " + why);
        s.lock_said = 1;
        return true;
    case cvx::platform::HeldLock::Result::kFailed: break;
    }
    const int err = errno;
    if (err == EROFS || err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT || err == ENOENT ||
        err == ENOTDIR)
        return true;
    if (error) *error = why;
    return false;
}

// Reads the card file into slot n again when another program saved over it while this run has
// nothing unsaved: nothing of this run's is lost, and its later saves go onto the card as it now
// is instead of being refused for the rest of the run. The file is read under the card's lock,
// so it is never one half published. A file that holds no card is not taken (the next save says
// what it is). `what_then` ends the log line: what the caller does with the card it re-read.
// True when the card was read again.
bool reload_if_changed_elsewhere(uint32_t n, const std::string& what_then) {
    MemcardSlot& s = cards[n];
    if (s.dirty || !s.present || !s.path[0] || s.rebound || !changed_elsewhere(s)) return false;
    if (s.not_card_valid) {
        cvx::platform::FileIdentity now;
        if (cvx::platform::file_identity(s.path, &now) && same_file(now, s.not_card)) return false;
    }
    const std::string target = write_target(s.path, nullptr);
    cvx::platform::HeldLock lock;
    if (target.empty() || !lock_card(s, target, lock, nullptr)) return false;
    std::vector<unsigned char> bytes;
    cvx::platform::FileIdentity now;
    std::string what;
    if (card_at_name(target, &s.seen, &bytes, &now, &what) != AtName::kCard) return false;
    take_card_bytes(n, bytes, now);
    report(s.path, std::string(kChangedElsewhere) + " while this run had nothing unsaved; read it again" + what_then);
    return true;
}

// The save a refused write of `frame` loses, as the player knows it: the name in the directory
// entry of the first block of its chain (or the block number alone). `block` receives that first
// block, 0 for the card's own header and directory.
std::string lost_save_name(const MemcardSlot& s, int32_t frame, int32_t* block) {
    if (frame < 0) {
        *block = 0;
        return "the whole card";
    }
    // Directory frame b describes block b; frames of block b (b >= 1) are its data.
    int32_t b = frame >= 1 && frame <= 15 ? frame : frame >= 64 && frame < 1024 ? frame / 64 : 0;
    auto entry = [&](int32_t k) { return s.image + k * MEMCARD_FRAME_BYTES; };
    // A save longer than a block goes on in later blocks: named by the block that starts it.
    for (int32_t head = 1; b > 0 && head <= 15; ++head) {
        if (entry(head)[0] != 0x51) continue;
        int32_t k = head;
        for (int steps = 0; k >= 1 && k <= 15 && k != b && steps < 15; ++steps) {
            const int32_t next = entry(k)[8] | entry(k)[9] << 8;
            k = next == 0xFFFF ? -1 : next + 1;
        }
        if (k == b) {
            b = head;
            break;
        }
    }
    *block = b;
    if (b == 0) return "the card's directory";
    std::string name;
    const uint8_t* dir = entry(b);
    if ((dir[0] & 0xF0) == 0x50)
        for (int i = 10; i < 30 && dir[i] >= 0x20 && dir[i] < 0x7F; ++i) name += static_cast<char>(dir[i]);
    return name.empty() ? "the save in block " + std::to_string(b)
                        : "the save \"" + name + "\" (block " + std::to_string(b) + ")";
}

// Whether a refused write of `frame` belongs to a save not named yet: another block's, or the
// same block written again from its start.
bool starts_another_lost_save(MemcardSlot& s, int32_t frame, int32_t block) {
    const bool data = frame >= 64;
    bool fresh = block != s.lost_block;
    if (!fresh && data && s.lost_data_frame >= 0 && frame <= s.lost_data_frame) fresh = true;
    if (fresh) s.lost_data_frame = -1;
    s.lost_block = block;
    if (data) s.lost_data_frame = frame;
    return fresh;
}

// A failed save keeps the card file as it was; the host hears of it once until a save succeeds.
void note_flush(MemcardSlot& s, int result, const std::string& error) {
    s.last_flush = result;
    if (result == 0) {
        s.flush_reported = 0;
        s.lost_block = s.lost_data_frame = -1;
        return;
    }
    if (s.flush_reported) return;
    s.flush_reported = 1;
    report_to_player(s, s.path, "save failed (" + error + "); the card file keeps its previous contents");
}

// Takes the game's frame writes since the last save back out of the card after that save failed:
// the game was told the write did not take, so the card it reads next is the one the file holds,
// and no later save writes what it was told failed.
void take_back_frame_writes(MemcardSlot& s) {
    if (!s.undo_any) return;
    for (uint32_t f = 0; f < MEMCARD_FRAMES; ++f)
        if (s.undo_frame[f])
            std::memcpy(s.image + f * MEMCARD_FRAME_BYTES, s.undo + f * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    std::memset(s.undo_frame, 0, sizeof s.undo_frame);
    s.undo_any = 0;
    s.dirty = s.unsaved_other;
}

// The card is saved as this run has it: no frame write is pending any more.
void saved(MemcardSlot& s) {
    s.dirty = 0;
    s.unsaved_other = 0;
    s.undo_any = 0;
    std::memset(s.undo_frame, 0, sizeof s.undo_frame);
    s.not_card_valid = 0;
}

void publish_slot(uint32_t n, bool reload_on_change);

// Publishes slot n's card. A game's frame write (`reload_on_change`) that is not written is taken
// back out of the card (see take_back_frame_writes).
void flush_slot(uint32_t n, bool reload_on_change) {
    MemcardSlot& s = cards[n];
    if (!s.dirty || !s.path[0]) return;
    publish_slot(n, reload_on_change);
    if (reload_on_change && s.last_flush != 0) {
        ++failed_saves;
        take_back_frame_writes(s);
    }
}

// The check for another program's change and the publication happen under the card's lock, so
// of two copies saving at once the second always finds the first one's file. A save that finds
// such a change is not written: with `reload_on_change` (a game's frame write, whose unsaved
// changes are that write alone) the card file is read again and the result is
// MEMCARD_FLUSH_CHANGED_ELSEWHERE, so the caller shows the game a newly inserted card; otherwise
// the write is refused and this run's card kept, as before. A file at the name that holds no card
// is left alone and the save fails, said as what it is.
void publish_slot(uint32_t n, bool reload_on_change) {
    MemcardSlot& s = cards[n];
    std::string link_error;
    const std::string target = write_target(s.path, &link_error);
    if (target.empty()) {
        note_flush(s, -1, link_error);
        return;
    }
    cvx::platform::HeldLock lock;
    std::string lock_error;
    if (!lock_card(s, target, lock, &lock_error)) {
        note_flush(s, -1, lock_error);
        return;
    }
    std::vector<unsigned char> bytes;
    cvx::platform::FileIdentity now;
    std::string what;
    const AtName at = card_at_name(target, s.seen_valid ? &s.seen : nullptr, &bytes, &now, &what);
    if (at == AtName::kNotCard) {
        s.last_flush = -1;
        if (!s.flush_reported)
            report_to_player(s, s.path, "save failed: " + what + "; it is left alone, and this run's saves are not "
                                                              "written until a card is there again");
        s.flush_reported = 1;
        s.not_card_valid = cvx::platform::file_identity(s.path, &s.not_card) ? 1 : 0;
        return;
    }
    const bool changed = at == AtName::kCard && s.seen_valid;
    if (changed && reload_on_change && !s.rebound) {
        const int32_t frame = s.last_frame;
        take_card_bytes(n, bytes, now);
        s.last_flush = MEMCARD_FLUSH_CHANGED_ELSEWHERE;
        report(s.path, std::string(kChangedElsewhere) + " while this run was saving; the write of frame " +
                           std::to_string(frame) +
                           " was not made, the card was read again and the game is shown a newly inserted "
                           "card, so it reads the card's directory again before it saves");
        return;
    }
    if (changed) {
        // Another run from the same folder saved to this card since this run read it, and this run
        // has changes the file does not hold: writing this run's picture of the card over it would
        // erase that save without a word. Each of this run's saves lost so is named.
        int32_t block = 0;
        const std::string lost = lost_save_name(s, s.last_frame, &block);
        s.last_flush = MEMCARD_FLUSH_CHANGED_ELSEWHERE;
        s.flush_reported = 1;
        if (starts_another_lost_save(s, s.last_frame, block))
            report_to_player(s, s.path, "save failed: " + lost +
                                         " was not written, because the card file was changed by another program "
                                         "(another run from the same folder?) since this run read it and this run "
                                         "has changes of its own not yet saved; that program's saves are kept");
        return;
    }
    if (s.ext_unreadable || s.ext_rejected) {
        // Writing would drop the bytes after the card image that could not be read or understood.
        note_flush(s, -2,
                   s.ext_unreadable ? "the data after the card image in the file could not be read"
                                    : "the data after the card image in the file is not understood");
        return;
    }
    if (extension_save) {
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(kExtMax));
        if (!buf) {
            s.last_flush = -1;
            return;
        }
        const uint32_t len = extension_save(n, s.image, buf, kExtMax);
        if (len > kExtMax) {
            std::free(buf);
            note_flush(s, -2, "the data to store after the card image is too long");
            return;
        }
        std::string error;
        cvx::platform::FileIdentity made;
        bool known = false;
        if (publish_card(target.c_str(), s.image, buf, len, &error, &made, &known) != 0) {
            std::free(buf);
            note_flush(s, -1, error);
            return;
        }
        release_ext(s);
        s.ext = buf;
        s.ext_len = len;
        saved(s);
        remember_file(s, made, known);
        note_flush(s, 0, {});
        return;
    }
    std::string error;
    cvx::platform::FileIdentity made;
    bool known = false;
    if (publish_card(target.c_str(), s.image, s.ext, s.ext_len, &error, &made, &known) != 0) {
        note_flush(s, -1, error);
        return;
    }
    saved(s);
    remember_file(s, made, known);
    note_flush(s, 0, {});
}

// Whether a failed write ended for a disk that takes nothing: read-only, full or over its quota.
bool unkept_disk_reason(const std::string& failure) {
    for (const int err : {EROFS, ENOSPC, EDQUOT}) {
        const std::string words = std::strerror(err);
        if (failure.size() >= words.size() && failure.compare(failure.size() - words.size(), words.size(), words) == 0)
            return true;
    }
    return false;
}

// Leaves the slot without a card (as a disabled one) after saying why: the file stays as it is.
void refuse_card(MemcardSlot& s, const char* path, const std::string& why) {
    report_to_player(s, path, why + "; the slot has no card this run and the file is left alone");
    s.path[0] = 0;
    s.present = 0;
}

void bind_and_load(uint32_t n, const char* path) {
    MemcardSlot& s = cards[n];
    if (!set_path(s, path)) {
        report(path, "the path is too long (" + std::to_string(MEMCARD_PATH_MAX - 1) + " bytes at most); the slot has no card");
        return;
    }
    remove_stale_temporaries(path);
    {
        std::string link_error;
        const std::string target = write_target(path, &link_error);
        if (target.empty()) {
            refuse_card(s, path, link_error);
            return;
        }
        if (target != path) remove_stale_temporaries(target.c_str());
    }
    int err = 0;
    switch (cvx::platform::probe_regular_file(path, &err)) {
    case cvx::platform::RegularFileStatus::kRegular: break;
    case cvx::platform::RegularFileStatus::kNotRegular:
        refuse_card(s, path, "is not a regular file (a folder, FIFO, socket or device)");
        return;
    case cvx::platform::RegularFileStatus::kUnreadable:
        refuse_card(s, path, "cannot be read (" + errno_text(err) + ")");
        return;
    case cvx::platform::RegularFileStatus::kMissing: {
        // Only a card that does not exist is made, and the new file appears whole or not at all.
        memcard_format(s.image);
        std::string error;
        if (publish_card(path, s.image, nullptr, 0, &error) != 0) {
            s.path[0] = 0;
            // An install that keeps nothing (a read-only or full disk) still plays with its
            // cards, as it keeps its settings and mod selection: a blank card in memory for the
            // run, never written. Any other failure (a folder missing or mistyped) leaves the slot
            // empty, so a wrong path is not played on unnoticed.
            if (!unkept_disk_reason(error)) {
                report(path, "cannot create a new card (" + error + "); the slot has no card");
                return;
            }
            report(path, "cannot create a new card (" + error + "); a blank card is in the slot for this run and is not kept");
            s.present = 1;
            codec_load_empty(n);
            return;
        }
        s.present = 1;
        remember_file(s);
        codec_load_empty(n);
        return;
    }
    }
    // A file longer than a card and the most the program keeps after it could never be saved
    // back whole: it is refused before it is read, rather than loaded and then never written.
    struct stat st {};
    if (::stat(path, &st) == 0 && static_cast<unsigned long long>(st.st_size) > kImage + kExtMax) {
        refuse_card(s, path, "is " + std::to_string(static_cast<unsigned long long>(st.st_size)) +
                                 " bytes, longer than a card (" + std::to_string(kImage) + ") and the " +
                                 std::to_string(kExtMax) + " bytes that may follow it");
        return;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        refuse_card(s, path, "cannot be read (" + errno_text(errno) + ")");
        return;
    }
    const bool whole = load_card_image(n, f);
    const long size = whole ? 0 : (std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1);
    std::fclose(f);
    if (whole) {
        s.present = 1;
        remember_file(s);
        return;
    }
    refuse_card(s, path, "is " + std::to_string(size) + " bytes, shorter than a card (" + std::to_string(kImage) + ")");
}

}  // namespace

extern "C" {

int memcard_format(uint8_t* image) {
    std::memset(image, 0xFF, kImage);
    std::memset(image, 0, 64 * MEMCARD_FRAME_BYTES);
    uint8_t* f0 = image;
    f0[0] = 'M';
    f0[1] = 'C';
    frame_checksum(f0);
    for (int i = 1; i <= 15; ++i) {
        uint8_t* f = image + i * MEMCARD_FRAME_BYTES;
        f[0] = 0xA0;
        f[8] = f[9] = 0xFF;
        frame_checksum(f);
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* f = image + i * MEMCARD_FRAME_BYTES;
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
        frame_checksum(f);
    }
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, f0, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_format_file(const char* path) {
    if (!path || !path[0]) return -1;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(kImage));
    if (!image) return -1;
    memcard_format(image);
    const int r = publish_card(path, image, nullptr, 0);
    std::free(image);
    return r;
}

int memcard_init_slots(const char* folder, const MemcardSlotSpec specs[2]) {
    if (replay_active) return 0;
    clear_slot(cards[0]);
    clear_slot(cards[1]);
    const bool have_folder = folder && folder[0];
    // The folder is made only when its card paths fit (card2's is as long as card1's).
    char probe[MEMCARD_PATH_MAX];
    if (have_folder && make_default_path(probe, folder, 1)) ensure_dir(folder);
    int result = 0;
    for (uint32_t n = 0; n < 2; ++n) {
        if (specs && !specs[n].enabled) continue;
        const char* path = (specs && specs[n].path && specs[n].path[0]) ? specs[n].path : nullptr;
        char def[MEMCARD_PATH_MAX];
        if (!path) {
            if (!have_folder) continue;
            if (!make_default_path(def, folder, static_cast<int>(n))) {
                report(folder, "the folder's path is too long for card " + std::to_string(n + 1) + "; the slot has no card");
                result = -1;
                continue;
            }
            path = def;
        }
        if (std::strlen(path) >= MEMCARD_PATH_MAX) {
            report(path, "the path is too long (" + std::to_string(MEMCARD_PATH_MAX - 1) +
                             " bytes at most); the slot has no card");
            result = -1;
            continue;
        }
        bind_and_load(n, path);
    }
    return result;
}

int memcard_init(const char* folder) {
    const MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 1}};
    return memcard_init_slots(folder, specs);
}

// Frames are read and written on this run's picture of the card: a request takes another
// program's change once, at its start (memcard_take_outside_change, memcard_refresh), and the
// publication refuses a write laid over a change made since, so no request mixes two cards.
int memcard_read_sector(uint32_t slot, uint32_t frame, uint8_t* out) {
    if (slot >= 2 || !cards[slot].present || frame >= MEMCARD_FRAMES || !out) return -1;
    std::memcpy(out, cards[slot].image + frame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(uint32_t slot, uint32_t frame, const uint8_t* data) {
    if (slot >= 2 || !cards[slot].present || frame > 1023 || !data) return -1;
    MemcardSlot& s = cards[slot];
    uint8_t* at = s.image + frame * MEMCARD_FRAME_BYTES;
    if (!s.dirty && s.path[0] && s.seen_valid && !s.rebound && std::memcmp(at, data, MEMCARD_FRAME_BYTES) == 0 &&
        !changed_elsewhere(s)) {
        // The file already holds these bytes: nothing to publish. A game's card code writes the
        // same frame again after every new card (its flag-clearing write); publishing it would
        // change the file under a second copy sharing the card for nothing, which that copy must
        // then take as another program's save.
        s.last_flush = 0;
        return 0;
    }
    if (!s.undo_frame[frame]) {
        std::memcpy(s.undo + frame * MEMCARD_FRAME_BYTES, at, MEMCARD_FRAME_BYTES);
        s.undo_frame[frame] = 1;
        s.undo_any = 1;
    }
    std::memcpy(at, data, MEMCARD_FRAME_BYTES);
    cards[slot].dirty = 1;
    cards[slot].last_frame = static_cast<int32_t>(frame);
    return 0;
}

int memcard_take_outside_change(uint32_t slot, uint32_t frame, int writing) {
    const std::string request = std::string(writing ? "write" : "read") + " of frame " + std::to_string(frame);
    return memcard_take_outside_change_for(slot, request.c_str(), writing);
}

int memcard_take_outside_change_for(uint32_t slot, const char* request, int writing) {
    if (slot >= 2 || !cards[slot].present || !request) return 0;
    return reload_if_changed_elsewhere(slot, std::string(" and showed it to the game as a newly inserted card: the ") +
                                                 request + " that found the change was " +
                                                 (writing ? "not made" : "answered as on a new card") +
                                                 ", so the game reads the card's directory again before it saves")
               ? 1
               : 0;
}

int memcard_refresh(uint32_t slot) {
    if (slot >= 2 || !cards[slot].present) return 0;
    return reload_if_changed_elsewhere(slot, "; the kernel's file calls read the card's directory at each call, so "
                                             "this run's saves go on the card as it now is")
               ? 1
               : 0;
}

uint32_t memcard_outside_change_count(void) { return outside_changes; }
uint32_t memcard_failed_save_count(void) { return failed_saves; }

void memcard_flush(uint32_t slot) {
    if (slot > 1) return;
    flush_slot(slot, true);
}

void memcard_flush_all(void) {
    for (uint32_t n = 0; n < 2; ++n)
        if (cards[n].dirty && cards[n].path[0]) flush_slot(n, false);
}

int memcard_last_flush_result(uint32_t slot) { return slot > 1 ? -1 : cards[slot].last_flush; }
int memcard_is_present(uint32_t slot) { return slot > 1 ? 0 : cards[slot].present; }

void memcard_set_notice(MemcardNotice n) { notice = n; }

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
    if (load && save) {
        extension_load = load;
        extension_save = save;
        for (MemcardSlot& s : cards)
            if (s.present) s.ext_rejected = 1;
        return;
    }
    extension_load = nullptr;
    extension_save = nullptr;
    for (MemcardSlot& s : cards) s.ext_rejected = 0;
}

int memcard_extension_codec_active(void) { return extension_load && extension_save ? 1 : 0; }

int memcard_export_raw(uint32_t slot, uint8_t* out) {
    if (slot > 1 || !out || !cards[slot].present) return -1;
    std::memcpy(out, cards[slot].image, kImage);
    return 0;
}

int memcard_import_raw(uint32_t slot, const uint8_t* image) {
    if (slot > 1 || !image || !cards[slot].path[0]) return -1;
    MemcardSlot& s = cards[slot];
    std::memcpy(s.image, image, kImage);
    release_ext(s);
    s.ext_unreadable = 0;
    s.ext_rejected = 0;
    codec_load_empty(slot);
    s.present = 1;
    s.dirty = 1;
    s.unsaved_other = 1;
    s.last_frame = -1;
    flush_slot(slot, false);
    return s.last_flush;
}

int memcard_rebind_dir(const char* folder) {
    if (replay_active || !folder || !folder[0]) return -1;
    char paths[2][MEMCARD_PATH_MAX];
    for (int n = 0; n < 2; ++n)
        if (!make_default_path(paths[n], folder, n)) return -1;
    ensure_dir(folder);
    for (uint32_t n = 0; n < 2; ++n) {
        MemcardSlot& s = cards[n];
        if (!s.present && !s.path[0]) continue;
        set_path(s, paths[n]);
        s.dirty = 1;
        s.unsaved_other = 1;
        s.last_frame = -1;
        flush_slot(n, false);
    }
    return 0;
}

int memcard_rebind_paths(const char* path0, const char* path1) {
    if (replay_active) return -1;
    const char* p[2] = {path0, path1};
    for (const char* q : p)
        if (q && std::strlen(q) >= MEMCARD_PATH_MAX) return -1;
    for (int n = 0; n < 2; ++n)
        if (p[n] && p[n][0]) set_path(cards[n], p[n]);
    return 0;
}

int memcard_rebind_path(uint32_t slot, const char* path) {
    if (replay_active || slot > 1) return -1;
    MemcardSlot& s = cards[slot];
    if (!path || !path[0]) {
        s.path[0] = 0;
        s.present = 0;
        s.dirty = 0;
        return 0;
    }
    if (!set_path(s, path)) return -1;
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* sep = a > b ? a : b;
    if (sep && sep != path) {
        const std::string parent(path, static_cast<size_t>(sep - path));
        if (!parent.empty()) ensure_dir(parent.c_str());
    }
    return 0;
}

int memcard_reload_bound(void) {
    if (replay_active) return 0;
    for (uint32_t n = 0; n < 2; ++n) {
        MemcardSlot& s = cards[n];
        // The file may have been replaced since it was bound: never wait on a FIFO put there.
        const bool plain = s.path[0] && cvx::platform::probe_regular_file(s.path) ==
                                            cvx::platform::RegularFileStatus::kRegular;
        FILE* f = plain ? std::fopen(s.path, "rb") : nullptr;
        if (f) {
            const bool ok = load_card_image(n, f);
            std::fclose(f);
            s.present = ok ? 1 : 0;
            s.dirty = 0;
            if (ok) remember_file(s);
            if (ok) continue;
        }
        release_ext(s);
        s.present = 0;
        s.dirty = 0;
        s.ext_unreadable = 0;
        s.ext_rejected = 0;
    }
    return 0;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path) return 0;
    // The launcher asks this of every card it lists: a FIFO standing at a card's name would hold
    // it until a writer came. Only a regular file is opened; anything else shows as no card.
    if (cvx::platform::probe_regular_file(path) != cvx::platform::RegularFileStatus::kRegular) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    out->present = 1;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(kImage));
    if (!buf) {
        std::fclose(f);
        return 0;
    }
    const size_t got = std::fread(buf, 1, kImage, f);
    std::fclose(f);
    out->file_size = got;
    if (got == kImage && buf[0] == 'M' && buf[1] == 'C') {
        out->formatted = 1;
        for (int i = 1; i <= 15; ++i) {
            if ((buf[i * MEMCARD_FRAME_BYTES] >> 4) == 0x5) {
                out->in_use[i - 1] = 1;
                ++out->used_blocks;
            }
        }
    }
    std::free(buf);
    struct stat st;
    if (::stat(path, &st) == 0) {
        out->mtime = static_cast<int64_t>(st.st_mtime);
        out->file_size = static_cast<uint64_t>(st.st_size);
    }
    return 0;
}

int memcard_replay_supported(void) {
    if (memcard_extension_codec_active()) return 0;
    const MemcardSlot* slots = replay_active ? player_cards : cards;
    for (int n = 0; n < 2; ++n)
        if (slots[n].ext_len || slots[n].ext_unreadable) return 0;
    return 1;
}

int memcard_replay_begin(const uint8_t* images, uint32_t mask) {
    if (!images || mask > 3 || !memcard_replay_supported()) return -1;
    if (!replay_active) {
        for (uint32_t n = 0; n < 2; ++n)
            if (cards[n].dirty && cards[n].path[0]) flush_slot(n, false);
        std::memcpy(player_cards, cards, sizeof cards);
        replay_active = 1;
    }
    // The player's records now own nothing the live ones could free (no extension bytes).
    std::memset(cards, 0, sizeof cards);
    for (uint32_t n = 0; n < 2; ++n) {
        if (!(mask & (1u << n))) continue;
        std::memcpy(cards[n].image, images + n * kImage, kImage);
        cards[n].present = 1;
    }
    return 0;
}

void memcard_replay_end(void) {
    if (!replay_active) return;
    std::memcpy(cards, player_cards, sizeof cards);
    std::memset(player_cards, 0, sizeof player_cards);
    replay_active = 0;
}

int memcard_debug_info(uint32_t slot, char* path_out, uint32_t path_cap, uint8_t header_out[2], int32_t* present_out,
                       int32_t* dirty_out) {
    if (slot > 1) return -1;
    const MemcardSlot& s = cards[slot];
    // Whole or not at all: a path cut to the caller's buffer would name another file.
    const bool fits = std::strlen(s.path) < path_cap;
    if (path_out && path_cap) std::memcpy(path_out, fits ? s.path : "", fits ? std::strlen(s.path) + 1 : 1);
    if (header_out) {
        header_out[0] = s.image[0];
        header_out[1] = s.image[1];
    }
    if (present_out) *present_out = s.present;
    if (dirty_out) *dirty_out = s.dirty;
    return path_out && path_cap && !fits ? -2 : 0;
}

uint32_t memcard_debug_read_buffer(uint32_t slot, uint32_t offset, uint32_t length, uint8_t* out) {
    if (slot >= 2 || !cards[slot].present || !out || length == 0 || offset >= kImage) return 0;
    const uint32_t n = length > kImage - offset ? kImage - offset : length;
    std::memcpy(out, cards[slot].image + offset, n);
    return n;
}

}  // extern "C"
