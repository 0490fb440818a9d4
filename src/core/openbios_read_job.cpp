// The BIOS sector read. All state stays in guest registers and the guest stack frame, so the
// dispatcher can resume the routine at any of its return points, exactly as with the
// translated body.
#include "core/openbios_read_job.h"

#include "core/native_inline.h"
#include "machine/exceptions_native.h"
#include "machine/idle_skip.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"

namespace {

enum : uint32_t { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T1 = 9, S0 = 16, S1 = 17, S2 = 18, S3 = 19, S4 = 20,
                  S5 = 21, S6 = 22, S7 = 23, SP = 29, RA = 31 };

// Counters are decremented before they are tested, so 99999 allows that many failed attempts and
// the last one gives up.
constexpr uint32_t kRetries = 99999u;
constexpr uint32_t kErrorRetries = 10u;
constexpr uint32_t kMaxSector = 0x7FFFFF69u;  // sector + 150 must stay a positive 32-bit value
constexpr uint32_t kEvDone = 0x4BE0u, kEvError = 0x4BD4u, kEvReadError = 0x4BD8u;
constexpr uint32_t kWaitCap = 16384u;
constexpr uint32_t kModifiedKernelWait = 32u;

// Holds for 0 to 99: 59 becomes 5 * 16 + 9 = 0x59.
uint8_t bcd(uint32_t n) { return static_cast<uint8_t>((n / 10u) * 16u + n % 10u); }

// Only prepares the guest call. The caller must return at once so the dispatcher can run the
// vector, and the routine is entered again with pc at ret.
void call(CPUState* c, uint32_t vector, uint32_t fn, uint32_t ret) {
    c->gpr[T1] = fn;
    c->gpr[RA] = ret;
    c->pc = vector;
}

// ret chooses what follows the report: 0xBFC03CD0 may try the read again, the other return points
// finish with -1.
void error_report(CPUState* c, uint32_t code, uint32_t ret) {
    c->gpr[A0] = 0x44u;
    c->gpr[A1] = code;
    call(c, 0xA0u, 0xA1u, ret);
}

// Passes the address of the three BCD bytes that enter left at sp + 16.
void seek(CPUState* c) {
    c->gpr[A0] = c->gpr[SP] + 16u;
    call(c, 0xA0u, 0x78u, 0xBFC03B78u);
}

void test_event(CPUState* c, uint32_t handle_addr, uint32_t ret) {
    c->gpr[A0] = c->read_word(handle_addr);
    call(c, 0xB0u, 0x0Bu, ret);
}

// Undoes enter's frame. The result arrives by value, so a count taken from S0 survives the reload
// of S0 to S7.
void finish(CPUState* c, uint32_t result) {
    uint32_t* r = c->gpr;
    const uint32_t sp = r[SP];
    r[V0] = result;
    r[RA] = c->read_word(sp + 60u);
    for (uint32_t i = 0; i < 8; ++i) r[S0 + i] = c->read_word(sp + 28u + 4u * i);
    r[SP] = sp + 64u;
    c->pc = r[RA];
}

// The event test the routine calls is still the BIOS's own: its B0 vector, table entry and
// dispatcher are unchanged.
bool stock_kernel(CPUState* c) {
    static const uint32_t kVector[3] = {0x24082AA0u, 0x01000008u, 0};
    static const uint32_t kDispatcher[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                                            0x8D4A0000u, 0x240800B0u, 0x01400008u, 0};
    for (uint32_t i = 0; i < 3; ++i)
        if (c->read_word(0xB0u + 4u * i) != kVector[i]) return false;
    // The mask accepts the entry through any segment, such as 0xBFC0574C or 0x9FC0574C.
    if ((c->read_word(0x49F8u) & 0x1FFFFFFFu) != 0x1FC0574Cu) return false;
    for (uint32_t i = 0; i < 8; ++i)
        if (c->read_word(0x2AA0u + 4u * i) != kDispatcher[i]) return false;
    return true;
}

// Where the guest would poll again: time goes straight to the next event that could fire one
// of the events (32 cycles per poll when the kernel was modified), then the interrupt check.
void wait(CPUState* c, uint32_t resume) {
    c->pc = resume;
    // With an interrupt already due no time is added, so it is taken now.
    if (!psx_interrupt_delivery_needed(c)) {
        uint32_t n = kModifiedKernelWait;
        if (stock_kernel(c)) {
            n = psx_idle_cycles_from_now_to_next_observable_event();
            // At least one cycle must pass, or the poll could repeat without time moving. The cap
            // limits one jump: 50000 becomes 16384.
            if (n == 0) n = 1;
            if (n > kWaitCap) n = kWaitCap;
        }
        psx_advance_cycles(n);
    }
    psx_check_interrupts_at(c, resume);
}

void enter(CPUState* c) {
    uint32_t* r = c->gpr;
    const uint32_t sp = r[SP] - 64u;
    r[SP] = sp;
    c->write_word(sp + 60u, r[RA]);
    for (uint32_t i = 0; i < 8; ++i) c->write_word(sp + 28u + 4u * i, r[S0 + i]);
    // This slot lies above the 64-byte frame, in the caller's argument area. It keeps a2, which
    // later calls overwrite.
    c->write_word(sp + 72u, r[A2]);
    // Turns a logical sector into minute, second and frame at 75 frames a second. Sector 16 gives
    // 166, stored as 0x00, 0x02, 0x16.
    const uint32_t x = r[A1] + 150u;
    c->write_byte(sp + 16u, bcd(x / 4500u));
    c->write_byte(sp + 17u, bcd((x % 4500u) / 75u));
    c->write_byte(sp + 18u, bcd(x % 75u));
    // The sector count moves to S0 because seek overwrites A0, and only after the caller's S0 has
    // been saved.
    r[S0] = r[A0];
    r[S1] = kRetries;
    r[S2] = kErrorRetries;
    r[S3] = 0xA0u;
    r[S4] = 0x10000u;
    seek(c);
}

}  // namespace

