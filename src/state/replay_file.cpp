// Replay file writer and reader. The writer validates the whole contents before its first byte;
// the reader makes one forward pass, seeks over large payloads and reports them by offset, and
// copies its result out only when every rule held.
#include "state/replay_file.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/hash_crc32.h"

namespace {

// All eight bytes are compared on reading, the closing zero included.
constexpr char kMagic[8] = {'C', 'R', 'V', 'N', 'T', 'I', '3', 0};

// Writes the low byte first whatever the host's byte order; replay_file_le32 is the counterpart.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t get64(const uint8_t* p) { return replay_file_le32(p) | (static_cast<uint64_t>(replay_file_le32(p + 4)) << 32); }

// Rounds up to a multiple of four: 0 stays 0, 5 becomes 8, 8 stays 8. The 64-bit type keeps a
// length close to 2^32 from wrapping to a small number.
uint64_t pad4(uint64_t n) { return (n + 3) & ~static_cast<uint64_t>(3); }

// Settings, product, code set and code log: printable ASCII and line feeds.
bool text_ok(const char* s, size_t n) {
    // Tabs and carriage returns are refused too; an empty text passes.
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}
// As text_ok, but a line feed is refused as well, because these values are single lines.
bool identity_text_ok(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}
size_t len_of(const char* s) { return s ? std::strlen(s) : 0; }
// Callers pass their limit plus one, so a result above the limit means too long, found without
// reading further. Null counts as length 0, which the writer takes as absent.
size_t bounded_len(const char* s, size_t cap) { return s ? strnlen(s, cap) : 0; }

// Looks at bits 0 and 1 alone; writer and reader refuse masks above 3.
int popcount2(uint32_t mask) { return static_cast<int>((mask & 1u) + ((mask >> 1) & 1u)); }

// Layout: frame at 0, a zero word at 4, cycle at 8, the SHA-256 at 16 to 47, then eight bytes per
// page from 48, so page 1 is at 56. The checkpoint case in read_entry uses the same offsets and
// must change with it.
void serialize_checkpoint(const ReplayCheckpoint& c, uint8_t* out) {
    put32(out, c.frame);
    put32(out + 4, 0);
    put64(out + 8, c.cycle);
    std::memcpy(out + 16, c.ram_sha256, 32);
    for (uint32_t i = 0; i < REPLAY_PAGE_COUNT; ++i) put64(out + 48 + 8 * i, c.page_hash[i]);
}

// --- Writer ---

struct Writer {
    std::FILE* f;
    // Stays false after the first failed write, and later calls then write nothing. A group of
    // calls can therefore be checked once at its end.
    bool ok = true;
    uint32_t crc = 0xFFFFFFFFu;  // running, over every byte written
    void bytes(const void* p, size_t n) {
        if (ok && n && std::fwrite(p, 1, n, f) != n) ok = false;
        if (ok) crc = crc32_update(crc, p, n);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        bytes(b, 4);
    }
    // Adds 0 to 3 zeros: three after 5 bytes, none after 8.
    void padding(uint64_t n) {
        static const uint8_t zeros[4] = {0, 0, 0, 0};
        bytes(zeros, static_cast<size_t>(pad4(n) - n));
    }
    // One entry whose payload is a single buffer.
    bool entry(uint32_t tag, const void* p, size_t n) {
        u32(tag);
        // The stored length is the payload without its padding; the reader works out the padding
        // again from it.
        u32(static_cast<uint32_t>(n));
        bytes(p, n);
        padding(n);
        return ok;
    }
};

}  // namespace

uint32_t replay_file_le32(const uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int after moving up 24 bits.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Length counts bytes. Control characters and DEL are refused, while bytes from 0x80 up pass, so
// UTF-8 names are possible.
bool replay_file_name_ok(const char* name, size_t length) {
    if (!name || length < 1 || length > REPLAY_MAX_NAME) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Accepts a relative path such as "units/a.so" and refuses "/a.so", "./a.so", "../a.so" and
// "a//b.so". Two dots in a row are refused anywhere, even inside a name such as "a..so".
bool code_unit_name_ok(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n == 0 || n >= 768) return false;
    // The last dot decides the ending, so "a.so.bak" is refused.
    const char* dot = std::strrchr(name, '.');
    if (!dot || (std::strcmp(dot, ".dll") != 0 && std::strcmp(dot, ".so") != 0)) return false;
    if (name[0] == '/' || std::strncmp(name, "./", 2) == 0) return false;
    if (std::strstr(name, "..") || std::strstr(name, "/./") || std::strstr(name, "//")) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        // Spaces, colons and backslashes are outside this set.
        const bool good = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '/' || c == '_';
        if (!good) return false;
    }
    return true;
}

