// Replay files (".crvnpl"): a header, an extension area of tagged entries (identity, start
// point, settings, native-code history, digests, END marker and checkpoint) and one 12-byte
// pad-1 record per emulated frame. Files are shared between players, so the reader checks every
// byte of structure before it reports anything, and both functions answer with a static error
// text (null on success) and print nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum ReplayExtensionTag : uint32_t {
    REPLAY_TAG_BUILD = 0x80000101u,
    REPLAY_TAG_SERIAL = 0x80000102u,
    REPLAY_TAG_DISC_DIGEST = 0x80000103u,
    REPLAY_TAG_BIOS = 0x80000104u,
    REPLAY_TAG_BOOT_MODE = 0x80000105u,
    REPLAY_TAG_MARKER = 0x80000110u,
    REPLAY_TAG_CHECKPOINT = 0x80000111u,
    REPLAY_TAG_ANCHOR = 0x301u,
    REPLAY_TAG_SETTINGS = 0x302u,
    REPLAY_TAG_DIGESTS = 0x303u,
    REPLAY_TAG_THUMBNAIL = 0x80000304u,
    REPLAY_TAG_NAME = 0x80000305u,
    REPLAY_TAG_POWER_ON = 0x306u,
    REPLAY_TAG_CARDS = 0x307u,
    REPLAY_TAG_PRODUCT = 0x80000308u,
    REPLAY_TAG_CODE_SET = 0x80000309u,
    REPLAY_TAG_CODE_LOG = 0x8000030Au,
    // The file's CRC-32, the first extension entry: every byte of the file with this entry's
    // 4-byte value counted as zeros. Optional, so older readers skip it; files without it (older
    // recordings, whose first entry is the build text) are read unchecked, and a file whose first
    // entry is neither is refused as damaged.
    REPLAY_TAG_CRC32 = 0x8000030Bu,
};

constexpr uint32_t REPLAY_FILE_VERSION = 3;
constexpr uint32_t REPLAY_RECORD_SIZE = 12;
constexpr uint32_t REPLAY_HEADER_SIZE = 28;
constexpr uint32_t REPLAY_MAX_FRAMES = 1000000;
constexpr uint32_t REPLAY_MAX_EXTENSION = 0x1000000;  // 16 MiB
constexpr uint32_t REPLAY_MAX_STEPS = 65536;
constexpr uint32_t REPLAY_CARD_BYTES = 131072;
constexpr uint32_t REPLAY_RAM_BYTES = 0x200000;
constexpr uint32_t REPLAY_PAGE_COUNT = 512;
constexpr uint32_t REPLAY_CHECKPOINT_BYTES = 4144;
constexpr uint32_t REPLAY_MAX_CODE_LOG = 0x400000;
constexpr uint32_t REPLAY_MAX_TEXT = 4096;     // settings, code set
constexpr uint32_t REPLAY_MAX_PRODUCT = 1024;
constexpr uint32_t REPLAY_MAX_NAME = 96;
constexpr uint32_t REPLAY_MAX_MARKERS = 256;

// What identifies a run (build, disc, BIOS, boot mode); 548 bytes.
struct ReplayIdentity {
    char build[128];
    char serial[128];
    char bios[128];
    char boot_mode[128];
    uint32_t digest_kind;  // 1 cue sheet with its tracks, 2 one image file
    uint8_t digest[32];
};

// The fingerprint of main RAM and the guest clock at one frame boundary (native numbers in
// memory, little-endian in the file).
struct ReplayCheckpoint {
    uint32_t frame;
    uint32_t reserved;
    uint64_t cycle;
    uint8_t ram_sha256[32];
    uint64_t page_hash[REPLAY_PAGE_COUNT];
};
static_assert(sizeof(ReplayCheckpoint) == REPLAY_CHECKPOINT_BYTES, "checkpoint layout");

struct ReplayStateDigest {
    uint32_t frame, core, av, aux, ext;
};

// The recorder's frame: buttons, then stick bytes 1, 0, 3, 2 (record bytes 4 to 9).
struct ReplayFrameInput {
    uint16_t buttons;
    uint8_t sticks[4];
};

// Consecutive equal records folded: count, buttons, the record's stick bytes 6..9, flag.
struct ReplayStep {
    uint32_t count;
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t flag;
    uint8_t zero;
};

struct ReplayFileContents {
    const ReplayIdentity* identity = nullptr;
    const ReplayFrameInput* frames = nullptr;
    uint32_t frame_count = 0;
    const ReplayCheckpoint* end_checkpoint = nullptr;
    const uint8_t* anchor = nullptr;
    size_t anchor_length = 0;
    int power_on = 0;
    const uint8_t* cards = nullptr;  // the present images, slot 1 first
    uint32_t card_mask = 0;
    const char* settings = nullptr;
    const ReplayStateDigest* digests = nullptr;
    uint32_t digest_count = 0;
    const uint32_t* thumbnail = nullptr;
    uint16_t thumbnail_width = 0, thumbnail_height = 0;
    const char* name = nullptr;
    const char* product = nullptr;
    const char* code_set = nullptr;
    const char* code_log = nullptr;
};

// Offsets count from the stream position at which replay_file_read was called.
struct ReplayFileInfo {
    uint32_t frame_count;
    uint32_t step_count;
    ReplayIdentity identity;
    ReplayCheckpoint end_checkpoint;
    int anchor_present;
    uint64_t anchor_offset;
    uint32_t anchor_length;
    char settings[REPLAY_MAX_TEXT + 1];
    uint32_t digest_count;
    uint64_t digest_offset;
    uint32_t thumbnail_width, thumbnail_height;
    uint64_t thumbnail_offset;
    char name[REPLAY_MAX_NAME + 1];
    int power_on;
    uint32_t card_mask;
    uint64_t card_offset;  // 0: no cards entry
    char product[REPLAY_MAX_PRODUCT + 1];
    char code_set[REPLAY_MAX_TEXT + 1];
    uint64_t code_log_offset;
    uint32_t code_log_length;  // 0: none
};

const char* replay_file_write(std::FILE* out, const ReplayFileContents* replay);
const char* replay_file_read(std::FILE* in, ReplayFileInfo* info, ReplayStep* steps, uint32_t step_capacity);
uint32_t replay_file_le32(const uint8_t* p);
bool replay_file_name_ok(const char* name, size_t length);
// Native unit paths of the code log: ".dll" or ".so", relative, no "..", a small alphabet.
bool code_unit_name_ok(const char* name);

// The fingerprint of 2 MiB of main RAM at `frame` (SHA-256 through the platform library when it
// works, the own implementation otherwise, and FNV-1a 64 per 4 KiB page). Leaves `reserved`.
void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out);
// Entry points of a frame-checkpoint hook this build does not use.
int tas_checkpoint_start(void);
void tas_checkpoint_on_frame(void);
