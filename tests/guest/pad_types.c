/* Reports the controllers the host gave both ports: starts the kernel's pad driver, waits for a
 * few packets and prints each port's status and id bytes ("pad_types p1 0 73 p2 0 41"); a port
 * without a pad shows status ff. Then returns, which ends the run. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_InitPAD, 0xB0, 0x12)
NK_KFN(k_StartPAD, 0xB0, 0x13)
NK_START

int k_printf(const char* fmt, ...);
int k_InitPAD(void* buf1, int size1, void* buf2, int size2);
int k_StartPAD(void);

#define STALE 0xAAu

static unsigned char pad1[34], pad2[34];

/* Waits until the driver has copied port 1's buffer `n` times (it overwrites our marker). */
static void wait_packets(int n) {
    volatile unsigned char* p = pad1;
    for (int i = 0; i < n; ++i) {
        p[0] = STALE;
        while (p[0] == STALE) {
        }
    }
}

int main(void) {
    k_InitPAD(pad1, sizeof pad1, pad2, sizeof pad2);
    pad1[0] = STALE;
    k_StartPAD();
    wait_packets(4);
    volatile unsigned char* p1 = pad1;
    volatile unsigned char* p2 = pad2;
    k_printf("pad_types p1 %x %x p2 %x %x\n", p1[0], p1[1], p2[0], p2[1]);
    return 0;
}
