// HD full-motion video: the movie folder and its indexes, signature matching against the
// presented picture, sub-image timing, and the decode slots filled by six workers.
#include "hd/gpu_fmv_hd.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hd/stb_image_unit.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

// The largest whole file read_whole accepts. parse_index also holds signatures plus LBA table to
// this size, less the header.
constexpr uint64_t kFileLimit = 67108864;     // 64 MiB: list file, index, frame image
constexpr uint64_t kIndexBudget = 67108864;   // signatures and LBA tables of all movies
constexpr uint64_t kDecodedBudget = 268435456;  // decoded pixels held or reserved by slots
constexpr int kMaxMovies = 16;
constexpr int kSlots = 32;
constexpr int kWorkers = 6;
// Images requested ahead, counting the wanted one. Keeping it below kSlots leaves four slots for
// earlier images, which the lookup falls back on while the wanted one is still decoding.
constexpr int kAhead = 28;
constexpr double kCyclesPerSecond = 33868800.0;
// Vertical shifts tried in this order, in reference lines and relative to the movie's remembered
// dy. The 0 must stay first: it is the only shift the quick pass tries.
constexpr int kDys[7] = {0, -8, 8, -16, 16, -4, 4};

// Copied straight from the file's bytes, so field order and sizes are the format. The first 56
// bytes end after top, which is all a version 2 file has; the two LBA fields fill the rest.
struct IndexHeader {
    char magic[8];
    uint32_t frames, grid_w, grid_h, per_frame, rate_num, rate_den;
    uint32_t region_w, region_h, ref_w, ref_h;
    int32_t left, top, first_lba, last_lba;
};
static_assert(sizeof(IndexHeader) == 64, "index.bin header layout");

// Signatures hold grid_w * grid_h luma bytes per source frame, frame after frame, and lbas holds
// one entry per frame when has_lbas is set. dy is the last accepted vertical shift, and later
// searches start from it.
struct Movie {
    std::string folder;
    IndexHeader h{};
    std::vector<uint8_t> signatures;
    std::vector<int32_t> lbas;
    int32_t dy = 0;
    bool has_lbas = false;
};

// A slot owns its pixels, freed with stb_free, and bytes is its share of s_decoded_bytes. The
// lookup moves a slot to 1, a worker moves it to 4 and then to 2 or 3. In states 1 and 4 it must
// not be reused.
struct Slot {
    int32_t movie = -1, image = -1, state = 0;  // 0 empty, 1 requested, 4 decoding, 2 ready, 3 failed
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    uint64_t last_use = 0, bytes = 0;
};

bool s_init = false, s_enabled = false;
// Filled before the workers start and cleared after they are joined, so its elements stay put
// while a worker is running.
std::vector<Movie> s_movies;
uint64_t s_index_bytes = 0;
// Guards the slots, s_stopping and s_decoded_bytes while workers run. The matching and
// shown-picture state below is touched without it, so the entry points must not run at the same
// time as each other.
std::mutex s_mutex;
std::condition_variable s_cond;
std::vector<std::thread> s_workers;
bool s_stopping = false;
Slot s_ring[kSlots];
uint64_t s_clock = 0;
uint64_t s_decoded_bytes = 0;
bool s_have_timeline = false;
FmvHdTimeline s_last_timeline{};
int32_t s_cur_movie = -1, s_cur_src = -1;
// Guest cycle at which the current source frame was first matched; sub-image timing counts from
// here.
uint64_t s_cur_since = 0;
// A copy of the last image handed out. The caller's pointer refers to this and not to a slot, so
// reusing a slot can't pull the pixels away.
std::vector<uint8_t> s_shown;
int32_t s_shown_w = 0, s_shown_h = 0, s_shown_movie = -1, s_shown_frame = -1;
uint64_t s_shown_serial = 0;
uint64_t s_queries = 0, s_hd_frames = 0, s_misses = 0;
int32_t s_dbg_src_w = 0, s_dbg_src_h = 0, s_dbg_frame = -1;
uint32_t s_dbg_best = 0xFFFFFFFFu;

// A FIFO or device in the movie folder is said by name (the first few: a frame is asked for
// every picture), never opened in a way that waits.
void say_not_regular(const std::string& why) {
    // Atomic because workers reach this through read_whole as well as the thread that loads the
    // folder.
    static std::atomic<int> s_said{0};
    if (s_said.fetch_add(1) < 8) std::fprintf(stderr, "corvantix: HD FMV: %s\n", why.c_str());
}

