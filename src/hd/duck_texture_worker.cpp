// The second pack format's worker: one background thread that decodes replacement images into a
// bounded cache and writes texture dumps. Dumps go before decodes, and a stop still writes the
// queued dumps. A dump never replaces a file: it is written to an exclusive temporary and published
// with a no-replace rename.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "hd/duck_texture_pack_internal.h"
#include "hd/hd_texture_decode_cache.h"
#include "hd/texture_dump_png.h"
#include "hd/texture_image_decode.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace cvx::hd::duck {

void note_decode_failure(Worker& w, const std::string& path, const std::string& reason) {
    note_replacement_decode_failure(w.decode_error, path, reason);
}

namespace {

// When the queue is full a request returns 0 without being recorded, so the caller has to ask
// again.
constexpr size_t kDecodeQueueLimit = 32;
// Counts unpinned items only; preloaded images do not use up these places.
constexpr size_t kItemLimit = 512;
constexpr size_t kDumpQueueLimit = 8;
// Covers queued images and the one being written, because bytes are given back only after the
// write.
constexpr uint64_t kDumpBytesLimit = 32ull * 1048576;

// Numbers the temporary files. Starting from the clock makes a clash with a file left by an
// earlier run unlikely, and O_EXCL turns a clash into an error.
std::atomic<uint64_t> dump_sequence{uint64_t(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count())};

// Carries a shared reference through the C interface as a plain pointer, so acquired pixels
// outlive their eviction from the cache.
struct Holder {
    std::shared_ptr<Image> image;
};

// Evicts the least recently used ready, unpinned image (first found wins ties). false when none.
bool evict_one(Worker& w) {
    // Only state 2 qualifies, so an item that is queued or being decoded is never erased here.
    // Pinned images are passed over, and their bytes are not part of used.
    auto victim = w.items.end();
    for (auto it = w.items.begin(); it != w.items.end(); ++it)
        if (it->second.state == 2 && !it->second.pinned &&
            (victim == w.items.end() || it->second.last_use < victim->second.last_use))
            victim = it;
    if (victim == w.items.end()) return false;
    w.used -= victim->second.image ? victim->second.image->pixels.size() : 0;
    w.items.erase(victim);
    ++w.evicted;
    return true;
}

// Entered and left with the lock held, but releases it for the slow file write so that callers can
// queue and query meanwhile.
void dump_job(Worker& w, std::unique_lock<std::mutex>& lock) {
    Dump d = std::move(w.dump_queue.front());
    w.dump_queue.pop_front();
    // The queue may now be empty with the file still unwritten; busy keeps wait_dumps waiting
    // until it is done.
    w.busy = true;
    // The place in the queue is free already, so a caller blocked in queue_dump can check again.
    w.wake.notify_all();
    lock.unlock();
    std::string failure;
    try {
        write_dump(d);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "texture dump allocation failed";
    }
    lock.lock();
    // The first failure stops the dumps: said once, naming the file, rather than left for a
    // status query the player never makes.
    if (!failure.empty() && w.dump_error.empty())
        std::fprintf(stderr, "corvantix: HD texture dumps stopped: %s (%s)\n", failure.c_str(),
                     d.target.string().c_str());
    if (!failure.empty()) w.dump_error = failure;
    w.busy = false;
    const uint64_t bytes = d.image ? d.image->pixels.size() : 0;
    w.dump_bytes -= bytes < w.dump_bytes ? bytes : w.dump_bytes;
    w.wake.notify_all();
}

void decode_job(Worker& w, std::unique_lock<std::mutex>& lock) {
    const uint64_t index = w.decode_queue.front();
    w.decode_queue.pop_front();
    auto it = w.items.find(index);
    if (it == w.items.end()) return;
    // State 1 protects the item while the lock is released, since both evictions take only
    // finished items.
    it->second.state = 1;
    // The path and budget are copied because the item may not be touched without the lock.
    const std::string path = it->second.path;
    const uint64_t budget = w.budget;
    lock.unlock();
    std::shared_ptr<Image> image;
    std::string error;
    try {
        std::vector<uint8_t> data;
        DecodedTextureImage decoded;
        if (!read_image_file(path, data)) {
            error = "cannot read the file";
        } else if (texture_image_decode(data.data(), data.size(), budget, decoded, error)) {
            image = std::make_shared<Image>();
            image->pixels = std::move(decoded.pixels);
            image->width = uint32_t(decoded.width);
            image->height = uint32_t(decoded.height);
        }
    } catch (const std::exception& e) {
        image.reset();
        error = e.what();
    } catch (...) {
        image.reset();
        error = "decode failed";
    }
    lock.lock();
    if (!image) note_decode_failure(w, path, error);
    // The map may have changed while the lock was released, so the earlier iterator is not reused.
    it = w.items.find(index);
    if (it == w.items.end()) return;
    if (!image) {
        it->second.state = 3;
        return;
    }
    const uint64_t bytes = image->pixels.size();
    // The budget is read again because it may have been lowered during the decode. With 64 MiB
    // allowed and 60 used, an 8 MiB image evicts until at most 56 remain; if nothing more can go,
    // the item is marked failed.
    while (w.budget < w.used + bytes)
        if (!evict_one(w)) {
            it = w.items.find(index);
            if (it != w.items.end()) it->second.state = 3;
            return;
        }
    it = w.items.find(index);  // eviction may have rehashed nothing, but never erased a decoding item
    w.used += bytes;
    it->second.image = std::move(image);
    it->second.state = 2;
    it->second.last_use = ++w.clock;
    ++w.decoded;
}

void worker_main(Worker* w) {
    // On Linux a thread id here changes the priority of that thread alone, not of the whole
    // process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 1);  // one step below normal, best effort
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        // After a stop the loop runs until the dump queue is empty; decodes still waiting are
        // abandoned.
        if (w->stop) {
            if (w->dump_queue.empty()) return;
            dump_job(*w, lock);
        } else if (!w->dump_queue.empty()) {
            dump_job(*w, lock);
        } else if (!w->decode_queue.empty()) {
            decode_job(*w, lock);
        } else {
            // No condition is needed here, because the loop checks the stop flag and both queues
            // again after every wakeup.
            w->wake.wait(lock);
        }
    }
}

