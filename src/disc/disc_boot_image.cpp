/*
 * Finds a disc's boot executable and returns its body in a malloc'd buffer, with the header values
 * and SYSTEM.CNF settings as optional extras. Both public readers wrap their source, an opened
 * image or a caller's read function, in a BootFiles and pass it to read_boot_image, which holds
 * the search order and the size checks. BootFiles keeps one current file: a successful find
 * selects it, and size, available and read then refer to it. Sizes claimed by the disc are bounded
 * before memory is allocated.
 */
#include "disc/disc_boot_image.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disc/iso_reader.h"

namespace {

std::string read_system_cnf(PS1::ISOReader& reader) {
    // Zeroed, and read one byte short of its length, so a terminator is left for the string
    // constructor below.
    uint8_t buf[2048] = {};
    reader.ReadFile("SYSTEM.CNF", buf, 2047);
    return std::string(reinterpret_cast<const char*>(buf));
}

// Both slash kinds separate; a path that ends in one gives an empty name.
std::string last_component(const std::string& s) {
    const size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? s : s.substr(p + 1);
}

// Writes *entry only for a regular file, so a failed lookup keeps the entry found before.
bool try_boot(PS1::ISOReader& reader, const std::string& name, PS1::ISOFileEntry* entry) {
    PS1::ISOFileEntry e;
    if (!reader.FindFile(name, &e) || e.is_directory) return false;
    *entry = e;
    return true;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Takes hex digits with or without 0x; a bare "0x" or an empty text fails, and *out is written
// only on success.
bool parse_hex32(const std::string& text, uint32_t* out) {
    std::string v = text;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = v.substr(2);
    if (v.empty()) return false;
    uint64_t value = 0;
    for (char c : v) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        // Cannot overflow: the check below keeps value within 32 bits before each step, so the
        // product needs 36 bits at most.
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) return false;  // leading zeros are fine, significant bits are not
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Little-endian whatever the host: bytes 00 00 01 80 give 0x80010000.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Accepts 0xA0000000-0xBFFFFFFF by the first test, and 0x00000000-0x1FFFFFFF and
// 0x80000000-0x9FFFFFFF by the second: the segments through which the CPU sees the same physical
// memory.
bool allowed_region(uint32_t addr) {
    return (addr >> 29) == 0x5 || (addr & 0x60000000u) == 0;
}
uint32_t physical(uint32_t addr) { return addr & 0x1FFFFFFFu; }

bool fits_ram(uint32_t addr, uint32_t size) {
    // The sum is made in 64 bits so a huge size cannot wrap past the limit. 0x80010000 with size
    // 0x7F0000 ends exactly at 0x800000 and still fits.
    return allowed_region(addr) && static_cast<uint64_t>(physical(addr)) + size <= 0x800000u;
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// Empty when the header is usable (then *out is filled); otherwise which field, at which offset,
// holds which value that does not fit.
std::string header_fault(const uint8_t* h, uint64_t bytes_after_header, PsxDiscBootHeader* out) {
    PsxDiscBootHeader v;
    v.initial_pc = le32(h + 0x10);
    v.initial_gp = le32(h + 0x14);
    v.text_addr = le32(h + 0x18);
    v.text_size = le32(h + 0x1C);
    v.bss_addr = le32(h + 0x28);
    v.bss_size = le32(h + 0x2C);
    v.stack_addr = le32(h + 0x30);
    v.stack_size = le32(h + 0x34);
    if (std::memcmp(h, "PS-X EXE", 8) != 0) return "has no PS-X EXE header (its first 8 bytes are not \"PS-X EXE\")";
    // The lower bound also keeps the text_size - 4 further down from wrapping.
    if (v.text_size <= 3 || v.text_size > bytes_after_header)
        return "has a bad PS-X EXE header: text size " + hex32(v.text_size) + " (at 0x1C) " +
               (v.text_size <= 3 ? std::string("is too small for one instruction")
                                 : "is more than the " + hex(bytes_after_header) +
                                       " bytes the file holds after its header");
    if (!fits_ram(v.text_addr, v.text_size))
        return "has a bad PS-X EXE header: text address " + hex32(v.text_addr) + " (at 0x18) with size " + hex(v.text_size) +
               " does not lie in the console's RAM";
    if (!allowed_region(v.initial_pc) || (v.initial_pc & 3) != 0)
        return "has a bad PS-X EXE header: initial PC " + hex32(v.initial_pc) + " (at 0x10) " +
               ((v.initial_pc & 3) != 0 ? "is not word-aligned" : "is not a RAM address");
    // Compared as physical addresses, so a PC of 0xA0010000 matches a text at 0x80010000.
    const uint32_t pc = physical(v.initial_pc), text = physical(v.text_addr);
    // The whole 4-byte instruction must lie in the text: with text at 0x10000 and size 0x800, the
    // last PC accepted is 0x107FC.
    if (pc < text || static_cast<uint64_t>(pc) > static_cast<uint64_t>(text) + v.text_size - 4)
        return "has a bad PS-X EXE header: initial PC " + hex32(v.initial_pc) + " (at 0x10) lies outside the text " +
               hex32(v.text_addr) + ".." + hex32(v.text_addr + v.text_size - 1);
    // With size 0 there is no BSS, and its address is not looked at.
    if (v.bss_size != 0 && !fits_ram(v.bss_addr, v.bss_size))
        return "has a bad PS-X EXE header: BSS address " + hex32(v.bss_addr) + " (at 0x28) with size " + hex(v.bss_size) +
               " (at 0x2C) does not lie in the console's RAM";
    // Address 0 means the header sets no stack, so its size is ignored too.
    if (v.stack_addr != 0 && !fits_ram(v.stack_addr, v.stack_size))
        return "has a bad PS-X EXE header: stack address " + hex32(v.stack_addr) + " (at 0x30) with size " + hex(v.stack_size) +
               " (at 0x34) does not lie in the console's RAM";
    *out = v;
    return {};
}

bool header_valid(const uint8_t* h, uint64_t bytes_after_header, PsxDiscBootHeader* out) {
    return header_fault(h, bytes_after_header, out).empty();
}

}  // namespace

std::optional<PsxDiscSystemConfig> psx_parse_system_cnf(const std::string& text) {
    PsxDiscSystemConfig cfg;
    bool seen_tcb = false, seen_event = false, seen_stack = false;
    size_t start = 0;
    while (start <= text.size()) {
        // The explicit length keeps the zero byte among the separators; without it the string
        // would end before that byte. A CRLF pair yields an empty line, which is skipped.
        size_t end = text.find_first_of(std::string("\n\r\0", 3), start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        uint32_t* slot = nullptr;
        bool* seen = nullptr;
        if (key == "TCB") slot = &cfg.tcb, seen = &seen_tcb;
        else if (key == "EVENT") slot = &cfg.event, seen = &seen_event;
        else if (key == "STACK") slot = &cfg.stack, seen = &seen_stack;
        // The first setting of a key wins; later ones are skipped without being parsed, so a
        // malformed repeat does no harm.
        if (!slot || *seen) continue;
        std::string value = trim(line.substr(eq + 1));
        // Drops whatever follows the number: "10 ; note" becomes "10", which is read as
        // hexadecimal, so 16.
        value = value.substr(0, value.find_first_of("\t ;"));
        // One bad value, an empty one included, discards the settings already read.
        if (!parse_hex32(value, slot)) return std::nullopt;
        *seen = true;
    }
    return cfg;
}

namespace {

// Where the boot reader's files come from: a private reader on the stock image, or a caller's
// whole-file reads (the session's disc under the mod plan).
class BootFiles {
public:
    virtual ~BootFiles() = default;
    // A regular file of that name becomes the current one.
    virtual bool find(const std::string& name) = 0;
    virtual uint32_t size() const = 0;
    // Bytes of the current file from its start to the end of the image (bounds a size claimed
    // by a directory record).
    virtual uint64_t available() = 0;
    // Returns how many bytes were delivered, which can be fewer than asked for.
    virtual uint64_t read(uint32_t offset, uint8_t* buffer, uint64_t length) = 0;
    // The text of the root SYSTEM.CNF, at most 2047 bytes; empty when missing.
    virtual std::string system_cnf() = 0;
};

class ImageFiles final : public BootFiles {
public:
    explicit ImageFiles(PS1::ISOReader& r) : reader_(r) {}
    bool find(const std::string& name) override { return try_boot(reader_, name, &entry_); }
    uint32_t size() const override { return entry_.size; }
    uint64_t available() override {
        const uint64_t sectors = reader_.GetSectorCount();
        // The LBA is clamped to the sector count, so one past the end gives 0 rather than a
        // wrapped difference. With 1000 sectors and an LBA of 900, 204,800 bytes remain.
        return (sectors - std::min<uint64_t>(entry_.lba, sectors)) * 2048;
    }
    uint64_t read(uint32_t offset, uint8_t* buffer, uint64_t length) override {
        return reader_.ReadFile(entry_, offset, buffer, length);
    }
    std::string system_cnf() override { return read_system_cnf(reader_); }

private:
    PS1::ISOReader& reader_;
    PS1::ISOFileEntry entry_;
};

// The read function has no offset, so the file is loaded whole at the first read and later reads
// are served from that copy.
class CallerFiles final : public BootFiles {
public:
    explicit CallerFiles(const PsxDiscFileRead& read) : read_(read) {}
    bool find(const std::string& name) override {
        // A null buffer asks for the size alone; an empty file counts as not found.
        uint32_t n = 0;
        if (!read_(name.c_str(), nullptr, 0, &n) || n == 0) return false;
        name_ = name;
        size_ = n;
        // Without this, read would go on serving the previous file's bytes.
        bytes_.clear();
        return true;
    }
    uint32_t size() const override { return size_; }
    uint64_t available() override { return size_; }
    uint64_t read(uint32_t offset, uint8_t* buffer, uint64_t length) override {
        if (bytes_.empty() && !load(name_, size_, bytes_)) return 0;
        // Also keeps the subtraction below from wrapping.
        if (offset >= bytes_.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(n));
        return n;
    }
    std::string system_cnf() override {
        uint32_t n = 0;
        std::vector<uint8_t> bytes;
        // A file too large to be a SYSTEM.CNF is read as none rather than loaded whole.
        if (!read_("SYSTEM.CNF", nullptr, 0, &n) || n == 0 || n > kPsxDiscBootMaxBytes || !load("SYSTEM.CNF", n, bytes))
            return {};
        bytes.resize(std::min<size_t>(bytes.size(), 2047));
        const std::string text(bytes.begin(), bytes.end());
        // Ends at the first zero byte, as the image reader's text does.
        return text.substr(0, text.find('\0'));
    }

private:
    // Succeeds only when exactly n bytes arrive. On failure out is left empty, which read takes as
    // not loaded.
    bool load(const std::string& name, uint32_t n, std::vector<uint8_t>& out) {
        uint32_t got = 0;
        out.assign(n, 0);
        if (read_(name.c_str(), out.data(), n, &got) && got == n) return true;
        out.clear();
        return false;
    }
    // A reference: the function object must outlive this reader.
    const PsxDiscFileRead& read_;
    std::string name_;
    uint32_t size_ = 0;
    std::vector<uint8_t> bytes_;
};

// Tries the hint's file name, then its parent folder and name, then the path in SYSTEM.CNF, then
// that path's file name alone.
uint8_t* read_boot_image(BootFiles& files, const std::string& hint, uint32_t* size, std::string* boot_path,
                         std::optional<PsxDiscBootHeader>* header, std::optional<PsxDiscSystemConfig>* config,
                         std::string* header_why = nullptr) {
    std::string cnf;
    bool cnf_read = false;
    if (config) {
        cnf = files.system_cnf();
        cnf_read = true;
        *config = psx_parse_system_cnf(cnf);
    }

    std::string found;
    if (!hint.empty()) {
        // For a hint "D/GAME/MAIN.EXE" this tries "MAIN.EXE" first and "GAME/MAIN.EXE" next.
        const std::string last = last_component(hint);
        if (files.find(last)) {
            found = last;
        } else {
            const size_t p = hint.find_last_of("/\\");
            if (p != std::string::npos && p > 0) {
                const std::string parent = last_component(hint.substr(0, p));
                const std::string two = parent + "/" + last;
                if (!parent.empty() && files.find(two)) found = two;
            }
        }
    }
    if (found.empty()) {
        if (!cnf_read) cnf = files.system_cnf();
        // Only the search uses the lowered copy. It has the same length, so the position found
        // also holds in cnf, from which the path is copied in its own case.
        std::string lower(cnf);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("cdrom:");
        std::string path;
        if (at != std::string::npos) {
            size_t i = at + 6;
            while (i < cnf.size() && (cnf[i] == '/' || cnf[i] == '\\')) ++i;
            for (; i < cnf.size() && path.size() < 65; ++i) {
                const char c = cnf[i];
                if (c == ';' || c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ') break;
                // "cdrom:\\GAME\\MAIN.EXE;1" thus gives "GAME/MAIN.EXE".
                path.push_back(c == '\\' ? '/' : c);
            }
        }
        if (!path.empty()) {
            if (files.find(path)) {
                found = path;
            } else if (path.find('/') != std::string::npos && files.find(last_component(path))) {
                found = last_component(path);
            }
        } else if (config && files.find("PSX.EXE")) {
            // Reached only when SYSTEM.CNF gives no path; a path naming a missing file does not
            // fall back to this.
            found = "PSX.EXE";
        }
    }
    // A file of header size or less has no body, and the subtraction below relies on this check.
    if (found.empty() || files.size() <= 2048) return nullptr;

    // The size comes from the disc: refuse what could never fit in memory before reading, and
    // allocate no more than the image can hold behind the header (the rest would be a short
    // read anyway).
    uint64_t want = static_cast<uint64_t>(files.size()) - 2048;
    if (want > kPsxDiscBootMaxBytes) return nullptr;
    uint8_t head[2048];
    if (files.read(0, head, sizeof head) != sizeof head) return nullptr;
    const uint64_t on_disc = files.available();
    // With 1,048,576 bytes claimed but 204,800 left in the image from the file's start, want
    // becomes 202,752.
    want = std::min<uint64_t>(want, on_disc > 2048 ? on_disc - 2048 : 0);
    if (want == 0) return nullptr;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(want)));
    if (!data) return nullptr;
    // A short read is accepted: the bytes that came are what *size reports.
    const uint64_t got = files.read(2048, data, want);
    if (got == 0) {
        std::free(data);
        return nullptr;
    }
    if (header) {
        PsxDiscBootHeader h;
        // Checked against the bytes really read, so a cut body fails the text size test. A refused
        // header only leaves the record empty; the body is still returned.
        const std::string why = header_fault(head, got, &h);
        if (why.empty()) *header = h;
        else if (header_why) *header_why = why;
    }
    *size = static_cast<uint32_t>(got);
    *boot_path = found;
    return data;
}

}  // namespace

uint8_t* psx_read_disc_boot_image(const std::string& hint, const std::string& disc_path, uint32_t* size,
                                  std::string* boot_path, std::optional<PsxDiscBootHeader>* header,
                                  std::optional<PsxDiscSystemConfig>* config) {
    // Emptied before the first return, so a failure cannot leave values from an earlier disc.
    if (header) header->reset();
    if (config) config->reset();
    if (disc_path.empty()) return nullptr;
    PS1::ISOReader reader;
    if (!reader.Open(disc_path)) return nullptr;
    ImageFiles files(reader);
    return read_boot_image(files, hint, size, boot_path, header, config);
}

uint8_t* psx_read_disc_boot_image_through(const PsxDiscFileRead& read, const std::string& hint, uint32_t* size,
                                          std::string* boot_path, std::optional<PsxDiscBootHeader>* header,
                                          std::optional<PsxDiscSystemConfig>* config, std::string* header_why) {
    if (header) header->reset();
    if (config) config->reset();
    if (header_why) header_why->clear();
    // Calling an empty std::function would throw.
    if (!read) return nullptr;
    CallerFiles files(read);
    return read_boot_image(files, hint, size, boot_path, header, config, header_why);
}

std::string psx_disc_file_name(const std::string& path) {
    std::string name = path;
    // The colon counts as a separator, so "cdrom:PSX.EXE;1" loses its device even without a slash.
    const size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // Searched after the folder is gone, so a ';' in a folder name cannot cut the file name off.
    const size_t version = name.find(';');
    if (version != std::string::npos) name = name.substr(0, version);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}