// Reads a file of 1 byte to 64 MiB. An empty file, a failed seek, a short read or a failed
// allocation gives false, and out may then hold partial data.
bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
    std::string why;
    std::FILE* f = cvx::platform::open_regular_file(path, &why);
    if (!f) {
        // errno has to be read before another call can change it. Here EINVAL marks a path that is
        // not a regular file; other failures stay silent.
        if (errno == EINVAL) say_not_regular(why);
        return false;
    }
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
    bool ok = size >= 1 && uint64_t(size) <= kFileLimit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            out.resize(size_t(size));
        } catch (...) {
            ok = false;
        }
        ok = ok && std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

std::string root_folder() {
    const char* env = std::getenv("PSX_FMV_HD_DIR");
    if (env && *env) return env;
    const cvx::platform::ExecutablePath exe = cvx::platform::executable_path(4096);
    if (exe.status == cvx::platform::ExecutablePathStatus::ok)
        return (fs::path(exe.path).parent_path() / "fmv_hd").string();
    return "fmv_hd";
}

bool legacy_allowed() {
    const char* v = std::getenv("PSX_FMV_HD_LEGACY");
    return v && std::strcmp(v, "1") == 0;
}

// One movie's index from its bytes; false skips it. `budget_used` is what the movies loaded
// before it take of the 64 MiB index budget.
bool parse_index(const std::vector<uint8_t>& data, uint64_t budget_used, Movie& m, uint64_t* bytes) {
    // 56 bytes is the shorter of the two headers; a version 3 file needs 64, tested along with its
    // magic.
    if (data.size() < 56) return false;
    size_t header = 0;
    if (std::memcmp(data.data(), "FMVHD003", 8) == 0 && data.size() >= 64) header = 64;
    else if (std::memcmp(data.data(), "FMVHD002", 8) == 0 && legacy_allowed()) header = 56;
    else return false;
    IndexHeader h{};
    std::memcpy(&h, data.data(), header);  // a version 2 header leaves the LBA fields zero
    const bool v3 = header == 64;
    if (h.frames < 1 || h.per_frame < 1) return false;
    if (v3 && (h.first_lba < 0 || h.last_lba < h.first_lba)) return false;
    if (h.grid_w < 1 || h.grid_w > 64 || h.grid_h < 1 || h.grid_h > 64) return false;
    // Keeps image numbers, which run up to frames * per_frame - 1, within the int32_t that
    // Slot::image uses.
    if (h.per_frame > 1073741823u || uint64_t(h.frames) * h.per_frame > 0x7FFFFFDFull) return false;
    if (h.region_w > 8192 || h.region_h > 8192 || h.ref_w > 8192 || h.ref_h > 8192) return false;
    // -1 is allowed for left and top because the lookup reads it as "centre the region".
    if (h.left < -1 || h.left > 8192 || h.top < -1 || h.top > 8192) return false;
    // Worked in 64 bits so the products can't wrap before the limits are tested. For 1000 frames
    // on a 16 by 12 grid, s is 192000 and t is 4000, so a version 3 file needs at least 196064
    // bytes.
    const uint64_t s = uint64_t(h.frames) * h.grid_w * h.grid_h;
    const uint64_t t = v3 ? 4ull * h.frames : 0;
    if (s > kFileLimit - header || t > kFileLimit - header - s) return false;
    if (data.size() < header + s + t || budget_used + s + t > kIndexBudget) return false;
    std::vector<int32_t> lbas;
    if (v3) {
        lbas.resize(h.frames);
        for (uint32_t i = 0; i < h.frames; ++i) {
            uint32_t v;
            std::memcpy(&v, data.data() + header + s + 4ull * i, 4);
            // LBAs must rise strictly: the lookup treats each entry and its successor as a
            // half-open interval, so at most one frame can own a given LBA. The upper bound keeps
            // the cast to int32_t exact.
            if (v > 0x40000000u || (i > 0 && int64_t(v) <= int64_t(lbas[i - 1]))) return false;
            lbas[i] = int32_t(v);
        }
    }
    // The movie is written only after the checks have passed, so a rejected index leaves m as it
    // was.
    m.h = h;
    m.signatures.assign(data.begin() + long(header), data.begin() + long(header + s));
    m.lbas = std::move(lbas);
    m.has_lbas = v3;
    m.dy = 0;
    *bytes = s + t;
    return true;
}

