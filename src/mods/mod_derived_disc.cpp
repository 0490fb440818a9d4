#include "mods/mod_derived_disc.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disc/disc_roster.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/end_request.h"
#include "platform/env.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"
#include "platform/stale_leftovers.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

// "<size> <mtime ns> <device> <inode> <sha256>": what the cached image was when it was last
// hashed and found right.
std::string sidecar_text(const cvx::platform::FileIdentity& id, const std::string& sha256) {
    std::ostringstream o;
    o << id.size << ' ' << id.mtime_ns << ' ' << id.device << ' ' << id.inode << ' ' << sha256 << '\n';
    return o.str();
}

// The cached image is the plan's output: its identity matches the sidecar, or its hash matches
// (then the sidecar is written for the next boot).
bool cached_image_valid(const fs::path& image, const fs::path& sidecar, const ModResolution::DerivedDisc& d,
                        bool write_sidecar = true) {
    cvx::platform::FileIdentity id;
    if (!cvx::platform::file_identity(image.string(), &id) || id.size != d.output_size) return false;
    // The image is booted as the player's disc: one another user owns or may change is not it,
    // whatever its sidecar says (all the sidecar holds is what that user could know).
    std::string why;
    if (cvx::platform::config_path_status(image.string(), &why) != cvx::platform::ConfigOpen::kOk) return false;
    // Through the configuration door: a FIFO there is not waited on, another user's sidecar is
    // not believed (the image is hashed instead).
    const cvx::platform::ConfigFile seen = cvx::platform::read_config_file(sidecar.string(), 4096);
    if (seen.status == cvx::platform::ConfigOpen::kOk && seen.text == sidecar_text(id, d.output_sha256)) return true;
    std::string digest;
    if (!disc_content_sha256(image, digest, nullptr) || digest != d.output_sha256) return false;
    // The sidecar is only a shortcut: a failure to write it costs a hash at the next boot.
    if (write_sidecar && cvx::platform::file_identity(image.string(), &id))
        cvx::platform::atomic_replace_file(sidecar.string(), sidecar.string() + ".tmp", sidecar_text(id, digest), nullptr);
    return true;
}

// What a decode that failed its checksum was made from: the delta and the image it should give
// (both fix the package version), the stock disc as it was and the decoder. The same again fails
// the same way, so it is not decoded again at every start.
std::string failed_decode_text(const ModResolution::DerivedDisc& d, const fs::path& source, const fs::path& decoder) {
    cvx::platform::FileIdentity id, tool;
    if (!cvx::platform::file_identity(source.string(), &id) || !cvx::platform::file_identity(decoder.string(), &tool))
        return {};
    std::ostringstream o;
    o << d.patch_sha256 << ' ' << d.output_sha256 << ' ' << d.output_size << ' ' << id.size << ' ' << id.mtime_ns << ' '
      << id.device << ' ' << id.inode << ' ' << tool.size << ' ' << tool.mtime_ns << '\n';
    return o.str();
}

// The derived discs this process uses, each held so that no other copy's cache bound removes it
// meanwhile (a launcher may commit several plans before one boots).
std::map<fs::path, std::unique_ptr<cvx::platform::SharedFileHold>>& held_discs() {
    static std::map<fs::path, std::unique_ptr<cvx::platform::SharedFileHold>> held;
    return held;
}

// The start's checks before it decodes, one function each for it and for modplan-dump.
std::string patch_refusal(const ModResolution::DerivedDisc& d) {
    std::string patch_digest;
    if (!disc_content_sha256(d.patch, patch_digest, nullptr) || patch_digest != d.patch_sha256)
        return d.package + ": derived-disc patch checksum failed";
    return {};
}

// None that may run: the message names where a decoder is looked for first.
std::string decoder_refusal(const fs::path& mods_root, fs::path* decoder) {
    *decoder = derived_disc_decoder(mods_root);
    if (decoder->empty() || !is_regular(*decoder))
        return "this mod needs the trusted xdelta3 decoder, but it is missing: " +
               (decoder->empty() ? mods_root.parent_path() / "xdelta3" : *decoder).string();
    return {};
}

