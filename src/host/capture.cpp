// Headless capture: options, the per-frame picture and audio windows, the input script and the
// PNG / PPM / WAV writers.
#include "host/capture.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "gpu/gpu.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_render.h"
#include "platform/cpu_features.h"
#include "gpu/sw/sw_renderer.h"
#include "host/ws_refresh.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "platform/atomic_file.h"
#include "platform/lock_file.h"
#include "platform/regular_file.h"
#include "platform/stale_leftovers.h"
#include "platform/writable_folder.h"

namespace {

// "'<file>': <the system's reason>" for a picture that could not be written (a read-only folder,
// a full disk), the file alone when the system gave no reason.
std::string failure_text(const char* name, int err) {
    std::string text = std::string("'") + name + "'";
    if (err) text += std::string(": ") + std::strerror(err);
    return text;
}

PsxCaptureSettings s_set = {0, {}, 0, 0, 0, PSX_CAPTURE_NO_LIMIT, 1, 0, {}, {}, {}, PSX_CAPTURE_NO_LIMIT};

int s_active = 0;
int s_failed = 0;
int s_finished = 0;
uint64_t s_vb = 0;
uint64_t s_cur = 0;

// The stored frame: RGB bytes, or (s_frame_argb) the software read-out's ARGB words in s_argb,
// which the frame writers turn into RGB row by row.
std::vector<uint8_t> s_rgb;
int s_rgb_w = 0, s_rgb_h = 0, s_have_frame = 0, s_frame_argb = 0;
uint64_t s_frames_written = 0;

FILE* s_wav = nullptr;
uint64_t s_wav_frames = 0;
int s_wav_started = 0, s_wav_stopped = 0;

struct ScriptEvent {
    uint64_t frame;
    uint16_t word;
};
struct PortScript {
    ScriptEvent* ev = nullptr;
    size_t n = 0, cap = 0, pos = 0;
};
PortScript s_ev[2];
uint16_t s_hold[2] = {0xFFFF, 0xFFFF};
int s_have_script = 0;

// The software read-out (kept between frames to avoid per-frame allocation).
std::vector<uint32_t> s_argb;

// Unsigned decimal that stops at the first non-digit; saturates rather than wrapping.
uint64_t parse_u64_prefix(const char* s) {
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const uint64_t d = (uint64_t)(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

// One row of ARGB pixels as RGB bytes, four pixels as three 32-bit words.
void argb_row_to_rgb_plain(const uint32_t* src, uint8_t* dst, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4, dst += 12) {
        // R | G << 8 | B << 16 of each pixel.
        const uint32_t q0 = __builtin_bswap32(src[x]) >> 8, q1 = __builtin_bswap32(src[x + 1]) >> 8;
        const uint32_t q2 = __builtin_bswap32(src[x + 2]) >> 8, q3 = __builtin_bswap32(src[x + 3]) >> 8;
        const uint32_t w[3] = {q0 | q1 << 24, q1 >> 8 | q2 << 16, q2 >> 16 | q3 << 8};
        std::memcpy(dst, w, 12);
    }
    for (; x < n; ++x, dst += 3) {
        dst[0] = (uint8_t)(src[x] >> 16);
        dst[1] = (uint8_t)(src[x] >> 8);
        dst[2] = (uint8_t)src[x];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with one byte shuffle per four pixels, where the processor has it; the last pixels
// (the last four or five, whose 16-byte store would pass the row) go the plain way.
__attribute__((target("ssse3"))) void argb_row_to_rgb_ssse3(const uint32_t* src, uint8_t* dst, int n) {
    const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= n; x += 4, dst += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, pick));
    }
    argb_row_to_rgb_plain(src + x, dst, n - x);
}

void argb_row_to_rgb(const uint32_t* src, uint8_t* dst, int n) {
    if (cvx::platform::cpu_has_ssse3())
        argb_row_to_rgb_ssse3(src, dst, n);
    else
        argb_row_to_rgb_plain(src, dst, n);
}
#else
void argb_row_to_rgb(const uint32_t* src, uint8_t* dst, int n) { argb_row_to_rgb_plain(src, dst, n); }
#endif

// ---- PNG ----
//
// One picture becomes one file image in memory, written with a single fwrite. The filtered rows
// (filter "none": each row is one copy behind its filter byte) go to libdeflate at its fastest
// level in one call, and the chunk CRCs come from its crc32: on the demo disc it spends about
// 40% fewer instructions than zlib's fastest level, with smaller files. The compressor and both
// buffers are kept between frames, so steady capture allocates nothing.

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

struct PngEncoder {
    static constexpr size_t kIhdrAt = 8, kIdatAt = kIhdrAt + 12 + 13;

    libdeflate_compressor* z = nullptr;
    std::vector<uint8_t> rows;  // the filtered rows (filter byte + pixels)
    std::vector<uint8_t> file;  // the whole PNG file in its first `size` bytes (never shrunk)
    size_t size = 0;

    PngEncoder() = default;
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    ~PngEncoder() {
        if (z) libdeflate_free_compressor(z);
    }

    // Fills in the length, type and CRC of a chunk whose `n` body bytes sit at file[at + 8...].
    void seal_chunk(size_t at, const char type[4], uint32_t n) {
        put_be32(&file[at], n);
        std::memcpy(&file[at + 4], type, 4);
        put_be32(&file[at + 8 + n], libdeflate_crc32(0, &file[at + 4], 4 + n));
    }