// The thread starts with the first request or dump. Callers hold the mutex, so two of them cannot
// both start it.
void start_thread(Worker& w) {
    if (!w.thread.joinable()) w.thread = std::thread(worker_main, &w);
}

}  // namespace

void write_dump(const Dump& dump) {
    // Dump names come from the replacement-name grammar; anything else never reaches the disk.
    const std::string name = dump.target.filename().string();
    // The name needs at least one character before .png, and 196 at most in total.
    bool plain = name.size() > 4 && name.size() <= 196 && name.compare(name.size() - 4, 4, ".png") == 0;
    // Only the stem is checked, as the ending has been compared already: for ab.png the loop looks
    // at a and b. Dots and slashes are refused.
    for (size_t i = 0; plain && i + 4 < name.size(); ++i) {
        const char c = name[i];
        plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    }
    if (!plain) throw std::runtime_error("invalid texture dump name");
    // The temporary sits in the same folder, as a rename cannot cross file systems, and it does
    // not end in .png.
    const std::string temp = name + ".partial-" + std::to_string(++dump_sequence);
    const fs::path folder = dump.target.parent_path();
    std::error_code ec;
    cvx::platform::make_player_folders(folder.string(), ec);
    if (ec) throw std::runtime_error("cannot create texture dump directory: " + ec.message());
    // Everything below happens relative to the folder opened without following a link, and no
    // call follows a link at the final name: a dump lands in the dumps folder or nowhere.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0 && errno == ELOOP)
        throw std::runtime_error("the texture dump folder is a link; dumps are written only into a folder of its own");
    if (dir < 0)
        throw std::runtime_error("cannot create texture dump directory: " + std::string(std::strerror(errno)));
    // Closes the folder on every way out, including the throws below.
    struct DirCloser {
        int fd;
        ~DirCloser() { ::close(fd); }
    } closer{dir};
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return;  // already on disk, any kind of file
    const int fd = ::openat(dir, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw std::runtime_error("cannot create temporary texture dump PNG");
    // From here on the stream owns fd, and fclose closes both.
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlinkat(dir, temp.c_str(), 0);
        throw std::runtime_error("cannot create temporary texture dump PNG");
    }
    bool ok;
    {
        // The PNG writer is shared with other users of this mutex, so writes take turns.
        std::lock_guard<std::mutex> png(png_writer_mutex);
        // A dump without an image fails here, and its temporary is removed below.
        ok = dump.image && png_write_channels(f, dump.image->pixels.data(), dump.image->width, dump.image->height, 4);
    }
    // fclose comes first in the expression so that it runs even after a failed write. Its own
    // result matters too, since buffered data may reach the file only now.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        ::unlinkat(dir, temp.c_str(), 0);
        throw std::runtime_error("cannot write texture dump PNG");
    }
    int r = static_cast<int>(::syscall(SYS_renameat2, dir, temp.c_str(), dir, name.c_str(), 1u /* RENAME_NOREPLACE */));
    if (r != 0 && (errno == EINVAL || errno == ENOSYS))
        r = ::linkat(dir, temp.c_str(), dir, name.c_str(), 0);  // no flag on this file system: a link never replaces
    // Saved at once, because unlinkat may overwrite errno.
    const int err = r != 0 ? errno : 0;
    ::unlinkat(dir, temp.c_str(), 0);  // nothing left after a rename; the duplicate after a lost race or a link
    // EEXIST means that another writer published the name first, which counts as done.
    if (r != 0 && err != EEXIST) throw std::runtime_error("cannot publish texture dump PNG");
}

