// The native kernel's file layer and its memory-card device "bu": the generic file functions
// go through the kernel's file records and the device record in guest RAM (whose operation
// words a game may replace), and the card device functions work on the card's directory and
// data frames through the memory-card device.
#include <cstring>
#include <vector>

#include "machine/bios_registry.h"
#include "machine/memory.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_bios_services.h"
#include "kernel/native_kernel_events.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace {

inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

// Every card read and write moves one frame of this size. It must stay a power of two, because
// async_transfer rounds lengths down with the mask kFrame - 1.
constexpr uint32_t kFrame = 128;
// This is 64 frames, so block b starts at frame b * 64. The same factor converts kFirst to a block
// number and back.
constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kRecordBase = 0xB180u;
// Record fields.
constexpr uint32_t kMode = 0x00, kUnit = 0x04, kPos = 0x10, kDevice = 0x1C, kSize = 0x20, kFirst = 0x24, kDesc = 0x28;
// Device record operation words.
constexpr uint32_t kOpOpen = 0x14, kOpClose = 0x1C, kOpRead = 0x24, kOpWrite = 0x28, kOpErase = 0x2C,
                   kOpUndelete = 0x30, kOpFirst = 0x34, kOpNext = 0x38, kOpFormat = 0x3C, kOpRename = 0x44;

using Frame = uint8_t[kFrame];

// The XOR of bytes 0 to 126, which is kept in byte 127. A free directory frame holding A0, FF and
// FF gives A0, since the two FF bytes cancel; an all-zero frame gives 0 and so passes as valid.
uint8_t checksum(const uint8_t* f) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < 127; ++i) x ^= f[i];
    return x;
}

bool read_frame(uint32_t port, uint32_t frame, uint8_t* out) { return memcard_read_sector(port, frame, out) == 0; }

// For directory frames, which carry a checksum. File data goes through read_frame instead, because
// there all 128 bytes belong to the file. On false, the contents of `out` must not be used.
bool read_dir_frame(uint32_t port, uint32_t frame, uint8_t* out) {
    return read_frame(port, frame, out) && checksum(out) == out[127];
}

// Overwrites byte 127 of the caller's buffer before writing. The caller still has to end its batch
// of writes with flush_ok.
bool write_with_checksum(uint32_t port, uint32_t frame, uint8_t* f) {
    f[127] = checksum(f);
    return memcard_write_sector(port, frame, f) == 0;
}

// The call's writes reach the card file, or the call fails; one that met another program's save
// made since the call read the card wrote nothing, and the game is shown a new card.
bool flush_ok(uint32_t port) {
    memcard_flush(port);
    // The result belongs to the latest flush of this port, so it is read after memcard_flush.
    const int result = memcard_last_flush_result(port);
    if (result == MEMCARD_FLUSH_CHANGED_ELSEWHERE) sio_card_show_inserted(port);
    if (result != 0) return false;
    sio_card_mark_written(port);
    return true;
}

// Bit 0 of the port state means idle. async_transfer stores 8 or 10, which leave the bit clear and
// make the port busy; find_file stores 1 or 0x21, which both count as idle.
bool port_idle(CPUState* cpu, uint32_t port) { return (nk_kw(cpu, nk_port_state_addr(port)) & 1u) != 0; }

bool card_header_ok(uint32_t port) {
    Frame f;
    return read_frame(port, 0, f) && f[0] == 'M' && f[1] == 'C';
}

uint32_t rec_word(CPUState* cpu, uint32_t rec, uint32_t field) { return nk_rd32(cpu, rec + field); }
void set_rec_word(CPUState* cpu, uint32_t rec, uint32_t field, uint32_t v) { nk_wr32(cpu, rec + field, v); }

// Only descriptors 2 to 15 are handed out by free_descriptor, so a number coming from the guest
// has to be range-checked before it is used here.
uint32_t record_of(uint32_t d) { return NK_KSEG0(kRecordBase + NK_FILE_RECORD_BYTES * d); }

// Needed for record addresses that arrive in guest registers; those built by record_of come from
// the fixed table.
bool record_ok(uint32_t rec) { return nk_in_ram(rec, NK_FILE_RECORD_BYTES) != 0; }

// ---- card device functions ----

// Reads a name of at most 20 characters (refusing path separators); false when refused.
bool read_card_name(CPUState* cpu, uint32_t addr, char name[20]) {
    // The zero padding matters: names are compared and stored as 20 whole bytes, so leftover bytes
    // after a short name would make equal names differ.
    std::memset(name, 0, 20);
    if (!nk_in_ram(addr, 1)) return false;
    // Bytes left until the end of RAM, so a name without a terminator stops there instead of being
    // read past it.
    const uint32_t room = g_psx_ram_size - nk_ram_offset(addr);
    for (uint32_t i = 0;; ++i) {
        if (i >= room || i > 20) return false;
        const uint32_t c = nk_rd8(cpu, addr + i);
        // An empty name is refused.
        if (c == 0) return i != 0;
        // Index 20 may hold only the terminator. A name of exactly 20 characters is accepted and
        // fills `name` with no zero after it, so `name` must not be treated as a C string.
        if (i == 20 || c == '/' || c == ':' || c == '\\') return false;
        name[i] = static_cast<char>(c);
    }
}

