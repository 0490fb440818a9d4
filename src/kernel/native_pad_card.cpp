// The native kernel's controller-port driver: the pad half (InitPAD, StartPAD, StopPAD and the
// two legacy pad functions) and the memory-card request half (InitCARD, StartCARD, StopCARD,
// sector requests, card information and card load). One vblank routine serves both: it copies
// each pad's packet into the game's buffer and serves one queued card request, alternating
// between the ports.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/kernel_fatal.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_bios_services.h"
#include "kernel/native_kernel_events.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace {

// Service calls mostly change kernel words in guest RAM, and the vblank routine acts on them
// later. The init calls set flags and write the interrupt node, the start calls link that node
// into the priority 2 chain, and enqueue records one request per port. With the flags on, a vblank
// call fills the pad buffers, then carries out one port's request on the host card and reports it
// through events. The port state word is the hand-over: even while a request waits, odd once the
// port is idle.
inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

// Each served request ends with an event of this class; kCardClassB is added for file requests and
// for those queued with notify set.
constexpr uint32_t kCardClass = 0xF0000011u;
constexpr uint32_t kCardClassB = 0xF4000001u;

CPUState* s_bound_cpu = nullptr;

[[noreturn]] void pad_gap(const char* msg) { kernel_fatal("%s", msg); }
[[noreturn]] void pad_gap_port(unsigned port) {
    kernel_fatal("native BIOS PAD provider gap: invalid packet/buffer on port %u", port);
}

// Runs f with a0 = 2 (priority) and a1 = node 6; a0, a1 and v0 are restored afterwards.
template <typename F>
int with_node_args(CPUState* cpu, F f) {
    // The chain service takes its arguments from guest registers, so the program's own values are
    // saved here and put back whatever f returns.
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1), v0 = reg(cpu, NK_V0);
    reg(cpu, NK_A0) = 2;
    reg(cpu, NK_A1) = NK_NODE_PADCARD;
    const int r = f();
    reg(cpu, NK_A0) = a0;
    reg(cpu, NK_A1) = a1;
    reg(cpu, NK_V0) = v0;
    return r;
}

// Both buffers are checked before either is cleared, so a bad second one leaves guest memory and
// the driver words as they were. A null buffer or a size of zero or less is neither checked nor
// cleared.
bool init_pad(CPUState* cpu, uint32_t b1, uint32_t s1, uint32_t b2, uint32_t s2) {
    const uint32_t bufs[2] = {b1, b2}, sizes[2] = {s1, s2};
    for (int i = 0; i < 2; ++i)
        if (bufs[i] != 0 && static_cast<int32_t>(sizes[i]) > 0 && !nk_in_ram(bufs[i], sizes[i])) return false;
    for (int i = 0; i < 2; ++i)
        if (bufs[i] != 0 && static_cast<int32_t>(sizes[i]) > 0) nk_fill_bytes(cpu, bufs[i], 0, sizes[i]);
    nk_set_kw(cpu, 0xB0E0u, b1);
    nk_set_kw(cpu, 0xB0E4u, b2);
    nk_set_kw(cpu, 0xB0E8u, 1);
    nk_set_kw(cpu, 0xB0ECu, 0);
    nk_set_kw(cpu, 0xB108u, 1);
    psx_native_padcard_init(cpu);
    return true;
}

void serial_setup(CPUState* cpu) {
    nk_wr16(cpu, 0x1F80104Au, 0x40);
    nk_wr16(cpu, 0x1F80104Eu, 0x88);
    nk_wr16(cpu, 0x1F801048u, 0x0D);
    nk_wr16(cpu, 0x1F80104Au, 0);
}