void worker_stop(DuckTexturePack& pack) {
    Worker& w = pack.worker;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Set under the mutex, so the worker cannot miss it between its check and its wait.
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) w.thread.join();
}

// Runs on the caller's thread and can block it until the worker has made room.
bool queue_dump(DuckTexturePack& pack, Dump dump) {
    Worker& w = pack.worker;
    const uint64_t bytes = dump.image ? dump.image->pixels.size() : 0;
    std::unique_lock<std::mutex> lock(w.mutex);
    start_thread(w);
    for (;;) {
        // Checked again after every wait, since the dump that was blocking may itself have failed.
        // The error stays set, so later dumps are refused as well.
        if (!w.dump_error.empty()) {
            pack.runtime_error = w.dump_error;
            return false;
        }
        if (w.dump_queue.size() < kDumpQueueLimit && w.dump_bytes + bytes <= kDumpBytesLimit) break;
        w.wake.wait(lock);
    }
    DumpHistory& h = *pack.dump_history;
    const std::string stem = dump.target.stem().string();
    // At 8192 names the oldest leaves before a new one enters, even if the new name turns out to
    // be known.
    if (h.stems.size() > 8191) {
        h.stems.erase(h.stem_order.front());
        h.stem_order.pop_front();
    }
    // The order list grows only for a new name, which keeps it in step with the set.
    if (h.stems.insert(stem).second) h.stem_order.push_back(stem);
    w.dump_bytes += bytes;
    w.dump_queue.push_back(std::move(dump));
    ++pack.dumps_queued;
    w.wake.notify_all();
    return true;
}

std::string wait_dumps(DuckTexturePack& pack) {
    Worker& w = pack.worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    // Without a thread nothing was ever queued, and waiting is skipped. Otherwise both conditions
    // are needed, because the last dump leaves the queue before it is written.
    if (w.thread.joinable()) w.wake.wait(lock, [&] { return w.dump_queue.empty() && !w.busy; });
    return w.dump_error;
}

}  // namespace cvx::hd::duck

using namespace cvx::hd::duck;
using namespace cvx::hd;