bool load_movie(const std::string& folder, Movie& m) {
    std::vector<uint8_t> data;
    uint64_t bytes = 0;
    if (!read_whole(folder + "/index.bin", data) || !parse_index(data, s_index_bytes, m, &bytes)) return false;
    m.folder = folder;
    s_index_bytes += bytes;
    return true;
}

// Takes one requested slot at a time, reads and decodes its image without the lock, then publishes
// the result under it. The lock is a local of the outer loop, so each continue releases it before
// the next round.
void worker_main() {
    pthread_setname_np(pthread_self(), "psx-fmv-hd");
    for (;;) {
        std::unique_lock<std::mutex> lock(s_mutex);
        Slot* slot = nullptr;
        for (;;) {
            if (s_stopping) return;
            for (Slot& sl : s_ring)
                if (sl.state == 1) {
                    slot = &sl;
                    break;
                }
            if (slot) break;
            s_cond.wait(lock);
        }
        // State 4 pins the slot: the lookup won't pick it as a victim, so the pointer stays good
        // while the lock is released. It also stops another worker taking the same request.
        slot->state = 4;
        const int32_t movie = slot->movie, image = slot->image;
        const std::string folder = s_movies[size_t(movie)].folder;
        lock.unlock();

        // The pack's folder is joined whole: cut to a buffer it would name another pack's frame.
        char number[16];
        std::snprintf(number, sizeof number, "%06d", image);
        const std::string stem = folder + "/frames/" + number;
        std::vector<uint8_t> data;
        bool have = false;
        // Opened only to choose the extension. A .jpg that opens but then can't be read or decoded
        // fails the slot; the .png is tried only when the .jpg doesn't open. Image 42 is
        // 000042.jpg.
        if (std::FILE* f = cvx::platform::open_regular_file((stem + ".jpg").c_str())) {
            std::fclose(f);
            have = read_whole(stem + ".jpg", data);
        } else {
            have = read_whole(stem + ".png", data);
        }
        int w = 0, h = 0;
        bool reserved = false;
        uint64_t bytes = 0;
        if (have && cvx::hd::stb_info(data.data(), data.size(), &w, &h) && w >= 1 && w <= 8192 && h >= 1 &&
            h <= 8192) {
            bytes = uint64_t(w) * uint64_t(h) * 4;
            lock.lock();
            // The bytes are reserved before decoding, so six workers together can't pass the
            // budget. A 1920 by 1080 image takes 8294400 bytes, so all 32 slots fit; at 3840 by
            // 2160 only 8 do.
            if (!s_stopping && s_decoded_bytes + bytes <= kDecodedBudget) {
                s_decoded_bytes += bytes;
                reserved = true;
            }
            lock.unlock();
        }
        if (reserved) {
            int dw = 0, dh = 0;
            uint8_t* px = cvx::hd::stb_load_rgba(data.data(), data.size(), &dw, &dh);
            lock.lock();
            // During shutdown the result is thrown away and its reservation returned, since nobody
            // will use the slot again.
            if (s_stopping || slot->movie != movie || slot->image != image) {
                if (px) cvx::hd::stb_free(px);
                s_decoded_bytes -= bytes;
                continue;
            }
            // The reservation was made for the size stb_info gave, so an image decoded to another
            // size is refused; otherwise the byte count would no longer match the pixels held.
            if (px && dw == w && dh == h) {
                slot->pixels = px;
                slot->width = w;
                slot->height = h;
                slot->bytes = bytes;
                slot->state = 2;
            } else {
                if (px) cvx::hd::stb_free(px);
                slot->pixels = nullptr;
                slot->bytes = 0;
                slot->state = 3;
                s_decoded_bytes -= bytes;
            }
            continue;
        }
        // Reached when the file is missing, its header is unusable, its size is out of range or
        // the budget is full. No bytes were reserved, so there are none to give back.
        lock.lock();
        if (!s_stopping && slot->movie == movie && slot->image == image && slot->state == 4) {
            slot->pixels = nullptr;
            slot->bytes = 0;
            slot->state = 3;
        }
    }
}