    // `px` holds RGB bytes, or with `argb` 32-bit ARGB pixels converted here row by row.
    bool encode(const uint8_t* px, int w, int h, bool argb = false) {
        if (!z && !(z = libdeflate_alloc_compressor(1))) return false;
        const size_t row = (size_t)w * 3;
        const size_t in = (row + 1) * (size_t)h;
        const size_t bound = libdeflate_zlib_compress_bound(z, in);
        if (bound > 0x7FFFFFFFu) return false;  // a PNG chunk cannot be longer
        try {
            rows.resize(in);
            if (file.size() < kIdatAt + 8 + bound + 16) file.resize(kIdatAt + 8 + bound + 16);
        } catch (...) {
            return false;
        }
        static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::memcpy(file.data(), sig, 8);
        uint8_t* ihdr = &file[kIhdrAt + 8];
        put_be32(ihdr, (uint32_t)w);
        put_be32(ihdr + 4, (uint32_t)h);
        ihdr[8] = 8;  // bits per channel
        ihdr[9] = 2;  // RGB
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        seal_chunk(kIhdrAt, "IHDR", 13);

        for (int y = 0; y < h; ++y) {
            uint8_t* d = rows.data() + (size_t)y * (row + 1);
            d[0] = 0;  // filter "none"
            if (argb)
                argb_row_to_rgb(reinterpret_cast<const uint32_t*>(px) + (size_t)y * w, d + 1, w);
            else
                std::memcpy(d + 1, px + (size_t)y * row, row);
        }
        const size_t idat = libdeflate_zlib_compress(z, rows.data(), in, &file[kIdatAt + 8], bound);
        if (idat == 0) return false;
        seal_chunk(kIdatAt, "IDAT", (uint32_t)idat);
        const size_t iend = kIdatAt + 12 + idat;
        seal_chunk(iend, "IEND", 0);
        size = iend + 12;
        return true;
    }
};

PngEncoder s_png;

bool write_png(FILE* f, const uint8_t* rgb, int w, int h) {
    if (!s_png.encode(rgb, w, h)) return false;
    return std::fwrite(s_png.file.data(), 1, s_png.size, f) == s_png.size;
}

bool write_ppm(FILE* f, const uint8_t* rgb, int w, int h) {
    if (std::fprintf(f, "P6\n%d %d\n255\n", w, h) < 0) return false;
    const size_t n = (size_t)w * (size_t)h * 3;
    return std::fwrite(rgb, 1, n, f) == n;
}

// ---- WAV ----

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The 44-byte header. Sizes past 32 bits clamp at 0xFFFFFFFF rather than wrapping to a small
// value that would make players drop all but the last few seconds.
void wav_header(uint8_t* h, uint64_t frames) {
    const uint64_t data64 = frames * 4;
    const uint32_t data = data64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)data64;
    const uint32_t riff = data64 + 36 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(data64 + 36);
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, riff);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    h[20] = 1;
    h[21] = 0;
    h[22] = 2;
    h[23] = 0;
    put_le32(h + 24, 44100);
    put_le32(h + 28, 176400);
    h[32] = 4;
    h[33] = 0;
    h[34] = 16;
    h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data);
}

bool write_wav_header(FILE* f, uint64_t frames) {
    uint8_t h[44];
    wav_header(h, frames);
    return std::fwrite(h, 1, 44, f) == 44;
}

// ---- Input script ----

struct ButtonName {
    const char* name;
    uint16_t bit;
};
const ButtonName kButtons[] = {
    {"SELECT", 0x0001}, {"L3", 0x0002},     {"R3", 0x0004},      {"START", 0x0008},   {"UP", 0x0010},
    {"RIGHT", 0x0020},  {"DOWN", 0x0040},   {"LEFT", 0x0080},    {"L2", 0x0100},      {"R2", 0x0200},
    {"L1", 0x0400},     {"R1", 0x0800},     {"TRIANGLE", 0x1000}, {"TRI", 0x1000},    {"T", 0x1000},
    {"CIRCLE", 0x2000}, {"O", 0x2000},      {"CROSS", 0x4000},   {"X", 0x4000},       {"SQUARE", 0x8000},
    {"SQ", 0x8000},     {"S", 0x8000},
};

void script_free() {
    for (PortScript& p : s_ev) {
        std::free(p.ev);
        p = PortScript{};
    }
}

void script_append(int port, uint64_t frame, uint16_t word) {
    PortScript& p = s_ev[port];
    if (p.n == p.cap) {
        const size_t cap = p.cap ? p.cap * 2 : 256;
        void* grown = std::realloc(p.ev, cap * sizeof(ScriptEvent));
        if (!grown) {
            std::fprintf(stderr, "corvantix capture: out of memory\n");
            std::exit(2);
        }
        p.ev = static_cast<ScriptEvent*>(grown);
        p.cap = cap;
    }
    p.ev[p.n++] = ScriptEvent{frame, word};
}

bool is_sep(char c) { return c == '+' || c == ',' || std::isspace((unsigned char)c); }

