/* A game's own card code, through the serial port's registers: at boot it reads the directory of
 * card 1 (frames 1 to 15) and keeps it; each save then takes the first block its copy of the
 * directory shows free and writes that block's directory frame, a used-block entry named
 * "<tag>SAVE<n>". A frame command that does not end well (a read ending other than 0x47, a write
 * answered other than 0x47) makes it read the directory again and try once more, as a game does
 * when the card tells it it was changed.
 *
 * The host drives it through RAM: it writes `tag` (a letter) and raises `request`; the program
 * makes saves up to that number, counted in `done`, each printed with the block it went to, the
 * tries it took and the FLAG bytes the directory reads found. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

#define SIO_DATA (*(volatile u8*)0x1F801040)
#define SIO_STAT (*(volatile u16*)0x1F801044)
#define SIO_MODE (*(volatile u16*)0x1F801048)
#define SIO_CTRL (*(volatile u16*)0x1F80104A)
#define SIO_BAUD (*(volatile u16*)0x1F80104E)

volatile u32 tag = 'X';
volatile u32 request = 0;
volatile u32 done = 0;

static u8 dir_state[16];
static u32 flags_seen;  /* FLAG bytes of the last directory read, OR-ed */

static inline u8 exchange(u8 b) {
    while (!(SIO_STAT & 1)) {
    }
    SIO_DATA = b;
    while (!(SIO_STAT & 2)) {
    }
    return SIO_DATA;
}

static void select_card(void) {
    SIO_CTRL = 0x40;  // reset the port
    SIO_MODE = 0x0D;
    SIO_BAUD = 0x88;
    SIO_CTRL = 0x1003;  // transmit on, select, slot 1
}

/* Reads frame n into out; answers its end byte (0x47 when the read went well). */
static u8 read_frame(int n, u8* out, u8* flag) {
    select_card();
    exchange(0x81);
    *flag = exchange(0x52);
    exchange(0);
    exchange(0);
    exchange(0);
    exchange((u8)n);
    exchange(0);
    exchange(0);
    exchange(0);
    exchange(0);
    for (int i = 0; i < 128; ++i) out[i] = exchange(0);
    exchange(0);  // checksum
    const u8 end = exchange(0);
    SIO_CTRL = 0;
    return end;
}

static u8 write_frame(int n, const u8* data) {
    select_card();
    u8 sum = (u8)n;
    exchange(0x81);
    exchange(0x57);
    exchange(0);
    exchange(0);
    exchange(0);
    exchange((u8)n);
    for (int i = 0; i < 128; ++i) {
        exchange(data[i]);
        sum ^= data[i];
    }
    exchange(sum);
    exchange(0);
    exchange(0);
    const u8 end = exchange(0);
    SIO_CTRL = 0;
    return end;
}

/* The directory into dir_state; 1 when every frame read well. */
static int read_directory(void) {
    u8 frame[128], flag;
    flags_seen = 0;
    for (int b = 1; b <= 15; ++b) {
        if (read_frame(b, frame, &flag) != 0x47) return 0;
        flags_seen |= flag;
        dir_state[b] = frame[0];
    }
    return 1;
}

static void save(u32 n) {
    u8 entry[128];
    int block = -1, tries = 0;
    u32 flags = 0;
    while (tries < 8 && block < 0) {
        ++tries;
        int b = 1;
        while (b <= 15 && dir_state[b] == 0x51) ++b;
        if (b > 15) break;
        for (int i = 0; i < 128; ++i) entry[i] = 0;
        entry[0] = 0x51;
        entry[4] = 0x00;
        entry[5] = 0x20;  // 8,192 bytes: one block
        entry[8] = entry[9] = 0xFF;
        entry[10] = (u8)tag;
        entry[11] = 'S';
        entry[12] = 'A';
        entry[13] = 'V';
        entry[14] = 'E';
        entry[15] = (u8)('0' + n);
        for (int i = 0; i < 127; ++i) entry[127] ^= entry[i];
        if (write_frame(b, entry) == 0x47) {
            dir_state[b] = 0x51;
            block = b;
        } else {
            // The card says the write did not take: what it holds now is read again.
            while (!read_directory()) {
            }
            flags |= flags_seen;
        }
    }
    k_printf("card save %cSAVE%d block %d tries %d flags %x\n", (int)tag, (int)n, block, tries, (int)flags);
}

int main(void) {
    while (!read_directory()) {
    }
    k_printf("card directory read flags %x\n", (int)flags_seen);
    for (;;) {
        const u32 want = request;
        while (done < want) {
            save(done + 1);
            done = done + 1;
        }
    }
}