bool start_pad(CPUState* cpu) {
    if (nk_kw(cpu, 0xB0E8u) == 0) return false;
    const int ok = with_node_args(cpu, [&] {
        // Function 3 takes the node off the chain, function 2 puts it on. Removing it first keeps
        // a repeated StartPAD from linking the same node twice.
        return nk_service_irq_chain(cpu, 0x03) && nk_service_irq_chain(cpu, 0x02);
    });
    if (!ok) return false;
    serial_setup(cpu);
    // Status bits are acknowledged by writing 0, so this drops a vblank left pending in bit 0 and
    // keeps the other bits; only then is vblank unmasked.
    nk_wr32(cpu, NK_I_STAT, 0xFFFFFFFEu);
    nk_wr32(cpu, NK_I_MASK, nk_rd32(cpu, NK_I_MASK) | 1u);
    nk_set_kw(cpu, 0xB004u, 1);
    nk_set_kw(cpu, 0xB014u, 0);
    cpu->cop0[PSX_COP0_SR] |= 0x401u;
    return true;
}

int enqueue(CPUState* cpu, uint32_t state, uint32_t notify) {
    const uint32_t unit = reg(cpu, NK_A0);
    if (unit > 31) return 0;
    // Units 0 to 15 belong to port 0 and 16 to 31 to port 1. Unit 17 is accepted for port 1, but
    // the vblank routine fails it because 17 & 15 is not 0.
    const uint32_t port = unit / 16;
    // A clear bit 0 means a request still waits, and its record must not be overwritten.
    if (!(nk_kw(cpu, nk_port_state_addr(port)) & 1u)) return 0;
    uint32_t frame = 0, buffer = 0;
    if (state == 2 || state == 4) {
        frame = reg(cpu, NK_A1);
        buffer = reg(cpu, NK_A2);
        if (frame > 1023 || !nk_in_ram(buffer, 128)) return 0;
    }
    const uint32_t rec = nk_port_record_addr(port);
    nk_set_kw(cpu, rec, unit);
    nk_set_kw(cpu, rec + 4, frame);
    nk_set_kw(cpu, rec + 8, buffer);
    nk_set_kw(cpu, rec + 12, 0);
    nk_set_kw(cpu, rec + 16, notify);
    // Written after the record is filled, since an even state is what makes it a request to serve.
    nk_set_kw(cpu, nk_port_state_addr(port), state);
    return 1;
}

// Drops what the kernel remembers of the old cards. A waiting request gets its cancel mark, so the
// vblank routine ends it as a failure and the program still receives an event.
void cards_replaced() {
    CPUState* cpu = s_bound_cpu;
    if (!cpu || nk_kw(cpu, 0xB100u) == 0) return;
    for (uint32_t port = 0; port < 2; ++port) {
        if (!(nk_kw(cpu, nk_port_state_addr(port)) & 1u)) nk_set_kw(cpu, nk_port_record_addr(port) + 12, 1);
        nk_set_kw(cpu, 0xB160u + 4 * port, 0);
    }
    // Descriptors 0 and 1 are the console's and stay open; a zero first word closes a record.
    for (uint32_t d = 2; d < 16; ++d) nk_set_kw(cpu, 0xB180u + NK_FILE_RECORD_BYTES * d, 0);
    nk_set_kw(cpu, NK_SEARCH_RECORD, 0);
}

void poll_pads(CPUState* cpu) {
    if (nk_kw(cpu, 0xB0E8u) == 0) pad_gap("native BIOS PAD provider gap: active driver has no InitPAD buffers\n");
    for (uint32_t port = 0; port < 2; ++port) {
        const uint32_t buf = nk_kw(cpu, 0xB0E0u + 4 * port);
        // A port InitPAD gave no buffer has nowhere to receive its packet.
        if (buf == 0) continue;
        uint8_t packet[64];
        const int len = sio_read_pad_packet(port, packet);
        if (len < 1 || len > 34 || !nk_in_ram(buf, static_cast<uint32_t>(len)))
            pad_gap_port(port);
        for (int i = 0; i < len; ++i) nk_wr8(cpu, buf + static_cast<uint32_t>(i), packet[i]);
    }
    // The legacy word is made from the game's buffers, so both packets must be copied first.
    if (nk_kw(cpu, 0xB0ECu) != 0 && !psx_native_pad_read_legacy(cpu, nullptr))
        pad_gap("native BIOS PAD provider gap: invalid legacy button buffer\n");
}