bool load_script(const char* path) {
    // A folder opens as a stream that reads nothing (an empty script), and a FIFO would wait
    // for a writer: only a regular file is a script.
    std::string why;
    FILE* f = cvx::platform::open_regular_file(path, &why);
    if (!f) {
        std::fprintf(stderr, "corvantix capture: cannot open --input-script %s: %s\n", path,
                     cvx::platform::reason_after_path(why, path).c_str());
        return false;
    }
    char line[512];
    int lineno = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++lineno;
        const size_t len = std::strlen(line);
        if (len == sizeof line - 1 && line[len - 1] != '\n' && !std::feof(f)) {
            // A longer line would be split and its tail read as a line of its own.
            std::fprintf(stderr, "corvantix capture: %s:%d: line too long\n", path, lineno);
            ok = false;
            break;
        }
        if (char* hash = std::strchr(line, '#')) *hash = '\0';
        const char* p = line;
        while (std::isspace((unsigned char)*p)) ++p;
        if (!*p) continue;
        if (!std::isdigit((unsigned char)*p)) {
            std::fprintf(stderr, "corvantix capture: %s:%d: expected frame number\n", path, lineno);
            ok = false;
            break;
        }
        const uint64_t frame = parse_u64_prefix(p);
        while (std::isdigit((unsigned char)*p)) ++p;
        while (std::isspace((unsigned char)*p)) ++p;
        int port = 0;
        if (std::isdigit((unsigned char)p[0]) && p[1] == ':') {
            port = p[0] == '2' ? 1 : 0;
            p += 2;
        }
        uint16_t word = 0xFFFF;
        while (ok) {
            while (*p && is_sep(*p)) ++p;
            if (!*p) break;
            char name[16];
            size_t n = 0;
            for (; *p && !is_sep(*p); ++p)
                if (n < sizeof name - 1) name[n++] = (char)std::toupper((unsigned char)*p);
            name[n] = '\0';
            if (!std::strcmp(name, "-") || !std::strcmp(name, "NONE")) continue;
            bool found = false;
            for (const ButtonName& b : kButtons)
                if (!std::strcmp(name, b.name)) {
                    word = (uint16_t)(word & ~b.bit);
                    found = true;
                    break;
                }
            if (!found) {
                std::fprintf(stderr, "corvantix capture: %s:%d: unknown button '%s'\n", path, lineno, name);
                ok = false;
            }
        }
        if (ok) script_append(port, frame, word);
    }
    std::fclose(f);
    if (!ok) return false;
    s_have_script = 1;
    return true;
}

// ---- Frame writers ----
//
// Compressing and writing a picture takes longer than emulating the frame it shows, so it runs
// on worker threads: the main thread opens the file (an unwritable folder fails at once, in the
// frame that asked for it), hands over a copy of the picture and goes on. A worker that cannot
// write its file records the name; the main thread reports it at the first vblank after that
// (at most kMaxPending pictures after the one that failed) and the run ends as it does for any
// output failure. Frames already handed over are never
// dropped: whenever the run ends (a failure, the window complete, finish, reset) the main thread
// first waits until every worker is done. At most kMaxPending pictures wait or are being written;
// past that the main thread waits, so memory stays bounded whatever the disk's speed.

class FrameWriters {
public:
    // Enough workers that compression keeps up with emulation on the demo disc (one picture
    // costs a worker about four times what emulating its frame costs the main thread), leaving
    // the main thread and one more core alone; at least one.
    static int worker_count() {
        const int n = static_cast<int>(std::thread::hardware_concurrency()) - 2;
        return n < 1 ? 1 : (n > 6 ? 6 : n);
    }
    static constexpr size_t kMaxPending = 12;

    ~FrameWriters() { stop(); }

    // Takes ownership of the picture's temporary `file`; the picture (RGB bytes, or ARGB words
    // with `argb`) is copied.
    bool submit(cvx::platform::PrivateTemporary&& file, const char* name, const uint8_t* px, int w, int h, bool argb,
                bool ppm) {
        std::unique_lock<std::mutex> lock(m_);
        if (threads_.empty()) {
            try {
                for (int i = 0, n = worker_count(); i < n; ++i) threads_.emplace_back([this] { run(); });
            } catch (...) {
                // No thread could be started: the picture is written here and now instead.
                lock.unlock();
                stop();
                std::vector<uint8_t> rgb_rows;
                const bool ok = publish(write_one(file.stream(), px, w, h, argb, ppm, &s_png, &rgb_rows), file);
                if (ok) {
                    std::lock_guard<std::mutex> relock(m_);
                    ++written_;
                }
                return ok;
            }
        }
        done_cv_.wait(lock, [this] { return queue_.size() + busy_ < kMaxPending; });
        Job job;
        try {
            if (!spare_.empty()) {
                job.px = std::move(spare_.back());
                spare_.pop_back();
            }
            job.px.assign(px, px + (size_t)w * (size_t)h * (argb ? 4 : 3));
            job.name = name;
        } catch (...) {
            file.discard();
            return false;
        }
        job.file = std::move(file);
        job.w = w;
        job.h = h;
        job.argb = argb;
        job.ppm = ppm;
        queue_.push_back(std::move(job));
        work_cv_.notify_one();
        return true;
    }

    // Waits until every handed-over picture is written (or failed).
    void drain() {
        std::unique_lock<std::mutex> lock(m_);
        done_cv_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    }

    // Pictures written and names of files that failed since the last call.
    uint64_t collect(std::vector<std::string>* failed) {
        std::lock_guard<std::mutex> lock(m_);
        failed->swap(failed_);
        failed_.clear();
        const uint64_t n = written_;
        written_ = 0;
        return n;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        work_cv_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stopping_ = false;
    }

private:
    struct Job {
        cvx::platform::PrivateTemporary file;
        std::string name;
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        bool argb = false, ppm = false;
    };

    // A picture is written under a private temporary beside its name ("<name>.<pid>.<random>.tmp")
    // and renamed over its name once whole, so a run killed mid-write never leaves a cut picture
    // under a frame's name and nothing planted at a guessable name is written through. False,
    // and the temporary gone, when the write failed.
    static bool publish(bool written, cvx::platform::PrivateTemporary& file) {
        if (written && file.commit(false)) return true;
        file.discard();
        return false;
    }

private:
    static bool write_one(FILE* file, const uint8_t* px, int w, int h, bool argb, bool ppm, PngEncoder* png,
                          std::vector<uint8_t>* rgb_rows) {
        bool ok = false;
        if (ppm) {
            const uint8_t* rgb = px;
            if (argb) {
                try {
                    rgb_rows->resize((size_t)w * (size_t)h * 3);
                    for (int y = 0; y < h; ++y)
                        argb_row_to_rgb(reinterpret_cast<const uint32_t*>(px) + (size_t)y * w,
                                        rgb_rows->data() + (size_t)y * w * 3, w);
                    rgb = rgb_rows->data();
                } catch (...) {
                    rgb = nullptr;
                }
            }
            ok = rgb && write_ppm(file, rgb, w, h);
        } else if (png->encode(px, w, h, argb)) {
            ok = std::fwrite(png->file.data(), 1, png->size, file) == png->size;
        }
        return ok && file && std::fflush(file) == 0;
    }

