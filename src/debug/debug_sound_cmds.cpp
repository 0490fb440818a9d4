/*
 * Answers debug requests about sound, the MDEC and movie playback, each handler turning the state
 * of another module into one JSON reply line that carries the request's id. A handler takes its
 * options from the request line, clamps or refuses them, copies a snapshot or a stretch of event
 * history from the module and formats it. Nothing is kept here between requests; the state belongs
 * to the modules asked. Most handlers only read, but the reset and clear handlers, the chroma
 * switch and the WAV dump change something outside. The replies go through debug_server_send_line
 * and its relatives, which do nothing unless a handler is running, so these functions are of use
 * only when the server calls them.
 */
#include "debug/debug_sound_cmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_claim.h"
#include "debug/dump_path.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "gl/gl_renderer.h"
#include "hd/gpu_fmv_hd.h"
#include "host/fmv_config.h"
#include "host/psx_sdl_audio.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "mdec/mdec.h"
#include "sio/sio_pad.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_debug.h"

namespace {

// Bounds the start address in handle_spu_ram: 512 * 1024 is 0x80000, so the last valid address is
// 0x7FFFF. The refusal text there spells out the same range by hand and has to change with this
// value.
constexpr uint32_t kSpuRamBytes = 512u * 1024u;

// Shared by the SPU and audio event handlers when their event buffer cannot be allocated. The text
// is fixed, so it needs no escaping. handle_mdec_trace answers "oom" in the same case, so a client
// that matches on the text has to know both.
void send_alloc_failed(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"alloc\"}", id); }

// A text key parsed in C notation (decimal, 0x hex, leading-0 octal); `fallback` when absent or
// not a number.
long long text_signed(const char* line, const char* key, long long fallback) {
    // Holds any 64-bit number in the accepted notations with room to spare.
    char buf[40];
    if (!json_get_str(line, key, buf)) return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(buf, &end, 0);
    // Only text with no leading number falls back: "12abc" gives 12, and a number too large for
    // the type comes back as the nearest limit, because strtoll saturates.
    return end == buf ? fallback : v;
}
// Writes *out only on success, so a caller stores its default there first and may ignore the
// result.
bool text_unsigned(const char* line, const char* key, unsigned long long* out) {
    char buf[40];
    // A leading minus is refused because strtoull would accept it and wrap: "-1" would become
    // 18446744073709551615 instead of an error.
    if (!json_get_str(line, key, buf) || buf[0] == '-') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(buf, &end, 0);
    if (end == buf) return false;
    *out = v;
    return true;
}