// Takes the name from A1 and the mode from A2. Mode bit 0x200 asks for a new file, with its block
// count in the upper 16 bits. Both paths end by filling the record's position, size and first
// frame from the directory frame; the result is 0, or -1 on failure.
int32_t open_card_file(CPUState* cpu, uint32_t rec) {
    const uint32_t unit = rec_word(cpu, rec, kUnit), mode = reg(cpu, NK_A2);
    if (unit >= 32) return -1;
    // Units 0 to 15 are port 0 and units 16 to 31 are port 1.
    const uint32_t port = unit / 16;
    if (!memcard_is_present(port) || !port_idle(cpu, port) || !card_header_ok(port)) return -1;
    char want[20];
    if (!read_card_name(cpu, reg(cpu, NK_A1), want)) return -1;
    // Indexed by block number, so entry 0 is never filled.
    Frame dir[16];
    int found = 0;
    std::vector<uint32_t> free_blocks;
    for (uint32_t b = 1; b < 16; ++b) {
        // One unreadable or wrongly checksummed directory frame fails the whole open, even if it
        // belongs to another save.
        if (!read_dir_frame(port, b, dir[b])) return -1;
        if (dir[b][0] == 0x51 && std::memcmp(dir[b] + 10, want, 20) == 0) found = static_cast<int>(b);
        // Deleted saves (0xA1 to 0xA3) count as free too, so creating a file can take over their
        // blocks, after which they can no longer be undeleted.
        if (dir[b][0] >= 0xA0 && dir[b][0] <= 0xAF) free_blocks.push_back(b);
    }
    if (mode & 0x200u) {
        const uint32_t count = mode >> 16;
        // Tested before the first write, so a name already in use or a lack of room leaves the
        // directory as it was.
        if (found || count == 0 || count > free_blocks.size()) return -1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t b = free_blocks[i];
            uint8_t* f = dir[b];
            std::memset(f, 0, kFrame);
            const bool last = i + 1 == count;
            // With free blocks 3 and 5 and a count of 2, frame 3 gets state 0x51, size 16384
            // (bytes 00 40 00 00) and link 4, while frame 5 gets state 0x53 and link 0xFFFF. A
            // single-block file keeps 0x51 and has link 0xFFFF at once.
            if (i == 0) {
                f[0] = 0x51;
                const uint32_t size = count * kBlockBytes;
                for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<uint8_t>(size >> (8 * k));
                std::memcpy(f + 10, want, 20);
            } else {
                f[0] = last ? 0x53 : 0x52;
            }
            // A link holds the next block's number less 1; 0xFFFF ends the chain.
            const uint32_t next = last ? 0xFFFFu : free_blocks[i + 1] - 1;
            f[8] = static_cast<uint8_t>(next);
            f[9] = static_cast<uint8_t>(next >> 8);
            if (!write_with_checksum(port, b, f)) return -1;
        }
        if (!flush_ok(port)) return -1;
        // dir already holds the new first frame, so the code below reads it just as it would an
        // existing file's.
        found = static_cast<int>(free_blocks[0]);
    }
    if (!found) return -1;
    const uint8_t* f = dir[found];
    set_rec_word(cpu, rec, kPos, 0);
    // The size is little-endian. The top byte is made unsigned before the shift, since shifting a
    // value of 0x80 or more by 24 would not fit an int.
    set_rec_word(cpu, rec, kSize, f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<uint32_t>(f[7]) << 24));
    set_rec_word(cpu, rec, kFirst, static_cast<uint32_t>(found) * 64);
    return 0;
}

