// The audio trace: static taps and an event ring, written with a few stores per frame.
#include "spu/audio_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct Tap {
    uint32_t ring[AUDIO_TRACE_TAP_FRAMES];
    // The frames written count is also the ring's write index; the host tap is written by the
    // SDL audio thread while diagnostics read, hence relaxed atomics.
    std::atomic<uint64_t> written;
    std::atomic<uint64_t> nonzero;
    std::atomic<uint64_t> audible;
    std::atomic<uint32_t> peak;
};

Tap s_taps[4];
std::atomic<uint32_t> s_tap_rate[4] = {44100, 44100, 44100, 44100};
AudioTraceEvent s_events[AUDIO_TRACE_EVENTS];
std::atomic<uint64_t> s_event_head{0};
std::atomic<uint32_t> s_noted_frame{0};
std::atomic<uint64_t> s_pump_calls{0}, s_pump_skips{0}, s_underruns{0}, s_mutes{0}, s_unmutes{0};
std::atomic<uint32_t> s_hiwater{0}, s_lowater{0xFFFFFFFFu};

constexpr auto kRelaxed = std::memory_order_relaxed;

bool put_u32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}
bool put_u16(FILE* f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return std::fwrite(b, 1, 2, f) == 2;
}

}  // namespace

extern "C" {

void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.written.exchange(0);
        t.nonzero.exchange(0);
        t.audible.exchange(0);
        t.peak.exchange(0);
    }
    s_event_head.exchange(0);
    s_noted_frame.exchange(0);
    s_pump_calls.store(0, kRelaxed);
    s_pump_skips.store(0, kRelaxed);
    s_underruns.store(0, kRelaxed);
    s_mutes.store(0, kRelaxed);
    s_unmutes.store(0, kRelaxed);
    s_hiwater.store(0, kRelaxed);
    s_lowater.store(0xFFFFFFFFu, kRelaxed);
}

void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate) {
    if (tap > 3 || rate == 0) return;
    s_tap_rate[tap].store(rate, kRelaxed);
}

uint32_t audio_trace_tap_rate(uint32_t tap) { return tap > 3 ? 44100u : s_tap_rate[tap].load(kRelaxed); }

void audio_trace_note_frame(uint32_t frame) { s_noted_frame.store(frame, kRelaxed); }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
    if (tap > 3 || !frames || count <= 0) return;
    Tap& t = s_taps[tap];
    const uint64_t w = t.written.load(kRelaxed);
    // Frames go into the ring in at most two runs around its end; the counts are made without
    // branches: audio flips between silence and sound too often for a branch per frame to predict.
    uint32_t nz = 0, au = 0, peak = t.peak.load(kRelaxed);
    auto put = [&](uint32_t* dst, const int16_t* src, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t l = src[2 * k], r = src[2 * k + 1];
            dst[k] = static_cast<uint16_t>(l) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16);
            const uint32_t al = static_cast<uint32_t>(l < 0 ? -l : l), ar = static_cast<uint32_t>(r < 0 ? -r : r);
            const uint32_t m = al > ar ? al : ar;
            nz += m > 0;
            au += m > 256;
            peak = m > peak ? m : peak;
        }
    };
    const uint32_t at = static_cast<uint32_t>(w & (AUDIO_TRACE_TAP_FRAMES - 1)), n = static_cast<uint32_t>(count);
    const uint32_t room = AUDIO_TRACE_TAP_FRAMES - at;
    if (n <= room) {
        put(&t.ring[at], frames, n);
    } else {  // past the end, and round again for a call longer than the ring
        put(&t.ring[at], frames, room);
        for (uint32_t done = room; done < n;) {
            const uint32_t run = n - done < AUDIO_TRACE_TAP_FRAMES ? n - done : AUDIO_TRACE_TAP_FRAMES;
            put(&t.ring[0], frames + 2 * static_cast<size_t>(done), run);
            done += run;
        }
    }
    // One writer per tap: plain stores, as for the write index; a locked add per call cost more
    // than the frames themselves when the SPU catches up a frame or two at a time.
    t.nonzero.store(t.nonzero.load(kRelaxed) + nz, kRelaxed);
    t.audible.store(t.audible.load(kRelaxed) + au, kRelaxed);
    t.peak.store(peak, kRelaxed);
    t.written.store(w + static_cast<uint64_t>(count), kRelaxed);
}

