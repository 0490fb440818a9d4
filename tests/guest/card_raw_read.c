/* One memory-card sector read driven through the serial port's registers, the way a game's own
 * card code does it: select slot 1, send the read command for sector 0 and store each data byte
 * into a buffer as it arrives. The program waits until a debug client sets `go` (so the
 * client's recorders are running), prints the buffer's address, reads, and then waits for ever. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

typedef unsigned char u8;
typedef unsigned short u16;

#define SIO_DATA (*(volatile u8*)0x1F801040)
#define SIO_STAT (*(volatile u16*)0x1F801044)
#define SIO_MODE (*(volatile u16*)0x1F801048)
#define SIO_CTRL (*(volatile u16*)0x1F80104A)
#define SIO_BAUD (*(volatile u16*)0x1F80104E)

volatile u32 go __attribute__((section(".data")));
static volatile u8 sector[128];

static inline u8 exchange(u8 b) {
    while (!(SIO_STAT & 1)) {
    }
    SIO_DATA = b;
    while (!(SIO_STAT & 2)) {
    }
    return SIO_DATA;
}

int main(void) {
    k_printf("go at %x\n", (u32)&go);
    while (!go) {
    }
    k_printf("sector at %x\n", (u32)sector);
    SIO_CTRL = 0x40;  // reset the port
    SIO_MODE = 0x0D;
    SIO_BAUD = 0x88;
    SIO_CTRL = 0x1003;  // transmit on, select, slot 1
    const u8 head[10] = {0x81, 0x52, 0, 0, 0, 0, 0, 0, 0, 0};
    u8 answers[10];
    for (int i = 0; i < 10; ++i) answers[i] = exchange(head[i]);
    for (int i = 0; i < 128; ++i) sector[i] = exchange(0);
    const u8 sum = exchange(0);
    const u8 end = exchange(0);
    SIO_CTRL = 0;
    k_printf("card read %x %x %x %x\n", answers[2], answers[3], sum, end);
    for (;;) {
    }
}
