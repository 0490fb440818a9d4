// Mod texture banks. The GPU asks for a packet's bank on every shaded textured triangle, so that
// lookup is a command check and a scan of at most 16 arenas with no allocation.
#include "gpu/mod_texture_banks.h"

#include <cstring>
#include <memory>
#include <new>

#include "gpu/ext/gl_renderer_hooks.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "machine/mod_hooks.h"
#include "mods/mod_plugin_api.h"

namespace {

// Ids are 16 bits wide, and id 0 means no bank: it can't be defined, forgotten or looked up.
constexpr uint32_t kBankCount = 65536;
constexpr uint64_t kMaxBankBytes = 0x10000000u;  // 256 MiB
constexpr int kMaxArenas = 16;
constexpr uint32_t kPacketBytes = 36;
constexpr uint32_t kPrecisionBytes = 76;  // packet, tag and nine floats
constexpr uint32_t kPrecisionTag = 0x48545031u;

struct Bank {
    std::unique_ptr<uint16_t[]> pixels;
    uint32_t width = 0, height = 0;
};

struct Arena {
    uint32_t phys, length;
};

// Made on first use and never moved, so a Bank reference stays valid while a resolver fills in the
// same table.
Bank* banks() {
    static Bank* table = new Bank[kBankCount];  // lives for the process
    return table;
}
uint64_t bank_bytes = 0;
Arena arenas[kMaxArenas];
int arena_count = 0;
bool bank_batching = false;
psx_mod_texture_bank_resolver_fn resolve_bank = nullptr;
// Set while the resolver runs: a nested lookup then misses instead of calling it again, and
// forgetting or resetting banks is refused.
bool resolving = false;

// Matches command bytes 0x34 to 0x37, since the shift drops the two lowest command bits.
bool is_shaded_textured_triangle(uint32_t word0) { return (word0 >> 26) == 13; }

// An arena holding `phys` with at least `need` bytes from it to the arena's end.
bool in_arena(uint32_t phys, uint32_t need, uint32_t min_arena) {
    for (int i = 0; i < arena_count; ++i) {
        const Arena& a = arenas[i];
        if (a.length < min_arena || phys < a.phys) continue;
        const uint64_t off = phys - a.phys;
        // Subtracting from the length can't overflow as adding to the address could. In an 80-byte
        // arena a 36-byte packet fits at offset 44 (80 - 44 = 36) but not at 48.
        if (off < a.length && a.length - off >= need) return true;
    }
    return false;
}

void free_bank(uint32_t id) {
    Bank& b = banks()[id];
    if (!b.pixels) return;
    // The total is lowered before the reset below clears the width and height it is computed from.
    bank_bytes -= uint64_t{b.width} * b.height * 2;
    b = Bank{};
}

}  // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t* pixels) {
    id &= 0xFFFFu;
    if (id == 0 || !pixels || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    const size_t count = size_t{width} * height;
    Bank& b = banks()[id];
    // Defining the same size and pixels again succeeds; different content under a taken id fails
    // until the id is forgotten.
    if (b.pixels)  // banks are immutable once defined
        return b.width == width && b.height == height && std::memcmp(b.pixels.get(), pixels, count * 2) == 0 ? 1 : 0;
    // A full 1024 by 512 bank takes 1 MiB, so 256 of them fit exactly and another is refused.
    if (bank_bytes + count * 2 > kMaxBankBytes) return 0;
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[count]);
    if (!copy) return 0;
    std::memcpy(copy.get(), pixels, count * 2);
    b.pixels = std::move(copy);
    b.width = width, b.height = height;
    bank_bytes += count * 2;
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first_id, uint32_t count) {
    first_id &= 0xFFFFu;
    if (first_id == 0 || count == 0 || uint64_t{first_id} + count > kBankCount || resolving) return 0;
    // The renderer drops its hold on the range first, while the pixels still exist.
    gl_renderer_forget_texture_bank_range(first_id, count);
    for (uint32_t id = first_id; id < first_id + count; ++id) free_bank(id);
    return 1;
}

