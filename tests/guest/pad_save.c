/* Pad to memory card through the native kernel: the pad driver fills our buffers at every
 * vblank; we wait for Cross to be pressed and released, count the vblanks it was held, then save
 * a small record as "bu00:PADSAVE" and spin (the host ends the run).
 *
 * Vblanks are counted through the pad buffer itself: after reading a packet we overwrite its
 * status byte with a marker, and the driver's next copy (one per vblank) replaces it. The read
 * and the marker store run in a critical section so a copy cannot slip in between them. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_bu_init, 0xA0, 0x70)
NK_KFN(k_InitPAD, 0xB0, 0x12)
NK_KFN(k_StartPAD, 0xB0, 0x13)
NK_KFN(k_open, 0xB0, 0x32)
NK_KFN(k_write, 0xB0, 0x35)
NK_KFN(k_close, 0xB0, 0x36)
NK_KFN(k_InitCARD, 0xB0, 0x4A)
NK_START

int k_printf(const char* fmt, ...);
int k_bu_init(void);
int k_InitPAD(void* buf1, int size1, void* buf2, int size2);
int k_StartPAD(void);
int k_open(const char* name, u32 mode);
int k_write(int fd, const void* buf, int n);
int k_close(int fd);
int k_InitCARD(int pads);

#define PAD_SAVE_MAGIC 0x44415350u /* "PSAD" in memory order */
#define BUTTON_CROSS 0x4000u
#define STALE 0xAAu
#define NO_PACKET 0xFFFFFFFFu

/* The record saved at the start of the file (read back by the host test). */
struct PadSave {
    u32 magic;
    u32 held_frames;  /* vblanks the button showed pressed */
    u32 button_word;  /* the pad word (active-low) seen while it was held */
    u32 pressed_at;   /* vblank count at the first pressed packet */
    u32 released_at;  /* vblank count at the first released packet after it */
    u32 pad_id;       /* second packet byte: the pad kind (0x41 digital, 0x73 analog) */
    u32 reserved[26];
};

static unsigned char pad1[34], pad2[34];
static struct PadSave save;

/* The kernel's critical section (syscall 1 enters, 2 leaves), as programs bracket shared data. */
__asm__(".section .text\n.set push\n.set noreorder\n"
        "enter_critical:\n  addiu $a0, $zero, 1\n  syscall\n  jr $ra\n  nop\n"
        "exit_critical:\n  addiu $a0, $zero, 2\n  syscall\n  jr $ra\n  nop\n.set pop\n");
void enter_critical(void);
void exit_critical(void);

/* The next fresh packet of port 1 as (id << 16) | button word, or NO_PACKET when the port
 * reports no pad. Waits for the driver's next copy. */
static u32 next_packet(void) {
    volatile unsigned char* p = pad1;
    for (;;) {
        enter_critical();
        const unsigned char status = p[0];
        if (status != STALE) {
            const u32 id = p[1], word = (u32)p[2] | ((u32)p[3] << 8);
            p[0] = STALE;
            exit_critical();
            return status == 0 ? (id << 16) | word : NO_PACKET;
        }
        exit_critical();
    }
}

static int pressed(u32 packet, u32 button) { return packet != NO_PACKET && !(packet & button); }

int main(void) {
    k_InitCARD(1);
    k_InitPAD(pad1, sizeof pad1, pad2, sizeof pad2);
    pad1[0] = STALE;
    k_StartPAD();
    k_bu_init();

    u32 frame = 0, packet;
    do {
        packet = next_packet();
        frame++;
    } while (!pressed(packet, BUTTON_CROSS));
    save.magic = PAD_SAVE_MAGIC;
    save.pressed_at = frame;
    save.button_word = packet & 0xFFFFu;
    save.pad_id = packet >> 16;
    while (pressed(next_packet(), BUTTON_CROSS)) frame++;
    frame++;
    save.released_at = frame;
    save.held_frames = save.released_at - save.pressed_at;
    k_printf("pad_save pressed %d released %d word %x\n", save.pressed_at, save.released_at, save.button_word);

    int fd = k_open("bu00:PADSAVE", (1u << 16) | 0x200u | 3u);
    k_printf("pad_save create %d\n", fd);
    if (fd >= 0) k_close(fd);
    fd = k_open("bu00:PADSAVE", 3u);
    const int wrote = fd >= 0 ? k_write(fd, &save, sizeof save) : -1;
    k_printf("pad_save write %d\n", wrote);
    if (fd >= 0) k_close(fd);
    for (;;) {
    }
    return 0;
}