// Checks the request and queues it in the port's record; no data moves here and the file position
// is not advanced. A result of 0 means accepted and is not a byte count.
int32_t async_transfer(CPUState* cpu, uint32_t rec, uint32_t buffer, int32_t length, bool write) {
    const uint32_t unit = rec_word(cpu, rec, kUnit);
    if (unit >= 32) return -1;
    const uint32_t port = unit / 16;
    const uint32_t pos = rec_word(cpu, rec, kPos), size = rec_word(cpu, rec, kSize);
    // The position must lie on a frame boundary and before the end of the file. At position 8192
    // of an 8192-byte file even a zero length gives -1.
    if (!port_idle(cpu, port) || (pos % kFrame) || pos >= size || length < 0) return -1;
    if (length != 0 && !nk_in_ram(buffer, static_cast<uint32_t>(length))) return -1;
    // Only whole frames are moved: a length of 300 becomes 256, and 100 becomes 0.
    const uint32_t cut = static_cast<uint32_t>(length) & ~(kFrame - 1);
    // A request past the end is refused, whereas nk_transfer_file_at shortens it. The subtraction
    // cannot wrap, because pos < size was checked above.
    if (cut > size - pos) return -1;
    if (cut == 0) {
        // With no whole frame to move, the event is raised straight away and the port stays idle.
        psx_native_bios_event(cpu, 0xF4000001u, 4, 1);
        return 0;
    }
    const uint32_t r = nk_port_record_addr(port);
    nk_set_kw(cpu, r, unit & ~0xFu);
    // The starting frame counted within the file, not on the card: position 8320 gives 65.
    nk_set_kw(cpu, r + 4, pos / kFrame);
    nk_set_kw(cpu, r + 8, buffer);
    nk_set_kw(cpu, r + 12, 0);
    nk_set_kw(cpu, r + 16, 0);
    nk_set_kw(cpu, r + 20, rec);
    nk_set_kw(cpu, r + 24, cut);
    // Written last, once the record is complete. Both values have bit 0 clear, so port_idle
    // refuses further work on this port until the state changes.
    nk_set_kw(cpu, nk_port_state_addr(port), write ? 10u : 8u);
    return 0;
}

// Searches the directory for the stored pattern and fills the 40-byte entry at dirrec. The
// record's kPos holds the last matching block rather than a byte offset, which is how a later call
// resumes. Returns dirrec, or 0 when nothing more matches or the search is refused.
uint32_t find_file(CPUState* cpu, uint32_t rec, uint32_t dirrec, bool first) {
    const uint32_t unit = rec_word(cpu, rec, kUnit);
    if (unit >= 32 || !nk_in_ram(dirrec, 40)) return 0;
    const uint32_t port = unit / 16;
    if (!port_idle(cpu, port)) return 0;
    Frame f;
    if (!memcard_is_present(port) || !read_frame(port, 0, f)) {
        // Only the first search reports the card through the port state and an event; continued
        // searches just return 0.
        if (first) {
            nk_set_kw(cpu, 0xB114u, unit & ~0xFu);
            nk_set_kw(cpu, nk_port_state_addr(port), 0x21u);
            psx_native_bios_event(cpu, 0xF0000011u, 0x8000u, 1);
        }
        return 0;
    }
    if (first) {
        nk_set_kw(cpu, 0xB114u, unit & ~0xFu);
        nk_set_kw(cpu, nk_port_state_addr(port), 1);
        psx_native_bios_event(cpu, 0xF0000011u, 4, 1);
    }
    // Comes after the event above, so a card without the header letters is still announced before
    // the search returns 0.
    if (f[0] != 'M' || f[1] != 'C') return 0;
    char pat[21];
    int plen = -1;
    // A pattern may have 20 characters, and its terminator must be among these 21 bytes. Otherwise
    // plen stays -1 and the search finds nothing.
    for (int i = 0; i < 21; ++i) {
        pat[i] = static_cast<char>(nk_rd8(cpu, NK_KSEG0(NK_SEARCH_PATTERN) + static_cast<uint32_t>(i)));
        if (pat[i] == 0) {
            plen = i;
            break;
        }
        if (pat[i] == '/' || pat[i] == ':' || pat[i] == '\\') return 0;
    }
    if (plen < 0) return 0;
    // kPos 0 starts at block 1; after a match in block 3 the search goes on at block 4.
    for (uint32_t b = rec_word(cpu, rec, kPos) + 1; b < 16; ++b) {
        if (!read_dir_frame(port, b, f)) return 0;
        if (f[0] != 0x51) continue;
        const char* name = reinterpret_cast<const char*>(f + 10);
        bool match = true;
        // Past its end the pattern reads as zeros, so without '*' the lengths must agree. '?' also
        // matches the zero after a short name: "AB?" finds both "ABC" and "AB". "AB*" matches
        // whatever follows "AB".
        for (int i = 0; i < 20; ++i) {
            const char pc = i < plen ? pat[i] : 0;
            if (pc == '*') break;  // the rest matches
            if (pc == '?') continue;
            if (pc != name[i]) {
                match = false;
                break;
            }
            if (pc == 0) break;  // pattern and name end together
        }
        if (!match) continue;
        // Clears the whole entry, so the words not written below (offsets 28 and 36) read 0.
        nk_fill_bytes(cpu, dirrec, 0, 40);
        for (uint32_t i = 0; i < 20; ++i) nk_wr8(cpu, dirrec + i, f[10 + i]);
        nk_wr32(cpu, dirrec + 20, f[0] & 0xF0u);
        nk_wr32(cpu, dirrec + 24, f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<uint32_t>(f[7]) << 24));
        nk_wr32(cpu, dirrec + 32, b * 64);
        // Remembers the match, so that the next call starts after it.
        set_rec_word(cpu, rec, kPos, b);
        return dirrec;
    }
    return 0;
}

