/* Reads a file from the disc through the CD-ROM drive's registers, the way a program without a
 * CD library would: the primary volume descriptor and the root directory locate DATA.BIN, then
 * Setloc + ReadN stream its sectors, each taken on INT1 (seen through I_STAT bit 2 with
 * interrupts off). The first pass drains the data FIFO byte by byte, the second by DMA channel 3;
 * each prints the CRC-32 (zlib's) of exactly the file's bytes. Anything unexpected from the
 * drive is printed with the command and its response, and the run ends. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

typedef unsigned char u8;

#define CD_STATUS (*(volatile u8*)0x1F801800u)
#define CD_REG1 (*(volatile u8*)0x1F801801u)
#define CD_REG2 (*(volatile u8*)0x1F801802u)
#define CD_REG3 (*(volatile u8*)0x1F801803u)
#define I_STAT (*(volatile u32*)0x1F801070u)
#define DMA3_MADR (*(volatile u32*)0x1F8010B0u)
#define DMA3_BCR (*(volatile u32*)0x1F8010B4u)
#define DMA3_CHCR (*(volatile u32*)0x1F8010B8u)
#define DMA_DPCR (*(volatile u32*)0x1F8010F0u)

#define FILE_NAME "DATA.BIN"
/* Guest frames a single wait may take before the drive counts as stuck. */
#define WAIT_FRAMES 120

static u32 crc_table[256];
static u32 sector[512]; /* one 2048-byte sector, word aligned for DMA */
static u32 frames;

static u8 resp[16];
static int resp_len;
static int irq_code;

static void crc_init(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

static u32 crc_update(u32 crc, const u8* p, u32 n) {
    crc = ~crc;
    while (n--) crc = crc_table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

static u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }
static u8 bcd(u32 v) { return (u8)((v / 10u) * 16u + v % 10u); }

/* Waits for the drive's interrupt line, counting vblanks meanwhile; then takes the response
 * (code and bytes) and acknowledges it. 0 when the drive stayed silent for WAIT_FRAMES. */
static int wait_irq(void) {
    const u32 start = frames;
    while (!(I_STAT & 4u)) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            ++frames;
            if (frames - start > WAIT_FRAMES) {
                CD_STATUS = 1;
                k_printf("timeout: cd status %02x flag %02x\n", CD_STATUS, CD_REG3);
                return 0;
            }
        }
    }
    I_STAT = ~4u;
    CD_STATUS = 1;
    irq_code = CD_REG3 & 7;
    resp_len = 0;
    while ((CD_STATUS & 0x20u) && resp_len < 16) resp[resp_len++] = CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    return 1;
}

static void report(const char* what, u32 cmd) {
    k_printf("%s %02x: INT%d", what, cmd, irq_code);
    for (int i = 0; i < resp_len; ++i) k_printf(" %02x", resp[i]);
    k_printf("\n");
}

/* Waits for the response with code `want` to `cmd`; a data-ready of a stream still running
 * meanwhile is taken and ignored. */
static int await(u32 cmd, int want) {
    for (;;) {
        if (!wait_irq()) {
            k_printf("no response to %02x\n", cmd);
            return 0;
        }
        if (irq_code == want) return 1;
        if (irq_code != 1) {
            report("command", cmd);
            return 0;
        }
    }
}

static int command(u32 cmd, const u8* params, int n, int want) {
    CD_STATUS = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    return await(cmd, want);
}

/* Moves the sector just announced by INT1 into `sector`. */
static int take_sector(int by_dma) {
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    CD_REG3 = 0x80;
    if (by_dma) {
        DMA3_MADR = (u32)sector & 0x1FFFFFu;
        DMA3_BCR = 0x00010200u;
        DMA3_CHCR = 0x11000000u;
        const u32 start = frames;
        while (DMA3_CHCR & 0x01000000u) {
            if (I_STAT & 1u) {
                I_STAT = ~1u;
                if (++frames - start > WAIT_FRAMES) {
                    k_printf("dma timeout: chcr %08x bcr %08x\n", DMA3_CHCR, DMA3_BCR);
                    return 0;
                }
            }
        }
    } else {
        u8* p = (u8*)sector;
        for (int i = 0; i < 2048; ++i) p[i] = CD_REG2;
    }
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    return 1;
}

/* Streams `bytes` bytes from `lba` on; each sector goes to `sink`. */
static int read_stream(u32 lba, u32 bytes, int by_dma, void (*sink)(const u8*, u32)) {
    const u32 pos = lba + 150u;
    const u8 loc[3] = {bcd(pos / 4500u), bcd((pos / 75u) % 60u), bcd(pos % 75u)};
    if (!command(0x02, loc, 3, 3)) return 0;
    if (!command(0x06, 0, 0, 3)) return 0;
    while (bytes) {
        if (!wait_irq()) return 0;
        if (irq_code != 1) {
            report("read", 0x06);
            return 0;
        }
        if (!take_sector(by_dma)) return 0;
        const u32 n = bytes < 2048u ? bytes : 2048u;
        sink((const u8*)sector, n);
        bytes -= n;
    }
    return command(0x09, 0, 0, 3) && await(0x09, 2);
}

static u32 crc;
static void crc_sink(const u8* p, u32 n) { crc = crc_update(crc, p, n); }

static u8 dir[2048];
static void copy_sink(const u8* p, u32 n) {
    for (u32 i = 0; i < n; ++i) dir[i] = p[i];
}

/* Finds FILE_NAME in the root directory: 1 with its extent and size. */
static int find_file(u32* lba, u32* size) {
    if (!read_stream(16, 2048, 0, copy_sink)) return 0;
    if (dir[0] != 1 || dir[1] != 'C' || dir[2] != 'D') {
        k_printf("no volume descriptor at 16\n");
        return 0;
    }
    const u32 root = le32(dir + 156 + 2), root_size = le32(dir + 156 + 10);
    for (u32 s = 0; s * 2048u < root_size; ++s) {
        if (!read_stream(root + s, 2048, 0, copy_sink)) return 0;
        for (u32 off = 0; off < 2048 && dir[off] != 0; off += dir[off]) {
            const u8* r = dir + off;
            const char* want = FILE_NAME;
            int i = 0;
            while (want[i] && i < r[32] && r[33 + i] == (u8)want[i]) ++i;
            if (want[i] == 0 && (i == r[32] || r[33 + i] == ';')) {
                *lba = le32(r + 2);
                *size = le32(r + 10);
                return 1;
            }
        }
    }
    k_printf("%s not found\n", FILE_NAME);
    return 0;
}

int main(void) {
    crc_init();
    I_STAT = ~5u;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    CD_REG2 = 0x1F;
    DMA_DPCR = DMA_DPCR | 0xB000u;

    if (!command(0x01, 0, 0, 3)) return 1;
    const u8 mode = 0x80;
    if (!command(0x0E, &mode, 1, 3)) return 1;

    u32 lba, size;
    if (!find_file(&lba, &size)) return 1;
    k_printf("file %d %d\n", lba, size);

    crc = 0;
    if (!read_stream(lba, size, 0, crc_sink)) return 1;
    k_printf("crc32=%08x\n", crc);
    crc = 0;
    if (!read_stream(lba, size, 1, crc_sink)) return 1;
    k_printf("dma crc32=%08x\n", crc);
    return 0;
}
