/* The replay test program: every vblank it reads pad 1 through the native kernel's pad driver,
 * folds the button word into a running value in RAM and fills the screen with a colour taken
 * from that value, so both RAM and the picture depend on every frame's input. Runs until the
 * host ends it. */
#include "nk_kcall.h"

NK_KFN(k_InitPAD, 0xB0, 0x12)
NK_KFN(k_StartPAD, 0xB0, 0x13)
NK_START

int k_InitPAD(void* buf1, int size1, void* buf2, int size2);
int k_StartPAD(void);

#define GP0 (*(volatile u32*)0x1F801810u)
#define GP1 (*(volatile u32*)0x1F801814u)
#define STALE 0xAAu

static unsigned char pad1[34], pad2[34];
volatile u32 replay_fold = 0x811C9DC5u;
volatile u32 replay_frames;

__asm__(".section .text\n.set push\n.set noreorder\n"
        "enter_critical:\n  addiu $a0, $zero, 1\n  syscall\n  jr $ra\n  nop\n"
        "exit_critical:\n  addiu $a0, $zero, 2\n  syscall\n  jr $ra\n  nop\n.set pop\n");
void enter_critical(void);
void exit_critical(void);

/* The next fresh packet's button word (0xFFFF when no pad answers); waits for the driver. */
static u32 next_word(void) {
    volatile unsigned char* p = pad1;
    for (;;) {
        enter_critical();
        const unsigned char status = p[0];
        if (status != STALE) {
            const u32 word = status == 0 ? ((u32)p[2] | ((u32)p[3] << 8)) : 0xFFFFu;
            p[0] = STALE;
            exit_critical();
            return word;
        }
        exit_critical();
    }
}

int main(void) {
    GP1 = 0x00000000u;             /* reset */
    GP1 = 0x08000001u;             /* 320x240 NTSC, 15-bit */
    GP1 = 0x05000000u;             /* display area at (0, 0) */
    GP1 = 0x06C60260u;             /* horizontal range */
    GP1 = 0x07040010u;             /* vertical range */
    GP0 = 0xE3000000u;             /* draw area top left */
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;             /* draw offset */
    GP1 = 0x03000000u;             /* display on */
    k_InitPAD(pad1, sizeof pad1, pad2, sizeof pad2);
    pad1[0] = STALE;
    k_StartPAD();
    for (;;) {
        const u32 word = next_word();
        replay_fold = (replay_fold ^ word) * 0x01000193u;
        replay_frames++;
        const u32 colour = (replay_fold >> 8) & 0x00FFFFFFu;
        GP0 = 0x02000000u | colour; /* fill rectangle */
        GP0 = 0x00000000u;
        GP0 = (240u << 16) | 320u;
    }
    return 0;
}