// Rewrites the 64 frames of block 0 only; the data blocks keep their contents. Returns 0 when done
// and 1 on failure.
uint32_t format_card(CPUState* cpu, uint32_t rec) {
    const uint32_t unit = rec_word(cpu, rec, kUnit);
    if (unit >= 32) return 1;
    const uint32_t port = unit / 16;
    if (!memcard_is_present(port)) return 1;
    bool ok = true;
    for (uint32_t fr = 0; fr < 64; ++fr) {
        Frame f;
        std::memset(f, 0, sizeof f);
        // Frames 0 and 63 get the header letters, 1 to 15 become free directory entries with no
        // link, 16 to 35 are filled with FF in bytes 0 to 3 and 8 to 9, and 36 to 62 stay zero.
        if (fr == 0 || fr == 63) {
            f[0] = 'M';
            f[1] = 'C';
        } else if (fr <= 15) {
            f[0] = 0xA0;
            f[8] = f[9] = 0xFF;
        } else if (fr <= 35) {
            f[0] = f[1] = f[2] = f[3] = 0xFF;
            f[8] = f[9] = 0xFF;
        }
        // The write stands before `&& ok` so that the remaining frames are still attempted after
        // one has failed.
        ok = write_with_checksum(port, fr, f) && ok;
    }
    if (ok && flush_ok(port)) {
        // One word per port, which psx_native_card_service also sets from the result of
        // nk_initialize_volume.
        nk_set_kw(cpu, 0xB160u + 4 * port, 1);
        return 0;
    }
    nk_set_kw(cpu, 0xB160u + 4 * port, 0);
    return 1;
}

// Directory states of a save's blocks: in use (first, middle, last) and the same deleted.
constexpr uint8_t kFirstInUse = 0x51, kFirstDeleted = 0xA1;

// The card of the record's unit, ready for directory work: its port, or -1.
int ready_port(CPUState* cpu, uint32_t rec) {
    const uint32_t unit = rec_word(cpu, rec, kUnit);
    if (unit >= 32) return -1;
    const uint32_t port = unit / 16;
    if (!memcard_is_present(port) || !port_idle(cpu, port) || !card_header_ok(port)) return -1;
    return static_cast<int>(port);
}

// Fills entries 1 to 15 and leaves dir[0] untouched, so callers must not read it.
bool read_directory(uint32_t port, Frame dir[16]) {
    for (uint32_t b = 1; b < 16; ++b)
        if (!read_dir_frame(port, b, dir[b])) return false;
    return true;
}

// The blocks of the save named `want` whose first block is in state `first` (in use or
// deleted), in chain order; empty when there is none or its chain is broken.
std::vector<uint32_t> save_chain(Frame dir[16], const char want[20], uint8_t first) {
    uint32_t b = 1;
    while (b < 16 && !(dir[b][0] == first && std::memcmp(dir[b] + 10, want, 20) == 0)) ++b;
    if (b == 16) return {};
    std::vector<uint32_t> chain;
    // A link leading back to a block already visited would otherwise loop forever.
    bool seen[16] = {};
    for (;;) {
        const uint8_t state = dir[b][0];
        // For a save in use the first block must read 0x51 and the later ones 0x52 or 0x53; for a
        // deleted one these are 0xA1, then 0xA2 or 0xA3.
        const uint8_t want_state = chain.empty() ? first : static_cast<uint8_t>(first + 1);
        const uint32_t next = dir[b][8] | (dir[b][9] << 8);
        // A middle block reads 2 past the first's state, the last one 3 (or the first itself).
        if (seen[b] || (state != want_state && state != first + 2 && !(next == 0xFFFFu && state == first))) return {};
        seen[b] = true;
        chain.push_back(b);
        if (next == 0xFFFFu) return chain;
        // Link 14 means block 15, the last one. A larger value would index past dir and seen.
        if (next > 14) return {};
        b = next + 1;
    }
}

// Erase (deleted = true) or undelete a save: every block of its chain changes state. 0 done.
uint32_t change_save_state(CPUState* cpu, uint32_t rec, uint32_t name, bool deleted) {
    const int port = ready_port(cpu, rec);
    char want[20];
    Frame dir[16];
    // The port is tested first, because the directory read needs a valid one.
    if (port < 0 || !read_card_name(cpu, name, want) || !read_directory(port, dir)) return 1;
    const std::vector<uint32_t> chain = save_chain(dir, want, deleted ? kFirstInUse : kFirstDeleted);
    // A save undeleted beside one of the same name would leave two.
    if (chain.empty() || (!deleted && !save_chain(dir, want, kFirstInUse).empty())) return 1;
    for (uint32_t b : chain) {
        // Only the high half of the state changes: 0x51 becomes 0xA1 and 0x53 becomes 0xA3, and
        // undeleting reverses it. Links, size and name stay, which is what lets save_chain find a
        // deleted save again.
        dir[b][0] = static_cast<uint8_t>((dir[b][0] & 0x0Fu) | (deleted ? 0xA0u : 0x50u));
        if (!write_with_checksum(port, b, dir[b])) return 1;
    }
    return flush_ok(port) ? 0u : 1u;
}

