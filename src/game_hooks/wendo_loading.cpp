/*
 * Answers the game's archive reads from resident copies instead of the disc. activate() prepares
 * the pack, tick() and restore() put dispatch() in front of the BIOS hook, and dispatch() picks
 * out two loader addresses. A block read goes to read_archive_block(), which has the guarded guest
 * code checked once and then lets serve() compare the loader's variables with the pack, copy
 * header and data into guest RAM and update those variables. When the read is not served, the call
 * goes on to the previous hook.
 */
#include "game_hooks/wendo_loading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/bios_hle.h"
#include "mods/mod_counters.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugin_registry.h"

namespace cvx::game_hooks::wendo_loading {
namespace {

constexpr const char* kPluginId = "wendo.loading";
constexpr uint32_t kSector = 2048;
constexpr uint32_t kHeaderBytes = 8192;
// Must stay kHeaderBytes / kSector: 8192 / 2048 = 4.
constexpr uint32_t kHeaderSectors = 4;
constexpr uint32_t kEndKind = 0xFFFFFFFFu;

// Game loader variables.
constexpr uint32_t kDest = 0x801A2908u;
constexpr uint32_t kOffset = 0x801A290Cu;
constexpr uint32_t kCleared = 0x801A2910u;
constexpr uint32_t kLba = 0x801A2924u;
constexpr uint32_t kFlags = 0x801A2934u;
constexpr uint32_t kMustBeZero = 0x801A2938u;
constexpr uint32_t kStateByte = 0x801A293Cu;
constexpr uint32_t kDescriptor = 0x801A2954u;
constexpr uint32_t kBuffer = 0x801A296Cu;
constexpr uint32_t kAllocLimit = 0x8007A8F8u;
constexpr uint32_t kAllocCurrent = 0x8007A8FCu;
constexpr uint32_t kPendingCount = 0x80058890u;

// Game routines the fast path calls, with the return addresses of their own call sites.
constexpr uint32_t kAllocate = 0x8001459Cu;
constexpr uint32_t kAccount = 0x800150BCu;

// Guest code that must match the code digest before serve() may run. The first two ranges start at
// kAllocate and kAccount, the routines serve() calls. The count 5 passed in read_archive_block()
// has to follow any change here.
constexpr PSXGuestRange kGuardedCode[] = {{0x8001459Cu, 0x80014664u},
                                          {0x800150BCu, 0x80015580u},
                                          {0x80015790u, 0x8001580Cu},
                                          {0x80015C18u, 0x80015CC0u},
                                          {0x8001607Cu, 0x80016150u}};

// The stock disc's archives. Their digests are left empty: they are the stock files' own and are
// not carried by this program (see the header).
const PSXResidentFile kArchives[50] = {
    {"S0/CMP0.INT", 1155072, ""},     {"S1/CMP11SNG.INT", 1789952, ""}, {"S1/CMP1SNG.INT", 1386496, ""},
    {"S1/WP1.INT", 229376, ""},       {"S2/CMP12CMP.INT", 1994752, ""}, {"S2/CMP12COP.INT", 2004992, ""},
    {"S2/CMP12SNG.INT", 1585152, ""}, {"S2/CMP2CMP.INT", 2095104, ""},  {"S2/CMP2COP.INT", 1904640, ""},
    {"S2/CMP2SNG.INT", 1644544, ""},  {"S2/WP2.INT", 227328, ""},       {"S3/CMP13CMP.INT", 1710080, ""},
    {"S3/CMP13COP.INT", 1523712, ""}, {"S3/CMP13SNG.INT", 1294336, ""}, {"S3/CMP3CMP.INT", 1677312, ""},
    {"S3/CMP3COP.INT", 1554432, ""},  {"S3/CMP3SNG.INT", 1234944, ""},  {"S3/WP3.INT", 276480, ""},
    {"S4/CMP14CMP.INT", 2084864, ""}, {"S4/CMP14COP.INT", 2011136, ""}, {"S4/CMP14SNG.INT", 1736704, ""},
    {"S4/CMP4CMP.INT", 2127872, ""},  {"S4/CMP4COP.INT", 1984512, ""},  {"S4/CMP4SNG.INT", 1742848, ""},
    {"S4/WP4.INT", 151552, ""},       {"S5/CMP15CMP.INT", 1665024, ""}, {"S5/CMP15COP.INT", 1624064, ""},
    {"S5/CMP15SNG.INT", 1366016, ""}, {"S5/CMP5CMP.INT", 1714176, ""},  {"S5/CMP5COP.INT", 1595392, ""},
    {"S5/CMP5SNG.INT", 1306624, ""},  {"S5/WP5.INT", 2224128, ""},      {"S6/CMP16CMP.INT", 1771520, ""},
    {"S6/CMP16COP.INT", 1658880, ""}, {"S6/CMP16SNG.INT", 1349632, ""}, {"S6/CMP6CMP.INT", 1746944, ""},
    {"S6/CMP6COP.INT", 1658880, ""},  {"S6/CMP6SNG.INT", 1316864, ""},  {"S6/WP6.INT", 94208, ""},
    {"S7/CMP17CMP.INT", 2152448, ""}, {"S7/CMP17COP.INT", 2265088, ""}, {"S7/CMP17SNG.INT", 1867776, ""},
    {"S7/CMP7CMP.INT", 2234368, ""},  {"S7/CMP7COP.INT", 2256896, ""},  {"S7/CMP7SNG.INT", 1875968, ""},
    {"S7/WP7.INT", 247808, ""},       {"S8/CMP18SNG.INT", 1679360, ""}, {"S8/CMP8CMP.INT", 53248, ""},
    {"S8/CMP8COP.INT", 47104, ""},    {"S8/CMP8SNG.INT", 624640, ""},
};

struct Tables {
    std::vector<std::string> paths, digests;  // own the texts the rows point at
    std::vector<PSXResidentFile> files;
    std::string code_digest;
};

// Built on the first call, so use does not depend on the order of static initialization.
Tables& tables() {
    static Tables t = [] {
        Tables b;
        b.files.assign(std::begin(kArchives), std::end(kArchives));
        return b;
    }();
    return t;
}

bool installed = false;
const PSXResidentPack* pack = nullptr;
// Cached result of the guest code check: 0 not checked yet, 1 match, -1 mismatch. activate() and
// restore() set it back to 0.
int32_t contract = 0;
bool retail = false;
bool trace = false;
uint32_t frame = 0;
uint32_t load_start = 0;
uint32_t blocks = 0;
// The hook found in place when dispatch() was installed; calls that are not served go on to it.
psx_bios_hle_hook_fn previous_hook = nullptr;

bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// 64 characters are the 32 bytes of a SHA-256; uppercase hex is refused.
bool lower_hex_digest(const std::string& s) {
    if (s.size() != 64) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Every digest the check needs is present: without one the fast path can never be proven safe.
bool digests_present() {
    const Tables& t = tables();
    if (!lower_hex_digest(t.code_digest) || t.files.empty()) return false;
    for (const PSXResidentFile& f : t.files)
        if (!f.sha256 || !lower_hex_digest(f.sha256)) return false;
    return true;
}

void install() {
    // Does nothing before activation. Without the second test previous_hook would become
    // dispatch() itself, which would then call itself without end.
    if (!installed || g_psx_bios_hle_hook == dispatch) return;
    previous_hook = g_psx_bios_hle_hook;
    g_psx_bios_hle_hook = dispatch;
}

uint32_t rd(uint32_t a) { return psx_mod_read_word(a); }
void wr(uint32_t a, uint32_t v) { psx_mod_write_word(a, v); }
// Assembled byte by byte, so neither host byte order nor the alignment of p matters.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Both bounds are inclusive.
bool aligned_in(uint32_t a, uint32_t lo, uint32_t hi) { return (a & 3) == 0 && a >= lo && a <= hi; }

void begin_named_load(const CPUState* ctx) {
    char name[80] = {};
    const uint32_t a0 = ctx->gpr[4];
    // The first argument register points at a word that in turn points at the name. The name is
    // read for the trace alone; a bad pointer just leaves it empty.
    if (aligned_in(a0, 0x80010000u, 0x801FFFC8u)) {
        uint32_t p = rd(a0);
        // Stopping at 79 characters keeps the last byte of the zeroed buffer as terminator, and
        // the range is tested again for each byte because the string may run to the end of RAM.
        for (size_t n = 0; n < 79 && p >= 0x80010000u && p <= 0x801FFFFFu; ++n, ++p) {
            const uint8_t b = psx_mod_read_byte(p);
            if (b == 0) break;
            name[n] = static_cast<char>(b);
        }
    }
    blocks = 0;
    load_start = frame;
    if (trace) {
        std::printf("wendo loading: begin frame=%u name=%s\n", frame, name);
        std::fflush(stdout);
    }
}

// The fast path for one archive read; false leaves the read to the game.
bool serve(CPUState* ctx) {
    const uint32_t flags = rd(kFlags), desc = rd(kDescriptor), offset = rd(kOffset), lba = rd(kLba);
    const uint32_t dest = rd(kDest);
    // The upper bounds leave room for what follows: the word at desc + 0x30 ends inside RAM, and
    // dest + 8192 is at most 0x801FE000 + 0x2000 = 0x80200000, the end of the 2 MB.
    if (!aligned_in(desc, 0x80010000u, 0x801FFFC8u) || !aligned_in(dest, 0x80010000u, 0x801FE000u)) return false;
    if ((flags & 0x40000004u) != 0 || rd(kMustBeZero) != 0 || (flags & 3u) == 0 || offset > 0xFFFFFu) return false;
    uint32_t file = 0;
    const uint8_t* header = psx_resident_find_lba(pack, lba, kHeaderBytes, &file);
    if (!header) return false;
    const uint32_t first = psx_resident_file_lba(pack, file);
    // The position must agree in three places: the file start from the pack plus the offset in
    // sectors must give the requested sector, and the game's descriptor must name the same start.
    // With a start of 1000 and an offset of 16, lba has to be 1016.
    if (first + offset != lba || rd(desc + 0x30) != first) return false;

    const uint32_t kind = le32(header);
    // The end marker is a header with no data behind it, so nothing is allocated or accounted for.
    if (kind == kEndKind) {
        wr(kCleared, 0);
        wr(kFlags, flags & 0xF7FFFFF7u);
        psx_mod_write_byte(kStateByte, 0x80);
        if (!psx_mod_dma_write_ram(dest, header, kHeaderBytes, lba)) return false;
        // Clears 0x08000008 and sets 0x20000000, where a data block sets 0x08000008 instead: flags
        // 0x08000009 become 0x20000001.
        wr(kFlags, (flags & 0xD7FFFFF7u) | 0x20000000u);
        if (trace) {
            std::printf("wendo loading: done frame=%u frames=%u blocks=%u\n", frame, frame - load_start, blocks);
            std::fflush(stdout);
        }
        return true;
    }

    const uint32_t sectors = le32(header + 8);
    // Widened before multiplying, as 0x200000 sectors times 2048 is 0x100000000, which would wrap
    // to 0 in 32 bits.
    const uint64_t bytes64 = static_cast<uint64_t>(sectors) * kSector;
    if (bytes64 == 0 || bytes64 > 0xFFFFFFFFu || kind < 1 || kind > 3) return false;
    const auto bytes = static_cast<uint32_t>(bytes64);
    const uint8_t* data = psx_resident_find_lba(pack, lba + kHeaderSectors, bytes, nullptr);
    if (!data) return false;
    const uint32_t alloc = rd(kAllocCurrent);
    // The block must end inside RAM and strictly below the game's allocation limit. At 0x801F0000
    // a block of 32 sectors (0x10000 bytes) ends exactly at 0x80200000, which the RAM test still
    // admits. The checks up to here only read guest memory, so a refusal leaves the loader's
    // variables as they were.
    if (!aligned_in(alloc, 0x80010000u, 0x80200000u) || static_cast<uint64_t>(alloc) + bytes > 0x80200000u ||
        static_cast<uint64_t>(alloc) + bytes >= rd(kAllocLimit) || rd(kPendingCount) >= 1536)
        return false;

    wr(kCleared, 0);
    wr(kFlags, flags & 0xF7FFFFF7u);
    psx_mod_write_byte(kStateByte, 0x80);
    if (!psx_mod_dma_write_ram(dest, header, kHeaderBytes, lba)) return false;
    // The order matters: the allocator supplies the address the data is copied to, and the
    // header's 4 sectors are accounted for before the data's own. The two accounting calls carry
    // different return addresses because they stand for different call sites.
    const uint32_t buffer = psx_mod_call_guest(ctx, kAllocate, 0x80015230u, bytes, 0, 0, 0);
    wr(kBuffer, buffer);
    psx_mod_call_guest(ctx, kAccount, 0x8001525Cu, kHeaderSectors, 0, 0, 0);
    if (!psx_mod_dma_write_ram(buffer, data, bytes, lba + kHeaderSectors)) return false;
    psx_mod_call_guest(ctx, kAccount, 0x8001515Cu, sectors, 0, 0, 0);
    // Built from the flags read at entry, so it replaces the value written before the copy.
    wr(kFlags, flags | 0x08000008u);
    ++blocks;
    psx_mod_counter_add("wendo.loading.blocks", 1);
    // Counts the header too: a block of 10 data sectors adds 20480 + 8192 = 28672.
    psx_mod_counter_add("wendo.loading.bytes", static_cast<int64_t>(bytes) + kHeaderBytes);
    return true;
}

int read_archive_block(CPUState* ctx) {
    // Offset 0 is the first block of an archive, so the trace statistics start again.
    if (rd(kOffset) == 0) {
        blocks = 0;
        load_start = frame;
    }
    // Checked on the first read and then remembered, so the hash is not repeated for every block.
    if (contract == 0) {
        const bool match = psx_resident_guest_ranges_match(kGuardedCode, 5, tables().code_digest.c_str()) != 0;
        contract = match ? 1 : -1;
        psx_mod_counter_add(match ? "wendo.loading.code_verified" : "wendo.loading.code_mismatch", 1);
    }
    if (trace) {
        std::printf("wendo loading: read frame=%u lba=%u offset=%u flags=%08X mode=%s\n", frame, rd(kLba), rd(kOffset),
                    rd(kFlags), retail ? "retail" : "resident");
        std::fflush(stdout);
    }
    if (!retail && pack && contract == 1 && serve(ctx)) return 1;
    psx_mod_counter_add("wendo.loading.fallback", 1);
    return 0;
}

}  // namespace

// Call it before activate(), which prepares the pack from these rows.
void use_tables(const std::vector<PSXResidentFile>& files, const std::string& code_digest) {
    Tables& t = tables();
    t = Tables{};
    if (files.empty()) {
        // The built-in rows point at string literals, so paths and digests stay empty.
        t.files.assign(std::begin(kArchives), std::end(kArchives));
    } else {
        for (const PSXResidentFile& f : files) {
            t.paths.emplace_back(f.path ? f.path : "");
            t.digests.emplace_back(f.sha256 ? f.sha256 : "");
        }
        // A second pass, because growing the vectors in the first one can move the strings and
        // leave earlier c_str() pointers dangling.
        for (size_t i = 0; i < files.size(); ++i)
            t.files.push_back({t.paths[i].c_str(), files[i].size, t.digests[i].c_str()});
    }
    t.code_digest = code_digest;
}

// Walks the chain of blocks from header to header and accepts the archive only if it closes with
// an end marker. For 20480 bytes holding one block of 2 sectors, the first step moves to 8192 +
// 4096 = 12288, where the end header fills the last 8192 bytes. Running out of data before a
// marker is a refusal.
int archive_valid(void*, uint32_t, const uint8_t* bytes, uint32_t length, int stock, void*) {
    if (!stock || !bytes) return 0;
    uint64_t at = 0;
    while (length - at >= kHeaderBytes) {
        const uint8_t* h = bytes + at;
        const uint32_t kind = le32(h), count = le32(h + 4), sectors = le32(h + 8);
        // The marker must be the very last header; trailing bytes make the archive invalid.
        if (kind == kEndKind) return at + kHeaderBytes == length ? 1 : 0;
        if (kind < 1 || kind > 3 || count < 1 || count > 408 || sectors < 1 || sectors > 1023) return 0;
        // The subtraction cannot wrap, since the loop condition guarantees at least 4 sectors from
        // here.
        if ((length - at) / kSector - kHeaderSectors < sectors) return 0;
        at += kHeaderBytes + static_cast<uint64_t>(sectors) * kSector;
    }
    return 0;
}

void activate() {
    trace = switch_on("WENDO_LOADING_TRACE");
    retail = switch_on("WENDO_LOADING_RETAIL");
    // Drops the pack of an earlier activation, so that missing digests leave the disc loader in
    // charge.
    pack = nullptr;
    if (digests_present()) {
        const Tables& t = tables();
        PSXResidentSpec spec{};
        spec.record_size = sizeof(PSXResidentSpec);
        spec.title = "KoBriskoWendoTessil";
        spec.format = "int-v1";
        spec.files = t.files.data();
        spec.file_count = static_cast<uint32_t>(t.files.size());
        spec.strict = 1;
        spec.limit = 0x400000u;
        spec.validator = archive_valid;
        spec.validator_context = nullptr;
        spec.last = 3;
        pack = psx_resident_prepare(&spec);
    }
    contract = 0;
    // Only permits the hook; the next tick() or restore() puts it in place.
    installed = true;
    std::printf("wendo loading: %s\n", pack && !retail ? "resident archives ready" : "original disc loader");
    std::fflush(stdout);
}

void tick() {
    // Frames are counted from here for the trace, and the hook is taken again if something
    // replaced it.
    ++frame;
    install();
}

void restore() {
    // A loaded state may bring different code into guest RAM, so the earlier check no longer
    // counts.
    contract = 0;
    install();
}

int dispatch(CPUState* ctx, uint32_t pc) {
    // Addresses arrive without the segment bits: 0x1607C is 0x8001607C, the start of the last
    // guarded range. A named load is just noted and still passed on.
    if (pc == 0x1607Cu) {
        begin_named_load(ctx);
    } else if (pc == 0x152D8u) {
        if (read_archive_block(ctx)) return 1;
    }
    return previous_hook ? previous_hook(ctx, pc) : 0;
}

// Tables set through use_tables() are kept.
void testing_reset() {
    installed = false;
    pack = nullptr;
    contract = 0;
    retail = trace = false;
    frame = load_start = blocks = 0;
    previous_hook = nullptr;
}

}  // namespace cvx::game_hooks::wendo_loading

extern "C" void wendo_register_loading(void) {
    using namespace cvx::game_hooks::wendo_loading;
    psx_mod_register_activation_plugin(kPluginId, activate);
    psx_mod_register_vblank_plugin(kPluginId, tick);
    psx_mod_register_savestate_plugin(kPluginId, restore);
}

namespace {
// The initializer runs the registration during static initialization; the comma expression
// supplies the value.
[[maybe_unused]] const bool s_registered = (wendo_register_loading(), true);
}  // namespace