// Returns null on success, otherwise a constant text naming the part at fault. Up to the first
// header write nothing in `out` has changed; after a later failure the bytes already written stay
// there. The stream is not closed, and it has to allow seeking back and overwriting, because the
// checksum is put in last.
const char* replay_file_write(std::FILE* out, const ReplayFileContents* r) {
    if (!r || !out || !r->identity || !r->frames || !r->end_checkpoint) return "missing replay parts";
    if (r->frame_count < 1 || r->frame_count > REPLAY_MAX_FRAMES) return "frame count";
    if (r->end_checkpoint->frame != r->frame_count) return "END checkpoint frame";
    const bool anchored = r->anchor != nullptr;
    // The two are equal when both starts are given or neither is; both cases are refused.
    if (anchored == (r->power_on != 0)) return "replay needs exactly one of an anchor and a power-on start";
    if (anchored && r->anchor_length == 0) return "replay anchor length";
    if (r->card_mask > 3 || (r->card_mask != 0 && !r->cards)) return "replay cards";
    const size_t settings_len = bounded_len(r->settings, REPLAY_MAX_TEXT + 1);
    // A length of REPLAY_MAX_TEXT + 1 means the terminator was not within the limit. The texts
    // below are tested in the same way.
    if (settings_len > REPLAY_MAX_TEXT || !text_ok(r->settings, settings_len)) return "replay settings";
    const size_t product_len = bounded_len(r->product, REPLAY_MAX_PRODUCT + 1);
    if (product_len > REPLAY_MAX_PRODUCT || !text_ok(r->product, product_len)) return "replay product";
    const size_t code_set_len = bounded_len(r->code_set, REPLAY_MAX_TEXT + 1);
    if (code_set_len > REPLAY_MAX_TEXT || !text_ok(r->code_set, code_set_len)) return "replay code set";
    const size_t code_log_len = bounded_len(r->code_log, REPLAY_MAX_CODE_LOG + 1);
    if (code_log_len > REPLAY_MAX_CODE_LOG || !text_ok(r->code_log, code_log_len)) return "replay code log";
    const size_t name_len = bounded_len(r->name, REPLAY_MAX_NAME + 1);
    if (name_len > REPLAY_MAX_NAME || (name_len && !replay_file_name_ok(r->name, name_len))) return "replay name";
    // Multiplied in 64 bits. Without a picture, or with a side of 0, pixels is 0 and no thumbnail
    // entry is written. The limit of 65536 pixels is 262144 bytes, the figure the reader checks.
    const uint64_t pixels = r->thumbnail ? static_cast<uint64_t>(r->thumbnail_width) * r->thumbnail_height : 0;
    if (pixels > 65536) return "replay thumbnail size";
    if (r->digest_count > 0 && !r->digests) return "replay digests";
    // Frames run from 0 to frame_count, so there is room for one digest more than there are
    // frames.
    if (static_cast<uint64_t>(r->digest_count) > static_cast<uint64_t>(r->frame_count) + 1) return "replay digests";
    for (uint32_t i = 0; i < r->digest_count; ++i) {
        // Strictly rising frames also rule out two digests for one frame.
        if (r->digests[i].frame > r->frame_count || (i > 0 && r->digests[i].frame <= r->digests[i - 1].frame))
            return "replay digest order";
    }
    const ReplayIdentity& id = *r->identity;
    const char* texts[4] = {id.build, id.serial, id.bios, id.boot_mode};
    size_t text_len[4];
    for (int i = 0; i < 4; ++i) {
        text_len[i] = strnlen(texts[i], 128);
        // A length of 128 means no terminator was found in the field.
        if (text_len[i] == 0 || text_len[i] >= 128) return "identity text";
    }
    if (text_len[0] != 40) return "build length";

    // A power-on start gets this entry even with mask 0, because the reader demands one. An
    // anchored replay gets it only when `cards` is given.
    const bool write_cards = r->power_on || r->cards;
    const uint64_t card_bytes = static_cast<uint64_t>(REPLAY_CARD_BYTES) * popcount2(r->card_mask);
    // This sum has to equal what the entries below write, byte for byte: the header carries it and
    // the reader derives the exact file size from it. A new kind of entry needs a term here and
    // its write below. Each term is 8 bytes for tag and length plus the padded payload, so the
    // 40-character build text takes 48.
    uint64_t ext = 0;
    for (size_t n : text_len) ext += 8 + pad4(n);
    // Four bytes of kind and a 32-byte digest.
    ext += 8 + 36;
    if (anchored) ext += 8 + pad4(r->anchor_length);
    if (r->power_on) ext += 12;
    if (write_cards) ext += 12 + card_bytes;
    if (product_len) ext += 8 + pad4(product_len);
    if (code_set_len) ext += 8 + pad4(code_set_len);
    if (code_log_len) ext += 8 + pad4(code_log_len);
    if (settings_len) ext += 8 + pad4(settings_len);
    // Tag, length and count, then five 32-bit words per digest: 3 digests take 12 + 60 = 72 bytes.
    if (r->digest_count) ext += 12 + 20ull * r->digest_count;
    if (pixels) ext += 12 + 4 * pixels;
    if (name_len) ext += 8 + pad4(name_len);
    ext += 16 + 8 + REPLAY_CHECKPOINT_BYTES;
    ext += 12;  // the CRC-32 entry
    // Compared as a 64-bit sum, before the header's 32-bit field takes it.
    if (ext > REPLAY_MAX_EXTENSION) return "extension size";

    // The replay may begin at any position in the stream; the checksum is later placed relative to
    // this one. A stream that cannot tell its position, such as a pipe, is refused here.
    const off_t start = ftello(out);
    if (start < 0) return "unseekable replay";
    Writer w{out};
    uint8_t header[REPLAY_HEADER_SIZE];
    std::memcpy(header, kMagic, 8);
    put32(header + 8, REPLAY_FILE_VERSION);
    put32(header + 12, REPLAY_RECORD_SIZE);
    put32(header + 16, r->frame_count);
    // The flags word, which the reader requires to be zero.
    put32(header + 20, 0);
    put32(header + 24, static_cast<uint32_t>(ext));
    w.bytes(header, sizeof header);
    if (!w.ok) return "write header";
    // The CRC's place, filled in once every byte is written.
    const uint8_t no_crc[4] = {0, 0, 0, 0};
    // Must be the first entry, since the reader looks for it directly after the header. Its four
    // zeros enter the running CRC, and the reader likewise counts the field as zeros.
    if (!w.entry(REPLAY_TAG_CRC32, no_crc, 4)) return "write replay checksum";
    const uint32_t text_tags[4] = {REPLAY_TAG_BUILD, REPLAY_TAG_SERIAL, REPLAY_TAG_BIOS, REPLAY_TAG_BOOT_MODE};
    for (int i = 0; i < 4; ++i)
        if (!w.entry(text_tags[i], texts[i], text_len[i])) return "write identity";
    uint8_t disc[36] = {};
    // Bytes 1 to 3 stay zero, as the reader insists.
    disc[0] = static_cast<uint8_t>(id.digest_kind);
    std::memcpy(disc + 4, id.digest, 32);
    if (!w.entry(REPLAY_TAG_DISC_DIGEST, disc, sizeof disc)) return "write identity";
    if (anchored && !w.entry(REPLAY_TAG_ANCHOR, r->anchor, r->anchor_length)) return "write replay anchor";
    if (r->power_on) {
        const uint8_t zero[4] = {0, 0, 0, 0};
        if (!w.entry(REPLAY_TAG_POWER_ON, zero, 4)) return "write replay power-on";
    }
    if (write_cards) {
        w.u32(REPLAY_TAG_CARDS);
        w.u32(static_cast<uint32_t>(4 + card_bytes));
        // The mask tells which cards follow, and the images lie back to back without gaps: with
        // mask 2, `cards` starts with the second card's image. No padding is written here, which
        // relies on REPLAY_CARD_BYTES being a multiple of four.
        w.u32(r->card_mask);
        if (card_bytes) w.bytes(r->cards, static_cast<size_t>(card_bytes));
        if (!w.ok) return "write replay cards";
    }
    if (product_len && !w.entry(REPLAY_TAG_PRODUCT, r->product, product_len)) return "write replay product";
    if (code_set_len && !w.entry(REPLAY_TAG_CODE_SET, r->code_set, code_set_len)) return "write replay code set";
    if (code_log_len && !w.entry(REPLAY_TAG_CODE_LOG, r->code_log, code_log_len)) return "write replay code log";
    if (settings_len && !w.entry(REPLAY_TAG_SETTINGS, r->settings, settings_len)) return "write replay settings";
    if (r->digest_count) {
        w.u32(REPLAY_TAG_DIGESTS);
        // 4 + 20 * count is divisible by four whatever the count, so this entry needs no padding.
        w.u32(4 + 20 * r->digest_count);
        w.u32(r->digest_count);
        for (uint32_t i = 0; i < r->digest_count; ++i) {
            const ReplayStateDigest& d = r->digests[i];
            w.u32(d.frame);
            w.u32(d.core);
            w.u32(d.av);
            w.u32(d.aux);
            w.u32(d.ext);
        }
        if (!w.ok) return "write replay digests";
    }
    if (pixels) {
        w.u32(REPLAY_TAG_THUMBNAIL);
        w.u32(static_cast<uint32_t>(4 + 4 * pixels));
        // Width and then height, 16 bits each, low byte first.
        uint8_t size[4] = {static_cast<uint8_t>(r->thumbnail_width), static_cast<uint8_t>(r->thumbnail_width >> 8),
                           static_cast<uint8_t>(r->thumbnail_height), static_cast<uint8_t>(r->thumbnail_height >> 8)};
        w.bytes(size, 4);
        w.bytes(r->thumbnail, static_cast<size_t>(4 * pixels));  // in memory byte order
        if (!w.ok) return "write replay thumbnail";
    }
    if (name_len && !w.entry(REPLAY_TAG_NAME, r->name, name_len)) return "write replay name";
    // Frame number, then kind 3, then three zeros. The reader wants the last marker to be of kind
    // 3 at the last frame.
    uint8_t marker[8] = {};
    put32(marker, r->frame_count);
    marker[4] = 3;
    if (!w.entry(REPLAY_TAG_MARKER, marker, sizeof marker)) return "write marker";
    std::unique_ptr<uint8_t[]> staged(new (std::nothrow) uint8_t[REPLAY_CHECKPOINT_BYTES]);
    if (!staged) return "out of memory";
    serialize_checkpoint(*r->end_checkpoint, staged.get());
    // Has to come after the marker: the reader refuses a checkpoint whose frame is not that of the
    // latest marker.
    if (!w.entry(REPLAY_TAG_CHECKPOINT, staged.get(), REPLAY_CHECKPOINT_BYTES)) return "write checkpoint";
    for (uint32_t i = 0; i < r->frame_count; ++i) {
        uint8_t rec[12];
        // Records are numbered from 1, which lets the reader notice one that is missing or out of
        // place.
        put32(rec, i + 1);
        rec[4] = static_cast<uint8_t>(r->frames[i].buttons);
        // Buttons low byte first at 4, four stick bytes at 6, then two zero bytes; the first of
        // those is read back as the step's flag.
        rec[5] = static_cast<uint8_t>(r->frames[i].buttons >> 8);
        std::memcpy(rec + 6, r->frames[i].sticks, 4);
        rec[10] = 0;
        rec[11] = 0;
        w.bytes(rec, sizeof rec);
        if (!w.ok) return "write record";
    }
    uint8_t crc[4];
    // The inversion finishes the CRC, which by now covers the header, the entries and the records.
    put32(crc, ~w.crc);
    // The 8 passes over the entry's tag and length to its value. This write bypasses `w`, so the
    // CRC is not disturbed, and the stream is left at its end.
    if (fseeko(out, start + static_cast<off_t>(REPLAY_HEADER_SIZE + 8), SEEK_SET) != 0 ||
        std::fwrite(crc, 1, 4, out) != 4 || fseeko(out, 0, SEEK_END) != 0)
        return "write replay checksum";
    if (std::ferror(out)) return "write error";
    return nullptr;
}