std::string failed_decode_text(const ModResolution::DerivedDisc& d, const fs::path& source, const fs::path& decoder);

// The same decode made a wrong image at an earlier start (its checksum or its size): it is not
// tried again. The mark holds the decode's key (a line), then the failure's words on a line of
// their own (a mark of the key alone is an older start's checksum failure).
std::string earlier_failure(const ModResolution::DerivedDisc& d, const std::string& failed_key, const fs::path& mark) {
    if (failed_key.empty()) return {};
    // Through the door: a FIFO or another user's file at the mark's name is not taken.
    const cvx::platform::ConfigFile seen = cvx::platform::read_config_file(mark.string(), 4096);
    if (seen.status != cvx::platform::ConfigOpen::kOk || seen.text.compare(0, failed_key.size(), failed_key) != 0)
        return {};
    // The key is a line of its own: the words, if any, are the line after it.
    std::string what = seen.text.substr(failed_key.size());
    while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
    if (what.empty() || what.find('\n') != std::string::npos) what = "derived disc checksum failed";
    return d.package + ": " + what + " (at an earlier start, from this package version, disc and decoder; not "
                                     "decoded again until one of them changes)";
}

// Remembers a decode that made a wrong image, so no later start (nor modplan-dump) decodes it
// again to find the same.
void remember_failure(const fs::path& mark, const std::string& failed_key, const std::string& what) {
    if (failed_key.empty()) return;
    cvx::platform::atomic_replace_file(mark.string(), mark.string() + ".tmp", failed_key + what + "\n", nullptr);
}

// False only when a remover has the image locked (the cache bound of another copy is taking it):
// then it is not booted. The hold is on a private lock file beside the image, so another account,
// which may read the image, cannot hold it against this start. A file system without locks holds
// nothing and loses only that guard.
bool hold_disc(const fs::path& image, const fs::path& as) {
    auto hold = std::make_unique<cvx::platform::SharedFileHold>();
    if (!hold->hold(image.string(), as.string())) return !hold->busy();
    held_discs()[as] = std::move(hold);
    return true;
}

// A cached derived disc: "<64 hex digits>.bin".
bool is_cached_disc_name(const std::string& name) {
    if (name.size() != 68 || name.compare(64, 4, ".bin") != 0) return false;
    return std::all_of(name.begin(), name.begin() + 64,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// When a cached disc was last used: its sidecar is touched at every use (its contents name the
// image, not the time), else the image was built then.
fs::file_time_type last_used(const fs::path& image) {
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(image, ec);
    if (ec) t = fs::file_time_type::min();
    const fs::file_time_type stamp = fs::last_write_time(fs::path(image.string() + ".verified"), ec);
    return !ec && stamp > t ? stamp : t;
}

void mark_used(const fs::path& image) {
    std::error_code ec;
    fs::last_write_time(fs::path(image.string() + ".verified"), fs::file_time_type::clock::now(), ec);
}

// The holder as the player reads it: its process, and its account by name where it has one.
std::string holder_words(const cvx::platform::LockHolder& h) {
    std::string who = "process " + std::to_string(h.pid);
    if (h.uid < 0) return who;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(static_cast<uid_t>(h.uid), &pw, buf, sizeof buf, &found) == 0 && found)
        return who + " of " + found->pw_name;
    return who + " of account " + std::to_string(h.uid);
}

// How long a start waits for another copy of its own account to finish the same decode: twice
// the CPU time the decoder is given, at least two minutes. After that the image is decoded here
// beside it (the temporaries carry each copy's process id; the last rename wins, with the same image).
unsigned derived_disc_wait_seconds(uint64_t output_size) {
    const unsigned twice = 2 * derived_disc_cpu_seconds(output_size);
    return twice < 120 ? 120 : twice;
}

}  // namespace