// Turns an audio trace event's number into its reply name by position, so the order of the table
// is the numbering: kind 4 is UNDERRUN and kind 10 is SINK_DROP. A kind of 11 or more gives "?",
// so a number added to the trace without a name here still prints.
const char* audio_event_name(uint32_t kind) {
    static const char* const names[] = {"?",      "REG", "RENDER",  "SKIP",    "UNDERRUN", "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

// Works by position as audio_event_name does: kind 1 is "reset", kind 11 is "read_underflow", and
// anything from 12 up reads as "unknown". Inserting a name in the middle would relabel all the
// later kinds.
const char* mdec_event_name(uint32_t kind) {
    static const char* const names[] = {"unknown",      "reset",         "ctrl_write",    "cmd_begin",
                                        "cmd_done",     "decode_done",   "dma_in_start",  "dma_in_end",
                                        "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown";
}

}  // namespace

extern "C" {

// Merges two snapshots taken one after the other: the counters, the volumes and the printed ctrl
// come from SpuDebugInfo, while the effect masks, the reverb and IRQ addresses and the sweep state
// come from SpuGlobalState. The block and sample service counters are read straight from globals.
void handle_spu_status(int id, const char*) {
    SpuDebugInfo d{};
    SpuGlobalState g{};
    spu_debug_info(&d);
    spu_get_global_state(&g);
    // The masks keep values inside the printed widths: 24 bits for one bit per voice (six hex
    // digits) and 20 bits for a sound RAM address (five hex digits).
    constexpr uint32_t m24 = 0xFFFFFFu, m20 = 0xFFFFFu;
    // The arguments must stay in step with the format, value for value. The CD volumes pass
    // through int16_t so that they print signed: 0x8000 shows as -32768, not 32768. reverb_on is
    // bit 7 of the control word, so a ctrl of 0xC080 gives 1. The casts to unsigned long long
    // match %llu on platforms where uint64_t is a plain unsigned long.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
        "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
        "\"render_blocks\":%llu,\"sample_queries\":%llu,\"sample_checks\":%llu,\"sample_pumps\":%llu,"
        "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
        "\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.ctrl & 0xFFFFu, d.active_mask & m24, d.main_l, d.main_r, static_cast<int16_t>(d.cd_vol_l),
        static_cast<int16_t>(d.cd_vol_r), d.key_on_count, (unsigned long long)d.render_frames,
        (unsigned long long)d.nonzero_frames, (unsigned long long)g_spu_render_blocks,
        (unsigned long long)g_spu_sample_deadline_queries, (unsigned long long)g_spu_sample_service_checks,
        (unsigned long long)g_spu_sample_service_pumps, static_cast<int32_t>(d.last_peak),
        static_cast<int32_t>(d.peak), d.cd_queued, (unsigned long long)d.cd_pushed, (unsigned long long)d.cd_overflow,
        (unsigned long long)d.cd_underflow, g.pmon & m24, g.non & m24, g.eon & m24, g.endx & m24, g.irq_flag,
        g.irq_addr & m20, (g.ctrl >> 7) & 1u, g.reverb_base & m20, g.rev_cur & m20, g.capture_pos & 0xFFFu,
        g.noise_lfsr, g.sweep_l_mask & m24, g.sweep_r_mask & m24, g.main_sweep & 3u);
}

// Sends the global registers followed by an array of all 24 voices, in voice order, including
// voices that are not active.
void handle_spu_voices(int id, const char*) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    constexpr uint32_t m24 = 0xFFFFFFu;
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
                  "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\","
                  "\"noise_lfsr\":\"0x%04X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
                  id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon & m24, g.koff & m24, g.pmon & m24, g.non & m24,
                  g.eon & m24, g.noise_lfsr, g.endx & m24, g.active_mask & m24);
    // The reply is gathered in one string because each debug_server_send_line call closes its own
    // line when no debug_server_line_begin is open; sending voice by voice would split the JSON
    // object.
    std::string out = head;
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The register order shows in the arguments: 0 and 1 are the volumes, 2 the pitch, 3 the
        // start, 4 and 5 the ADSR pair and 6 the loop address. A start register of 0x0200 times 8
        // prints as 0x01000, and the largest 16-bit value, 0xFFFF, gives 0x7FFF8, which still fits
        // the 20-bit mask. The envelope is cast to uint16_t so that a negative value prints as
        // four digits rather than eight.
        char e[512];
        // Sound RAM addresses are kept in 8-byte units in the registers; the state's addresses are
        // bytes already.
        std::snprintf(e, sizeof e,
                      "%s{\"v\":%u,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                      "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                      "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                      "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                      v ? "," : "", v, s.active, s.regs[0], s.regs[1], s.regs[2], (s.regs[3] * 8u) & 0xFFFFFu,
                      (s.regs[6] * 8u) & 0xFFFFFu, s.regs[4], s.regs[5], s.cur_addr & 0xFFFFFu,
                      s.repeat_addr & 0xFFFFFu, s.flags, s.sample_idx, s.phase, static_cast<uint16_t>(s.env),
                      s.env_phase, s.cur_vol_l, s.cur_vol_r);
        out += e;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_spu_ram(int id, const char* line) {
    // The address is checked while still signed, since a negative value cast to uint32_t would
    // turn into a huge offset. A start outside sound RAM is refused, whereas a bad length is only
    // clamped.
    const long long raw = json_get_int(line, "addr", 0);
    if (raw < 0 || raw >= static_cast<long long>(kSpuRamBytes))
        return debug_server_send_error(id, "addr is past sound RAM (512 KiB: 0x00000 to 0x7FFFF)");
    const uint32_t addr = static_cast<uint32_t>(raw);
    // The upper limit is the size of the buffer below and must not exceed it. A length of 0 or
    // less becomes 1, and 5000 becomes 4096.
    const int len = std::clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t bytes[4096];
    // The reply's len and hex follow the count returned here, not the count asked for, so a client
    // should go by the reply.
    const uint32_t n = spu_ram_peek(addr, bytes, static_cast<uint32_t>(len));
    std::string hex;
    hex.reserve(n * 2);
    static const char digits[] = "0123456789ABCDEF";
    // The high half of each byte comes first, so 0x3A is written as "3A" and the text reads in
    // address order.
    for (uint32_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, addr, n,
                          hex.c_str());
}

void handle_spu_events(int id, const char* line) {
    // Clamping before the cast keeps a negative count from becoming a very large unsigned one: -5
    // gives 1, and 10000 gives 4096.
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 256), 1, 4096));
    std::vector<SpuEvent> ev;
    // The buffer is sized for the full request before anything is copied, so a failed allocation
    // is answered with an error line instead of an exception leaving the handler.
    try {
        ev.resize(count);
    } catch (const std::bad_alloc&) {
        send_alloc_failed(id);
        return;
    }
    const uint32_t n = spu_event_get(ev.data(), count);
    // total is the module's own event counter, read after the copy, and count is the number of
    // entries in this reply. A client compares the two to see that there were more events than it
    // received.
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"total\":" +
                      std::to_string(static_cast<unsigned long long>(spu_event_total())) +
                      ",\"count\":" + std::to_string(n) + ",\"events\":[";
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent& e = ev[i];
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                      "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                      i ? "," : "", (unsigned long long)e.seq, e.frame, spu_event_kind_name(e.kind), e.v, e.pitch,
                      e.addr & 0xFFFFFu, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_audio_stats(int id, const char*) {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    // The presets give the reply defined values, legacy mode at 44100 Hz with zero counters,
    // wherever the output query leaves them untouched. The query's result is reported as "active"
    // and does not suppress the other numbers.
    double fill = 0.0, target = 0.0, correction = 0.0;
    uint64_t underruns = 0, overflow = 0;
    int legacy = 1, host_rate = 44100;
    const bool active = psx_audio_out_stats(&fill, &target, &underruns, &overflow, &correction, &legacy, &host_rate);
    static const char* const names[3] = {"spu_out", "cd_in", "host"};
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"taps\":[";
    // Lists three taps, numbered as in the trace's arrays, although handle_audio_wav accepts a tap
    // number up to 3.
    for (int t = 0; t < 3; ++t) {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                      t ? "," : "", names[t], (unsigned long long)s.frames[t], (unsigned long long)s.nonzero[t],
                      (unsigned long long)s.audible[t], static_cast<int32_t>(s.peak[t]),
                      audio_trace_tap_rate(static_cast<uint32_t>(t)));
        out += buf;
    }
    char tail[768];
    // Two underrun counts are sent and they have different sources: the outer one comes from the
    // audio trace, the one inside "out" from the host output. The format opens with the bracket
    // that closes the taps array.
    std::snprintf(tail, sizeof tail,
                  "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
                  "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
                  "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
                  "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},"
                  "\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
                  (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips, (unsigned long long)s.underruns,
                  s.queue_hiwater, s.queue_lowater, (unsigned long long)s.mutes, (unsigned long long)s.unmutes,
                  (unsigned long long)s.events, active ? 1 : 0, legacy ? "legacy-push" : "bridge-pull", host_rate,
                  fill, target, (unsigned long long)underruns, (unsigned long long)overflow, correction,
                  spu_output_available(), (unsigned long long)spu_output_overflow_drops());
    out += tail;
    debug_server_send_line(out.c_str());
}

