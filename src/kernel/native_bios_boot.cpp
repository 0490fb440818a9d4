#include "kernel/native_bios_boot.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "machine/interp_state.h"
#include "disc/disc_boot_image.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "kernel/mod_disc_files.h"

extern "C" {

const PsxNativeBiosTable psx_native_bios_tables[3] = {
    {0xA0u, PSX_NK_A_TABLE, 0xC0u, 0x9000u, 0x8E00u, 0x8F00u},
    {0xB0u, PSX_NK_B_TABLE, 0x60u, 0x9900u, 0x8E10u, 0x8F20u},
    {0xC0u, PSX_NK_C_TABLE, 0x20u, 0x9D80u, 0x8E20u, 0x8F40u},
};

}  // extern "C"

namespace {

constexpr const char* kErrRead = "cannot read a valid disc boot executable and SYSTEM.CNF";
constexpr const char* kErrTables = "SYSTEM.CNF kernel tables do not fit in native kernel RAM";
constexpr const char* kErrPlace = "disc executable or initial stack lies outside contiguous game RAM";

constexpr uint32_t kCdEventSpecs[5] = {0x10u, 0x20u, 0x40u, 0x80u, 0x8000u};

void w32(uint32_t phys, uint32_t v) { psx_host_write_word(phys, v); }

uint32_t jump_to(uint32_t target) { return 0x08000000u | ((target & 0x0FFFFFFFu) >> 2); }

void zero_bytes(uint32_t phys, uint64_t n) {
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) w32(phys + static_cast<uint32_t>(i), 0);
    for (; i < n; ++i) psx_host_write_byte(phys + static_cast<uint32_t>(i), 0);
}

// Usable for a span of n bytes: a direct RAM segment (KUSEG, KSEG0 or KSEG1) below 8 MiB
// physical, past the kernel's first 64 KiB, with the whole span inside the active RAM. All
// arithmetic is 64-bit so disc values cannot wrap.
bool usable(uint32_t addr, uint64_t n) {
    const bool kseg1 = (addr >> 29) == 5u;
    const bool low = (addr & 0x60000000u) == 0;
    if (!kseg1 && !low) return false;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys & 0x1F800000u) return false;
    const uint64_t off = phys & g_psx_ram_mask;
    if (off < 0x10000u) return false;
    return static_cast<uint64_t>(g_psx_ram_size) >= off + n;
}

