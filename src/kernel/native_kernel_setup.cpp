// The native kernel's set-up calls: the ones a program makes to reconfigure the kernel after it
// booted (SetConf, SetMemSize, the vectors and exception handlers put back, devices installed
// again, the A0 table adjusted) and the small queries and switches around them. The console's
// kernel answers each of them and returns; so does this one.
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_bios_services.h"

namespace {

inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

constexpr uint32_t kEvBytes = 28;

// The first free event block of the kernel's event table: its index, or -1 (also for a table
// the program has broken).
uint32_t free_event_slot(CPUState* cpu) {
    const uint32_t table = nk_kw(cpu, PSX_NK_EVCB_TABLE_PTR), size = nk_kw(cpu, PSX_NK_EVCB_TABLE_SIZE);
    if (table == 0 || size % kEvBytes || (table & 3u) || !nk_in_ram(table, size)) return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size / kEvBytes; ++i)
        if (nk_rd32(cpu, table + kEvBytes * i + 4) == 0) return i;
    return 0xFFFFFFFFu;
}

}  // namespace

int nk_service_setup(CPUState* cpu, uint32_t vector, uint32_t fn) {
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1), a2 = reg(cpu, NK_A2);
    uint32_t& v0 = reg(cpu, NK_V0);
    uint32_t cycles = 24;
    if ((vector == 0xA0 && (fn == 0x06 || fn == 0x3A)) || (vector == 0xB0 && fn == 0x38)) {
        // exit(code) and _exit(code): the program is over, as when its main returns (the
        // console's kernel does not come back to it either).
        v0 = a0;
        reg(cpu, NK_RA) = 0;
        nk_charge(cycles);
        return 1;
    }
    if (vector == 0xA0) {
        switch (fn) {
        case 0x45:  // init_a0_b0_c0_vectors
            psx_native_write_call_vectors();
            break;
        case 0x9C:  // SetConf(events, threads, stack top): new, empty tables of those sizes
            // A count the tables cannot hold leaves the kernel as it was (the console's kernel
            // heap would run out the same way).
            psx_native_lay_kernel_tables(a1, a0, a2);
            cycles = 200;
            break;
        case 0x9E:  // SetCdromIrqAutoAbort(type, flag)
            if (a0 < 2) nk_set_kw(cpu, PSX_NK_CD_AUTO_ABORT + 4u * a0, a1);
            break;
        case 0x9F:  // SetMemSize(megabytes): 2 and 8 only; the RAM size word the kernel reports
            if (a0 == 2 || a0 == 8) {
                nk_set_kw(cpu, PSX_NK_RAM_MIB, a0);
                v0 = 0;
            } else {
                v0 = 0xFFFFFFFFu;
            }
            break;
        case 0xAD:  // _card_auto(flag)
            nk_set_kw(cpu, PSX_NK_CARD_AUTO, a0);
            break;
        case 0xB4:  // GetSystemInfo(index): the same answers as the kernel's other entry for it
            v0 = nk_system_info(cpu, a0);
            break;
        default:
            return 0;
        }
    } else if (vector == 0xC0) {
        switch (fn) {
        case 0x04:  // get_free_EvCB_slot
            v0 = free_event_slot(cpu);
            break;
        case 0x07:  // InstallExceptionHandlers
            psx_native_write_exception_vector();
            break;
        case 0x12:  // InstallDevices(tty flag): the devices are the kernel's own and stay installed
        case 0x1B:  // KernelRedirect(tty flag): the console output keeps its device
        case 0x1C:  // AdjustA0Table: the A0 file and console entries already are the B0 ones
            break;
        case 0x13:  // FlushStdInOutPut: descriptors 0 and 1 open again on the console
            for (uint32_t d = 0; d < 2; ++d) {
                const uint32_t rec = NK_KSEG0(PSX_NK_FILE_RECORDS + NK_FILE_RECORD_BYTES * d);
                nk_fill_bytes(cpu, rec, 0, NK_FILE_RECORD_BYTES);
                nk_wr32(cpu, rec, 1);
            }
            break;
        case 0x1A:  // set_card_find_mode(mode)
            nk_set_kw(cpu, PSX_NK_CARD_FIND_MODE, a0);
            break;
        case 0x1D:  // get_card_find_mode
            v0 = nk_kw(cpu, PSX_NK_CARD_FIND_MODE);
            break;
        default:
            return 0;
        }
    } else {
        return 0;
    }
    nk_charge(cycles);
    return 1;
}