enum Outcome { kFail, kSuccess, kNewCard };

}  // namespace

uint32_t nk_port_state_addr(uint32_t port) { return 0xB118u + 4 * port; }
// Byte offsets in a record: 0 unit, 4 frame, 8 buffer, 12 cancel mark, 16 notify, 20 file record
// address, 24 the count for a file transfer. Port 1's record starts at 0xB140 and ends just below
// the volume words at 0xB160.
uint32_t nk_port_record_addr(uint32_t port) { return 0xB120u + 0x20 * port; }

extern "C" {

void psx_native_padcard_init(CPUState* cpu) {
    nk_set_kw(cpu, NK_NODE_PADCARD, 0);
    nk_set_kw(cpu, NK_NODE_PADCARD + 4, 0x8000A150u);
    nk_set_kw(cpu, NK_NODE_PADCARD + 8, 0x8000A154u);
    nk_set_kw(cpu, NK_NODE_PADCARD + 12, 0);
}

int psx_native_padcard_set_active(CPUState* cpu, int active) {
    const uint32_t table = nk_kw(cpu, 0x100);
    if (table == 0 || !nk_in_ram(table, 32) || !nk_in_ram(NK_KSEG0(NK_NODE_PADCARD), 12)) return 0;
    return with_node_args(cpu, [&] {
        if (!nk_service_irq_chain(cpu, 0x03)) return 0;
        if (active) {
            // The table has an 8-byte entry for each of four priorities, so priority 2 sits at 2 *
            // 8 = 16. The old head is saved in the node's link before the node replaces it; the
            // other order would lose the rest of the chain.
            const uint32_t head = table + 16;
            nk_wr32(cpu, NK_NODE_PADCARD, nk_rd32(cpu, head));
            nk_wr32(cpu, head, NK_NODE_PADCARD);
        }
        return 1;
    });
}

// Packs both pads into one word, port 0 in the low half and port 1 in the high half. A clear bit
// is a pressed button, so all ones means no input. A failure returns before the destination is
// written.
int psx_native_pad_read_legacy(CPUState* cpu, uint32_t* out) {
    const uint32_t dest = nk_kw(cpu, 0xB0ECu);
    if (nk_kw(cpu, 0xB0E8u) == 0 || (dest & 3u) || !nk_in_ram(dest, 4)) return 0;
    uint32_t result = 0xFFFFFFFFu;
    for (uint32_t port = 0; port < 2; ++port) {
        const uint32_t buf = nk_kw(cpu, 0xB0E0u + 4 * port);
        if (!nk_in_ram(buf, 4)) return 0;
        const uint32_t id = nk_rd8(cpu, buf + 1);
        // A port with another id or a nonzero first byte keeps 0xFFFF. Id 0x41 with data bytes
        // 0xFE and 0xFF on port 0 gives 0xFEFF, so the word is 0xFFFFFEFF when port 1 has no
        // usable pad.
        if (nk_rd8(cpu, buf) != 0 || (id != 0x41 && id != 0x23)) continue;
        uint32_t bits = (nk_rd8(cpu, buf + 2) << 8) | nk_rd8(cpu, buf + 3);
        if (id == 0x23) {
            if (!nk_in_ram(buf, 7)) return 0;
            // Bytes 5 and 6 become buttons above a threshold of 0x10. With bits 0xFFFF and both
            // bytes 0x20, bit 0x40 is cleared (0xFFBF), then bit 0x80 (0xFF3F). Both branches set
            // 0x80, so byte 6 has to be tested after them.
            if (nk_rd8(cpu, buf + 5) <= 0x10)
                bits |= 0x7C7u;
            else
                bits = (bits & ~0x40u) | 0x787u;
            if (nk_rd8(cpu, buf + 6) > 0x10) bits &= ~0x80u;
        }
        const uint32_t shift = 16 * port;
        result = (result & ~(0xFFFFu << shift)) | ((bits & 0xFFFFu) << shift);
    }
    nk_wr32(cpu, dest, result);
    if (out) *out = result;
    return 1;
}

void psx_native_card_bind(CPUState* cpu) {
    s_bound_cpu = cpu;
    sio_set_cards_replaced_hook(cpu ? cards_replaced : nullptr);
}

void psx_native_card_vblank(CPUState* cpu) {
    const bool pads = nk_kw(cpu, 0xB108u) != 0, cards = nk_kw(cpu, 0xB104u) != 0;
    if (pads) poll_pads(cpu);
    if (!pads && !cards) return;
    if (nk_kw(cpu, 0xB004u)) nk_wr32(cpu, NK_I_STAT, 0xFFFFFFFEu);
    if (!cards) return;
    static const uint32_t kSpecs[5] = {4, 0x8000, 0x100, 0x200, 0x2000};
    // Withdraws earlier results. This comes before the idle check, so it also happens on a call
    // that serves no request.
    for (uint32_t s : kSpecs) psx_native_bios_event(cpu, kCardClass, s, 0);
    // The ports take turns. InitCARD stores 0, so the first call after it looks at port 1 and the
    // second at port 0.
    const uint32_t port = nk_kw(cpu, 0xB10Cu) ^ 1u;
    nk_set_kw(cpu, 0xB10Cu, port);
    const uint32_t state_addr = nk_port_state_addr(port);
    const uint32_t state = nk_kw(cpu, state_addr);
    if (state & 1u) return;

    const uint32_t rec = nk_port_record_addr(port);
    const uint32_t unit = nk_kw(cpu, rec), frame = nk_kw(cpu, rec + 4), buffer = nk_kw(cpu, rec + 8);
    const uint32_t file_rec = nk_kw(cpu, rec + 20);
    const bool file_req = state == 8 || state == 10;
    uint32_t file_class = 0;
    // The word at 0x28 is the descriptor number and doubles as the file's event class. It stays 0
    // for a record outside RAM, which the descriptor check below refuses.
    if (file_req && nk_in_ram(file_rec, NK_FILE_RECORD_BYTES)) file_class = nk_rd32(cpu, file_rec + 0x28);

    Outcome outcome = kFail;
    // Compared again after the request, to notice another program's save that turned up while it
    // ran.
    const uint32_t changes_before = memcard_outside_change_count();
    if (nk_kw(cpu, rec + 12) == 0 && (unit & 0xFu) == 0 && memcard_is_present(port)) {
        uint8_t sector[128];
        const bool writes = state == 4 || state == 6 || state == 10;
        // The request as the card's log names it: only reads and writes are of one frame.
        const std::string request = state == 2 || state == 4 ? (writes ? "write of frame " : "read of frame ") +
                                                                    std::to_string(frame)
                                    : state == 6 ? std::string("card load")
                                    : state == 8 ? std::string("file read")
                                    : state == 10 ? std::string("file write")
                                                  : std::string("card check");
        if (memcard_take_outside_change_for(port, request.c_str(), writes ? 1 : 0)) {
            // Another program saved to the card since this run read it: the request is not
            // carried out, and the game, told of a new card, reads its directory again rather
            // than laying a frame of the old one over that save.
            outcome = kNewCard;
        } else if ((sio_card_flag(port) & 0x08) && nk_kw(cpu, 0xB110u) == 0) {
            // Function 0x50 sets 0xB110 to skip this refusal, and each served request clears it,
            // so it covers one request.
            outcome = kNewCard;
        } else if (file_req) {
            const uint32_t d = file_class;
            // The record must be the descriptor's own slot. The mask ignores the address segment,
            // so 0x8000B200 and 0x0000B200 count as the same place.
            const bool registered = d >= 2 && d <= 15 && nk_in_ram(file_rec, NK_FILE_RECORD_BYTES) &&
                                    ((NK_KSEG0(0xB180u + NK_FILE_RECORD_BYTES * d) ^ file_rec) & 0x1FFFFFFFu) == 0 &&
                                    nk_rd32(cpu, file_rec) != 0 && nk_rd32(cpu, file_rec + 0x1C) == NK_DEVICE_BU &&
                                    nk_rd32(cpu, file_rec + 4) == unit && (nk_rd32(cpu, file_rec) & 0x8000u);
            if (registered) {
                nk_set_kw(cpu, state_addr, 1);
                // Keeps frame * 128 within 32 bits: 0x1FFFFFF gives 0xFFFFFF80, while 0x2000000
                // would wrap to 0, the start of the file.
                if (frame <= 0x1FFFFFFu &&
                    nk_transfer_file_at(cpu, file_rec, buffer, static_cast<int32_t>(nk_kw(cpu, rec + 24)), state == 10,
                                        frame * 128) != -1)
                    outcome = kSuccess;
            }
        } else if (state == 0) {
            outcome = kSuccess;
        } else if (state == 6) {
            const int ok = nk_initialize_volume(port);
            nk_set_kw(cpu, 0xB160u + 4 * port, static_cast<uint32_t>(ok));
            if (ok) outcome = kSuccess;
        } else if (state == 2) {
            // The sector goes to a host buffer first, so a failed read leaves the program's buffer
            // alone.
            if (nk_in_ram(buffer, 128) && memcard_read_sector(port, frame, sector) == 0) {
                for (uint32_t i = 0; i < 128; ++i) nk_wr8(cpu, buffer + i, sector[i]);
                outcome = kSuccess;
            }
        } else if (state == 4) {
            if (nk_in_ram(buffer, 128)) {
                for (uint32_t i = 0; i < 128; ++i) sector[i] = static_cast<uint8_t>(nk_rd8(cpu, buffer + i));
                if (memcard_write_sector(port, frame, sector) == 0) {
                    memcard_flush(port);
                    // A write counts as done only once the flush has succeeded too.
                    if (memcard_last_flush_result(port) == 0) {
                        sio_card_mark_written(port);
                        outcome = kSuccess;
                    }
                }
            }
        }
        // A save that found, at its publication, another program's save made meanwhile was not
        // written and the card was read again: a new card, never "done".
        if (outcome == kFail && memcard_outside_change_count() != changes_before) outcome = kNewCard;
    }
    if (outcome == kNewCard) sio_card_show_inserted(port);

    nk_set_kw(cpu, 0xB114u, unit);
    nk_set_kw(cpu, 0xB110u, 0);
    const uint32_t notify = nk_kw(cpu, rec + 16);
    nk_set_kw(cpu, rec + 16, 0);
    // The port turns idle before events go out, because delivery can run a callback handler that
    // queues the next request. Both values are odd, so enqueue accepts either; 0x21 tells a caller
    // of function 0x5C that the request failed.
    nk_set_kw(cpu, state_addr, outcome == kFail ? 0x21u : 1u);
    uint32_t spec;
    if (outcome == kNewCard) {
        nk_set_kw(cpu, 0xB160u + 4 * port, 0);
        spec = 0x2000;
    } else if (outcome == kSuccess && state == 10) {
        psx_native_bios_event(cpu, file_class, 4, 1);
        psx_native_bios_event(cpu, kCardClassB, 4, 1);
        psx_native_bios_event(cpu, kCardClass, 4, 1);
        return;
    } else {
        spec = outcome == kSuccess ? 4u : 0x8000u;
    }
    if (file_req || notify) {
        psx_native_bios_event(cpu, kCardClassB, spec, 1);
        if (outcome == kSuccess && state == 8) psx_native_bios_event(cpu, file_class, 4, 1);
    }
    psx_native_bios_event(cpu, kCardClass, spec, 1);
}

}  // extern "C"

