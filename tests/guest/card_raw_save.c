/* A game's own card code on the kernel's raw card calls, as games built on the console's card
 * library save: frame reads and writes queued with _card_read (B0:4F) and _card_write (B0:4E),
 * each waited for on the card events (class 0xF0000011: 4 done, 0x8000 error, 0x100 timeout,
 * 0x2000 new card). At boot it reads the directory of card 1 (frames 1 to 15) and keeps it; each
 * save then takes the first block its copy of the directory shows free and writes that block's
 * directory frame, a used-block entry named "<tag>SAVE<n>". A new card is acknowledged as the
 * library does (_new_card, then a write of frame 63 that clears the card's flag) and its
 * directory read again; a write that does not end "done" makes it read the directory again and
 * try once more.
 *
 * The host drives it through RAM: it writes `tag` (a letter) and raises `request`; the program
 * makes saves up to that number, each printed with the block it went to, the tries it took and
 * the events other than "done" it met. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(OpenEvent, 0xB0, 0x08)
NK_KFN(TestEvent, 0xB0, 0x0B)
NK_KFN(EnableEvent, 0xB0, 0x0C)
NK_KFN(InitCARD, 0xB0, 0x4A)
NK_KFN(StartCARD, 0xB0, 0x4B)
NK_KFN(card_write, 0xB0, 0x4E)
NK_KFN(card_read, 0xB0, 0x4F)
NK_KFN(new_card, 0xB0, 0x50)
NK_KFN(card_load, 0xA0, 0xAC)
NK_START

typedef unsigned char u8;

int k_printf(const char* fmt, ...);
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 TestEvent(u32 ev);
u32 EnableEvent(u32 ev);
int InitCARD(int pads);
int StartCARD(void);
int card_write(int port, int frame, const void* buf);
int card_read(int port, int frame, void* buf);
void new_card(void);
int card_load(int port);

#define CARD_CLASS 0xF0000011u
static const u32 specs[4] = {4, 0x8000, 0x100, 0x2000};
static u32 events[4];

volatile u32 tag = 'X';
volatile u32 request = 0;
volatile u32 done = 0;
volatile u32 load_first = 0; /* set by the host: each save starts with _card_load, as a game's may */

static u8 dir_state[16];
static u32 seen;  /* the events other than "done" met since the last save began */

/* Queues one request (retrying while the port is busy) and waits for its event. */
static u32 card_request(int writing, int frame, u8* buf) {
    while (!(writing ? card_write(0, frame, buf) : card_read(0, frame, buf))) {
    }
    for (;;)
        for (int i = 0; i < 4; ++i)
            if (TestEvent(events[i])) return specs[i];
}

/* _new_card, then the write that clears the card's new-card flag (frame 63, the header's copy). */
static void clear_new_card(void) {
    u8 header[128];
    for (int i = 0; i < 128; ++i) header[i] = 0;
    header[0] = 'M';
    header[1] = 'C';
    header[127] = 'M' ^ 'C';
    do {
        new_card();
    } while (card_request(1, 63, header) != 4);
}

static void read_directory(void) {
    u8 frame[128];
    for (int b = 1; b <= 15;) {
        const u32 r = card_request(0, b, frame);
        if (r == 4) {
            dir_state[b++] = frame[0];
            continue;
        }
        seen |= r;
        if (r == 0x2000) clear_new_card();
        b = 1;  // a card changed under the read: all of it again
    }
}

/* _card_load of port 1; a new card found meanwhile is cleared and its directory read again. */
static void load_card(void) {
    while (!card_load(0)) {
    }
    u32 r = 0;
    while (!r)
        for (int i = 0; i < 4 && !r; ++i)
            if (TestEvent(events[i])) r = specs[i];
    seen |= r == 4 ? 0 : r;
    if (r == 0x2000) {
        clear_new_card();
        read_directory();
    }
}

static void save(u32 n) {
    u8 entry[128];
    int block = -1, tries = 0;
    seen = 0;
    if (load_first) load_card();
    while (tries < 8 && block < 0) {
        ++tries;
        int b = 1;
        while (b <= 15 && dir_state[b] == 0x51) ++b;
        if (b > 15) break;
        for (int i = 0; i < 128; ++i) entry[i] = 0;
        entry[0] = 0x51;
        entry[5] = 0x20;  // 8,192 bytes: one block
        entry[8] = entry[9] = 0xFF;
        entry[10] = (u8)tag;
        entry[11] = 'S';
        entry[12] = 'A';
        entry[13] = 'V';
        entry[14] = 'E';
        entry[15] = (u8)('0' + n);
        for (int i = 0; i < 127; ++i) entry[127] ^= entry[i];
        const u32 r = card_request(1, b, entry);
        if (r == 4) {
            dir_state[b] = 0x51;
            block = b;
        } else {
            seen |= r;
            if (r == 0x2000) clear_new_card();
            read_directory();
        }
    }
    k_printf("card save %cSAVE%d block %d tries %d events %x\n", (int)tag, (int)n, block, tries, (int)seen);
}

int main(void) {
    InitCARD(0);
    StartCARD();
    for (int i = 0; i < 4; ++i) {
        events[i] = OpenEvent(CARD_CLASS, specs[i], 0x2000u, 0);
        EnableEvent(events[i]);
    }
    read_directory();
    k_printf("card directory read events %x\n", (int)seen);
    for (;;) {
        const u32 want = request;
        while (done < want) {
            save(done + 1);
            done = done + 1;
        }
    }
}