void load_folder() {
    // Set before anything can fail, so a missing folder is looked for once and not again for every
    // picture.
    s_init = true;
    const char* env = std::getenv("PSX_FMV_HD_DIR");
    if (env && std::strcmp(env, "0") == 0) return;
    const std::string root = root_folder();
    if (root.size() > 1023) return;
    std::vector<uint8_t> list;
    if (!read_whole(root + "/liste.txt", list)) return;
    std::string text(list.begin(), list.end());
    size_t at = 0;
    int skipped = 0;
    while (at < text.size() && int(s_movies.size()) < kMaxMovies) {
        // A CR LF pair ends the name at the CR and then yields an empty name, which is skipped
        // below.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(at, end - at);
        at = end + 1;
        // Names with a separator or colon, and the two dot names, are dropped so that each movie
        // is a direct child of the root.
        if (name.empty() || name[0] == '#' || name.find_first_of("/\\:") != std::string::npos || name == "." ||
            name == "..")
            continue;
        const std::string folder = root + "/" + name;
        if (folder.size() > 1023) continue;
        Movie m;
        bool loaded = false;
        // A failed allocation costs only this movie; the rest of the list is still read.
        try {
            loaded = load_movie(folder, m);
            if (loaded) s_movies.push_back(std::move(m));
        } catch (...) {
            loaded = false;
        }
        if (!loaded) {
            ++skipped;
            std::fprintf(stderr, "corvantix: HD FMV: %s skipped: no readable index.bin of a known version and size\n",
                         folder.c_str());
        }
    }
    // A movie folder is easy to get subtly wrong, and a movie that is not replaced shows nothing
    // else: the count is said once, when the folder is first read.
    std::printf("corvantix: HD FMV: %zu movie%s from %s%s\n", s_movies.size(), s_movies.size() == 1 ? "" : "s",
                root.c_str(), skipped ? " (see the skipped folders above)" : "");
    std::fflush(stdout);
    if (s_movies.empty()) return;
    try {
        s_stopping = false;
        for (int i = 0; i < kWorkers; ++i) s_workers.emplace_back(worker_main);
    } catch (...) {
        // Some workers may already be running. They must be joined before their thread objects go
        // away, and shutdown does that while also clearing s_init.
        gpu_fmv_hd_shutdown();
        s_init = true;  // stays off until the next shutdown
        return;
    }
    s_enabled = true;
}

// The weights add up to 256, so white gives 255 and the result fits a signature byte.
inline uint32_t luma(uint32_t p) { return (77u * ((p >> 16) & 255) + 150u * ((p >> 8) & 255) + 29u * (p & 255)) >> 8; }

// With no current movie the next lookup skips the quick pass and searches everything. The cleared
// shown pair also forces a fresh copy of the pixels.
void forget_match() {
    s_cur_movie = s_cur_src = s_shown_movie = s_shown_frame = -1;
    s_cur_since = 0;
}

int miss() {
    ++s_misses;
    forget_match();
    return 0;
}

}  // namespace

namespace cvx::hd {
// Applies the loader's own checks with none of the index budget used, and keeps nothing of the
// result.
bool fmv_index_acceptable(const uint8_t* data, size_t size) {
    Movie m;
    uint64_t bytes = 0;
    return parse_index(std::vector<uint8_t>(data, data + size), 0, m, &bytes);
}
}  // namespace cvx::hd

