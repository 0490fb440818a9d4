/* Memory-card sector writes driven through the serial port's registers, the way a game's own
 * card code saves: select slot 1, send the write command for a data sector with its 128 bytes
 * and checksum, and read the card's answers. A write clears the card's "newly inserted" flag
 * (the reply to the command byte), which the program prints. It writes at once, again about a
 * third of a second later, and then waits for ever. */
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

static inline u8 exchange(u8 b) {
    while (!(SIO_STAT & 1)) {
    }
    SIO_DATA = b;
    while (!(SIO_STAT & 2)) {
    }
    return SIO_DATA;
}

static void write_sector(int n) {
    SIO_CTRL = 0x40;  // reset the port
    SIO_MODE = 0x0D;
    SIO_BAUD = 0x88;
    SIO_CTRL = 0x1003;  // transmit on, select, slot 1
    const u8 msb = 0x01, lsb = (u8)n;  // a sector of the card's data blocks
    u8 sum = msb ^ lsb;
    exchange(0x81);
    const u8 flag = exchange(0x57);
    exchange(0);
    exchange(0);
    exchange(msb);
    exchange(lsb);
    for (int i = 0; i < 128; ++i) {
        exchange((u8)(0xA0 + i));
        sum ^= (u8)(0xA0 + i);
    }
    exchange(sum);
    exchange(0);
    exchange(0);
    const u8 end = exchange(0);
    SIO_CTRL = 0;
    k_printf("card write %d flag %x end %x\n", n, flag, end);
}

int main(void) {
    write_sector(0);
    for (volatile int d = 0; d < 1000000; ++d) {
    }
    write_sector(1);
    for (;;) {
    }
}