extern "C" {

// The index is the entry position plus 1, so 0 means no entry. Returns 1 when the pixels can be
// acquired, 0 when they are not ready or there was no room to queue, and -1 when they cannot be
// had.
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t index) {
    if (!pack || index == 0 || index > pack->entries.size() || pack->entries[index - 1].ambiguous) return -1;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.items.find(index);
    if (it != w.items.end()) {
        // Asking again counts as use, so an image that is still wanted is not the next to be
        // evicted.
        it->second.last_use = ++w.clock;
        return it->second.state == 2 ? 1 : it->second.state == 3 ? -1 : 0;
    }
    if (w.budget == 0) return -1;
    if (w.decode_queue.size() >= kDecodeQueueLimit) return 0;
    if (w.items.size() - w.pinned_count >= kItemLimit) {
        auto victim = w.items.end();
        // Failed items may be dropped here too, after which a new request tries their file again.
        // Queued and decoding ones stay; if there are no others, the request is put off.
        for (auto v = w.items.begin(); v != w.items.end(); ++v)
            if (!v->second.pinned && (v->second.state == 2 || v->second.state == 3) &&
                (victim == w.items.end() || v->second.last_use < victim->second.last_use))
                victim = v;
        if (victim == w.items.end()) return 0;
        if (victim->second.image) w.used -= victim->second.image->pixels.size();
        w.items.erase(victim);
    }
    try {
        // Started before the item is added, so a thread that cannot be created leaves no entry
        // waiting forever.
        start_thread(w);
        Decode d;
        d.path = pack->entries[index - 1].path;
        w.items.emplace(index, std::move(d));
        w.decode_queue.push_back(index);
    } catch (...) {
        return -1;
    }
    w.wake.notify_one();
    return 0;
}

int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t index, DuckTexturePixels* out) {
    if (out) *out = DuckTexturePixels{};
    if (!pack || !out) return -1;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    const auto it = w.items.find(index);
    // An image that was never requested, or has been evicted, gives 0 just like one still
    // decoding; this call queues nothing.
    if (it == w.items.end() || it->second.state == 0 || it->second.state == 1) return 0;
    if (it->second.state == 3) return -1;
    Holder* holder = new (std::nothrow) Holder;
    if (!holder) return -1;
    // The holder shares the pixels without copying them. Each successful call makes a new one,
    // which duck_texture_pixels_release must delete.
    holder->image = it->second.image;
    it->second.last_use = ++w.clock;
    out->pixels = holder->image->pixels.data();
    out->width = holder->image->width;
    out->height = holder->image->height;
    out->stride = out->width * 4;
    out->holder = holder;
    return 1;
}

void duck_texture_pixels_release(DuckTexturePixels* pixels) {
    if (!pixels) return;
    // Deleting a null holder does nothing, and the struct is cleared afterwards, so releasing the
    // same struct twice is harmless.
    delete static_cast<Holder*>(pixels->holder);
    *pixels = DuckTexturePixels{};
}

void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.budget = bytes;
    // Lowering the budget takes effect at once, while pixels already handed out stay valid through
    // their holders.
    while (pack->worker.used > pack->worker.budget && evict_one(pack->worker)) {
    }
}