    void run() {
        PngEncoder png;  // each worker its own stream and buffers
        std::vector<uint8_t> rgb_rows;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to write
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            errno = 0;
            const bool ok =
                publish(write_one(job.file.stream(), job.px.data(), job.w, job.h, job.argb, job.ppm, &png, &rgb_rows),
                        job.file);
            const int err = ok ? 0 : errno;
            lock.lock();
            --busy_;
            if (ok) {
                ++written_;
            } else {
                try {
                    failed_.push_back(failure_text(job.name.c_str(), err));
                } catch (...) {
                    failed_.emplace_back();
                }
            }
            if (spare_.size() < kMaxPending) spare_.push_back(std::move(job.px));
            done_cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable work_cv_, done_cv_;
    std::deque<Job> queue_;
    std::vector<std::vector<uint8_t>> spare_;
    std::vector<std::thread> threads_;
    std::vector<std::string> failed_;
    uint64_t written_ = 0;
    size_t busy_ = 0;
    bool stopping_ = false;
};

FrameWriters s_writers;

// Held from the start of a capture into a folder to the end of the process.
cvx::platform::HeldLock s_capture_lock;

// Counts what the workers finished and reports files they could not write.
void collect_writes() {
    std::vector<std::string> failed;
    s_frames_written += s_writers.collect(&failed);
    std::sort(failed.begin(), failed.end());  // numbered names: in frame order
    for (const std::string& what : failed) {
        std::fprintf(stderr, "corvantix capture: cannot write %s\n", what.c_str());
        s_failed = 1;
    }
}

// Every handed-over picture written, its outcome counted: before the run's result is read.
void settle_writes() {
    s_writers.drain();
    collect_writes();
}

// ---- Output folder ----

// Why the output folder could not be made (0: it was made or was there), so that a frame that
// then cannot be opened is blamed on the folder's real cause (a read-only file system), not on
// the folder being missing.
int s_dir_error = 0;

void make_dirs(const char* path) {
    std::error_code ec;
    cvx::platform::make_player_folders(path, ec);
    s_dir_error = ec.value();
}

// ---- Pictures ----

void write_frame(uint64_t f) {
    const uint8_t* rgb;
    int w, h;
    std::vector<uint8_t> black;
    bool argb = false;
    if (s_have_frame) {
        argb = s_frame_argb != 0;
        rgb = argb ? reinterpret_cast<const uint8_t*>(s_argb.data()) : s_rgb.data();
        w = s_rgb_w;
        h = s_rgb_h;
    } else {
        w = s_set.req_w > 0 ? s_set.req_w : 640;
        h = s_set.req_h > 0 ? s_set.req_h : 480;
        try {
            black.assign((size_t)w * (size_t)h * 3, 0);
        } catch (...) {
            std::fprintf(stderr, "corvantix capture: cannot allocate first frame\n");
            s_failed = 1;
            return;
        }
        rgb = black.data();
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, "/frame_%06llu.%s", (unsigned long long)f, s_set.ppm ? "ppm" : "png");
    const std::string whole = s_set.out_dir + tail;  // the folder joined whole, never cut
    const char* name = whole.c_str();
    errno = 0;
    cvx::platform::PrivateTemporary file;
    const bool opened = file.create(name) && file.stream();
    const int err = opened ? 0 : (errno == ENOENT && s_dir_error ? s_dir_error : errno);
    if (!opened || !s_writers.submit(std::move(file), name, rgb, w, h, argb, s_set.ppm != 0)) {
        std::fprintf(stderr, "corvantix capture: cannot write %s\n", failure_text(name, err).c_str());
        s_failed = 1;
    }
}

// Column map of the nearest-neighbour scaling, kept while the sizes stay.
std::vector<int> s_col_map;
int s_map_sw = 0, s_map_ow = 0;

// An OpenGL session without a window (--headless-opengl) records what that renderer drew: its
// scaled surface, where HD texture replacements are drawn, not the VRAM words the CPU side reads.
// True with `out` holding the displayed w x h area at the internal scale, (w * s) x (h * s) ARGB
// words, top row first, as the window would show it (full-range channels, the player's screen
// colour applied).
bool read_opengl_display(const GpuDisplayInfo& info, int w, int h, std::vector<uint32_t>& out, int* out_w, int* out_h) {
    if (!g_gl_active || info.depth24 || w <= 0 || h <= 0) return false;
    const int s = gl_renderer_internal_scale();
    if (s < 1 || s > 16) return false;
    const int hw = w * s, hh = h * s;
    try {
        out.resize((size_t)hw * (size_t)hh);
    } catch (...) {
        return false;
    }
    if (gl_renderer_capture_display_hires_sized(out.data(), out.size() * 4, hw * 4, info.display_x, info.display_y, w,
                                                h) < hw * hh)
        return false;
    // The surface holds a 5-bit channel k as k * 8; shown, as the window's presenter samples it
    // nearest and as the CPU read-out expands it, it is k * 8 + k / 4.
    for (uint32_t& p : out) {
        uint32_t v = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t k = ((p >> shift) & 0xFFu) >> 3;
            v |= ((k << 3) | (k >> 2)) << shift;
        }
        p = v;
    }
    gpu_display_apply_screen_colour(out.data(), out.size());
    *out_w = hw;
    *out_h = hh;
    return true;
}

// With widescreen engaged the stored frame is the picture the window shows: the native-wide
// surface of a wide frame, or the display area, fitted at the frame's aspect into the requested
// size as the window fits it (black around it), sampled by nearest neighbour at pixel centres
// as the OpenGL presenter samples. Without a requested size: the wide surface as it is, a frame
// stretched over the display aspect at its widened width, a 4:3 frame at the display's size.
// False when the picture could not be composed (the plain read-out below takes over).
std::vector<uint32_t> s_ws_src;