// Writes part of a tap's recording to a WAV file in the dump folder. The order is check the
// request, claim the file name, check that the tap holds something, then write; once the claim has
// succeeded, each failure path has to release it.
void handle_audio_wav(int id, const char* line) {
    std::string path;
    if (!json_get_string(line, "path", &path) || path.empty()) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"missing path\"}", id);
        return;
    }
    const int tap = json_get_int(line, "tap", 0);
    // start and count are read as text, which carries 64-bit frame numbers that json_get_int's int
    // could not. An absent start is passed on as -1 and an absent or unreadable count as 0.
    const long long start = text_signed(line, "start", -1);
    unsigned long long count = 0;
    text_unsigned(line, "count", &count);
    // The writer opens the file by name: the name is claimed inside the dump folder first.
    // Each failure says its own cause: the tap, the ring, the path, or the system's reason for a
    // file that could not be made or written (a read-only folder, a full disk).
    const auto fail = [id](const std::string& why) { debug_server_send_error(id, why.c_str()); };
    // Tested before the claim, so a bad tap number creates no file, and before the casts to
    // uint32_t, which would hide a negative number.
    if (tap < 0 || tap > 3) return fail("bad tap " + std::to_string(tap) + " (0 to 3)");
    DumpClaim claim;
    // Cleared so that a failure text cannot report an error left over from an earlier call.
    errno = 0;
    const int claimed = debug_dump_claim(path.c_str(), &claim);
    if (claimed != 0) return fail(debug_dump_failure_text(claimed, "cannot create the file"));
    if (audio_trace_tap_total(static_cast<uint32_t>(tap)) == 0) {
        debug_dump_release_failed(claim);
        return fail("empty ring: the tap has recorded nothing");
    }
    errno = 0;
    // A count above the int64_t maximum is passed as 0, the same as an absent one, because the
    // cast would make it negative. Text such as "99999999999999999999" saturates in text_unsigned
    // and takes this path too.
    const int64_t frames = audio_trace_dump_wav(static_cast<uint32_t>(tap), claim.path.c_str(), start,
                                                count > 0x7FFFFFFFFFFFFFFFull ? 0 : static_cast<int64_t>(count));
    if (frames < 0) {
        // The release may overwrite errno, so the writer's value is saved across it and put back
        // before the failure text is built. A value of 0 means that no system call reported a
        // failure, and the reply then blames the start position.
        const int err = errno;
        debug_dump_release_failed(claim);
        errno = err;
        return fail(err ? debug_dump_failure_text(-1, "dump failed") : std::string("dump failed: start lies past the ring"));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          static_cast<long long>(frames), audio_trace_tap_rate(static_cast<uint32_t>(tap)),
                          (unsigned long long)audio_trace_tap_total(static_cast<uint32_t>(tap)));
}