void write_kernel_image(const PsxDiscSystemConfig& cnf, uint32_t tables_bytes) {
    zero_bytes(PSX_NK_TABLES_BASE, tables_bytes);

    w32(0x60, g_psx_ram_size >> 20);
    w32(0x64, 0);
    w32(0x68, 0xFF);
    psx_native_write_exception_vector();
    psx_native_write_call_vectors();
    w32(0x100, 0xE000u);
    w32(0x104, 0x20u);
    w32(0x108, 0xE020u);
    w32(0x10C, 4u);
    w32(0x140, PSX_NK_FILE_RECORDS);
    w32(0x144, 0x2C0u);
    w32(0x150, PSX_NK_DEVICE_BU);
    w32(0x154, 0x50u);

    for (const PsxNativeBiosTable& row : psx_native_bios_tables) {
        for (uint32_t n = 0; n < row.count; ++n) w32(row.table + 4u * n, 0x80000000u + row.stubs + 12u * n);
        w32(row.entry_stub, PSX_NK_MARKER);
        w32(row.dispatch, 0x00094080u);
        w32(row.dispatch + 4, 0x8D080000u | row.table);
        w32(row.dispatch + 8, 0);
        w32(row.dispatch + 12, 0x01000008u);
        w32(row.dispatch + 16, 0);
        for (uint32_t n = 0; n < row.count; ++n) {
            if (row.vector == 0xA0u && n == 0x9Du) continue;
            const uint32_t s = row.stubs + 12u * n;
            w32(s, 0x24090000u | n);
            w32(s + 4, jump_to(row.entry_stub));
            w32(s + 8, 0);
        }
    }
    w32(PSX_NK_A_TABLE + 4u * 0x9Du, 0x80000000u | PSX_NK_A9D_STUB);
    w32(PSX_NK_C_TABLE + 4u * 6u, 0x80000000u | PSX_NK_EXC_ENTRY);

    zero_bytes(0xA000u, 0x100u);
    w32(0xA000u, PSX_NK_MARKER);
    w32(0xA038u, 0x08002842u);
    w32(0xA03Cu, 0);
    w32(0xA070u, 0x3C1A0000u);
    w32(0xA074u, 0x375AAD00u);
    w32(PSX_NK_EXC_CONTINUE, PSX_NK_MARKER);
    w32(PSX_NK_WAIT_RESUME, PSX_NK_MARKER);
    for (uint32_t k = 0; k < 7; ++k) {
        w32(PSX_NK_BUILTIN_IRQ + 8u * k, PSX_NK_MARKER);
        w32(PSX_NK_BUILTIN_IRQ + 8u * k + 4u, PSX_NK_MARKER);
    }
    w32(0xA180u, 0x3C020001u);
    w32(0xA184u, 0x8C42B098u);
    w32(0xA188u, 0x2409009Du);
    w32(0xA18Cu, jump_to(0x8E00u));
    w32(0xA190u, 0);
    zero_bytes(0xA2D8u, 0xA304u - 0xA2D8u);
    w32(PSX_NK_PAD_POLL_ON, PSX_NK_MARKER);
    w32(PSX_NK_PAD_POLL_OFF, PSX_NK_MARKER);

    w32(0xB000u, 0);
    w32(0xB004u, 0);
    for (uint32_t a = 0xB008u; a <= 0xB014u; a += 4) w32(a, 1);
    w32(0xB018u, 1);
    zero_bytes(0xB01Cu, 0xB048u - 0xB01Cu);
    w32(PSX_NK_CNF_TCB, cnf.tcb);
    w32(PSX_NK_CNF_EVENT, cnf.event);
    w32(PSX_NK_CNF_STACK, cnf.stack);
    static const char kName[] = "Corvantix native kernel";
    for (uint32_t i = 0; i < 32; ++i)
        psx_host_write_byte(PSX_NK_KERNEL_NAME + i, i < sizeof kName - 1 ? static_cast<uint8_t>(kName[i]) : 0);
    zero_bytes(PSX_NK_CARD_FIND_MODE, 0x10u);
    zero_bytes(0xB0E0u, 0x10u);
    zero_bytes(0xB100u, 0x20u);

    zero_bytes(PSX_NK_FILE_RECORDS, 0xB4C8u - PSX_NK_FILE_RECORDS);
    w32(PSX_NK_DEVICE_BU, 0xB498u);
    w32(0xB448u, 128u);
    const auto a_stub = [](uint32_t n) { return 0x80009000u + 12u * n; };
    w32(0xB454u, a_stub(0x65));
    w32(0xB45Cu, a_stub(0x68));
    w32(0xB464u, a_stub(0x66));
    w32(0xB468u, a_stub(0x67));
    w32(0xB46Cu, a_stub(0x6B));
    w32(0xB470u, a_stub(0x6C));
    w32(0xB474u, a_stub(0x69));
    w32(0xB478u, a_stub(0x6A));
    w32(0xB47Cu, a_stub(0x6D));
    w32(0xB484u, a_stub(0x6E));
    w32(0xB498u, 0x00007562u);
    w32(0xB180u, 1);
    w32(0xB1ACu, 1);

    for (uint32_t k = 0; k < 7; ++k) {
        const uint32_t node = PSX_NK_IRQ_NODES + 16u * k;
        w32(node, 0);
        w32(node + 4, (k == 4 || k == 5) ? 0u : 0x80000000u + PSX_NK_BUILTIN_IRQ + 8u * k);
        w32(node + 8, 0x80000000u + PSX_NK_BUILTIN_IRQ + 8u * k + 4u);
        w32(node + 12, 0);
    }

    // Chains: each node pushed at its priority's head (heads are physical).
    const auto push = [](uint32_t prio, uint32_t k) {
        const uint32_t head = 0xE000u + 8u * prio;
        const uint32_t node = PSX_NK_IRQ_NODES + 16u * k;
        w32(node, psx_read_word_raw(head));
        w32(head, node);
    };
    for (uint32_t k = 0; k < 4; ++k) push(1, k);
    push(3, 4);
    push(0, 5);

    psx_native_lay_kernel_tables(cnf.tcb, cnf.event, cnf.stack);
}

void copy_bytes_in(uint32_t phys_dst, const uint8_t* src, uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t w = static_cast<uint32_t>(src[i]) | (static_cast<uint32_t>(src[i + 1]) << 8) |
                           (static_cast<uint32_t>(src[i + 2]) << 16) | (static_cast<uint32_t>(src[i + 3]) << 24);
        w32(phys_dst + i, w);
    }
    for (; i < n; ++i) psx_host_write_byte(phys_dst + i, src[i]);
}

uint32_t ram_phys(uint32_t addr) { return (addr & 0x1FFFFFFFu) & g_psx_ram_mask; }

}  // namespace

// The refusal of a start whose disc plan failed a guard while `file` was read.
std::string psx_native_boot_plan_rejected_text(const std::string& file) {
    return "the disc mod plan was rejected while reading " + file +
           " (an expected-byte guard failed); the game was not started with part of the plan";
}