uint64_t derived_disc_cache_bytes() {
    if (const auto v = cvx::platform::env_get("CORVANTIX_DERIVED_DISC_CACHE_BYTES"); v && !v->empty()) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(v->c_str(), &end, 10);
        if (end && *end == '\0' && v->front() != '-') return n;
        std::fprintf(stderr, "corvantix: CORVANTIX_DERIVED_DISC_CACHE_BYTES=%s is not a number of bytes; the cache "
                             "keeps %llu\n",
                     v->c_str(), static_cast<unsigned long long>(kDerivedDiscCacheBytes));
    }
    return kDerivedDiscCacheBytes;
}

void bound_derived_disc_cache(const fs::path& cache, const fs::path& in_use, uint64_t max_bytes) {
    struct Entry {
        fs::path image;
        uint64_t size;
        fs::file_time_type used;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!is_cached_disc_name(p.filename().string())) continue;
        std::error_code type_error;
        if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
        const uint64_t size = it->file_size(type_error);
        if (type_error) continue;
        total += size;
        if (p.lexically_normal() != in_use.lexically_normal()) entries.push_back({p, size, last_used(p)});
    }
    // Least recently used first; the one this start boots is never a candidate.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    const fs::file_time_type stale = fs::file_time_type::clock::now() - std::chrono::hours(24 * kDerivedDiscUnusedDays);
    for (const Entry& e : entries) {
        const bool old = e.used < stale;
        if (!old && total <= max_bytes) break;
        // A disc a running copy boots (or this process still holds) stays.
        if (!cvx::platform::remove_file_unless_held(e.image.string())) continue;
        total -= e.size;
        for (const char* side : {".verified", ".failed"}) cvx::platform::remove_file(e.image.string() + side);
        std::printf("corvantix: removed cached derived disc %s (%s)\n", e.image.string().c_str(),
                    old ? ("not used for " + std::to_string(kDerivedDiscUnusedDays) + " days").c_str()
                        : "least recently used, over the cache's bound");
    }
}

void derived_disc_keep_only(const fs::path& in_use) {
    for (auto it = held_discs().begin(); it != held_discs().end();)
        it = it->first == in_use ? std::next(it) : held_discs().erase(it);
}

unsigned derived_disc_cpu_seconds(uint64_t output_size) {
    // A minute, and a second for every 4 MiB of image: several times what a decode needs.
    return static_cast<unsigned>(60 + output_size / (4u << 20));
}

fs::path derived_disc_decoder(const fs::path& mods_root) {
    // A decoder the player names is the player's choice, wherever it lies.
    if (const auto v = cvx::platform::env_get("CORVANTIX_XDELTA3"); v && !v->empty()) return fs::path(*v);
    // One found beside the program runs only where the configuration door would take a file:
    // whoever else may change it would choose what runs with the player's rights.
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(beside, ec))) {
        const std::string why = cvx::platform::trusted_path_refusal(beside.string());
        if (why.empty()) return beside;
        if (why != "it does not exist") cvx::platform::say_config_refused(beside.string(), why);
    }
    const std::string on_path = cvx::platform::find_in_path(
        "xdelta3", [](const std::string& candidate) { return cvx::platform::trusted_path_refusal(candidate).empty(); });
    return on_path.empty() ? fs::path() : fs::path(on_path);
}

// The cache holds discs the game boots: judged as mods/ is, so a cache another user may change
// (or one that user made) is neither used nor filled. Empty when it may be used.
std::string cache_refusal(const fs::path& cache, bool say) {
    const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(cache.string());
    if (judged.status != cvx::platform::ConfigOpen::kRefused && judged.status != cvx::platform::ConfigOpen::kFailed)
        return {};
    if (say && judged.status == cvx::platform::ConfigOpen::kRefused)
        cvx::platform::say_config_refused(cache.string(), judged.why);
    return judged.why.empty() ? std::string("it cannot be judged") : judged.why;
}

// The refusal of a package's derived disc for its cache, with what makes the cache used: the same
// words at the start and in modplan-dump.
std::string cache_not_used_text(const std::string& package, const fs::path& cache, const std::string& why) {
    return package + ": the derived-disc cache " + cache.string() + " is not used (" + why +
           "); the derived disc is not built; to have it used, " + cvx::platform::kept_config_remedy(cache.string(), why);
}