// Follows the same steps as handle_spu_events with a higher limit of 8192 entries. Each entry's
// "smp" is the frame count of tap 0 stored with the event, which places it against that tap's
// recording.
void handle_audio_events(int id, const char* line) {
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 256), 1, 8192));
    std::vector<AudioTraceEvent> ev;
    try {
        ev.resize(count);
    } catch (const std::bad_alloc&) {
        send_alloc_failed(id);
        return;
    }
    const uint32_t n = audio_trace_events_get(ev.data(), count);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"total\":" +
                      std::to_string(static_cast<unsigned long long>(audio_trace_events_total())) +
                      ",\"count\":" + std::to_string(n) + ",\"events\":[";
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = ev[i];
        char buf[192];
        std::snprintf(buf, sizeof buf, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                      i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.tap0_frames, e.frame,
                      audio_event_name(e.kind), e.value, e.aux);
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The fields come from one snapshot, but trace_total is asked for separately; it is the same
// counter that bounds the sequence numbers in handle_mdec_trace.
void handle_mdec_state(int id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
        "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
        "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
        "\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
        s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
        s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
        s.dma_in_words, s.dma_out_words, s.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void handle_mdec_trace(int id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    // Without bounds the window covers the newest 256 events: a total of 1000 gives 744 to 1000,
    // and a total of 100 gives 0 to 100. The test avoids the unsigned wrap that 100 - 256 would
    // cause.
    unsigned long long lo = total >= 256 ? total - 256 : 0, hi = total;
    text_unsigned(line, "seq_lo", &lo);
    // A seq_hi beyond the events recorded so far is pulled back to the total. When the key is
    // absent, hi keeps its default.
    if (text_unsigned(line, "seq_hi", &hi) && hi > total) hi = total;
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 256), 1, 4096));
    std::vector<MdecTraceEvent> ev;
    try {
        ev.resize(count);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "oom");
        return;
    }
    // The trace holds the last MDEC_TRACE_CAPACITY events, so older numbers are gone. With a total
    // of capacity + 500 the oldest is 500, and a request from 100 starts at 500.
    const uint64_t oldest = total > MDEC_TRACE_CAPACITY ? total - MDEC_TRACE_CAPACITY : 0;
    if (lo < oldest) lo = oldest;
    const uint32_t c = mdec_debug_copy_events(lo, hi, ev.data(), count);
    char head[256];
    // seq_lo and seq_hi are sent as adjusted, not as asked, so a client can tell that its range
    // was cut. The closing "emitted" gives the entries really copied, which count can hold below
    // the width of the range.
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
                  id, (unsigned long long)total, (unsigned long long)oldest, lo, hi);
    std::string out = head;
    for (uint32_t i = 0; i < c; ++i) {
        const MdecTraceEvent& e = ev[i];
        char buf[384];
        std::snprintf(buf, sizeof buf,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
                      "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
                      "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                      i ? "," : "", (unsigned long long)e.seq, e.frame, mdec_event_name(e.kind), e.value, e.command,
                      e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks,
                      e.stop_reason, e.underruns);
        out += buf;
    }
    out += "],\"emitted\":" + std::to_string(c) + "}";
    debug_server_send_line(out.c_str());
}