extern "C" {

// Finds which source frame the picture shows, works out the sub-image from guest time, requests it
// and the images after it, and hands out the best one already decoded. Returns 1 with out filled,
// or 0 with out untouched. The first call loads the folder.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t width, int32_t height, int32_t active,
                      const FmvHdTimeline* tl, FmvHdFrame* out) {
    if (!s_init) load_folder();
    if (!s_enabled) return 0;
    if (width < 1 || width > 16384 || height < 1 || height > 16384 || !pixels || !out || !tl) return 0;

    bool serial_changed = true;
    if (s_have_timeline) {
        // A new epoch or stream, or a clock or frame count that went back, drops the match.
        // Besides avoiding a stale guess, this keeps guest_cycle from falling below s_cur_since,
        // where the unsigned subtraction further down would wrap.
        const bool continues = tl->epoch == s_last_timeline.epoch &&
                               tl->stream_generation == s_last_timeline.stream_generation &&
                               tl->guest_cycle >= s_last_timeline.guest_cycle &&
                               tl->frame_count >= s_last_timeline.frame_count;
        serial_changed = tl->decode_serial != s_last_timeline.decode_serial;
        if (!continues) forget_match();
    }
    // Read after the match may have been forgotten, so a broken timeline can't steer the quick
    // pass.
    const int32_t prev_movie = s_cur_movie, prev_src = s_cur_src;
    s_last_timeline = *tl;
    s_have_timeline = true;
    ++s_queries;
    s_dbg_src_w = width;
    s_dbg_src_h = height;
    uint32_t dbg_best = 0xFFFFFFFFu;
    int32_t dbg_frame = -1;
    // Matching uses only the first B columns, but rows are still width pixels apart.
    const int32_t B = (active >= 1 && active < width) ? active : width;
    if (s_movies.empty()) return miss();

    int32_t acc_movie = -1, acc_frame = -1;
    uint32_t acc_dist = 0xFFFFFFFFu;
    std::vector<uint8_t> sig;
    // Pass 0 tries only the current movie near its last frame, at its remembered shift and with a
    // looser threshold. Pass 1 runs if that finds nothing, and tries every movie whose LBA range
    // fits, with a stricter threshold.
    for (int pass = 0; pass < 2 && acc_movie < 0; ++pass) {
        for (size_t mi = 0; mi < s_movies.size(); ++mi) {
            Movie& m = s_movies[mi];
            const IndexHeader& h = m.h;
            if (m.has_lbas && !(h.first_lba <= tl->stream_start_lba && tl->stream_start_lba <= h.last_lba)) continue;
            int32_t lo = 0, hi = int32_t(h.frames) - 1, attempts = 7;
            uint32_t threshold = 9;
            if (pass == 0) {
                if (int32_t(mi) != prev_movie || prev_src < 0) continue;
                // From frame 100 this searches 97 to 116, clipped to the movie: a little back and
                // further forward, as playback advances.
                lo = std::max(prev_src - 3, 0);
                hi = std::min(prev_src + 16, int32_t(h.frames) - 1);
                attempts = 1;
                threshold = 14;
            }
            // The header's region is in reference units and is scaled to the picture; a zero
            // reference means the picture's own size. With B 320, ref_w 640 and region_w 600, w is
            // 300, and a centred left is 10.
            const int64_t R = h.ref_w ? h.ref_w : B, Q = h.ref_h ? h.ref_h : height;
            int64_t w = int64_t(B) * h.region_w / R;
            if (w < 1 || w > B) w = B;
            int64_t rh = int64_t(height) * h.region_h / Q;
            // A region of no height (0: "the whole picture") or past the picture is the whole
            // height, and a centred region is centred on that height, not on the header's 0.
            const bool whole_height = rh < 1 || rh > height;
            if (whole_height) rh = height;
            const int64_t region_q = whole_height ? Q : int64_t(h.region_h);
            int64_t left = h.left == -1 ? (B - w) / 2 : int64_t(h.left) * B / R;
            if (left + w > B) left = B - w;
            const int64_t T0 = h.top == -1 ? (Q - region_q) / 2 : h.top;
            const uint32_t W = h.grid_w, G = h.grid_h;
            uint32_t best = 0xFFFFFFFFu;
            int32_t best_frame = -1, best_dy = m.dy;
            for (int a = 0; a < attempts; ++a) {
                const int32_t dy = m.dy + kDys[a];
                // The shift is added in reference lines before scaling. With T0 40, dy -8, Q 240
                // and a height of 480, top is 64. A shift that takes the region outside the
                // picture is passed over.
                const int64_t top = int64_t(height) * (T0 + dy) / Q;
                if (top >= 0 && top + rh <= height) {
                    sig.assign(size_t(W) * G, 0);
                    for (uint32_t r = 0; r < G; ++r) {
                        // Neighbouring cells share an edge, so rounding leaves no gap or overlap:
                        // 160 lines in 12 rows start at 0, 13, 26, 40. If there are fewer lines
                        // than rows, some cells are empty and become 0.
                        const int64_t y0 = top + int64_t(r) * rh / G, y1 = top + int64_t(r + 1) * rh / G;
                        for (uint32_t c = 0; c < W; ++c) {
                            const int64_t x0 = left + int64_t(c) * w / W, x1 = left + int64_t(c + 1) * w / W;
                            uint64_t sum = 0, n = 0;
                            for (int64_t y = y0; y < y1; ++y)
                                for (int64_t x = x0; x < x1; ++x) {
                                    sum += luma(pixels[size_t(y) * size_t(width) + size_t(x)]);
                                    ++n;
                                }
                            sig[size_t(r) * W + c] = n ? uint8_t(sum / n) : 0;
                        }
                    }
                    for (int32_t j = lo; j <= hi; ++j) {
                        if (m.has_lbas) {
                            const bool last = j == int32_t(h.frames) - 1;
                            // Only the frame whose LBA interval holds the delivered LBA is
                            // compared; the last frame has no upper end. With LBAs 100, 110, 120
                            // and 115 delivered, that is frame 1.
                            if (!(m.lbas[size_t(j)] <= tl->delivered_lba &&
                                  (last || tl->delivered_lba < m.lbas[size_t(j) + 1])))
                                continue;
                        }
                        const uint8_t* ref = m.signatures.data() + size_t(j) * W * G;
                        uint64_t d = 0;
                        for (size_t k = 0; k < size_t(W) * G; ++k) d += uint64_t(std::abs(int(sig[k]) - int(ref[k])));
                        // Mean difference per cell, rounded down: a total of 1900 over 192 cells
                        // gives 9, which still passes the full search's threshold.
                        const uint32_t dist = uint32_t(d / (uint64_t(W) * G));
                        if (dist < best) {
                            best = dist;
                            best_frame = j;
                            best_dy = dy;
                        }
                    }
                }
                if (a == attempts - 1) break;
                // If the remembered shift is this far off, or could not be compared at all, the
                // six other shifts are not worth their cost. A best of 4 or less ends the search
                // early as good enough.
                if (pass == 1 && a == 0 && best > 27) break;
                if (best <= 4) break;
            }
            if (best < dbg_best) {
                dbg_best = best;
                dbg_frame = best_frame;
            }
            // Strictly less, so on a tie the movie listed first wins. The shift is stored only on
            // acceptance and becomes the centre of later searches.
            if (best < acc_dist && best <= threshold) {
                acc_movie = int32_t(mi);
                acc_frame = best_frame;
                acc_dist = best;
                m.dy = best_dy;
            }
        }
    }
    s_dbg_best = dbg_best;
    s_dbg_frame = dbg_frame;
    if (acc_movie < 0) return miss();

    // The sub-image clock restarts on a new source frame, and also when the same frame was decoded
    // again. Clearing the shown pair makes the next image count as new.
    if (acc_movie != prev_movie || acc_frame != prev_src || serial_changed) {
        s_cur_movie = acc_movie;
        s_cur_src = acc_frame;
        s_cur_since = tl->guest_cycle;
        s_shown_movie = s_shown_frame = -1;
    }
    const IndexHeader& h = s_movies[size_t(acc_movie)].h;
    const int64_t P = h.per_frame;
    int64_t sub = 0;
    if (P >= 2 && h.rate_num != 0) {
        // Seconds since the match, times source frames per second, times images per frame. With P
        // 4 and a rate of 15/1, 1411200 cycles give 2.5, so sub is 2. A late source frame holds at
        // P - 1 instead of running into the next frame's images.
        double x = double(tl->guest_cycle - s_cur_since) / kCyclesPerSecond * h.rate_num;
        if (h.rate_den != 0) x /= h.rate_den;
        x *= double(P);
        sub = x >= double(P) ? P - 1 : (x <= 0 ? 0 : int64_t(x));
    }
    const int64_t wanted = int64_t(acc_frame) * P + sub;
    const int64_t count = int64_t(h.frames) * P;

    // Held to the end, so a slot's state and pixels are read as a worker published them and stay
    // unchanged during the copy.
    std::lock_guard<std::mutex> lock(s_mutex);
    const auto find = [&](int64_t n) -> Slot* {
        for (Slot& sl : s_ring)
            if (sl.movie == acc_movie && sl.image == n) return &sl;
        return nullptr;
    };
    for (int64_t n = wanted; n < std::min(wanted + kAhead, count); ++n) {
        if (Slot* sl = find(n)) {
            sl->last_use = ++s_clock;
            continue;
        }
        Slot* victim = nullptr;
        for (Slot& sl : s_ring)
            if (sl.state != 1 && sl.state != 4 && (!victim || sl.last_use < victim->last_use)) victim = &sl;
        // Every slot is waiting or decoding; a later lookup asks for this image again.
        if (!victim) continue;
        if (victim->pixels) cvx::hd::stb_free(victim->pixels);
        // The bytes must be given back before the slot is cleared, or the budget would shrink with
        // each reuse.
        s_decoded_bytes -= victim->bytes;
        *victim = Slot{};
        victim->movie = acc_movie;
        victim->image = int32_t(n);
        victim->state = 1;
        victim->last_use = ++s_clock;
        s_cond.notify_one();
    }
    Slot* ready = nullptr;
    if (Slot* sl = find(wanted)) {
        sl->last_use = ++s_clock;
        if (sl->state == 2) ready = sl;
    }
    // Until the wanted image is ready, the nearest earlier one stands in, at most two source
    // frames back. With P 4 and image 42 wanted, that is 41 down to 34.
    for (int64_t n = wanted - 1; !ready && n >= std::max<int64_t>(wanted - 2 * P, 0); --n) {
        if (Slot* sl = find(n)) {
            sl->last_use = ++s_clock;
            if (sl->state == 2) ready = sl;
        }
    }
    // Not counted as a miss, and the match is kept, so the next picture can use the quick pass
    // while decoding goes on.
    if (!ready) return 0;
    // The same image is not copied again and keeps its serial, so an unchanged serial means
    // unchanged pixels.
    if (!(ready->movie == s_shown_movie && ready->image == s_shown_frame && !s_shown.empty())) {
        const size_t bytes = size_t(ready->width) * size_t(ready->height) * 4;
        try {
            // The buffer only grows, so its size may exceed the image; the width and height tell
            // how much is in use.
            if (s_shown.size() < bytes) s_shown.resize(bytes);
        } catch (...) {
            return 0;
        }
        std::memcpy(s_shown.data(), ready->pixels, bytes);
        s_shown_w = ready->width;
        s_shown_h = ready->height;
        s_shown_movie = ready->movie;
        s_shown_frame = ready->image;
        ++s_shown_serial;
    }
    out->pixels = s_shown.data();
    out->width = uint32_t(s_shown_w);
    out->height = uint32_t(s_shown_h);
    out->serial = s_shown_serial;
    ++s_hd_frames;
    return 1;
}