// A disc file as the player knows it: no device, folder or ";1" version; SYSTEM.CNF by its own
// name, anything else as the boot executable it is read as.
std::string psx_native_boot_file_label(const std::string& path) {
    const std::string upper = psx_disc_file_name(path);
    if (upper == "SYSTEM.CNF") return upper;
    // The executable as the disc spells it: only the folder and version go.
    std::string name = path;
    const size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    return "the boot executable " + name.substr(0, name.find(';'));
}

int psx_native_lay_kernel_tables(uint32_t tcb, uint32_t event, uint32_t stack) {
    const uint64_t bytes = psx_native_kernel_tables_bytes(tcb, event);
    if (tcb < 1 || event < 5 || bytes > PSX_NK_TABLES_LIMIT) return 0;
    const uint32_t tcb_bytes = tcb * 192u;
    const uint32_t ev_table = 0xE024u + tcb_bytes;
    // The tables that follow the priority table move with the counts: clear what they take.
    zero_bytes(0xE024u, bytes - 36u);
    w32(0x110, 0xE024u);
    w32(0x114, tcb_bytes);
    w32(0x120, ev_table);
    w32(0x124, event * 28u);
    w32(PSX_NK_CNF_TCB, tcb);
    w32(PSX_NK_CNF_EVENT, event);
    w32(PSX_NK_CNF_STACK, stack);
    // Thread 0 is the one running; the CD-ROM driver's five events are the first blocks.
    w32(0xE020u, 0xE024u);
    for (uint32_t t = 0; t < tcb; ++t) w32(0xE024u + 192u * t, t == 0 ? 0x4000u : 0x1000u);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t b = ev_table + 28u * i;
        w32(b, 0xF0000003u);
        w32(b + 4, 0x2000u);
        w32(b + 8, kCdEventSpecs[i]);
        w32(b + 12, 0x2000u);
        w32(b + 16, 0);
        w32(PSX_NK_CD_EVENT_HANDLES + 4u * i, 0xF1000000u | i);
    }
    return 1;
}

uint64_t psx_native_kernel_tables_bytes(uint32_t tcb, uint32_t event) {
    return static_cast<uint64_t>(tcb) * 192u + static_cast<uint64_t>(event) * 28u + 36u;
}

void psx_native_write_exception_vector(void) {
    w32(0x80, 0x3C1A8001u);
    w32(0x84, 0x275AA000u);
    w32(0x88, 0x03400008u);
    w32(0x8C, 0);
}

void psx_native_write_call_vectors(void) {
    for (const PsxNativeBiosTable& row : psx_native_bios_tables) {
        w32(row.vector, jump_to(row.dispatch));
        w32(row.vector + 4, 0);
        w32(row.vector + 8, 0);
        w32(row.vector + 12, 0);
    }
}

bool psx_native_bios_boot_from(CPUState& cpu, const PsxDiscBootHeader& h, const PsxDiscSystemConfig& cnf,
                               const uint8_t* text, uint32_t text_bytes, std::string& error) {
    const uint64_t tables = psx_native_kernel_tables_bytes(cnf.tcb, cnf.event);
    if (cnf.tcb < 1 || cnf.event < 5 || tables > PSX_NK_TABLES_LIMIT) {
        error = kErrTables;
        return false;
    }
    // The text must be present in full: a header that claims more than the file holds would
    // otherwise read past the buffer.
    if (!text || h.text_size > text_bytes) {
        error = kErrRead;
        return false;
    }
    const bool text_ok = (h.text_addr & 3u) == 0 && h.text_size != 0 && usable(h.text_addr, h.text_size);
    const bool bss_ok = h.bss_size == 0 || ((h.bss_addr & 3u) == 0 && usable(h.bss_addr, h.bss_size));
    const bool stack_ok = (cnf.stack & 3u) == 0 && cnf.stack > 3u && usable(cnf.stack - 4u, 4);
    if (!text_ok || !bss_ok || !stack_ok) {
        error = kErrPlace;
        return false;
    }

    write_kernel_image(cnf, static_cast<uint32_t>(tables));
    copy_bytes_in(ram_phys(h.text_addr), text, h.text_size);
    // The interpreter's code layout is the booted program's unless a game configuration gave one.
    dirty_ram_executable_loaded(h.text_addr, h.text_size);
    if (h.bss_size) zero_bytes(ram_phys(h.bss_addr), h.bss_size);

    for (uint32_t r = 0; r < 28; ++r) cpu.gpr[r] = 0;
    cpu.gpr[4] = 1;
    cpu.gpr[28] = h.initial_gp;
    cpu.gpr[29] = cpu.gpr[30] = cnf.stack;
    cpu.gpr[31] = PSX_NK_PROGRAM_RETURN;
    cpu.hi = cpu.lo = 0;
    cpu.cop0[12] = 0x40000400u;
    cpu.cop0[13] = 0;
    psx_data_break_rearm(&cpu);  // a game started in this process sees its own DCIC only
    cpu.pc = h.initial_pc;
    error.clear();
    return true;
}