// --- Reader ---

namespace {

// Reads forward from `start`, the position at which the replay begins. It neither opens nor closes
// the stream.
struct Reader {
    std::FILE* f;
    off_t start;
    bool read(void* p, size_t n) { return n == 0 || std::fread(p, 1, n, f) == n; }
    // Seeking beyond the end of a file can succeed, so this alone does not reveal a short file;
    // the size comparison in replay_file_read, made before the entries are read, does.
    bool skip(uint64_t n) { return n == 0 || fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0; }
    // Counted from the start of the replay, not of the stream. The offsets handed out in
    // ReplayFileInfo are therefore relative too.
    uint64_t offset() const { return static_cast<uint64_t>(ftello(f) - start); }
    bool padding_zero(uint64_t n) {
        uint8_t b[3];
        // At most 3, the size of the buffer.
        const size_t k = static_cast<size_t>(pad4(n) - n);
        if (!read(b, k)) return false;
        for (size_t i = 0; i < k; ++i)
            if (b[i]) return false;
        return true;
    }
};

// What the loop keeps besides the info: seen flags and the marker and checkpoint positions.
struct ReadState {
    // Filled during the pass and copied to the caller at the very end, so a refused file leaves
    // the caller's info alone.
    ReplayFileInfo info;
    bool seen_build = false, seen_serial = false, seen_bios = false, seen_mode = false, seen_disc = false;
    bool seen_settings = false, seen_digests = false, seen_power = false, seen_cards = false, seen_thumb = false;
    bool seen_name = false, seen_product = false, seen_code_set = false, seen_code_log = false;
    // The latest marker and checkpoint suffice, because both kinds must come in rising frame
    // order.
    uint32_t markers = 0, last_marker_frame = 0, last_marker_kind = 0;
    uint32_t checkpoints = 0, last_checkpoint_frame = 0;
    uint8_t checkpoint_buffer[REPLAY_CHECKPOINT_BYTES];
};

const char* read_identity_text(Reader& rd, bool& seen, uint32_t tag, uint32_t len, char* out) {
    if (seen) return "duplicate identity tag";
    if (len < 1 || len > 127) return "identity text length";
    // Zeroed, and at most 127 bytes are read, so the text ends in a zero when all 128 bytes are
    // copied out.
    char buf[128] = {};
    if (!rd.read(buf, len)) return "short identity text";
    if (!identity_text_ok(buf, len)) return "identity text byte";
    if (tag == REPLAY_TAG_BUILD) {
        if (len != 40) return "build length";
        // Only lower-case hexadecimal digits pass.
        for (uint32_t i = 0; i < len; ++i)
            if (!((buf[i] >= '0' && buf[i] <= '9') || (buf[i] >= 'a' && buf[i] <= 'f'))) return "build hex";
    }
    if (tag == REPLAY_TAG_BOOT_MODE) {
        // The byte check above has excluded embedded zeros, so these comparisons see the whole
        // text.
        if (std::strcmp(buf, "hle") != 0 && std::strcmp(buf, "lle") != 0 && std::strcmp(buf, "hle-calls") != 0 &&
            std::strcmp(buf, "hle-boot") != 0)
            return "boot mode";
    }
    std::memcpy(out, buf, 128);
    seen = true;
    return nullptr;
}

// A text entry read whole into `out` (capacity max + 1); one message for every failure.
const char* read_text(Reader& rd, bool& seen, uint32_t len, uint32_t max, char* out, const char* message) {
    // With len no larger than max, the terminator at out[len] stays inside the buffer of max + 1.
    if (seen || len < 1 || len > max) return message;
    // Goes straight into `out` before its bytes are checked. That is harmless to the caller, as
    // `out` lies in the ReadState, which is dropped on failure.
    if (!rd.read(out, len)) return message;
    out[len] = 0;
    if (!text_ok(out, len)) return message;
    seen = true;
    return nullptr;
}

// On success each case has consumed exactly `len` bytes, by reading or seeking; the caller goes on
// with the padding from there. A new case has to keep to that, or the following entries are read
// from the wrong place.
const char* read_entry(Reader& rd, ReadState& st, uint32_t tag, uint32_t len) {
    ReplayFileInfo& info = st.info;
    switch (tag) {
    case REPLAY_TAG_BUILD: return read_identity_text(rd, st.seen_build, tag, len, info.identity.build);
    case REPLAY_TAG_SERIAL: return read_identity_text(rd, st.seen_serial, tag, len, info.identity.serial);
    case REPLAY_TAG_BIOS: return read_identity_text(rd, st.seen_bios, tag, len, info.identity.bios);
    case REPLAY_TAG_BOOT_MODE: return read_identity_text(rd, st.seen_mode, tag, len, info.identity.boot_mode);
    case REPLAY_TAG_DISC_DIGEST: {
        if (st.seen_disc) return "duplicate identity tag";
        uint8_t b[36];
        // The length is tested first, so a wrong one never leads to a read of the fixed buffer.
        if (len != 36 || !rd.read(b, 36)) return "disc digest length";
        if ((b[0] != 1 && b[0] != 2) || b[1] || b[2] || b[3]) return "disc digest kind";
        info.identity.digest_kind = b[0];
        std::memcpy(info.identity.digest, b + 4, 32);
        st.seen_disc = true;
        return nullptr;
    }
    // The fixed offset leaves room for one such entry, the first; another would lie further on and
    // be refused.
    case REPLAY_TAG_CRC32:
        // Checked over the whole file before this pass began.
        if (len != 4 || rd.offset() != REPLAY_HEADER_SIZE + 8) return "replay checksum entry";
        return rd.skip(4) ? nullptr : "replay checksum entry";
    case REPLAY_TAG_MARKER: {
        uint8_t b[8];
        if (len != 8 || !rd.read(b, 8)) return "marker length";
        if (b[4] < 1 || b[4] > 3 || b[5] || b[6] || b[7]) return "marker kind";
        const uint32_t frame = replay_file_le32(b);
        if (frame > info.frame_count) return "marker frame";
        // The count is tested first so that the first marker may stand at frame 0. After that
        // frames must rise strictly.
        if (st.markers > 0 && frame <= st.last_marker_frame) return "marker order";
        if (st.markers >= REPLAY_MAX_MARKERS) return "marker capacity";
        ++st.markers;
        st.last_marker_frame = frame;
        st.last_marker_kind = b[4];
        return nullptr;
    }
    case REPLAY_TAG_CHECKPOINT: {
        if (len != REPLAY_CHECKPOINT_BYTES) return "checkpoint length";
        if (st.checkpoints >= REPLAY_MAX_MARKERS) return "checkpoint capacity";
        uint8_t* b = st.checkpoint_buffer;
        if (!rd.read(b, REPLAY_CHECKPOINT_BYTES)) return "short checkpoint";
        if (replay_file_le32(b + 4) != 0) return "checkpoint reserved";
        const uint32_t frame = replay_file_le32(b);
        if (frame > info.frame_count) return "checkpoint frame";
        if (st.checkpoints > 0 && frame <= st.last_checkpoint_frame) return "checkpoint order";
        // A checkpoint belongs to the marker just before it. Together with the order rule this
        // allows at most one per marker.
        if (st.markers == 0 || st.last_marker_frame != frame) return "checkpoint without marker";
        // Each checkpoint overwrites the one before, so the last stays. The closing tests make
        // sure that it is the one at the final frame.
        ReplayCheckpoint& c = info.end_checkpoint;
        c.frame = frame;
        c.reserved = 0;
        c.cycle = get64(b + 8);
        std::memcpy(c.ram_sha256, b + 16, 32);
        for (uint32_t i = 0; i < REPLAY_PAGE_COUNT; ++i) c.page_hash[i] = get64(b + 48 + 8 * i);
        ++st.checkpoints;
        st.last_checkpoint_frame = frame;
        return nullptr;
    }
    case REPLAY_TAG_ANCHOR:
        if (info.anchor_present) return "duplicate replay anchor";
        if (len == 0) return "replay anchor length";
        // Taken before the seek, so it points at the payload's first byte. The anchor itself is
        // not loaded.
        info.anchor_offset = rd.offset();
        if (!rd.skip(len)) return "short replay anchor";
        info.anchor_present = 1;
        info.anchor_length = len;
        return nullptr;
    case REPLAY_TAG_SETTINGS:
        if (st.seen_settings) return "duplicate replay settings";
        return read_text(rd, st.seen_settings, len, REPLAY_MAX_TEXT, info.settings, "replay settings");
    case REPLAY_TAG_DIGESTS: {
        if (st.seen_digests) return "duplicate replay digests";
        uint8_t b[4];
        if (len < 4 || !rd.read(b, 4)) return "replay digests length";
        const uint32_t count = replay_file_le32(b);
        // Computed in 64 bits, so a huge count cannot wrap round to a matching length. A count of
        // 3 needs a length of 64.
        if (static_cast<uint64_t>(count) > static_cast<uint64_t>(info.frame_count) + 1 ||
            len != 4 + 20ull * count)
            return "replay digests length";
        // The position of the first digest, after the count.
        info.digest_offset = rd.offset();
        if (!rd.skip(20ull * count)) return "short replay digests";
        info.digest_count = count;
        st.seen_digests = true;
        return nullptr;
    }
    case REPLAY_TAG_POWER_ON: {
        if (st.seen_power) return "duplicate replay power-on";
        uint8_t b[4];
        if (len != 4 || !rd.read(b, 4)) return "replay power-on length";
        if (replay_file_le32(b) != 0) return "replay power-on vblank";
        st.seen_power = true;
        info.power_on = 1;
        return nullptr;
    }
    case REPLAY_TAG_CARDS: {
        if (st.seen_cards) return "duplicate replay cards";
        uint8_t b[4];
        if (len < 4 || !rd.read(b, 4)) return "replay cards length";
        const uint32_t mask = replay_file_le32(b);
        // With mask 0 the length must be exactly 4: the entry is there but holds no card image.
        if (mask > 3 || len != 4 + static_cast<uint64_t>(REPLAY_CARD_BYTES) * popcount2(mask))
            return "replay cards length";
        info.card_offset = rd.offset();
        if (!rd.skip(len - 4)) return "short replay cards";
        info.card_mask = mask;
        st.seen_cards = true;
        return nullptr;
    }
    case REPLAY_TAG_THUMBNAIL: {
        if (st.seen_thumb) return "duplicate replay thumbnail";
        uint8_t b[4];
        // The test for len < 4 has to come first, because len is unsigned and len - 4 would wrap
        // to a huge number. 262144 bytes are 65536 pixels of four bytes.
        if (len < 4 || len - 4 > 262144 || !rd.read(b, 4)) return "replay thumbnail length";
        const uint32_t width = b[0] | (b[1] << 8), height = b[2] | (b[3] << 8);
        // A picture of 160 by 120 needs 4 + 76800 = 76804.
        if (width == 0 || height == 0 || len != 4 + 4ull * width * height) return "replay thumbnail length";
        info.thumbnail_offset = rd.offset();
        if (!rd.skip(len - 4)) return "short replay thumbnail";
        info.thumbnail_width = width;
        info.thumbnail_height = height;
        st.seen_thumb = true;
        return nullptr;
    }
    case REPLAY_TAG_NAME: {
        if (st.seen_name) return "duplicate replay name";
        // One byte longer than the longest name and zeroed, so the copy is terminated.
        char buf[REPLAY_MAX_NAME + 1] = {};
        if (len < 1 || len > REPLAY_MAX_NAME || !rd.read(buf, len)) return "replay name length";
        if (!replay_file_name_ok(buf, len)) return "replay name byte";
        std::memcpy(info.name, buf, sizeof buf);
        st.seen_name = true;
        return nullptr;
    }
    case REPLAY_TAG_PRODUCT:
        return read_text(rd, st.seen_product, len, REPLAY_MAX_PRODUCT, info.product, "replay product");
    case REPLAY_TAG_CODE_SET:
        return read_text(rd, st.seen_code_set, len, REPLAY_MAX_TEXT, info.code_set, "replay code set");
    case REPLAY_TAG_CODE_LOG:
        if (st.seen_code_log) return "duplicate replay code log";
        if (len < 1 || len > REPLAY_MAX_CODE_LOG) return "replay code log length";
        // Only the place and length of the code log are noted here; its bytes are not looked at.
        info.code_log_offset = rd.offset();
        if (!rd.skip(len)) return "short replay code log";
        info.code_log_length = len;
        st.seen_code_log = true;
        return nullptr;
    default:
        // The top bit marks an entry that an older reader may pass over; an unknown tag without it
        // stops the read.
        if (!(tag & 0x80000000u)) return "unsupported mandatory extension tag";
        // This range is refused although its top bit is set, so 0x80000150 is an error while
        // 0x80000200 is skipped.
        if (tag >= 0x80000100u && tag <= 0x800001FFu) return "unsupported identity or marker tag";
        if (!rd.skip(len)) return "short extension payload";
        return nullptr;
    }
}

// A file that carries the CRC-32 entry first is checked whole before anything in it is read:
// a damaged file is reported as damaged, whatever part of it changed.
const char* check_crc(Reader& rd) {
    // Expects the stream directly after the header and leaves it there again on success.
    uint8_t e[12];
    if (!rd.read(e, 12)) return "short extension entry";
    const uint32_t first = replay_file_le32(e);
    if (first != REPLAY_TAG_CRC32) {
        // Only a recording from before the checksum existed is read unchecked, and its writer put
        // the build text first. Any other first tag is the checksum's own tag changed (a tag
        // skipped as optional would turn the check off), so the file is damaged.
        if (first != REPLAY_TAG_BUILD) return "the file is damaged (its checksum entry is not where it belongs)";
        return fseeko(rd.f, rd.start + static_cast<off_t>(REPLAY_HEADER_SIZE), SEEK_SET) == 0 ? nullptr
                                                                                              : "unseekable replay";
    }
    if (replay_file_le32(e + 4) != 4) return "the file is damaged (its checksum entry is malformed)";
    const uint32_t stored = replay_file_le32(e + 8);
    if (fseeko(rd.f, rd.start, SEEK_SET) != 0) return "unseekable replay";
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[1u << 16]);
    if (!buf) return "out of memory";
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t at = 0;
    // The place of the value relative to the replay's start: after the header and the entry's own
    // tag and length.
    const uint64_t field = REPLAY_HEADER_SIZE + 8;
    for (;;) {
        const size_t n = std::fread(buf.get(), 1, 1u << 16, rd.f);
        // Zero bytes mean the end or an error; ferror tells them apart after the loop.
        if (n == 0) break;
        // The value itself counts as zeros.
        for (uint64_t i = field; i < field + 4; ++i)
            if (i >= at && i < at + n) buf[static_cast<size_t>(i - at)] = 0;
        // The field is cleared byte by byte against `at`, so it comes out right even when it is
        // split between two reads.
        crc = crc32_update(crc, buf.get(), n);
        at += n;
    }
    if (std::ferror(rd.f)) return "read error";
    if (~crc != stored) return "the file is damaged (its CRC-32 does not match its contents)";
    return fseeko(rd.f, rd.start + static_cast<off_t>(REPLAY_HEADER_SIZE), SEEK_SET) == 0 ? nullptr
                                                                                          : "unseekable replay";
}

}  // namespace