// Renames a save on the card (both records name the same card). 0 done.
uint32_t rename_save(CPUState* cpu, uint32_t rec, uint32_t from, uint32_t rec2, uint32_t to) {
    const int port = ready_port(cpu, rec);
    char old_name[20], new_name[20];
    Frame dir[16];
    if (port < 0 || !record_ok(rec2) || rec_word(cpu, rec2, kUnit) != rec_word(cpu, rec, kUnit) ||
        !read_card_name(cpu, from, old_name) || !read_card_name(cpu, to, new_name) || !read_directory(port, dir))
        return 1;
    const std::vector<uint32_t> chain = save_chain(dir, old_name, kFirstInUse);
    // A new name equal to the old one is refused as well, since the save itself is found under it.
    // A deleted save with that name is no obstacle.
    if (chain.empty() || !save_chain(dir, new_name, kFirstInUse).empty()) return 1;
    // Only the first block's frame carries the name. All 20 padded bytes are copied, so nothing of
    // a longer old name remains.
    std::memcpy(dir[chain[0]] + 10, new_name, 20);
    if (!write_with_checksum(port, chain[0], dir[chain[0]])) return 1;
    return flush_ok(port) ? 0u : 1u;
}

// Runs one card device function, with the file record in A0. Returns 1 when handled, with the
// answer in v0, and 0 for a bad record address or another number. The answers differ: open and
// transfers give -1 on failure, the directory changes and format give 1, and the searches give 0.
int service_device(CPUState* cpu, uint32_t fn) {
    const uint32_t rec = reg(cpu, NK_A0);
    if (!record_ok(rec)) return 0;
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t a1 = reg(cpu, NK_A1);
    switch (fn) {
    case 0x65: v0 = static_cast<uint32_t>(open_card_file(cpu, rec)); break;
    case 0x66:
    case 0x67: {
        const int32_t len = static_cast<int32_t>(reg(cpu, NK_A2));
        // Mode bit 0x8000 selects the queued transfer, which returns before the data has moved;
        // otherwise the transfer is finished on return and starts at the record's position.
        if (rec_word(cpu, rec, kMode) & 0x8000u)
            v0 = static_cast<uint32_t>(async_transfer(cpu, rec, a1, len, fn == 0x67));
        else
            v0 = static_cast<uint32_t>(nk_transfer_file_at(cpu, rec, a1, len, fn == 0x67, rec_word(cpu, rec, kPos)));
        break;
    }
    case 0x68: {
        const uint32_t unit = rec_word(cpu, rec, kUnit);
        // Changes nothing: 0 if the port is idle, 1 if it is busy or the unit is out of range.
        v0 = (unit < 32 && port_idle(cpu, unit / 16)) ? 0u : 1u;
        break;
    }
    case 0x69: {
        // The pattern is kept in kernel memory because function 0x6A passes none and must go on
        // with the same one.
        for (uint32_t i = 0; i < 21; ++i) {
            const uint32_t c = nk_rd8(cpu, a1 + i);
            nk_wr8(cpu, NK_KSEG0(NK_SEARCH_PATTERN) + i, c);
            if (c == 0) break;
        }
        // Makes find_file begin at block 1.
        set_rec_word(cpu, rec, kPos, 0);
        v0 = find_file(cpu, rec, reg(cpu, NK_A2), true);
        break;
    }
    case 0x6A: v0 = find_file(cpu, rec, a1, false); break;
    case 0x6B: v0 = change_save_state(cpu, rec, a1, true); break;
    case 0x6C: v0 = change_save_state(cpu, rec, a1, false); break;
    case 0x6D: v0 = format_card(cpu, rec); break;
    case 0x6E: v0 = rename_save(cpu, rec, a1, reg(cpu, NK_A2), reg(cpu, NK_A3)); break;
    default: return 0;
    }
    return 1;
}

// ---- generic file functions ----