bool grab_widescreen_frame(const GpuDisplayInfo& info) {
    const PresentFrameShape f = present_frame_shape(&info);
    int sw = 0, sh = 0, src_w = 0, src_h = 0;  // the picture's size; the source's, when larger
    try {
        if (f.wide) {
            const int s = std::max(1, gr_scale());
            sw = f.present_width * s;
            sh = f.h * s;
            s_ws_src.resize((size_t)sw * (size_t)sh);
            if (gr_render_wide_display(s_ws_src.data(), sw * 4, info.display_x, info.display_y, f.h) <= 0) return false;
        } else if (read_opengl_display(info, info.width, f.h, s_ws_src, &src_w, &src_h)) {
            sw = info.width;
            sh = f.h;
        } else {
            sw = info.width;
            sh = f.h;
            s_ws_src.resize((size_t)sw * (size_t)sh);
            bool have = !info.depth24 &&
                        gr_render_display(s_ws_src.data(), sw * 4, info.display_x, info.display_y, sw, sh) > 0;
            if (have) gpu_display_apply_screen_colour(s_ws_src.data(), s_ws_src.size());
            if (!have)
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x) {
                        uint8_t r, g, b;
                        gpu_display_pixel_rgb(&info, (unsigned)x, (unsigned)y, &r, &g, &b);
                        s_ws_src[(size_t)y * sw + x] = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
                    }
        }
    } catch (...) {
        return false;
    }
    int num = 4, den = 3;
    present_frame_aspect(&f, &num, &den);
    int ow = s_set.req_w, oh = s_set.req_h, rx = 0, ry = 0, rw = 0, rh = 0;
    if (ow > 0 && oh > 0) {
        present_window_fit(ow, oh, num, den, &rx, &ry, &rw, &rh);
        ry = oh - ry - rh;  // the fit counts rows from the bottom
    } else {
        ow = f.native || f.wide ? sw : static_cast<int>((3LL * num * sw + 2LL * den) / (4LL * den));
        oh = sh;
        rw = ow;
        rh = oh;
    }
    if (rw <= 0 || rh <= 0) return false;
    if (src_w <= 0 || src_h <= 0) {
        src_w = sw;
        src_h = sh;
    }
    try {
        s_rgb.resize((size_t)ow * (size_t)oh * 3);
        s_col_map.resize((size_t)rw);
    } catch (...) {
        std::fprintf(stderr, "corvantix capture: cannot allocate frame buffer\n");
        s_failed = 1;
        return true;
    }
    s_map_sw = s_map_ow = 0;  // the plain read-out's column map is rebuilt
    for (int x = 0; x < rw; ++x) s_col_map[(size_t)x] = (int)(((2LL * x + 1) * src_w) / (2LL * rw));
    std::memset(s_rgb.data(), 0, s_rgb.size());
    for (int y = 0; y < rh; ++y) {
        const uint32_t* src = s_ws_src.data() + (size_t)(((2LL * y + 1) * src_h) / (2LL * rh)) * src_w;
        uint8_t* dst = s_rgb.data() + ((size_t)(ry + y) * ow + rx) * 3;
        for (int x = 0; x < rw; ++x) {
            const uint32_t p = src[s_col_map[(size_t)x]];
            dst[3 * x] = (uint8_t)(p >> 16);
            dst[3 * x + 1] = (uint8_t)(p >> 8);
            dst[3 * x + 2] = (uint8_t)p;
        }
    }
    s_rgb_w = ow;
    s_rgb_h = oh;
    s_have_frame = 1;
    s_frame_argb = 0;
    return true;
}

// The OpenGL renderer's picture of the display area, when a session draws with it.
std::vector<uint32_t> s_gl_src;

// Reads the displayed area out of VRAM (the software renderer's authoritative copy) into the
// stored frame: at the display's size as ARGB words (the frame writers make them RGB), at a
// requested size as RGB scaled by nearest neighbour.
void grab_software_frame() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    int sw = info.width, sh = info.height;
    const bool blank = info.disabled || sw <= 0 || sh <= 0;
    if (sw <= 0) sw = 320;
    if (sh <= 0) sh = 240;
    const int ow = s_set.req_w > 0 ? s_set.req_w : sw;
    const int oh = s_set.req_h > 0 ? s_set.req_h : sh;
    const bool scaled = ow != sw || oh != sh;
    try {
        if (blank || scaled) s_rgb.resize((size_t)ow * (size_t)oh * 3);
        if (!blank) s_argb.resize((size_t)sw * (size_t)sh);
        if (!blank && scaled && (s_map_sw != sw || s_map_ow != ow)) {
            s_col_map.resize((size_t)ow);
            for (int x = 0; x < ow; ++x) s_col_map[(size_t)x] = (int)((int64_t)x * sw / ow);
            s_map_sw = sw;
            s_map_ow = ow;
        }
    } catch (...) {
        std::fprintf(stderr, "corvantix capture: cannot allocate frame buffer\n");
        s_failed = 1;
        return;
    }
    s_rgb_w = ow;
    s_rgb_h = oh;
    s_have_frame = 1;
    s_frame_argb = 0;
    if (blank) {
        std::memset(s_rgb.data(), 0, s_rgb.size());
        return;
    }
    if (g_ws_engaged && grab_widescreen_frame(info)) return;
    int hw = 0, hh = 0;
    if (read_opengl_display(info, sw, sh, s_gl_src, &hw, &hh)) {
        try {
            s_rgb.resize((size_t)ow * (size_t)oh * 3);
        } catch (...) {
            std::fprintf(stderr, "corvantix capture: cannot allocate frame buffer\n");
            s_failed = 1;
            return;
        }
        for (int y = 0; y < oh; ++y) {
            const uint32_t* src = s_gl_src.data() + (size_t)((int64_t)y * hh / oh) * hw;
            uint8_t* dst = s_rgb.data() + (size_t)y * ow * 3;
            for (int x = 0; x < ow; ++x) {
                const uint32_t p = src[(int64_t)x * hw / ow];
                dst[3 * x] = (uint8_t)(p >> 16);
                dst[3 * x + 1] = (uint8_t)(p >> 8);
                dst[3 * x + 2] = (uint8_t)p;
            }
        }
        return;
    }
    bool have = false;
    if (!info.depth24)
        have = gr_render_display(s_argb.data(), sw * 4, info.display_x, info.display_y, sw, sh) > 0;
    // The bulk readout is raw; the screen colour model the player chose is applied here so
    // captured frames match what the per-pixel path (and the player) sees.
    if (have) gpu_display_apply_screen_colour(s_argb.data(), s_argb.size());
    if (!have)  // 24-bit display, or no software surface bound
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                uint8_t r, g, b;
                gpu_display_pixel_rgb(&info, (unsigned)x, (unsigned)y, &r, &g, &b);
                s_argb[(size_t)y * sw + x] = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
            }
    if (!scaled) {
        s_frame_argb = 1;
        return;
    }
    const int* col = s_col_map.data();
    for (int y = 0; y < oh; ++y) {
        const uint32_t* src = s_argb.data() + (size_t)((int64_t)y * sh / oh) * sw;
        uint8_t* dst = s_rgb.data() + (size_t)y * ow * 3;
        for (int x = 0; x < ow; ++x) {
            const uint32_t p = src[col[x]];
            dst[3 * x] = (uint8_t)(p >> 16);
            dst[3 * x + 1] = (uint8_t)(p >> 8);
            dst[3 * x + 2] = (uint8_t)p;
        }
    }
}