// Returns 1 when handled. A 0 with *failed set means a known function that could not be carried
// out; a 0 alone means the number is not one of these.
int nk_service_pad(CPUState* cpu, uint32_t fn, int* failed) {
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1);
    bool ok = true;
    switch (fn) {
    case 0x12:
        ok = init_pad(cpu, a0, a1, reg(cpu, NK_A2), reg(cpu, NK_A3));
        v0 = 1;
        break;
    case 0x13:
        ok = start_pad(cpu);
        v0 = 1;
        break;
    case 0x14:
        ok = psx_native_padcard_set_active(cpu, 0) != 0;
        nk_set_kw(cpu, 0xB014u, 1);
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
        v0 = 1;
        break;
    case 0x15: {
        const uint32_t sp = reg(cpu, NK_SP);
        if ((sp & 3u) || !nk_in_ram(sp, 16)) {
            ok = false;
            break;
        }
        nk_wr32(cpu, sp + 4, a1);
        nk_wr32(cpu, sp + 8, reg(cpu, NK_A2));
        nk_wr32(cpu, sp + 12, reg(cpu, NK_A3));
        if (a0 == 0x20000000u || a0 == 0x20000001u) {
            ok = (a1 & 3u) == 0 && nk_in_ram(a1, 4) &&
                 init_pad(cpu, NK_KSEG0(0xB600u), 34, NK_KSEG0(0xB640u), 34);
            if (ok) {
                // Has to follow init_pad, which zeroes this word, and precede start_pad, which
                // lets vblanks in.
                nk_set_kw(cpu, 0xB0ECu, a1);
                ok = start_pad(cpu);
            }
            v0 = 2;
        } else {
            v0 = 0;
        }
        break;
    }
    case 0x16: {
        uint32_t word = 0;
        ok = psx_native_pad_read_legacy(cpu, &word) != 0;
        v0 = word;
        break;
    }
    default:
        return 0;
    }
    if (!ok) {
        *failed = 1;
        return 0;
    }
    nk_charge(32);
    return 1;
}