extern "C" {

// Being weak, this gives way at link time to a normal definition of the same name.
__attribute__((weak)) void psx_lle_OpenBIOS_func_1FC03A78(CPUState* cpu) {
    const uint32_t key = cpu->pc ? cpu->pc : 0xBFC03A78u;
    psx_unknown_dispatch(cpu, key, 0x1FC03A78u);
}

// A state machine keyed by pc: each entry runs from one resume point to the next guest call or
// wait, then returns. A continue moves to another state without leaving. Between entries S0 holds
// the sector count, S1 the attempts left and S2 the read errors left.
void OpenBIOS_func_1FC03A78(CPUState* c) {
    psx_cpu_charge(32);
    uint32_t* r = c->gpr;
    // On a resume this is the result of the guest call just finished.
    const uint32_t v0 = r[V0];
    uint32_t k = c->pc & 0x1FFFFFFFu;
    for (;;) {
        switch (k) {
        case 0:
        case 0x1FC03A78u:
            // Tested before enter changes registers or stack, so the translated body starts with
            // the original arguments.
            if (r[A1] > kMaxSector) break;
            enter(c);
            return;
        case 0x1FC03B68u:
            r[S1] = kRetries;
            seek(c);
            return;
        case 0x1FC03B70u:
            seek(c);
            return;
        case 0x1FC03B78u:
            if (v0 != 0) {
                r[S1] = 0xB0u;
                r[S5] = r[S6] = 0;
                k = 0x1FC03B90u;
                continue;
            }
            // A refused seek is simply issued again until S1 runs out.
            if (--r[S1] != 0) {
                k = 0x1FC03B70u;
                continue;
            }
            error_report(c, 0x0Bu, 0xBFC03C38u);
            return;
        case 0x1FC03B90u:
            test_event(c, kEvDone, 0xBFC03B9Cu);
            return;
        case 0x1FC03B9Cu:
            if (v0 != 0) {
                r[S1] = kRetries;
                r[S6] = 0xA0u;
                k = 0x1FC03BB4u;
                continue;
            }
            test_event(c, kEvError, 0xBFC03C78u);
            return;
        case 0x1FC03C78u:
            if (v0 != 0)
                error_report(c, 0x0Cu, 0xBFC03C90u);
            else
                wait(c, 0xBFC03B90u);
            return;
        case 0x1FC03BB4u:
            r[A0] = r[S0];
            // Read back from the stack because A2 has been reused since entry.
            r[A1] = c->read_word(r[SP] + 72u);
            r[A2] = 0x80u;
            call(c, 0xA0u, 0x7Eu, 0xBFC03BC4u);
            return;
        case 0x1FC03BC4u:
            if (v0 != 0) {
                r[S1] = 0xB0u;
                r[S6] = r[S7] = 0;
                k = 0x1FC03BDCu;
                continue;
            }
            if (--r[S1] != 0) {
                k = 0x1FC03BB4u;
                continue;
            }
            error_report(c, 0x0Cu, 0xBFC03CB0u);
            return;
        case 0x1FC03BDCu:
            test_event(c, kEvDone, 0xBFC03BE8u);
            return;
        case 0x1FC03BE8u:
            if (v0 != 0)
                finish(c, r[S0]);
            else
                test_event(c, kEvError, 0xBFC03BFCu);
            return;
        case 0x1FC03BFCu:
            if (v0 != 0) {
                // Counted down before the report is made and tested at its return point; the tenth
                // read error ends the routine.
                --r[S2];
                error_report(c, 0x16u, 0xBFC03CD0u);
            } else {
                test_event(c, kEvReadError, 0xBFC03C10u);
            }
            return;
        case 0x1FC03C10u:
            if (v0 != 0)
                error_report(c, 0x17u, 0xBFC03C90u);
            else
                wait(c, 0xBFC03BDCu);
            return;
        case 0x1FC03CD0u:
            if (r[S2] == 0) {
                error_report(c, 0x0Cu, 0xBFC03CE4u);
                return;
            }
            // Starts over from the seek with a fresh S1, while S2 keeps its count.
            k = 0x1FC03B68u;
            continue;
        case 0x1FC03C38u:
        case 0x1FC03C90u:
        case 0x1FC03CB0u:
        case 0x1FC03CE4u:
            finish(c, 0xFFFFFFFFu);
            return;
        default: break;
        }
        // Reached for a sector out of range or an unknown resume key; both go to the translated
        // body.
        break;
    }
    psx_lle_OpenBIOS_func_1FC03A78(c);
}

}  // extern "C"