std::string derived_disc_precheck(const ModPackageManager& m, const ModResolution& plan, const fs::path& stock_disc,
                                  fs::path* cached) {
    if (cached) cached->clear();
    if (plan.derived_discs.empty()) return {};
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    if (std::string why = patch_refusal(d); !why.empty()) return why;
    const fs::path image = m.root / "cache" / (plan.fingerprint + ".bin");
    if (const std::string why = cache_refusal(m.root / "cache", false); !why.empty())
        return cache_not_used_text(d.package, m.root / "cache", why);
    if (cached_image_valid(image, fs::path(image.string() + ".verified"), d, false)) {
        if (cached) *cached = image;
        return {};
    }
    fs::path decoder;
    if (std::string why = decoder_refusal(m.root, &decoder); !why.empty()) return why;
    std::string source_error;
    const fs::path source = raw_image_path(stock_disc, &source_error);
    if (source.empty()) return source_error.empty() ? "no stock disc to derive from" : source_error;
    return earlier_failure(d, failed_decode_text(d, source, decoder), fs::path(image.string() + ".failed"));
}

bool materialize_derived_disc(RuntimeMods& s, const ModResolution& plan, fs::path* out, std::string* error) {
    if (out) out->clear();
    if (plan.derived_discs.empty()) {
        // The cache's bound holds at every commit, not only at those that use a derived disc.
        const fs::path cache = s.manager.root / "cache";
        std::error_code ec;
        if (fs::is_directory(cache, ec) && cache_refusal(cache, false).empty())
            bound_derived_disc_cache(cache, fs::path(), derived_disc_cache_bytes());
        return true;
    }
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    auto failed = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (const std::string why = patch_refusal(d); !why.empty()) return failed(why);

    const fs::path cache = s.manager.root / "cache";
    const fs::path image = cache / (plan.fingerprint + ".bin");
    const fs::path sidecar = cache / (plan.fingerprint + ".bin.verified");
    if (const std::string why = cache_refusal(cache, true); !why.empty()) return failed(cache_not_used_text(d.package, cache, why));
    // One copy decodes a new disc; a second copy starting the same plan waits for it and then
    // boots what it made, rather than decoding it again beside it.
    cvx::platform::HeldLock building;
    bool waited = false;
    // Held before it is checked, so another copy's cache bound cannot take it between the check
    // and the boot (a file system without locks only loses that guard).
    const bool held = hold_disc(image, image);
    if (held && cached_image_valid(image, sidecar, d)) {
        mark_used(image);
        bound_derived_disc_cache(cache, image, derived_disc_cache_bytes());
        if (out) *out = image;
        return true;
    }
    held_discs().erase(image);
    if (!building.held()) {
        std::error_code mec;
        cvx::platform::make_player_folders(cache.string(), mec);
        const std::string lock_path = (cache / (plan.fingerprint + ".lock")).string();
        cvx::platform::HeldLock::Result got;
        const auto wait_bound = std::chrono::seconds(derived_disc_wait_seconds(d.output_size));
        const auto wait_start = std::chrono::steady_clock::now();
        cvx::platform::LockHolder holder;
        bool known = false;
        for (unsigned polls = 0; (got = building.acquire(lock_path)) == cvx::platform::HeldLock::Result::kBusy; ++polls) {
            // The system's table of locks is read at the first try, then about once a second.
            if (polls % 20 == 0) {
                holder = cvx::platform::LockHolder();
                known = cvx::platform::lock_holder(lock_path, &holder);
            }
            // Another account's hold never keeps it busy: the lock helper replaces that lock with
            // one only this account can take, and says so.
            if (!waited) {
                std::printf("corvantix: another copy is building the derived disc for %s; waiting for it\n"
                            "corvantix: the derived-disc lock %s is held by %s; the wait ends after %u s at most\n",
                            d.package.c_str(), lock_path.c_str(),
                            known ? holder_words(holder).c_str() : "a process this system does not name",
                            derived_disc_wait_seconds(d.output_size));
                std::fflush(stdout);
                waited = true;
            }
            if (std::chrono::steady_clock::now() - wait_start >= wait_bound) {
                std::printf("corvantix: the derived-disc lock %s is still held after %u s; the derived disc for %s "
                            "is built here\n",
                            lock_path.c_str(), derived_disc_wait_seconds(d.output_size), d.package.c_str());
                std::fflush(stdout);
                break;
            }
            // A signal ends the wait at once, through the program's shutdown.
            if (const int sig = cvx::platform::end_request()) {
                cvx::platform::end_stopped_wait();
                return failed(d.package + ": the wait for another copy's derived disc was " +
                              cvx::platform::stopped_words(sig));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A cache without locks decodes as before; the lock only spares the work. After a wait
        // (ended by the lock, or by its bound) the other copy may have published the image.
        if (waited && got != cvx::platform::HeldLock::Result::kFailed) {
            const bool again = hold_disc(image, image);
            if (again && cached_image_valid(image, sidecar, d)) {
                mark_used(image);
                bound_derived_disc_cache(cache, image, derived_disc_cache_bytes());
                if (out) *out = image;
                return true;
            }
            held_discs().erase(image);
        }
    }
    // A cached image that is not the plan's output (damaged, or of another build) goes; one another
    // copy is removing is left to it.
    if (held) cvx::platform::remove_file(sidecar.string());
    if (held && is_regular(image)) {
        std::fprintf(stderr, "corvantix: cached derived disc %s does not match its plan; rebuilding\n",
                     image.string().c_str());
        cvx::platform::remove_file(image.string());
    }
    std::error_code ec;
    cvx::platform::make_player_folders(cache.string(), ec);
    if (ec) return failed("cannot create derived-disc cache: " + ec.message());
    fs::path decoder;
    if (const std::string why = decoder_refusal(s.manager.root, &decoder); !why.empty()) return failed(why);
    std::string source_error;
    const fs::path source = raw_image_path(s.disc_path, &source_error);
    if (source.empty()) return failed(source_error.empty() ? "no stock disc to derive from" : source_error);
    const fs::path failed_mark = cache / (plan.fingerprint + ".bin.failed");
    const std::string failed_key = failed_decode_text(d, source, decoder);
    if (const std::string why = earlier_failure(d, failed_key, failed_mark); !why.empty()) return failed(why);
    const fs::path tmp = cache / (plan.fingerprint + ".tmp." + std::to_string(cvx::platform::current_process_id()));
    cvx::platform::remove_file(tmp.string());
    // Images a killed decode left half written ("<fingerprint>.tmp.<pid>") would hold their space
    // for ever, and so would the temporaries of a sidecar or failure mark cut short
    // ("<fingerprint>.bin.verified.<pid>.<n>.tmp"); those of a start still writing (its process
    // runs) are kept.
    cvx::platform::remove_stale_leftovers_matching(
        cache.string(),
        [](const std::string& n) {
            if (cvx::platform::temporary_owner_pid(n) <= 0) return false;
            const size_t at = n.rfind(".tmp.");
            if (at != std::string::npos && n.find('.') == at) return true;
            return n.size() > 65 && n[64] == '.' && is_cached_disc_name(n.substr(0, 64) + ".bin");
        },
        cvx::platform::kStaleTemporarySeconds);
    // An image that cannot fit is not started: the decoder would fill the disk and fail.
    const fs::space_info room = fs::space(cache, ec);
    if (!ec && room.available < d.output_size)
        return failed(d.package + ": not enough free space for the derived disc (" + std::to_string(d.output_size) +
                      " bytes needed, " + std::to_string(room.available) + " free in " + cache.string() + ")");
    std::printf("corvantix: building derived disc for %s...\n", d.package.c_str());
    std::fflush(stdout);

    // The delta comes with the mod: the decoder may write no more than the declared image (a
    // small delta can expand to fill the disk) and may not spin for ever.
    cvx::platform::ProcessOptions limits;
    limits.file_size_limit = d.output_size;
    limits.cpu_seconds_limit = derived_disc_cpu_seconds(d.output_size);
    // A signal kills the decoder's group at once; its half-written image goes with it.
    limits.stop_on_end_request = true;
    const cvx::platform::ProcessResult r = cvx::platform::run_process(
        {decoder.string(), "-f", "-n", "-d", "-s", source.string(), d.patch.string(), tmp.string()},
        [](const char* text, size_t n) { std::fwrite(text, 1, n, stderr); }, limits);
    if (r.stopped_by) {
        cvx::platform::remove_file(tmp.string());
        std::printf("corvantix: the decode of the derived disc for %s was %s; its temporary image was removed\n",
                    d.package.c_str(), cvx::platform::stopped_words(r.stopped_by).c_str());
        std::fflush(stdout);
        cvx::platform::end_stopped_wait();
        return failed(d.package + ": the derived disc was not built (the decode was " +
                      cvx::platform::stopped_words(r.stopped_by) + ")");
    }
    if (!r.started) {
        cvx::platform::remove_file(tmp.string());
        return failed("cannot start trusted xdelta3 decoder (Windows error " + std::to_string(r.error_number) + ")");
    }
    if (r.exit_code == 128 + SIGXFSZ) {
        cvx::platform::remove_file(tmp.string());
        const std::string what = "derived disc has the wrong output size (the delta writes more than the declared " +
                                 std::to_string(d.output_size) + " bytes)";
        remember_failure(failed_mark, failed_key, what);
        return failed(d.package + ": " + what);
    }
    if (r.exit_code == 128 + SIGXCPU) {
        cvx::platform::remove_file(tmp.string());
        return failed("trusted xdelta3 decoder failed with exit code " + std::to_string(r.exit_code) +
                      " (it used up its " + std::to_string(limits.cpu_seconds_limit) + " s of CPU time)");
    }
    if (r.exit_code != 0) {
        cvx::platform::remove_file(tmp.string());
        return failed("trusted xdelta3 decoder failed with exit code " + std::to_string(r.exit_code));
    }
    cvx::platform::FileIdentity id;
    if (!cvx::platform::file_identity(tmp.string(), &id)) {
        cvx::platform::remove_file(tmp.string());
        return failed(d.package + ": derived disc has the wrong output size");
    }
    if (id.size != d.output_size) {
        cvx::platform::remove_file(tmp.string());
        const std::string what = "derived disc has the wrong output size (the delta makes " + std::to_string(id.size) +
                                 " bytes, the manifest declares " + std::to_string(d.output_size) + ")";
        remember_failure(failed_mark, failed_key, what);
        return failed(d.package + ": " + what);
    }
    std::string digest, hash_error;
    if (!disc_content_sha256(tmp, digest, &hash_error) || digest != d.output_sha256) {
        cvx::platform::remove_file(tmp.string());
        // A wrong image is remembered (a failed hash is not: it may be the disk's passing fault).
        if (!digest.empty()) remember_failure(failed_mark, failed_key, "derived disc checksum failed");
        return failed(hash_error.empty() || !digest.empty() ? d.package + ": derived disc checksum failed" : hash_error);
    }
    cvx::platform::remove_file(failed_mark.string());
    // The image's bytes reach the disk before its name does, and it is published as the program
    // publishes its files (0644), whatever mode the decoder gave it under the player's umask.
    const bool synced = cvx::platform::seal_published_file(tmp.string());
    std::string publish_error;
    // Held under the name it is published as, before it is there.
    hold_disc(tmp, image);
    if (!synced || !cvx::platform::replace_file_synced(tmp.string(), image.string(), &publish_error)) {
        held_discs().erase(image);
        cvx::platform::remove_file(tmp.string());
        return failed("cannot publish derived-disc cache: " + (publish_error.empty() ? std::string("sync failed") : publish_error));
    }
    if (cvx::platform::file_identity(image.string(), &id))
        cvx::platform::atomic_replace_file(sidecar.string(), sidecar.string() + ".tmp", sidecar_text(id, digest), nullptr);
    std::printf("corvantix: cached derived disc %s\n", image.string().c_str());
    bound_derived_disc_cache(cache, image, derived_disc_cache_bytes());
    if (out) *out = image;
    return true;
}

}  // namespace CorvantixV4