void psx_mod_set_texture_bank_resolver(psx_mod_texture_bank_resolver_fn resolver) { resolve_bank = resolver; }

void psx_mod_set_texture_bank_batching(int on) { bank_batching = on != 0; }

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    // The arena limit is checked before allocating, so memory that could not be recorded is never
    // taken.
    if (psx_mod_host_output_scope() || arena_count >= kMaxArenas || length < 40) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address == 0) return 0;
    // Stored without the segment bits, so 0x80001000 and 0x00001000 name the same place; lookups
    // mask their source the same way.
    arenas[arena_count++] = {address & 0x1FFFFFFFu, length};
    return address;
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi) {
    if (!bank_batching || !bank_selected || mask_check != 0) return 0;
    return semi == 0 || semi == 1 || semi == 3 ? 1 : 0;
}

int mod_texture_bank_pixels(int bank, const uint16_t** pixels, int* width, int* height) {
    if (!pixels || !width || !height) return 0;
    *pixels = nullptr, *width = 0, *height = 0;
    const uint32_t id = static_cast<uint32_t>(bank) & 0xFFFFu;
    if (id == 0) return 0;
    Bank& b = banks()[id];
    // A missing bank is asked for on demand: the resolver may define it during the call, and the
    // pixels are tested again afterwards. A miss is not remembered, so the next lookup asks again.
    if (!b.pixels && resolve_bank && !resolving) {
        resolving = true;
        resolve_bank(id);
        resolving = false;
    }
    if (!b.pixels) return 0;
    *pixels = b.pixels.get();
    *width = static_cast<int>(b.width), *height = static_cast<int>(b.height);
    return 1;
}

int mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count) {
    if (!words || count != 9 || !is_shaded_textured_triangle(words[0]) || arena_count == 0) return 0;
    if (!in_arena(source & 0x1FFFFFFFu, kPacketBytes, 0)) return 0;
    // The id is split over the top bytes of two words: 0x12 in word 6 and 0x34 in word 3 give
    // 0x1234.
    return static_cast<int>((words[6] >> 24) * 256 + (words[3] >> 24));
}

int mod_texture_packet_precision(uint32_t source, float perspective[3], float positions[6]) {
    // The record is the 36-byte packet, a tag word at 36 and nine floats from 40, 76 bytes in all.
    // Arenas shorter than 80 bytes never qualify.
    if (!perspective || !positions || !in_arena(source & 0x1FFFFFFFu, kPrecisionBytes, 80)) return 0;
    if (psx_mod_read_word(source + 36) != kPrecisionTag) return 0;
    float v[9];
    for (int i = 0; i < 9; ++i) {
        const uint32_t bits = psx_mod_read_word(source + 40 + 4 * i);
        if ((bits & 0x7F800000u) == 0x7F800000u) return 0;  // infinity or NaN
        std::memcpy(&v[i], &bits, 4);
        // The first three values must be above 0 and at most 1, the six positions within -2048 to
        // 2048.
        if (i < 3 ? !(v[i] > 0.0f && v[i] <= 1.0f) : !(v[i] >= -2048.0f && v[i] <= 2048.0f)) return 0;
    }
    // Outputs are written only once all nine values pass, so a refused record leaves the caller's
    // arrays untouched.
    std::memcpy(perspective, v, sizeof(float) * 3);
    std::memcpy(positions, v + 3, sizeof(float) * 6);
    return 1;
}

int mod_texture_banks_begin_session(int clear) { return clear ? mod_texture_banks_reset_session() : 1; }

int mod_texture_banks_reset_session(void) {
    // Refused with nothing changed while a resolver runs or a render pass is active.
    if (resolving || g_psx_render_pass_active) return 0;
    gl_renderer_forget_texture_bank_range(1, kBankCount - 1);
    for (uint32_t id = 1; id < kBankCount; ++id) free_bank(id);
    // Only the records go; the arena memory itself is not released here.
    arena_count = 0;
    std::memset(arenas, 0, sizeof arenas);
    resolve_bank = nullptr;
    bank_batching = false;
    return 1;
}

}  // extern "C"