// Calls one of the device's operations as a guest routine; false when the word is 0.
bool call_op(CPUState* cpu, uint32_t rec, uint32_t op_off, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t* result,
             uint32_t a3 = 0) {
    const uint32_t dev = rec_word(cpu, rec, kDevice);
    // The segment bits are stripped, so the device record is found whichever segment its stored
    // address uses.
    const uint32_t op = nk_rd32(cpu, NK_KSEG0(dev & 0x1FFFFFFFu) + op_off);
    if (op == 0) return false;
    // Only RA is put back after the call. A0 to A3 keep whatever the routine left, so callers must
    // copy their arguments first, as service_file does.
    const uint32_t ra = reg(cpu, NK_RA);
    reg(cpu, NK_A0) = a0;
    reg(cpu, NK_A1) = a1;
    reg(cpu, NK_A2) = a2;
    reg(cpu, NK_A3) = a3;
    // The routine returns to this address, which is also the one where the dispatch stops.
    reg(cpu, NK_RA) = PSX_NATIVE_CALLBACK_STOP;
    psx_dispatch_call(cpu, op, PSX_NATIVE_CALLBACK_STOP);
    reg(cpu, NK_RA) = ra;
    *result = reg(cpu, NK_V0);
    return true;
}

// A record is free while its mode word is 0. The one returned is cleared but still has mode 0, so
// the caller must follow with take_record before anything else looks for a free record.
int free_descriptor(CPUState* cpu) {
    for (uint32_t d = 2; d < 16; ++d)
        if (rec_word(cpu, record_of(d), kMode) == 0) {
            nk_fill_bytes(cpu, record_of(d), 0, NK_FILE_RECORD_BYTES);
            set_rec_word(cpu, record_of(d), kDesc, d);
            return static_cast<int>(d);
        }
    return -1;
}

// "buP0:" prefix; the port, or -1.
int card_name_port(CPUState* cpu, uint32_t name) {
    if (!nk_in_ram(name, 5)) return -1;
    char p[5];
    for (uint32_t i = 0; i < 5; ++i) p[i] = static_cast<char>(nk_rd8(cpu, name + i));
    // "bu00:" gives port 0 and "bu10:" gives port 1; other names, such as "bu01:", give -1.
    if (p[0] != 'b' || p[1] != 'u' || (p[2] != '0' && p[2] != '1') || p[3] != '0' || p[4] != ':') return -1;
    return p[2] - '0';
}

// A nonzero mode is what marks the record as taken. The unit is port * 16, so port 1 gets unit 16
// and dividing by 16 gives the port back.
void take_record(CPUState* cpu, uint32_t rec, uint32_t mode, int port) {
    set_rec_word(cpu, rec, kMode, mode);
    set_rec_word(cpu, rec, kUnit, static_cast<uint32_t>(port) * 16);
    set_rec_word(cpu, rec, kDevice, NK_DEVICE_BU);
}