int s_window_complete = 0;
int s_arg_refused = 0;

}  // namespace

extern "C" {

int psx_capture_parse_arg(int argc, char** argv, int* index) {
    if (!argv || !index || *index < 0 || *index >= argc || !argv[*index]) return 0;
    const char* opt = argv[*index];
    static const char* const kOpts[] = {"--capture-out",    "--capture-size", "--capture-from",
                                        "--capture-to",     "--capture-every", "--capture-format",
                                        "--capture-wav",    "--input-script", "--load-state",
                                        "--exit-at-frame"};
    int which = -1;
    for (int i = 0; i < (int)(sizeof kOpts / sizeof kOpts[0]); ++i)
        if (!std::strcmp(opt, kOpts[i])) which = i;
    if (which < 0) {
        if (!std::strncmp(opt, "--capture-", 10)) {
            std::fprintf(stderr, "corvantix capture: unknown option %s\n", opt);
            s_arg_refused = 1;
        }
        return 0;
    }
    if (*index + 1 >= argc || !argv[*index + 1]) {
        std::fprintf(stderr, "corvantix capture: %s needs a value\n", opt);
        s_arg_refused = 1;
        return 0;
    }
    const char* v = argv[*index + 1];
    switch (which) {
        case 0: s_set.out_dir = v; break;
        case 1: {
            int w = 0, h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 64 || w > 16384 || h < 64 || h > 16384) {
                std::fprintf(stderr, "corvantix capture: bad --capture-size '%s' (want WxH)\n", v);
                s_arg_refused = 1;
                return 0;
            }
            s_set.req_w = w;
            s_set.req_h = h;
            break;
        }
        case 2: s_set.from = parse_u64_prefix(v); break;
        case 3: s_set.to = parse_u64_prefix(v); break;
        case 4: {
            const uint64_t e = parse_u64_prefix(v);
            s_set.every = e ? e : 1;
            break;
        }
        case 5: s_set.ppm = !std::strcmp(v, "ppm"); break;
        case 6: s_set.wav_path = v; break;
        case 7: s_set.script_path = v; break;
        case 8: s_set.state_path = v; break;
        case 9: s_set.exit_at = parse_u64_prefix(v); break;
    }
    *index += 2;
    s_set.requested = 1;
    return 1;
}

int psx_capture_arg_refused(void) { return s_arg_refused; }

void psx_capture_reset(void) {
    s_writers.drain();
    s_writers.stop();
    std::vector<std::string> dropped;
    s_writers.collect(&dropped);
    if (s_wav) std::fclose(s_wav);
    s_wav = nullptr;
    script_free();
    s_set = PsxCaptureSettings{0, {}, 0, 0, 0, PSX_CAPTURE_NO_LIMIT, 1, 0, {}, {}, {}, PSX_CAPTURE_NO_LIMIT};
    s_active = s_failed = s_finished = 0;
    s_vb = s_cur = 0;
    s_rgb.clear();
    s_rgb_w = s_rgb_h = s_have_frame = s_frame_argb = 0;
    s_frames_written = 0;
    s_wav_frames = 0;
    s_wav_started = s_wav_stopped = 0;
    s_hold[0] = s_hold[1] = 0xFFFF;
    s_have_script = 0;
    s_window_complete = 0;
    s_arg_refused = 0;
}

const PsxCaptureSettings* psx_capture_settings(void) { return &s_set; }
int psx_capture_requested(void) { return s_set.requested; }
int psx_capture_active(void) { return s_active; }
int psx_capture_failed(void) {
    collect_writes();
    return s_failed;
}

void psx_capture_size(int* w, int* h) {
    if (w) *w = s_set.req_w;
    if (h) *h = s_set.req_h;
}