// Returns null on success, otherwise a constant text. `info` is written only on success, but
// `steps` is filled as records are read and may hold part of a refused file.
const char* replay_file_read(std::FILE* in, ReplayFileInfo* info, ReplayStep* steps, uint32_t step_capacity) {
    if (!in || !info || !steps) return "unseekable replay";
    Reader rd{in, ftello(in)};
    if (rd.start < 0) return "unseekable replay";
    std::unique_ptr<ReadState> st(new (std::nothrow) ReadState());
    if (!st) return "out of memory";
    ReplayFileInfo& out = st->info;
    // Clears the lengths, counts and present flags too, so an optional entry that does not occur
    // reads as absent.
    std::memset(&out, 0, sizeof out);

    uint8_t h[REPLAY_HEADER_SIZE];
    if (std::fread(h, 1, sizeof h, in) != sizeof h) return "short header";
    // Another version gets the same message as a file of a different kind.
    if (std::memcmp(h, kMagic, 8) != 0 || replay_file_le32(h + 8) != REPLAY_FILE_VERSION) return "not a replay file";
    // Comes before the remaining header fields are judged, so a changed frame count is reported as
    // damage and not as a wrong count.
    if (const char* e = check_crc(rd)) return e;
    if (replay_file_le32(h + 12) != REPLAY_RECORD_SIZE) return "record size";
    const uint32_t frames = replay_file_le32(h + 16);
    if (frames < 1 || frames > REPLAY_MAX_FRAMES) return "frame count";
    if (replay_file_le32(h + 20) != 0) return "flags";
    const uint32_t ext = replay_file_le32(h + 24);
    // Entries are padded to four bytes, so their sum must be divisible by four.
    if ((ext & 3u) || ext > REPLAY_MAX_EXTENSION) return "extension size";
    out.frame_count = frames;

    if (fseeko(in, 0, SEEK_END) != 0) return "unseekable replay";
    const off_t end = ftello(in);
    if (end < 0 || fseeko(in, rd.start + static_cast<off_t>(REPLAY_HEADER_SIZE), SEEK_SET) != 0)
        return "unseekable replay";
    // The size must match exactly, with nothing after the last record. For 100 frames and ext =
    // 4096 that is the header plus 4096 + 1200 bytes.
    if (static_cast<uint64_t>(end - rd.start) != REPLAY_HEADER_SIZE + static_cast<uint64_t>(ext) + 12ull * frames)
        return "file size";
    if (ext == 0) return "replay identity missing";

    uint64_t pos = 0;
    // `pos` counts the extension bytes used so far and moves in step with the stream.
    while (pos < ext) {
        uint8_t eh[8];
        if (ext - pos < 8 || !rd.read(eh, 8)) return "short extension entry";
        const uint32_t tag = replay_file_le32(eh), len = replay_file_le32(eh + 4);
        // The entry header is known to fit by now, so the subtraction cannot go below zero. The
        // padded length is compared, because the padding belongs to the extension as well.
        if (pad4(len) > ext - pos - 8) return "extension length";
        if (const char* e = read_entry(rd, *st, tag, len)) return e;
        if (!rd.padding_zero(len)) return "extension padding";
        pos += 8 + pad4(len);
    }

    // Adds up five flags: 0 means there is no identity at all, 1 to 4 that part of it is missing.
    const int identity = st->seen_build + st->seen_serial + st->seen_bios + st->seen_mode + st->seen_disc;
    if (identity != 5) return identity ? "partial identity" : "replay identity missing";
    if (out.anchor_present && out.power_on) return "replay has an anchor and a power-on start";
    if (!out.anchor_present && !out.power_on) return "replay anchor missing";
    // A power-on start needs the entry even when no card was inserted.
    if (out.power_on && !st->seen_cards) return "replay cards missing";
    // Checked after the loop because more markers may precede the END one; only the last must be
    // of kind 3 at the final frame.
    if (st->markers == 0 || st->last_marker_kind != 3 || st->last_marker_frame != frames)
        return "replay END marker missing";
    if (st->checkpoints == 0 || st->last_checkpoint_frame != frames) return "replay END checkpoint missing";

    uint32_t count = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        uint8_t rec[12];
        if (!rd.read(rec, 12)) return "short record";
        // The stored number must be i + 1, the flag byte 0 or 1, and the last byte 0.
        if (replay_file_le32(rec) != i + 1 || rec[10] > 1 || rec[11] != 0) return "record sequence/button/reserved";
        const uint16_t buttons = static_cast<uint16_t>(rec[4] | (rec[5] << 8));
        if (count > 0) {
            ReplayStep& last = steps[count - 1];
            // Equal neighbours are merged into one step: five identical frames and then a
            // different one give two steps with counts 5 and 1. The flag has to match as well.
            if (last.buttons == buttons && std::memcmp(last.sticks, rec + 6, 4) == 0 && last.flag == rec[10]) {
                ++last.count;
                continue;
            }
        }
        // Tested only when a new step begins, so a long run of unchanged input needs room for just
        // one.
        if (count >= step_capacity) return "step capacity";
        ReplayStep& s = steps[count++];
        s.count = 1;
        s.buttons = buttons;
        std::memcpy(s.sticks, rec + 6, 4);
        s.flag = rec[10];
        s.zero = 0;
    }
    // The size was compared earlier; this confirms at the last record that the stream really ends
    // there and that no read failed.
    if (std::fgetc(in) != EOF || std::ferror(in)) return "trailing bytes or read error";
    out.step_count = count;
    std::memcpy(info, &out, sizeof out);
    return nullptr;
}
