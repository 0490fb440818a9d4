/* Native kernel boot: builds the console kernel's tables, vectors and stubs in low RAM from
 * SYSTEM.CNF and the disc's boot executable, loads the executable and points the CPU at it,
 * without running any BIOS code. Also the kernel RAM map the native services work on. */
#ifndef CVX_MACHINE_NATIVE_BIOS_BOOT_H
#define CVX_MACHINE_NATIVE_BIOS_BOOT_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marker word at every kernel entry the native kernel services itself. */
#define PSX_NK_MARKER 0x0000000Du

/* One call vector's tables (physical addresses). */
typedef struct PsxNativeBiosTable {
    uint32_t vector;       /* 0xA0, 0xB0, 0xC0 */
    uint32_t table;        /* function table */
    uint32_t count;        /* functions */
    uint32_t stubs;        /* first per-function stub, 12 bytes each */
    uint32_t entry_stub;   /* marker the stubs jump to */
    uint32_t dispatch;     /* code the vector jumps to */
} PsxNativeBiosTable;

/* Rows for A0, B0, C0 in that order. */
extern const PsxNativeBiosTable psx_native_bios_tables[3];

/* Kernel RAM map (physical). */
#define PSX_NK_RAM_MIB 0x0060u
#define PSX_NK_IRQ_PRIO_TABLE_PTR 0x0100u
#define PSX_NK_PCB_PTR 0x0108u
#define PSX_NK_TCB_TABLE_PTR 0x0110u
#define PSX_NK_TCB_TABLE_SIZE 0x0114u
#define PSX_NK_EVCB_TABLE_PTR 0x0120u
#define PSX_NK_EVCB_TABLE_SIZE 0x0124u
#define PSX_NK_FILE_TABLE_PTR 0x0140u
#define PSX_NK_DEVICE_TABLE_PTR 0x0150u
#define PSX_NK_A_TABLE 0x0200u
#define PSX_NK_B_TABLE 0x0500u
#define PSX_NK_C_TABLE 0x0680u
#define PSX_NK_EXC_ENTRY 0xA000u         /* exception entry marker (C0 entry 6 points here) */
#define PSX_NK_CALLBACK_STOP 0x8000A100u /* return address of routines the kernel calls */
#define PSX_NK_PROGRAM_RETURN 0x8000A104u
#define PSX_NK_EXC_CONTINUE 0xA108u
#define PSX_NK_WAIT_RESUME 0xA10Cu
#define PSX_NK_BUILTIN_IRQ 0xA120u       /* slot k: handler +8k, verifier +8k+4 */
#define PSX_NK_A9D_STUB 0xA180u
#define PSX_NK_PAD_POLL_ON 0xA5C8u
#define PSX_NK_PAD_POLL_OFF 0xA5D8u
#define PSX_NK_EXC_HOOK 0xB000u          /* jump buffer of the exception hook, 0 = none */
#define PSX_NK_PAD_ACK 0xB004u
#define PSX_NK_RCNT_AUTO_ACK 0xB008u     /* + 4k, k = root counter 0..2, 3 = vblank */
#define PSX_NK_CD_HANDLERS 0xB018u
#define PSX_NK_LINE_ACK 0xB01Cu          /* + 4n, interrupt line n = 0..10 */
#define PSX_NK_RAND_SEED 0xB050u
#define PSX_NK_CNF_TCB 0xB090u
#define PSX_NK_CNF_EVENT 0xB094u
#define PSX_NK_CNF_STACK 0xB098u
#define PSX_NK_KERNEL_NAME 0xB0B0u
#define PSX_NK_CARD_FIND_MODE 0xB0D0u   /* set_card_find_mode's word */
#define PSX_NK_CARD_AUTO 0xB0D4u        /* _card_auto's flag */
#define PSX_NK_CD_AUTO_ABORT 0xB0D8u    /* SetCdromIrqAutoAbort's flags, + 4 x type (0, 1) */
#define PSX_NK_FILE_RECORDS 0xB180u      /* 16 records of 44 bytes */
#define PSX_NK_DEVICE_BU 0xB440u
#define PSX_NK_IRQ_NODES 0xB500u         /* node k at + 16k, k = 0..6 */
#define PSX_NK_CD_EVENT_HANDLES 0xB680u
#define PSX_NK_TABLES_BASE 0xE000u       /* priority table, process block, TCBs, events */
#define PSX_NK_TABLES_LIMIT 0x2000u
#define PSX_NK_EXC_STACK 0x8000DF70u

/* Lays out the thread and event tables after the priority table and the process block for
 * `tcb` threads and `event` events, thread 0 running and the CD-ROM driver's five events
 * open, and records the counts and `stack` where the boot keeps SYSTEM.CNF's
 * values: the boot's layout and SetConf's. 0 (nothing written) when they do not fit. */
int psx_native_lay_kernel_tables(uint32_t tcb, uint32_t event, uint32_t stack);
/* Bytes the kernel tables take for those counts (priority table and process block included). */
uint64_t psx_native_kernel_tables_bytes(uint32_t tcb, uint32_t event);
/* The exception vector at 0x80 and the three call vectors as the boot writes them. */
void psx_native_write_exception_vector(void);
void psx_native_write_call_vectors(void);

#ifdef __cplusplus
}

#include <string>

/* A boot file as the player knows it: "SYSTEM.CNF", or "the boot executable NAME" (no device,
 * folder or ";1" version). */
std::string psx_native_boot_file_label(const std::string& path);
/* Why a start stops when the disc mod plan's guard failed while `file` (a label above) was read. */
std::string psx_native_boot_plan_rejected_text(const std::string& file);

/* Reads SYSTEM.CNF and the boot executable of the disc at `disc_path`, builds the kernel image
 * and sets the CPU to enter the executable. On failure `error` holds the reason and neither
 * RAM nor the CPU state was touched; `why` (optional) then names the disc, the boot file and
 * the value that stopped it. */
bool psx_prepare_native_bios_boot(CPUState& cpu, const std::string& disc_path, std::string& error,
                                  std::string* why = nullptr);

struct PsxDiscBootHeader;
struct PsxDiscSystemConfig;
/* The same from values already read: the checks, the kernel image and the CPU state. */
bool psx_native_bios_boot_from(CPUState& cpu, const PsxDiscBootHeader& header, const PsxDiscSystemConfig& cnf,
                               const uint8_t* text, uint32_t text_bytes, std::string& error);
#endif

#endif