// 1 handled (v0 set), 0 not handled.
int service_file(CPUState* cpu, uint32_t fn) {
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1), a2 = reg(cpu, NK_A2);
    uint32_t result = 0;
    switch (fn) {
    case 0x32: {
        const int port = card_name_port(cpu, a0);
        // Mode 0 is left unhandled; stored in the record, it would mean "free".
        if (port < 0 || a1 == 0) return 0;
        const int d = free_descriptor(cpu);
        if (d < 0) {
            v0 = 0xFFFFFFFFu;
            break;
        }
        const uint32_t rec = record_of(static_cast<uint32_t>(d));
        // The record must be filled before the open operation runs, because that reads the unit
        // and the device from it.
        take_record(cpu, rec, a1, port);
        if (!call_op(cpu, rec, kOpOpen, rec, a0 + 5, a1, &result)) result = 0xFFFFFFFFu;
        if (result == 0) {
            v0 = static_cast<uint32_t>(d);
        } else {
            // A failed open gives the descriptor back.
            set_rec_word(cpu, rec, kMode, 0);
            v0 = result;
        }
        break;
    }
    case 0x41: {
        const int port = card_name_port(cpu, a0);
        if (port < 0) return 0;
        const int d = free_descriptor(cpu);
        if (d < 0) {
            v0 = 0xFFFFFFFFu;
            break;
        }
        const uint32_t rec = record_of(static_cast<uint32_t>(d));
        // The record is only borrowed to carry the unit to the device operation, and is released
        // whatever the result.
        take_record(cpu, rec, 1, port);
        const bool called = call_op(cpu, rec, kOpFormat, rec, 0, 0, &result);
        set_rec_word(cpu, rec, kMode, 0);
        // The operation reports success as 0, while this call answers 1 for success.
        v0 = (called && result == 0) ? 1u : 0u;
        break;
    }
    case 0x44:    // FileRename(old, new)
    case 0x45:    // FileDelete(name)
    case 0x46: {  // FileUndelete(name): 1 done, 0 failed
        const int port = card_name_port(cpu, a0);
        // Both names must be on the same port, since the rename gets one record for both of them.
        if (port < 0 || (fn == 0x44 && card_name_port(cpu, a1) != port)) return 0;
        const int d = free_descriptor(cpu);
        if (d < 0) {
            v0 = 0;
            break;
        }
        const uint32_t rec = record_of(static_cast<uint32_t>(d));
        take_record(cpu, rec, 1, port);
        const bool called = fn == 0x44   ? call_op(cpu, rec, kOpRename, rec, a0 + 5, rec, &result, a1 + 5)
                            : fn == 0x45 ? call_op(cpu, rec, kOpErase, rec, a0 + 5, 0, &result)
                                         : call_op(cpu, rec, kOpUndelete, rec, a0 + 5, 0, &result);
        set_rec_word(cpu, rec, kMode, 0);
        v0 = (called && result == 0) ? 1u : 0u;
        break;
    }
    case 0x42: {
        const int port = card_name_port(cpu, a0);
        if (port < 0) return 0;
        // The search record outlives the call: the first search takes a descriptor, later ones
        // reuse it, and 0x43 continues from it. It keeps mode 1, so free_descriptor does not hand
        // it out.
        uint32_t rec = nk_kw(cpu, NK_SEARCH_RECORD);
        if (rec == 0) {
            const int d = free_descriptor(cpu);
            if (d < 0) {
                v0 = 0;
                break;
            }
            rec = record_of(static_cast<uint32_t>(d));
        }
        take_record(cpu, rec, 1, port);
        nk_set_kw(cpu, NK_SEARCH_RECORD, rec);
        v0 = call_op(cpu, rec, kOpFirst, rec, a0 + 5, a1, &result) ? result : 0xFFFFFFFFu;
        break;
    }
    case 0x43: {
        const uint32_t rec = nk_kw(cpu, NK_SEARCH_RECORD);
        if (rec == 0) {
            v0 = 0;
            break;
        }
        v0 = call_op(cpu, rec, kOpNext, rec, a0, 0, &result) ? result : 0xFFFFFFFFu;
        break;
    }
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36: {
        // The range test comes first, so that record_of is not given a number outside the table.
        const bool valid = a0 >= 2 && a0 <= 15 && rec_word(cpu, record_of(a0), kMode) != 0 &&
                           rec_word(cpu, record_of(a0), kDevice) == NK_DEVICE_BU;
        if (!valid) {
            v0 = 0xFFFFFFFFu;
            break;
        }
        const uint32_t rec = record_of(a0);
        if (fn == 0x33) {
            // The base is the start, the current position or the end of the file for a2 of 0, 1 or
            // 2. The sum is 64-bit so it cannot wrap: position 100 with offset -200 gives -100 and
            // is refused. A position beyond the file's end is accepted here; nk_transfer_file_at
            // refuses it later.
            const int64_t base = a2 == 0 ? 0 : a2 == 1 ? rec_word(cpu, rec, kPos) : a2 == 2 ? rec_word(cpu, rec, kSize) : -1;
            const int64_t off = static_cast<int32_t>(a1);
            const int64_t np = base + off;
            if (base < 0 || (a2 == 0 && off < 0) || np < 0 || np > 0xFFFFFFFFll) {
                v0 = 0xFFFFFFFFu;
                break;
            }
            set_rec_word(cpu, rec, kPos, static_cast<uint32_t>(np));
            v0 = static_cast<uint32_t>(np);
        } else if (fn == 0x36) {
            // The descriptor is freed only if the device's close answers 0; otherwise it stays
            // open.
            if (call_op(cpu, rec, kOpClose, rec, 0, 0, &result) && result == 0) {
                set_rec_word(cpu, rec, kMode, 0);
                v0 = 0;
            } else {
                v0 = 0xFFFFFFFFu;
            }
        } else {
            v0 = call_op(cpu, rec, fn == 0x34 ? kOpRead : kOpWrite, rec, a1, a2, &result) ? result : 0xFFFFFFFFu;
        }
        break;
    }
    default:
        return 0;
    }
    // Reached by failures answered in v0 as well; only calls returned as not handled skip the
    // charge.
    nk_charge(32);
    return 1;
}

}  // namespace

