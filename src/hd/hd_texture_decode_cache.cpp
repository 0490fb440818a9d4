// The numeric-PNG pack's decode cache, its worker and the parallel preload.
#include "hd/hd_texture_decode_cache.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "machine/crash_trace.h"
#include "hd/hd_texture_pack_internal.h"
#include "hd/texture_image_decode.h"
#include "hd/stb_image_unit.h"
#include "platform/regular_file.h"

using namespace cvx::hd;

// Returns a copy made under the lock, because the worker and the preload write this string.
std::string cvx::hd::decode_cache_error(DecodeCache& cache) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.decode_error;
}

// An empty or oversized file is refused before any buffer is allocated, and a failed seek leaves
// size at -1, which the same test rejects. After a short read the result is false, but out has
// already been resized.
bool cvx::hd::read_image_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = cvx::platform::open_regular_file(path);
    if (!f) return false;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
    bool ok = size >= 1 && uint64_t(size) <= kTextureImageLimit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

namespace {

// Bounds the keys waiting for the worker. The preload does not go through this queue.
constexpr size_t kQueueLimit = 32;

// Puts a shared_ptr behind the void pointer of the C interface. While a Holder exists, its pixels
// outlive eviction of the item and even the cache itself.
struct Holder {
    std::shared_ptr<DecodedImage> image;
};

// A negative expect_w accepts any size. The preload passes the size from the header instead, so an
// image that decodes to other dimensions than it reserved bytes for is rejected.
std::shared_ptr<DecodedImage> decode_rgba(const std::vector<uint8_t>& data, int expect_w, int expect_h) {
    int w = 0, h = 0;
    uint8_t* px = stb_load_rgba(data.data(), data.size(), &w, &h);
    if (!px) return nullptr;
    std::shared_ptr<DecodedImage> img;
    if (w > 0 && h > 0 && (expect_w < 0 || (w == expect_w && h == expect_h))) {
        img = std::make_shared<DecodedImage>();
        img->width = w;
        img->height = h;
        img->pixels.assign(px, px + size_t(w) * size_t(h) * 4);
    }
    stb_free(px);
    return img;
}

// Needs the cache mutex held. Only ready, unpinned items are candidates, and used counts just
// those, so pinned images neither leave nor take up budget. With budget 64, used 60 and incoming
// 8, it evicts until used is 56 or less. An evicted key is forgotten entirely, and the next
// request queues it afresh.
void evict(DecodeCache& c, uint64_t incoming) {
    while (c.budget < c.used + incoming) {
        auto victim = c.items.end();
        for (auto it = c.items.begin(); it != c.items.end(); ++it)
            if (it->second.state == 2 && !it->second.pinned &&
                (victim == c.items.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        if (victim == c.items.end()) return;
        c.used -= victim->second.bytes;
        c.items.erase(victim);
    }
}

// Takes one key at a time through states 0, 1 and then 2 or 3. The lock is released while the file
// is read and decoded, so requests and draws do not wait for a PNG; whatever is needed meanwhile
// is copied first, and the item is looked up again afterwards.
void decode_worker(DecodeCache* c) {
    psx_crash_trace_thread_enter();
    // One step below normal priority, best effort.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 1);
    for (;;) {
        std::unique_lock<std::mutex> lock(c->mutex);
        c->wake.wait(lock, [&] { return c->stop || !c->queue.empty(); });
        // Tested before the queue is touched, so a stop does not wait for the remaining keys.
        if (c->stop) return;
        const uint64_t key = c->queue.front();
        c->queue.pop_front();
        auto it = c->items.find(key);
        if (it == c->items.end()) continue;
        it->second.state = 1;
        const std::string path = it->second.path;
        const uint64_t budget = c->budget;
        lock.unlock();

        std::shared_ptr<DecodedImage> image;
        std::vector<uint8_t> data;
        std::string reason;
        try {
            if (read_image_file(path, data)) {
                // The header first: an image larger than the whole budget fails without its pixels
                // ever being allocated (a forged header could ask for gigabytes).
                int w = 0, h = 0;
                // The budget test allows equality: 4096 by 4096 pixels need exactly the default
                // 67108864 bytes and pass.
                if (!stb_info(data.data(), data.size(), &w, &h) || w <= 0 || h <= 0)
                    reason = "not a readable image";
                else if (uint64_t(w) * uint64_t(h) * 4 > budget)
                    reason = "larger than the decode budget";
                else if (!(image = decode_rgba(data, -1, -1)))
                    reason = "decode failed";
            } else {
                reason = "cannot read the file";
            }
        } catch (const std::bad_alloc&) {
            image.reset();
            reason = "out of memory";
        }

        lock.lock();
        if (!image) note_replacement_decode_failure(c->decode_error, path, reason);
        it = c->items.find(key);
        if (it == c->items.end()) continue;
        const uint64_t bytes = image ? image->pixels.size() : 0;
        // The budget is read again because it may have been lowered during the decode. An image
        // that no longer fits ends in state 3 like a broken one.
        if (image && c->budget >= bytes) {
            evict(*c, bytes);
            it = c->items.find(key);  // eviction never removes a decoding item, but stay safe
            if (it != c->items.end() && c->budget >= c->used + bytes) {
                it->second.image = image;
                it->second.bytes = bytes;
                it->second.last_use = ++c->clock;
                it->second.state = 2;
                c->used += bytes;
                continue;
            }
        }
        // State 3 sticks: later requests return -1 without trying again. Only a preload replaces
        // such an item.
        if (it != c->items.end()) it->second.state = 3;
    }
}

}  // namespace

namespace cvx::hd {

// The flag is set under the mutex so that the worker cannot miss it between testing its condition
// and going to sleep. The join comes after the unlock, since the worker needs the mutex to wake
// up. Calling this with no worker started, or twice, does nothing more. Nothing clears stop, so
// the cache cannot be restarted.
void decode_cache_stop(DecodeCache& cache) {
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.stop = true;
    }
    cache.wake.notify_all();
    if (cache.worker.joinable()) cache.worker.join();
}

}  // namespace cvx::hd

namespace psx_texpreload {

// Threads draw indices from a shared counter, so each job runs once and uneven jobs balance out. A
// throwing job is counted and its thread goes on with the next. All helpers are joined before the
// return, so the caller can read the results without locking.
uint64_t run(uint64_t count, uint32_t threads, const std::function<void(uint64_t)>& job) {
    std::atomic<uint64_t> next{0}, errors{0};
    const auto loop = [&] {
        psx_crash_trace_thread_enter();
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                job(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    const unsigned hw = std::thread::hardware_concurrency();
    std::vector<std::thread> extra;
    // When the number of cores is unknown, all jobs run on the calling thread.
    if (hw != 0) {
        const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(threads, 1), hw);
        // The calling thread counts as one. Eight requested threads on four cores start 3 helpers,
        // and with just two jobs only 1.
        for (uint32_t t = 1; t < n && t < count; ++t) {
            try {
                extra.emplace_back(loop);
            } catch (...) {
                break;  // fewer threads, never an error
            }
        }
    }
    loop();
    for (std::thread& t : extra) t.join();
    return errors.load();
}

}  // namespace psx_texpreload

extern "C" {

// Never waits for a decode: the caller asks again until the answer is 1 or -1. An item already
// waiting or decoding answers 0, so repeated requests do not queue a key twice.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t crc, uint32_t clut_key) {
    if (!pack) return -1;
    const uint64_t key = entry_key(crc, clut_key);
    const auto e = pack->entries.find(key);
    if (e == pack->entries.end() || e->second.ambiguous) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(key);
    if (it != c.items.end()) {
        if (it->second.state == 2) {
            // Counts as a use, so an image about to be acquired is not the first to be evicted.
            it->second.last_use = ++c.clock;
            return 1;
        }
        return it->second.state == 3 ? -1 : 0;
    }
    if (c.budget == 0) return -1;
    // Returns before an item is created. An item without a queue entry would stay in state 0
    // forever and block later requests.
    if (c.queue.size() >= kQueueLimit) return 0;
    DecodeItem item;
    item.path = e->second.path;
    c.items.emplace(key, std::move(item));
    c.queue.push_back(key);
    // The worker starts with the first queued key, so a pack that requests no decode has no
    // thread.
    if (!c.started) {
        c.worker = std::thread(decode_worker, &c);
        c.started = true;
    }
    c.wake.notify_one();
    return 0;
}

// Does not queue anything: a key that was never requested, or was evicted, also answers 0. A
// result of 1 must be paired with hd_texture_pixels_release().
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t crc, uint32_t clut_key, HdTexturePixels* out) {
    if (out) *out = HdTexturePixels{};
    if (!pack || !out) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(entry_key(crc, clut_key));
    if (it == c.items.end() || it->second.state == 0 || it->second.state == 1) return 0;
    if (it->second.state == 3) return -1;
    // Uses the non-throwing form so that a failed allocation becomes -1 instead of an exception
    // crossing the C interface.
    Holder* holder = new (std::nothrow) Holder;
    if (!holder) return -1;
    holder->image = it->second.image;
    it->second.last_use = ++c.clock;
    out->pixels = holder->image->pixels.data();
    out->width = uint32_t(holder->image->width);
    out->height = uint32_t(holder->image->height);
    out->stride = out->width * 4;
    out->holder = holder;
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels* pixels) {
    if (!pixels) return;
    // Needs no cache lock, since shared_ptr counts references atomically. Deleting null does
    // nothing, and the reset afterwards makes a second release of the same struct harmless.
    delete static_cast<Holder*>(pixels->holder);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget = bytes;
    // A lower budget takes effect at once. With 0, all ready unpinned images go and new keys are
    // refused, while pinned ones stay usable.
    evict(pack->decode, 0);
}

// Works in three steps: list the candidates under the lock, decode them in parallel without it,
// then enter the results under the lock again. The cap covers pinned images from earlier calls
// too, and is separate from the decode budget, which here only limits the size of a single image.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, HdTexturePreloadStats* stats) {
    HdTexturePreloadStats s{};
    if (stats) *stats = s;
    if (!pack) return -1;
    DecodeCache& c = pack->decode;
    uint64_t pinned = 0;
    try {
        std::vector<std::pair<uint64_t, std::string>> listed;
        uint64_t budget = 0;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            for (const auto& kv : c.items)
                if (kv.second.pinned) pinned += kv.second.bytes;
            budget = c.budget;
            for (const auto& kv : pack->entries) {
                if (kv.second.ambiguous) continue;
                ++s.images;
                const auto it = c.items.find(kv.first);
                if (it != c.items.end() && it->second.pinned) ++s.preloaded;
            }
            if (cap < pinned) {
                s.failed = s.images - s.preloaded;
                s.bytes = pinned;
                if (stats) *stats = s;
                return -1;
            }
            // Paths are copied so that the jobs touch neither the pack's entries nor the cache.
            for (const auto& kv : pack->entries) {
                if (kv.second.ambiguous) continue;
                const auto it = c.items.find(kv.first);
                if (it == c.items.end() || !it->second.pinned) listed.emplace_back(kv.first, kv.second.path);
            }
        }
        const size_t n = listed.size();
        // Each job writes only its own index in these arrays, so they need no lock. Status 1 is
        // decoded, 2 failed, 3 over the cap; 2 is set first, so a job that throws counts as
        // failed.
        std::vector<uint8_t> status(n, 0);
        std::vector<std::shared_ptr<DecodedImage>> slots(n);
        std::vector<std::string> reasons(n);
        const uint64_t remaining = cap - pinned;
        std::atomic<uint64_t> reserved{0};
        const uint64_t errors = psx_texpreload::run(n, threads, [&](uint64_t i) {
            status[i] = 2;
            std::vector<uint8_t> data;
            if (!read_image_file(listed[i].second, data)) {
                reasons[i] = "cannot read the file";
                return;
            }
            int w = 0, h = 0;
            if (!stb_info(data.data(), data.size(), &w, &h) || w <= 0 || h <= 0) {
                reasons[i] = "not a readable image";
                return;
            }
            // Dividing the budget instead of multiplying the pixel count avoids overflow for huge
            // header sizes.
            if (uint64_t(w) * uint64_t(h) > budget / 4) {
                reasons[i] = "larger than the decode budget";
                return;
            }
            const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
            uint64_t seen = reserved.load();
            for (;;) {
                // Bytes are reserved before decoding, so parallel jobs cannot exceed the cap
                // together. With remaining 100, seen 70 and bytes 40, 60 is below 70 and the image
                // is over the cap; one of 30 would still fit. The first test keeps the subtraction
                // from wrapping. Which images lose out can depend on thread timing.
                if (remaining < bytes || remaining - bytes < seen) {
                    status[i] = 3;
                    return;
                }
                if (reserved.compare_exchange_weak(seen, seen + bytes)) break;
            }
            std::shared_ptr<DecodedImage> img = decode_rgba(data, w, h);
            if (img) {
                slots[i] = std::move(img);
                status[i] = 1;
            } else {
                reserved.fetch_sub(bytes);
                reasons[i] = "decode failed";
            }
        });
        std::lock_guard<std::mutex> lock(c.mutex);
        for (size_t i = 0; i < n; ++i) {
            if (!reasons[i].empty()) note_replacement_decode_failure(c.decode_error, listed[i].second, reasons[i]);
            if (status[i] == 3) ++s.over_cap;
            if (status[i] != 1) continue;
            auto it = c.items.find(listed[i].first);
            // An item in state 0 or 1 still belongs to the worker, which would reset its state and
            // count a pinned image in used. It is skipped and ends up in the failed count.
            if (it != c.items.end() && (it->second.pinned || it->second.state == 0 || it->second.state == 1)) continue;
            // The old copy leaves the on-demand total, because pinned bytes are not part of used.
            if (it != c.items.end() && it->second.state == 2) c.used -= it->second.bytes;
            DecodeItem& item = c.items[listed[i].first];
            item.state = 2;
            item.path = listed[i].second;
            item.image = slots[i];
            item.bytes = slots[i]->pixels.size();
            item.last_use = ++c.clock;
            item.pinned = true;
            ++s.preloaded;
            pinned += item.bytes;
        }
        // The remainder, whatever the reason: 10 images with 7 preloaded and 1 over the cap leave
        // 2 failed.
        s.failed = s.images - s.preloaded - s.over_cap;
        s.worker_errors = int32_t(errors);
        s.bytes = pinned;
        if (stats) *stats = s;
        return s.preloaded == s.images ? 1 : 0;
    } catch (...) {
        s.bytes = pinned;
        if (stats) *stats = s;
        return -1;
    }
}

}  // extern "C"