void audio_trace_event(uint32_t kind, int32_t value, uint32_t aux) {
    const uint64_t seq = s_event_head.load(kRelaxed);
    AudioTraceEvent& e = s_events[seq & (AUDIO_TRACE_EVENTS - 1)];
    e.seq = seq;
    e.tap0_frames = s_taps[0].written.load(kRelaxed);
    e.frame = s_noted_frame.load(kRelaxed);
    e.kind = kind & 0xFFFFu;
    e.value = static_cast<uint32_t>(value);
    e.aux = aux;
    s_event_head.store(seq + 1, kRelaxed);
    // Plain increments, as for the event count itself: the pump records an event at every SPU
    // sample while the SPU's interrupt is on, and a locked add there cost more than the record.
    auto bump = [](std::atomic<uint64_t>& n) { n.store(n.load(kRelaxed) + 1, kRelaxed); };
    switch (kind) {
        case 2:
            bump(s_pump_calls);
            if (aux > s_hiwater.load(kRelaxed)) s_hiwater.store(aux, kRelaxed);
            if (aux < s_lowater.load(kRelaxed)) s_lowater.store(aux, kRelaxed);
            break;
        case 3: bump(s_pump_skips); break;
        case 4: bump(s_underruns); break;
        case 5: bump(s_mutes); break;
        case 6: bump(s_unmutes); break;
        default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 4; ++i) {
        out->frames[i] = s_taps[i].written.load(kRelaxed);
        out->nonzero[i] = s_taps[i].nonzero.load(kRelaxed);
        out->audible[i] = s_taps[i].audible.load(kRelaxed);
        out->peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    out->pump_calls = s_pump_calls.load(kRelaxed);
    out->pump_skips = s_pump_skips.load(kRelaxed);
    out->underruns = s_underruns.load(kRelaxed);
    out->queue_hiwater = s_hiwater.load(kRelaxed);
    const uint32_t lo = s_lowater.load(kRelaxed);
    out->queue_lowater = lo == 0xFFFFFFFFu ? 0 : lo;
    out->mutes = s_mutes.load(kRelaxed);
    out->unmutes = s_unmutes.load(kRelaxed);
    out->events = s_event_head.load(kRelaxed);
}

uint64_t audio_trace_tap_total(uint32_t tap) { return tap > 3 ? 0 : s_taps[tap].written.load(kRelaxed); }

uint64_t audio_trace_events_total(void) { return s_event_head.load(kRelaxed); }

uint32_t audio_trace_events_get(AudioTraceEvent* dst, uint32_t count) {
    const uint64_t total = s_event_head.load(kRelaxed);
    if (!dst || count == 0 || total == 0) return 0;
    const uint64_t retained = total < AUDIO_TRACE_EVENTS ? total : AUDIO_TRACE_EVENTS;
    const uint32_t n = static_cast<uint32_t>(count < retained ? count : retained);
    const uint64_t first = total - n;
    for (uint32_t i = 0; i < n; ++i) dst[i] = s_events[(first + i) & (AUDIO_TRACE_EVENTS - 1)];
    return n;
}

int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t count) {
    if (tap > 3 || !path || !*path) return -1;
    const Tap& t = s_taps[tap];
    const uint64_t written = t.written.load(kRelaxed);
    if (written == 0) return -1;
    const uint64_t retained = written < AUDIO_TRACE_TAP_FRAMES ? written : AUDIO_TRACE_TAP_FRAMES;
    const uint64_t oldest = written - retained;
    uint64_t first, n;
    if (start < 0) {
        first = oldest;
        n = (count >= 1 && static_cast<uint64_t>(count) <= retained) ? static_cast<uint64_t>(count) : retained;
    } else {
        first = static_cast<uint64_t>(start) > oldest ? static_cast<uint64_t>(start) : oldest;
        if (first >= written) return -1;
        const uint64_t avail = written - first;
        const uint64_t want = (count >= 1 && static_cast<uint64_t>(count) <= avail) ? static_cast<uint64_t>(count) : avail;
        n = want < AUDIO_TRACE_TAP_FRAMES ? want : AUDIO_TRACE_TAP_FRAMES;
    }
    // The dump goes exactly to the caller's path: a symbolic link in the last component, a
    // directory, a device or a pipe is refused rather than written through.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return -1;
    }
    const uint32_t rate = audio_trace_tap_rate(tap);
    const uint32_t bytes = static_cast<uint32_t>(4 * n);
    bool ok = std::fwrite("RIFF", 1, 4, f) == 4 && put_u32(f, 36 + bytes) && std::fwrite("WAVEfmt ", 1, 8, f) == 8 &&
              put_u32(f, 16) && put_u16(f, 1) && put_u16(f, 2) && put_u32(f, rate) && put_u32(f, rate * 4) &&
              put_u16(f, 4) && put_u16(f, 16) && std::fwrite("data", 1, 4, f) == 4 && put_u32(f, bytes);
    // Frames go out in slices of the ring, converted to little-endian bytes.
    uint8_t buf[4096];
    uint64_t done = 0;
    while (ok && done < n) {
        const uint64_t slice = (n - done) < sizeof buf / 4 ? (n - done) : sizeof buf / 4;
        for (uint64_t i = 0; i < slice; ++i) {
            const uint32_t w = t.ring[(first + done + i) & (AUDIO_TRACE_TAP_FRAMES - 1)];
            buf[4 * i] = static_cast<uint8_t>(w);
            buf[4 * i + 1] = static_cast<uint8_t>(w >> 8);
            buf[4 * i + 2] = static_cast<uint8_t>(w >> 16);
            buf[4 * i + 3] = static_cast<uint8_t>(w >> 24);
        }
        ok = std::fwrite(buf, 1, slice * 4, f) == slice * 4;
        done += slice;
    }
    if (std::fclose(f) != 0) ok = false;
    return ok ? static_cast<int64_t>(n) : -1;
}

}  // extern "C"
