/*
 * Turns the bytes of a PS-X EXE into a header, a code vector and a guard count, refusing images
 * that cannot lie in main RAM. The file and buffer readers check the minimum length and hand over
 * to parse_bytes, which checks the header, cuts the program out, decodes the guard and runs
 * validate on the result. The file reader looks at the declared size first, so that it loads only
 * what parse_bytes will use. apply_static_analysis_bound is a separate step on an image that has
 * already been parsed, and it may shorten header and code together.
 */
#include "config/ps1_exe_parser.h"

#include "base/string_format.h"
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Corvantix {

static_assert(std::endian::native == std::endian::little,
              "the header is copied as it stands; a big-endian host would need byte swaps");

namespace {

constexpr size_t kHeaderSize = 2048;
// Header plus one 32-bit word. Both "minimum 2052 bytes" messages spell this sum out, so they must
// change with it.
constexpr size_t kMinFile = kHeaderSize + 4;
// Serves both as the limit for physical addresses and as the largest program size accepted.
constexpr uint32_t kRamWindow = 0x800000;

// The top three address bits: 0x00010000 gives 0, 0x80010000 gives 4 and 0xA0010000 gives 5.
uint32_t segment_of(uint32_t addr) { return addr >> 29; }

// The segment has to be tested as well, because the mask drops the top three bits: 0x60010000
// would otherwise pass as physical 0x00010000.
bool in_main_ram(uint32_t addr) {
    const uint32_t seg = segment_of(addr);
    return (seg == 0 || seg == 4 || seg == 5) && (addr & 0x1FFFFFFFu) < kRamWindow;
}

// Called for addresses that in_main_ram has accepted, so the default case stands for segment 5.
const char* segment_name(uint32_t addr) {
    switch (segment_of(addr)) {
    case 0: return "KUSEG";
    case 4: return "KSEG0";
    default: return "KSEG1";
    }
}

// Shared by the file and buffer readers. `data` holds at least min(total, length) bytes, where
// `length` is the size of the whole input; the file reader never loads trailing bytes it would
// throw away.
std::optional<PS1Executable> parse_bytes(const uint8_t* data, uint64_t length, std::string& error) {
    PS1Executable exe;
    // Both callers have checked kMinFile by now, so a whole header is present.
    std::memcpy(&exe.header, data, kHeaderSize);
    if (!PS1ExeParser::validate_header(exe.header, error)) return std::nullopt;
    const uint32_t size = exe.header.code_size;
    const uint64_t total = kHeaderSize + static_cast<uint64_t>(size);
    if (length < total) {
        error = string_printf("File size mismatch: header specifies %llu bytes total (2048 + %u), got %llu",
                    static_cast<unsigned long long>(total), size, static_cast<unsigned long long>(length));
        return std::nullopt;
    }
    // Extra bytes are no error. With a code_size of 4096 the total is 6144, so an 8192-byte input
    // loads with a note on stderr that 2048 bytes are ignored.
    if (length > total) {
        std::fprintf(stderr,
                     "corvantix: PS-X EXE is %llu bytes on disc; header declares %llu (2048 + %u). Using the "
                     "header-declared program length and ignoring %llu trailing bytes.\n",
                     static_cast<unsigned long long>(length), static_cast<unsigned long long>(total), size,
                     static_cast<unsigned long long>(length - total));
    }
    exe.code.assign(data + kHeaderSize, data + total);
    exe.analysis_guard = decode_analysis_guard_bytes(exe.header, size);
    // Repeats the header check and adds the code size and BSS checks. A warning about the entry
    // point is written again by this second pass, so it still reaches the caller.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

}  // namespace

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const auto u8 = file.u8string();
        error = "Failed to open file: " + std::string(u8.begin(), u8.end());
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // tellg gives -1 when the seek or the stream failed, which must be caught before the cast to
    // unsigned.
    if (end < 0) {
        error = "Failed to read file";
        return std::nullopt;
    }
    const uint64_t length = static_cast<uint64_t>(end);
    if (length < kMinFile) {
        error = string_printf("File too small: %llu bytes (minimum 2052 bytes)", static_cast<unsigned long long>(length));
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    // The header's declared size bounds what is read, so a huge file (or one whose header lies)
    // never makes us allocate more than 2048 + 8 MiB.
    std::vector<uint8_t> bytes(kHeaderSize);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(kHeaderSize))) {
        error = "Failed to read file";
        return std::nullopt;
    }
    // Read here only to size the second read; parse_bytes makes its own copy and does the real
    // validation.
    PS1ExeHeader header;
    std::memcpy(&header, bytes.data(), kHeaderSize);
    // The smaller of file and declared image: a 3 MiB file declaring 1 MiB reads 1 MiB + 2048
    // bytes. A file shorter than declared is read whole, and parse_bytes then reports the
    // mismatch.
    uint64_t want = length;
    if (header.code_size <= kRamWindow)
        want = std::min<uint64_t>(length, kHeaderSize + static_cast<uint64_t>(header.code_size));
    else
        want = kHeaderSize;  // validate_header refuses it; nothing more is needed
    bytes.resize(static_cast<size_t>(want));
    if (want > kHeaderSize &&
        !in.read(reinterpret_cast<char*>(bytes.data() + kHeaderSize), static_cast<std::streamsize>(want - kHeaderSize))) {
        error = "Failed to read file";
        return std::nullopt;
    }
    // Passes the size of the file rather than of the vector, since the mismatch and trailing-byte
    // reports compare the real length with the header.
    return parse_bytes(bytes.data(), length, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() < kMinFile) {
        error = string_printf("Buffer too small: %zu bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    return parse_bytes(bytes.data(), bytes.size(), error);
}

// The checks build on each other: the load address and size are bounded first, so the end address
// and the entry comparisons further down can use plain 32-bit arithmetic.
bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& message) {
    if (std::memcmp(header.magic, "PS-X EXE", 8) != 0) {
        // The magic has no terminator, so strnlen stops the message text after eight characters at
        // the latest.
        message = "Invalid magic identifier. Expected 'PS-X EXE', got '" +
                  std::string(header.magic, strnlen(header.magic, 8)) + "'";
        return false;
    }
    const uint32_t load = header.load_address, size = header.code_size, entry = header.entry_pc;
    if (!in_main_ram(load)) {
        message = string_printf("Invalid load address 0x%08X. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
                      "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                      load);
        return false;
    }
    if (size == 0) {
        message = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kRamWindow) {
        message = string_printf("Suspicious file size: %u bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    const uint32_t end = load + size;  // cannot wrap: load is in a RAM window and size <= 8 MiB
    // Compares physical addresses: load 0x80700000 with size 0x200000 would end at 0x900000 and is
    // refused, while an image ending exactly at 0x800000 fits.
    if (static_cast<uint64_t>(load & 0x1FFFFFFFu) + size > kRamWindow) {
        message = string_printf("Load region overflows RAM: 0x%08X-0x%08X (beyond 0x%08X)", load, end,
                      (load & 0xE0000000u) + kRamWindow);
        return false;
    }
    if (!in_main_ram(entry)) {
        message = string_printf("Invalid entry point 0x%08X. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // Must come before the range test below, which compares full addresses: 0x80010000 and
    // 0xA0010000 name the same physical byte but lie far apart as numbers.
    if (segment_of(entry) != segment_of(load)) {
        message = string_printf("Entry point 0x%08X (%s) and load address 0x%08X (%s) are in different segments; an image "
                      "has one link segment",
                      entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    // Only a warning, so the function still returns true. Callers must go by the return value, not
    // by whether the message is empty.
    if (entry < load || entry >= end) {
        message = string_printf("Warning: Entry point 0x%08X is outside loaded range [0x%08X, 0x%08X). This may indicate "
                      "overlay-based loading.",
                      entry, load, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& message) const {
    if (!PS1ExeParser::validate_header(header, message)) return false;
    const uint32_t size = header.code_size;
    if (code.size() != size) {
        message = string_printf("Code data size mismatch: header specifies %u bytes, got %zu", size, code.size());
        return false;
    }
    // Without a BSS size the BSS address has no meaning and is not looked at.
    if (header.bss_size == 0) return true;
    const uint32_t load = header.load_address;
    // The comparisons use physical addresses, so BSS and code may be given through different
    // segments. The messages keep the addresses as the header has them.
    const uint32_t bss = header.bss_address & 0x1FFFFFFFu;
    const uint32_t code_start = load & 0x1FFFFFFFu;
    const uint32_t code_end = (load + size) & 0x1FFFFFFFu;
    if (bss >= code_end) return true;
    const uint32_t bss_lo = header.bss_address, bss_hi = header.bss_address + header.bss_size;
    if (bss < code_start) {
        message = string_printf("BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)", bss_lo, bss_hi, load,
                      load + size);
        return false;
    }
    // The BSS start lies within the code here, so the iterator is valid. With load 0x80010000,
    // size 0x1000 and BSS at 0x80010F00, the last 0x100 bytes of the image must be zero.
    const auto first = code.begin() + (bss - code_start);
    if (std::any_of(first, code.end(), [](uint8_t b) { return b != 0; })) {
        message = string_printf("BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)", bss_lo, bss_hi,
                      load, load + size);
        return false;
    }
    return true;
}

// A bad guard is not an error: it reads as 0 and parsing goes on. A count of 8, for example, needs
// at least 12 code bytes.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t code_size) {
    if (std::memcmp(header.guard_marker, "CRVNGRD1", 8) != 0) return 0;
    const uint32_t count = header.guard_bytes;
    if (count < 1 || count > 4096 || count % 4 != 0) return 0;
    if (static_cast<uint64_t>(code_size) < static_cast<uint64_t>(count) + 4) return 0;
    return count;
}

// Leaves the executable untouched unless the bound is smaller than the image and passes the
// checks; an equal or page-rounded bound is accepted without any change.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string& message) {
    PS1ExeHeader& h = executable.header;
    const uint64_t load = h.load_address, size = h.code_size, entry = h.entry_pc;
    if (text_size == 0) {
        message = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        message = string_printf("game.text_size 0x%X is not instruction-aligned", text_size);
        return false;
    }
    if ((load & 0x1FFFFFFFu) + text_size > kRamWindow) {
        message = string_printf("game.text_size 0x%X extends past PS1 RAM", text_size);
        return false;
    }
    // The entry must lie inside both the bound and the real image, hence the minimum. An entry
    // that validate_header only warned about is refused here.
    if (entry < load || entry >= load + std::min<uint64_t>(text_size, size)) {
        message = string_printf("game.text_size 0x%X excludes entry_pc 0x%08X", text_size, h.entry_pc);
        return false;
    }
    if (text_size == size) return true;
    if (text_size < size) {
        if (text_size % 4096 != 0) {
            message = string_printf("truncated game.text_size 0x%X must be 4 KiB page-aligned", text_size);
            return false;
        }
        // Guards the resize below: with a payload of another length it might not shorten the code
        // but grow it.
        if (executable.code.size() != size) {
            message = string_printf("cannot apply analysis bound: EXE payload is %zu bytes, header is %u", executable.code.size(),
                          h.code_size);
            return false;
        }
        // Header and code shrink together, so validate still finds them equal. The guard was
        // checked against the old length and is dropped.
        h.code_size = text_size;
        executable.code.resize(text_size);
        executable.analysis_guard = 0;
        return true;
    }
    // Size 0x1234 rounds up to 0x2000, so that value is accepted, but the code is not padded to
    // match.
    if (text_size == ((size + 4095) / 4096) * 4096) return true;
    message = string_printf("game.text_size 0x%X exceeds PS-X EXE size 0x%X and is not its canonical page-rounded reservation",
                  text_size, h.code_size);
    return false;
}

}  // namespace Corvantix