void handle_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Gathers what decides whether a movie is skipped and how far it has played: the configuration,
// the decoder's progress, the XA stream, the CD interrupt counters and the pad buttons. They are
// read one after another from separate modules.
void handle_fmv_state(int id, const char*) {
    int auto_skip = -1, no_xa_hold = 0;
    uint32_t table = 0, movie = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&auto_skip, &table, &movie, &no_xa_hold, &path);
    // The path is escaped because a backslash or quote in it would break the JSON string. A null
    // path is shown as the text "(null)".
    const std::string esc = json_escaped(path ? path : "(null)");  // the install's file, however deep
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, esc.c_str(), auto_skip, no_xa_hold, table, movie, mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words,
        cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
        (unsigned long long)g_cdrom_deliver_count, sio_get_pad_buttons());
}

void handle_fmv_hd(int id, const char*) {
    char buf[1024];  // every member at its widest numbers: a shorter buffer could end mid-member
    // An empty string marks "nothing written", so the reply stays valid if the call below leaves
    // the buffer alone.
    buf[0] = '\0';
    gpu_fmv_hd_debug_json(buf, sizeof buf);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    // The text is spliced in as bare members without outer braces, so the comma is added only when
    // there is some: "x":1 for id 7 gives {"id":7,"ok":true,"x":1}.
    if (buf[0]) out += std::string(",") + buf;
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_fmv_chroma(int id, const char* line) {
    // An absent or negative "on" makes this a plain query; 0 is a real setting and is passed on.
    // The reply reads the setting back from the renderer instead of echoing the request.
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_fmv_chroma_smoothing(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          (unsigned long long)gl_renderer_fmv_chroma_frames());
}

}  // extern "C"