bool psx_prepare_native_bios_boot(CPUState& cpu, const std::string& disc_path, std::string& error,
                                  std::string* why) {
    uint32_t size = 0;
    std::string boot_path;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> cnf;
    // The executable and SYSTEM.CNF are read from the disc under the committed mod plan, as the
    // guest's own later reads are: the plan's disc writes and overlays of the executable reach
    // the RAM the game starts from.
    // The file being read when a guard of the plan failed is the one the refusal names: a bad
    // guard in SYSTEM.CNF is not the boot executable's.
    std::string rejected_in;
    const PsxDiscFileRead read = [&disc_path, &rejected_in](const char* path, uint8_t* buffer, uint32_t capacity,
                                                            uint32_t* got) {
        const bool before = mod_runtime_disc_plan_rejected() != 0;
        const int r = psx_mod_read_disc_image_file(disc_path.c_str(), path, buffer, capacity, got);
        if (!before && mod_runtime_disc_plan_rejected() && rejected_in.empty())
            rejected_in = psx_native_boot_file_label(path ? path : "");
        return r;
    };
    std::string header_why;
    uint8_t* exe =
        psx_read_disc_boot_image_through(read, std::string(), &size, &boot_path, &header, &cnf, &header_why);
    bool ok = false;
    // The refusal says which file, and which of its values, stopped the start.
    std::string detail;
    if (mod_runtime_disc_plan_rejected()) {
        // A guard of the plan failed on the way: the disc side is off, and the game must not
        // start from an executable of which only part is the plan's.
        const std::string file = rejected_in.empty() ? std::string("the boot executable") : rejected_in;
        error = psx_native_boot_plan_rejected_text(file);
        detail = "a guarded write of the mod plan did not match " + file;
    } else if (!exe || !header || !cnf) {
        error = kErrRead;
        detail = !exe ? "no boot executable could be read (neither SYSTEM.CNF's BOOT line nor PSX.EXE names one that opens)"
                 : !header ? "the boot executable " + boot_path + " " +
                                 (header_why.empty() ? std::string("has no PS-X EXE header") : header_why)
                           : std::string("SYSTEM.CNF has a malformed TCB, EVENT or STACK value");
    } else {
        ok = psx_native_bios_boot_from(cpu, *header, *cnf, exe, size, error);
        // The plan's main_exe writes are held to this image when the game reaches its entry.
        mod_runtime_set_executable_image(header->text_addr, ok ? header->text_size : 0);
        if (!ok && error == kErrPlace) {
            // Which value lies outside the game's RAM (the kernel keeps the first 64 KiB).
            char values[200];
            const bool text_ok = (header->text_addr & 3u) == 0 && usable(header->text_addr, header->text_size);
            const bool bss_ok =
                header->bss_size == 0 || ((header->bss_addr & 3u) == 0 && usable(header->bss_addr, header->bss_size));
            if (!text_ok)
                std::snprintf(values, sizeof values,
                              "bad PS-X EXE header: text address 0x%08X (at 0x18) with size 0x%X lies outside the game's "
                              "RAM (0x80010000 up; the kernel's RAM below it)",
                              header->text_addr, header->text_size);
            else if (!bss_ok)
                std::snprintf(values, sizeof values,
                              "bad PS-X EXE header: BSS address 0x%08X (at 0x28) with size 0x%X lies outside the game's RAM",
                              header->bss_addr, header->bss_size);
            else
                std::snprintf(values, sizeof values, "SYSTEM.CNF STACK 0x%08X lies outside the game's RAM", cnf->stack);
            detail = "boot executable " + boot_path + ": " + values;
        } else if (!ok) {
            char values[160];
            std::snprintf(values, sizeof values,
                          "text 0x%08X size 0x%X (file holds 0x%X), bss 0x%08X size 0x%X, SYSTEM.CNF TCB %u EVENT %u "
                          "STACK 0x%08X",
                          header->text_addr, header->text_size, size, header->bss_addr, header->bss_size, cnf->tcb,
                          cnf->event, cnf->stack);
            detail = "boot executable " + boot_path + ": " + values;
        }
    }
    if (why) *why = ok ? std::string() : "disc " + disc_path + ": " + detail;
    std::free(exe);
    return ok;
}