int nk_service_card_driver(CPUState* cpu, uint32_t vector, uint32_t fn) {
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t a0 = reg(cpu, NK_A0);
    if (vector == 0xA0) {
        if (fn != 0xAB && fn != 0xAC) return 0;
        v0 = static_cast<uint32_t>(enqueue(cpu, fn == 0xAB ? 0 : 6, 1));
        nk_charge(32);
        return 1;
    }
    if (vector != 0xB0) return 0;
    switch (fn) {
    case 0x4A:
        psx_native_padcard_init(cpu);
        v0 = nk_kw(cpu, 0xB100u);
        nk_set_kw(cpu, 0xB100u, 1);
        // A nonzero a0 makes the vblank routine poll the pads as well, and poll_pads then requires
        // that InitPAD has run.
        nk_set_kw(cpu, 0xB108u, a0);
        nk_set_kw(cpu, 0xB10Cu, 0);
        nk_set_kw(cpu, nk_port_state_addr(0), 1);
        nk_set_kw(cpu, nk_port_state_addr(1), 1);
        break;
    case 0x4B:
        if (!psx_native_padcard_set_active(cpu, 1)) return 0;
        serial_setup(cpu);
        nk_set_kw(cpu, 0xB110u, 0);
        nk_set_kw(cpu, 0xB104u, 1);
        nk_set_kw(cpu, 0xB004u, 1);
        nk_set_kw(cpu, 0xB014u, 0);
        nk_wr32(cpu, NK_I_MASK, nk_rd32(cpu, NK_I_MASK) | 1u);
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
        v0 = 1;
        break;
    case 0x4C:
        if (!psx_native_padcard_set_active(cpu, 0)) return 0;
        // A request still waiting keeps its record and even state, and is served after the next
        // StartCARD.
        nk_set_kw(cpu, 0xB104u, 0);
        nk_set_kw(cpu, 0xB014u, 1);
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
        v0 = 1;
        break;
    case 0x4D: v0 = static_cast<uint32_t>(enqueue(cpu, 0, 0)); break;
    case 0x4E: v0 = static_cast<uint32_t>(enqueue(cpu, 4, 0)); break;
    case 0x4F: v0 = static_cast<uint32_t>(enqueue(cpu, 2, 0)); break;
    case 0x50: nk_set_kw(cpu, 0xB110u, 1); break;
    case 0x58: v0 = nk_kw(cpu, 0xB114u); break;
    case 0x5C:
        if (a0 > 1) return 0;
        v0 = nk_kw(cpu, nk_port_state_addr(a0));
        break;
    default:
        return 0;
    }
    nk_charge(32);
    return 1;
}