int psx_capture_write_argb_png(const char* path, const uint32_t* argb, int w, int h) {
    if (!path || !argb || w <= 0 || h <= 0) return 0;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        argb_row_to_rgb(argb + static_cast<size_t>(y) * w, rgb.data() + static_cast<size_t>(y) * w * 3, w);
    // Whole or not at all under its name, as the frames.
    cvx::platform::PrivateTemporary tmp;
    FILE* f = tmp.create(path) ? tmp.stream() : nullptr;
    if (!f) return 0;
    if (write_png(f, rgb.data(), w, h) && tmp.commit(false)) return 1;
    tmp.discard();
    return 0;
}

const char* psx_capture_load_state_path(void) { return !s_set.state_path.empty() ? s_set.state_path.c_str() : nullptr; }
uint64_t psx_capture_frame_index(void) { return s_cur; }

int psx_capture_frame_written(uint64_t f) {
    if (s_set.out_dir.empty() || f < s_set.from || f > s_set.to) return 0;
    return (f - s_set.from) % s_set.every == 0 ? 1 : 0;
}

int psx_capture_wants_readback(void) {
    if (!s_active || s_set.out_dir.empty()) return 0;
    // The picture stored now is written as frame s_vb - 1 at the next vblank. A read-back is
    // also taken two frames before and one after each written frame, as the whole window
    // always had them around its ends; the frames between, which no file will hold, are not
    // read back or scaled at all.
    for (uint64_t w = s_vb >= 2 ? s_vb - 2 : 0; w <= s_vb + 1; ++w)
        if (psx_capture_frame_written(w)) return 1;
    return 0;
}

int psx_capture_headless_scale(int asked) {
    // The headless read-out takes the display area from the 1x VRAM, so every scale gives the
    // same pictures; only a native-wide title's widened surface is read at the drawing scale.
    if (asked <= 1 || g_ws_native_wide) return asked < 1 ? 1 : asked;
    return 1;
}