// Moves the bytes before returning, from any position and for any length, by following the file's
// block chain. Returns the number moved, which is smaller than asked near the end of the file and
// 0 exactly at it, or -1 on failure.
int32_t nk_transfer_file_at(CPUState* cpu, uint32_t rec, uint32_t buffer, int32_t length, int write,
                            uint32_t position) {
    const uint32_t port = rec_word(cpu, rec, kUnit) / 16;
    if (port > 1 || !memcard_is_present(port) || !port_idle(cpu, port) || !card_header_ok(port)) return -1;
    const uint32_t size = rec_word(cpu, rec, kSize);
    if (size < position || length < 0) return -1;
    uint32_t len = static_cast<uint32_t>(length);
    if (len != 0 && !nk_in_ram(buffer, len)) return -1;
    // Size 8192, position 8000 and length 500 leave 192 bytes. The check above used the full
    // length, so the buffer must be in RAM even for the part that is cut off.
    if (len > size - position) len = size - position;
    uint32_t chain[15], blocks = 0;
    bool seen[16] = {};
    uint32_t b = rec_word(cpu, rec, kFirst) / 64;
    if (b < 1 || b > 15) return -1;
    // The chain is read anew from the card on each call. A repeated block, a bad checksum or a
    // block not in use fails the transfer before any data moves.
    for (;;) {
        Frame f;
        if (seen[b] || !read_dir_frame(port, b, f) || f[0] < 0x50 || f[0] > 0x5F) return -1;
        seen[b] = true;
        chain[blocks++] = b;
        const uint32_t next = f[8] | (f[9] << 8);
        if (next == 0xFFFFu) break;
        if (next > 14) return -1;
        b = next + 1;
    }
    const uint64_t chain_bytes = static_cast<uint64_t>(blocks) * kBlockBytes;
    // A directory size larger than the chain can hold is refused, so the index into chain below
    // stays within the blocks found.
    if (chain_bytes < size || chain_bytes < static_cast<uint64_t>(position) + len) return -1;
    uint32_t done = 0;
    while (done < len) {
        const uint32_t p = position + done;
        // With chain {3, 5} and p = 8320, the block index is 1 and the frame within it 65 % 64 =
        // 1, giving card frame 5 * 64 + 1 = 321.
        const uint32_t frame = chain[p / kBlockBytes] * 64 + (p / kFrame) % 64;
        const uint32_t in = p % kFrame;
        const uint32_t n = len - done < kFrame - in ? len - done : kFrame - in;
        Frame f;
        // Read when writing too, so that bytes of the frame outside the written range keep their
        // values.
        if (!read_frame(port, frame, f)) return -1;
        if (write) {
            for (uint32_t i = 0; i < n; ++i) f[in + i] = static_cast<uint8_t>(nk_rd8(cpu, buffer + done + i));
            if (memcard_write_sector(port, frame, f) != 0) return -1;
        } else {
            for (uint32_t i = 0; i < n; ++i) nk_wr8(cpu, buffer + done + i, f[in + i]);
        }
        done += n;
    }
    if (write && !flush_ok(port)) return -1;
    // The position moves only after everything has succeeded, including the flush.
    set_rec_word(cpu, rec, kPos, position + len);
    return static_cast<int32_t>(len);
}

int nk_initialize_volume(uint32_t port) {
    Frame f;
    if (!read_frame(port, 0, f) || f[0] != 'M' || f[1] != 'C') return 0;
    // Copies frame 0 as read into frame 63, which tests that the card can be written.
    if (memcard_write_sector(port, 63, f) != 0 || !flush_ok(port)) return 0;
    // The result is 1 only if frames 1 to 35 all pass their checksum, as they do after
    // format_card.
    for (uint32_t fr = 1; fr <= 35; ++fr)
        if (!read_dir_frame(port, fr, f)) return 0;
    return 1;
}

extern "C" int psx_native_card_service(CPUState* cpu, uint32_t vector, uint32_t fn) {
    const bool file_call = (vector == 0xA0 && (fn <= 0x04 || (fn >= 0x65 && fn <= 0x6E) || fn == 0x55 || fn == 0x70)) ||
                           (vector == 0xB0 && ((fn >= 0x32 && fn <= 0x36) || (fn >= 0x41 && fn <= 0x46)));
    // Each file call works on the card as it is when the call starts (another program's save
    // included); what it writes is published only if the card was not changed again meanwhile.
    if (file_call)
        for (uint32_t port = 0; port < 2; ++port) memcard_refresh(port);
    // Maps A0:00 to A0:04 onto the numbers 0x32 to 0x36, so both tables share one implementation;
    // A0:02 becomes 0x34.
    if (vector == 0xA0 && fn <= 0x04) return service_file(cpu, fn + 0x32);
    if (vector == 0xB0 && ((fn >= 0x32 && fn <= 0x36) || (fn >= 0x41 && fn <= 0x46))) return service_file(cpu, fn);
    if (vector == 0xA0 && fn >= 0x65 && fn <= 0x6E) return service_device(cpu, fn);
    if (vector == 0xA0 && (fn == 0x55 || fn == 0x70)) {
        for (uint32_t port = 0; port < 2; ++port)
            nk_set_kw(cpu, 0xB160u + 4 * port, static_cast<uint32_t>(nk_initialize_volume(port)));
        nk_set_kw(cpu, 0xB110u, 0);
        reg(cpu, NK_V0) = 0;
        nk_charge(128);
        return 1;
    }
    // The remaining calls go to the card driver, without the refresh above.
    return nk_service_card_driver(cpu, vector, fn);
}