// Decodes every unambiguous image up front on the calling thread and helpers, pinned in the cache,
// within cap bytes; the rest decode on demand.
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats) {
    HdTexturePreloadStats st{};
    if (stats) *stats = st;
    if (!pack) return -1;
    Worker& w = pack->worker;
    uint64_t pinned = 0;
    try {
        std::vector<uint64_t> listed;
        uint64_t budget = 0;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            for (const auto& kv : w.items)
                if (kv.second.pinned && kv.second.image) pinned += kv.second.image->pixels.size();
            budget = std::min<uint64_t>(w.budget, kTextureImageLimit);
            for (size_t i = 0; i < pack->entries.size(); ++i) {
                if (pack->entries[i].ambiguous) continue;
                ++st.images;
                const auto it = w.items.find(i + 1);
                if (it != w.items.end() && it->second.pinned)
                    ++st.preloaded;
                else
                    listed.push_back(i + 1);
            }
            // The cap covers images pinned by earlier calls as well, so a cap below that total is
            // refused before anything is decoded.
            if (cap < pinned) {
                st.failed = st.images - st.preloaded;
                st.bytes = pinned;
                if (stats) *stats = st;
                return -1;
            }
        }
        const size_t n = listed.size();
        // Each job writes only its own index, so these vectors need no lock while the jobs run. 0
        // is not run, 1 decoded, 2 failed and 3 over the cap.
        std::vector<uint8_t> status(n, 0);
        std::vector<std::string> reasons(n);
        std::vector<std::shared_ptr<Image>> slots(n);
        const uint64_t remaining = cap - pinned;
        std::atomic<uint64_t> reserved{0};
        const uint64_t errors = psx_texpreload::run(n, threads, [&](uint64_t i) {
            // Set first, so a job that leaves early or throws counts as failed.
            status[i] = 2;
            const std::string& path = pack->entries[listed[i] - 1].path;
            if (!valid_utf8(path)) throw std::runtime_error("replacement path is not valid UTF-8");
            std::vector<uint8_t> data;
            if (!read_image_file(path, data)) {
                reasons[i] = "cannot read the file";
                return;
            }
            TextureImageProbe probe;
            std::string error;
            // The size is taken from the probe, so memory is reserved before the pixels are
            // decoded.
            if (!texture_image_probe(data.data(), data.size(), budget, probe, error)) {
                reasons[i] = error.empty() ? "not a readable image" : error;
                return;
            }
            const uint64_t bytes = uint64_t(probe.width) * uint64_t(probe.height) * 4;
            uint64_t seen = reserved.load();
            for (;;) {
                // Written as a subtraction so that the sum cannot overflow. With 100 remaining and
                // 70 reserved, an image of 40 is over, as 60 is less than 70.
                if (remaining < bytes || remaining - bytes < seen) {
                    status[i] = 3;
                    return;
                }
                // On failure seen receives the current total, and the check above runs again with
                // it.
                if (reserved.compare_exchange_weak(seen, seen + bytes)) break;
            }
            DecodedTextureImage decoded;
            // The decoder may use exactly the reserved bytes, and any other result size is treated
            // as a failure.
            if (texture_image_decode(data.data(), data.size(), bytes, decoded, error) && decoded.pixels.size() == bytes) {
                auto img = std::make_shared<Image>();
                img->width = uint32_t(decoded.width);
                img->height = uint32_t(decoded.height);
                img->pixels = std::move(decoded.pixels);
                slots[i] = std::move(img);
                status[i] = 1;
            } else {
                // The bytes go back so that images still to come can use them.
                reserved.fetch_sub(bytes);
                reasons[i] = error.empty() ? "decode failed" : error;
            }
        });
        // Results enter the cache only now, in one step under the mutex and in entry order. The
        // first failure logged therefore does not depend on which job finished first.
        std::lock_guard<std::mutex> lock(w.mutex);
        for (size_t i = 0; i < n; ++i) {
            if (!reasons[i].empty()) note_decode_failure(w, pack->entries[listed[i] - 1].path, reasons[i]);
            if (status[i] == 3) ++st.over_cap;
            if (status[i] != 1) continue;
            auto it = w.items.find(listed[i]);
            // An item the worker is handling is left to it, since decode_job will store its own
            // image there.
            if (it != w.items.end() && (it->second.pinned || it->second.state == 0 || it->second.state == 1)) continue;
            // The on-demand copy is replaced by the pinned one, which does not count against the
            // decode budget.
            if (it != w.items.end() && it->second.state == 2 && it->second.image) w.used -= it->second.image->pixels.size();
            Decode& item = w.items[listed[i]];
            item.state = 2;
            item.path = pack->entries[listed[i] - 1].path;
            item.image = slots[i];
            item.last_use = ++w.clock;
            item.pinned = true;
            ++w.pinned_count;
            ++w.decoded;
            ++st.preloaded;
            pinned += slots[i]->pixels.size();
        }
        // What is left over: 10 images with 7 preloaded and 2 over the cap give 1 failed.
        st.failed = st.images - st.preloaded - st.over_cap;
        st.worker_errors = int32_t(errors);
        st.bytes = pinned;
        if (stats) *stats = st;
        return st.preloaded == st.images ? 1 : 0;
    } catch (...) {
        // The caller still gets the counts reached so far, together with -1.
        st.bytes = pinned;
        if (stats) *stats = st;
        return -1;
    }
}

}  // extern "C"