int psx_capture_begin(void) {
    if (!s_set.requested) return 0;
    if (s_active || s_failed) return 1;
    if (!s_set.state_path.empty()) {
        // The session loads the state before the first frame; an unreadable file would record
        // the wrong run, so the capture does not start.
        std::string why;
        FILE* f = cvx::platform::open_regular_file(s_set.state_path.c_str(), &why);
        if (!f) {
            std::fprintf(stderr, "corvantix capture: cannot load --load-state '%s': %s\n", s_set.state_path.c_str(),
                         cvx::platform::reason_after_path(why, s_set.state_path.c_str()).c_str());
            s_failed = 1;
            return 0;
        }
        std::fclose(f);
    }
    if (!s_set.script_path.empty() && !load_script(s_set.script_path.c_str())) {
        script_free();
        s_failed = 1;
        return 0;
    }
    if (!s_set.out_dir.empty()) {
        make_dirs(s_set.out_dir.c_str());
        // Two copies capturing into one folder would write each other's frame numbers: the
        // second is refused at its start, and the folder stays the first one's until it ends.
        const std::string lock = std::string(s_set.out_dir.c_str()) + "/.capture.lock";
        std::string why;
        // Without its lock a second copy could share the folder unseen: a lock that cannot be
        // made because of what stands at its name (a link, a FIFO, a folder) refuses the capture
        // with the lock's own name and reason. A folder that takes no file at all cannot take the
        // frames either: the first frame's write says why, as for any unwritable folder.
        const cvx::platform::HeldLock::Result got = s_capture_lock.acquire(lock, &why);
        const bool at_its_name = errno == ELOOP || errno == EISDIR || errno == EINVAL;
        switch (got) {
        case cvx::platform::HeldLock::Result::kHeld: break;
        case cvx::platform::HeldLock::Result::kBusy:
            std::fprintf(stderr, "corvantix capture: %s is in use by another running capture; not started\n",
                         s_set.out_dir.c_str());
            s_failed = 1;
            return 0;
        case cvx::platform::HeldLock::Result::kNoLocks:
        case cvx::platform::HeldLock::Result::kForeign:
            // Not a lock another capture of this account holds: the capture goes on as it did
            // before it had a lock, said once.
            std::fprintf(stderr, "corvantix capture: the folder's lock %s; capturing without it\n", why.c_str());
            break;
        case cvx::platform::HeldLock::Result::kFailed:
            if (!at_its_name) break;
            std::fprintf(stderr, "corvantix capture: %s; not started\n", why.c_str());
            s_failed = 1;
            return 0;
        }
        // Pictures a killed earlier capture was writing never got their names ("frame_….<pid>.
        // <random>.tmp", or "frame_….png.tmp" of older versions); one still being written, by a
        // process still running, is never taken.
        auto ends = [](const std::string& n, const char* tail) {
            const size_t t = std::strlen(tail);
            return n.size() >= t && n.compare(n.size() - t, t, tail) == 0;
        };
        const int left = cvx::platform::remove_stale_leftovers_matching(
            s_set.out_dir.c_str(),
            [&](const std::string& n) {
                std::string stem;
                return n.rfind("frame_", 0) == 0 && (ends(n, ".png.tmp") || ends(n, ".ppm.tmp") ||
                                                     cvx::platform::parse_private_temporary(n, &stem, nullptr));
            },
            60);
        if (left)
            std::fprintf(stderr, "corvantix capture: removed %d unfinished picture%s left in %s by an earlier run\n",
                         left, left == 1 ? "" : "s", s_set.out_dir.c_str());
    }
    if (!s_set.wav_path.empty()) {
        errno = 0;
        // The WAV goes to the file the user's --capture-wav names, opened as given like a shell
        // redirection: a link there is followed, since a link the user made (into another disk)
        // names the file meant, and the path is the user's own command line, not a name another
        // account chose. It is no configuration and nothing is read from it; it is made 0644
        // whatever the umask (fopen's 0666 under umask 000 was a file every account could change).
        const int wav_fd = ::open(s_set.wav_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        s_wav = wav_fd >= 0 ? ::fdopen(wav_fd, "wb") : nullptr;
        if (wav_fd >= 0 && !s_wav) ::close(wav_fd);
        if (!s_wav || !write_wav_header(s_wav, 0) || std::fflush(s_wav) != 0) {
            std::fprintf(stderr, "corvantix capture: cannot start WAV '%s': %s\n", s_set.wav_path.c_str(),
                         std::strerror(errno ? errno : EIO));
            if (s_wav) std::fclose(s_wav);
            s_wav = nullptr;
            s_failed = 1;
            return 0;
        }
    }
    s_active = 1;
    std::printf("corvantix capture: out=%s size=%dx%d from=%llu to=%llu every=%llu wav=%s script=%s\n",
                !s_set.out_dir.empty() ? s_set.out_dir.c_str() : "(none)", s_set.req_w, s_set.req_h,
                (unsigned long long)s_set.from,
                (unsigned long long)(s_set.to == PSX_CAPTURE_NO_LIMIT ? 0 : s_set.to),
                (unsigned long long)s_set.every, !s_set.wav_path.empty() ? s_set.wav_path.c_str() : "(none)",
                !s_set.script_path.empty() ? s_set.script_path.c_str() : "(none)");
    std::fflush(stdout);
    return 1;
}

int psx_capture_vblank(void) {
    collect_writes();
    if (s_failed) {
        settle_writes();
        return 1;
    }
    if (!s_active) return 0;
    const uint64_t v = s_vb;
    s_cur = v;
    s_vb = v + 1;
    const uint64_t f = v - 1;
    if (v >= 1 && !s_set.out_dir.empty() && f >= s_set.from && f <= s_set.to && (f - s_set.from) % s_set.every == 0)
        write_frame(f);
    if (s_wav) {
        if (v >= 1 && f >= s_set.to) s_wav_stopped = 1;
        if (v >= s_set.from) s_wav_started = 1;
    }
    if (s_failed) {
        settle_writes();
        return 1;
    }
    const uint64_t end = s_set.to < s_set.exit_at ? s_set.to : s_set.exit_at;
    if (v > end) {
        settle_writes();
        // The window is complete and every picture written: the folder is free again.
        s_capture_lock.release();
        s_window_complete = 1;
        return 1;
    }
    return 0;
}

int psx_capture_host_frame(void) {
    if (psx_capture_vblank()) return 1;
    if (psx_capture_wants_readback()) grab_software_frame();
    return 0;
}

int psx_capture_exit_status(void) {
    settle_writes();
    return s_failed ? 2 : 0;
}
const char* psx_capture_end_origin(void) {
    if (s_failed) return "capture-output-failed";
    return s_set.exit_at != PSX_CAPTURE_NO_LIMIT && s_set.exit_at <= s_set.to ? "exit_at_frame" : "capture_done";
}

int psx_capture_window_complete(void) {
    settle_writes();
    return s_window_complete && !s_failed;
}

int psx_capture_input(uint32_t* port1, int32_t* port2) {
    if (!s_have_script) return 0;
    for (int p = 0; p < 2; ++p) {
        PortScript& ps = s_ev[p];
        while (ps.pos < ps.n && ps.ev[ps.pos].frame <= s_cur) s_hold[p] = ps.ev[ps.pos++].word;
    }
    if (port1) *port1 = s_hold[0];
    if (port2) *port2 = s_ev[1].n ? (int32_t)s_hold[1] : -1;
    return 1;
}

void psx_capture_store_frame(const uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return;
    const size_t n = (size_t)width * (size_t)height * 3;
    if (width != s_rgb_w || height != s_rgb_h || s_rgb.size() != n) {
        try {
            s_rgb.resize(n);
        } catch (...) {
            std::fprintf(stderr, "corvantix capture: cannot allocate frame buffer\n");
            s_failed = 1;
            return;
        }
        s_rgb_w = width;
        s_rgb_h = height;
    }
    std::memcpy(s_rgb.data(), rgb, n);
    s_have_frame = 1;
    s_frame_argb = 0;
}

void psx_capture_audio(const int16_t* frames, int32_t count) {
    if (!s_active || s_failed || !s_wav || !s_wav_started || s_wav_stopped || count <= 0 || !frames) return;
    const size_t written = std::fwrite(frames, 4, (size_t)count, s_wav);
    s_wav_frames += written;
    if (written != (size_t)count) {
        std::fprintf(stderr, "corvantix capture: WAV sample write failed\n");
        s_failed = 1;
    }
}

void psx_capture_finish(void) {
    if (s_finished || !s_active) return;
    s_finished = 1;
    settle_writes();
    // Every picture is written: the folder is free for another capture.
    s_capture_lock.release();
    if (s_wav) {
        // After a failed write stdio may still hold samples that never reached the file; the
        // header counts only what the file really holds, and is written past the stdio buffer
        // so a stuck buffer cannot keep the final sizes out.
        bool ok = std::fflush(s_wav) == 0;
        const int fd = fileno(s_wav);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            const uint64_t on_disk = st.st_size > 44 ? (uint64_t)(st.st_size - 44) / 4 : 0;
            if (on_disk < s_wav_frames) s_wav_frames = on_disk;
        } else {
            ok = false;
        }
        uint8_t h[44];
        wav_header(h, s_wav_frames);
        if (fd < 0 || pwrite(fd, h, sizeof h, 0) != (ssize_t)sizeof h) ok = false;
        if (std::fclose(s_wav) != 0) ok = false;
        s_wav = nullptr;
        if (!ok) {
            std::fprintf(stderr, "corvantix capture: WAV finalization failed\n");
            s_failed = 1;
        }
    }
    std::printf("corvantix capture: done frames_written=%llu audio_samples=%llu present_size=%dx%d handlers=%llu\n",
                (unsigned long long)s_frames_written, (unsigned long long)s_wav_frames, s_rgb_w, s_rgb_h,
                (unsigned long long)s_vb);
    std::fflush(stdout);
    script_free();
}

}  // extern "C"