void gpu_fmv_hd_reset_tracking(void) { forget_match(); }

// Stops the workers and returns to the unloaded state, so the next lookup reads the folder again.
// The counters reported by gpu_fmv_hd_stats are kept.
void gpu_fmv_hd_shutdown(void) {
    s_enabled = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Set under the lock so a worker that has just tested it can't go to sleep and miss the
        // wake-up.
        s_stopping = true;
    }
    s_cond.notify_all();
    // Slots and movies may be freed only after this: a worker still decoding finishes its image
    // first and then uses its slot.
    for (std::thread& t : s_workers)
        if (t.joinable()) t.join();
    s_workers.clear();
    for (Slot& sl : s_ring) {
        if (sl.pixels) cvx::hd::stb_free(sl.pixels);
        sl = Slot{};
    }
    s_movies.clear();
    std::vector<uint8_t>().swap(s_shown);
    s_index_bytes = s_decoded_bytes = 0;
    s_stopping = false;
    s_init = false;
    s_shown_w = s_shown_h = 0;
    s_clock = 0;
    s_shown_serial = 0;
    s_have_timeline = false;
    s_last_timeline = FmvHdTimeline{};
    forget_match();
}

// Any pointer may be null. Queries can exceed frames plus misses, because a matched picture whose
// image isn't decoded yet counts as neither.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    if (hd_frames) *hd_frames = s_hd_frames;
    if (queries) *queries = s_queries;
    if (misses) *misses = s_misses;
}

// Writes members without the enclosing braces. The result is snprintf's: the full length wanted,
// so a value of size or more means the text was cut.
int gpu_fmv_hd_debug_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    const int dy = s_cur_movie >= 0 && size_t(s_cur_movie) < s_movies.size() ? s_movies[size_t(s_cur_movie)].dy : 0;
    return std::snprintf(
        buf, size,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s_init ? 1 : 0, s_enabled ? 1 : 0, int(s_movies.size()), (unsigned long long)s_queries,
        (unsigned long long)s_hd_frames, (unsigned long long)s_misses, s_dbg_src_w, s_dbg_src_h, s_dbg_best,
        s_dbg_frame, s_cur_src, dy, (unsigned long long)s_last_timeline.guest_cycle,
        (unsigned long long)s_last_timeline.epoch, (unsigned long long)s_last_timeline.stream_generation,
        s_last_timeline.stream_start_lba, s_last_timeline.delivered_lba, s_last_timeline.decode_serial);
}

}  // extern "C"
