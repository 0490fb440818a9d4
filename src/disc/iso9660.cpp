// The ISO9660 half of the disc image reader: volume descriptor, directory listings, file
// lookup (root or one directory level) and file reads through ReadSector.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "disc/iso_reader.h"

namespace PS1 {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool has_separator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

}  // namespace

// ISO9660 stores these numbers twice, little-endian first; only that first half is read. Going
// byte by byte makes host byte order and alignment irrelevant: 10 27 00 00 gives 0x2710.
uint32_t ISOReader::Read733(const uint8_t* field) const {
    return static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
           (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[2048];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id_.clear();
    // Spaces and nulls are dropped wherever they stand, not just at the end, so "MY DISC" becomes
    // "MYDISC".
    for (int i = 40; i < 72; ++i)
        if (pvd[i] != 0x00 && pvd[i] != 0x20) volume_id_.push_back(static_cast<char>(pvd[i]));
    // The root's directory record is embedded at byte 156; its extent LBA is at offset 2 and its
    // length in bytes at offset 10, the same offsets ParseDirectoryRecord uses.
    root_ = {Read733(pvd + 156 + 2), Read733(pvd + 156 + 10)};
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) const {
    if (!record || !entry) return false;
    const uint8_t length = record[0];
    const uint8_t name_length = record[32];
    // The name must lie inside its record: a lying name length would read past the record
    // (and, for the last record of an extent, past the buffer).
    if (length < 33 || name_length == 0 || 33u + name_length > length) return false;
    entry->lba = Read733(record + 2);
    entry->size = Read733(record + 10);
    entry->is_directory = (record[25] & 0x02) != 0;
    const char* name = reinterpret_cast<const char*>(record + 33);
    // A one-byte name of value 0 is the directory itself and of value 1 its parent; ListFilesByLBA
    // filters out both by the names given here.
    if (name_length == 1 && name[0] == 0) {
        entry->name = ".";
    } else if (name_length == 1 && name[0] == 1) {
        entry->name = "..";
    } else {
        // The version suffix is cut, so "SYSTEM.CNF;1" is listed as "SYSTEM.CNF", and lookups must
        // leave the suffix out too.
        size_t n = 0;
        while (n < name_length && name[n] != ';') ++n;
        entry->name.assign(name, n);
    }
    return true;
}

// Any refusal or failed sector read gives an empty list, which a caller cannot tell from an empty
// directory.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (!open_ || lba == 0 || size == 0) return out;
    // Sizes come from the disc: refuse an extent that is implausibly large or that runs past
    // the end of the image before allocating for it.
    if (size > kMaxDirectoryBytes) return out;
    // Rounds up to whole sectors, so 2049 bytes take two. The sum below is done in 64 bits so that
    // a large LBA from the disc cannot wrap round and pass.
    const uint64_t sectors = (static_cast<uint64_t>(size) + 2047) / 2048;
    if (static_cast<uint64_t>(lba) + sectors > GetSectorCount()) return out;
    std::vector<uint8_t> buf(static_cast<size_t>(sectors) * 2048, 0);
    for (uint64_t i = 0; i < sectors; ++i)
        if (!ReadSector(static_cast<uint32_t>(lba + i), buf.data() + i * 2048)) return out;

    size_t off = 0;
    while (off < size) {
        const uint8_t len = buf[off];
        // Records do not cross sectors, so a zero length means the rest of this sector is padding:
        // from offset 2000 the walk resumes at 2048. A zero at the very start of a sector ends the
        // listing.
        if (len == 0) {
            if (off % 2048 == 0) break;
            off = (off / 2048 + 1) * 2048;
            continue;
        }
        // A record reaching past the buffer ends the walk, while one that merely fails to parse is
        // stepped over by its length.
        if (off + len > buf.size()) break;
        ISOFileEntry e;
        if (ParseDirectoryRecord(buf.data() + off, &e) && e.name != "." && e.name != "..") out.push_back(e);
        off += len;
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!open_) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_.first, root_.second);
    if (directory.empty()) return root;
    if (has_separator(directory)) return {};
    const std::string want = upper(directory);
    for (const ISOFileEntry& e : root) {
        // A directory recorded with size 0 is still tried as one sector, since ListFilesByLBA
        // returns nothing for a zero size.
        if (e.is_directory && upper(e.name) == want) return ListFilesByLBA(e.lba, e.size == 0 ? 2048 : e.size);
    }
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry) {
    if (!open_ || !entry) return false;
    // A backslash counts as the separator only when there is no slash. A leading slash leaves an
    // empty directory part, which ListFiles takes as the root, so "/PSX.EXE" and "PSX.EXE" find
    // the same entry.
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> listing;
    std::string name;
    if (sep == std::string::npos) {
        listing = ListFiles("");
        name = path;
    } else {
        name = path.substr(sep + 1);
        if (has_separator(name)) return false;  // one directory level at most
        listing = ListFiles(path.substr(0, sep));
    }
    const std::string want = upper(name);
    for (const ISOFileEntry& e : listing) {
        // The first match wins, ignoring case, and it may be a directory; ReadFile refuses those.
        if (upper(e.name) == want) {
            *entry = e;
            return true;
        }
    }
    return false;
}

// Returns the bytes delivered, which is fewer than asked at the end of the file or after a failed
// sector. Reading 2000 bytes from offset 3000 of a larger file starts 952 bytes into the second
// sector, takes 1096 there and 904 from the third.
uint64_t ISOReader::ReadFile(const ISOFileEntry& entry, uint32_t offset, uint8_t* buffer, uint64_t length) {
    if (!buffer || entry.is_directory || offset >= entry.size) return 0;
    const uint64_t n = std::min<uint64_t>(entry.size - offset, length);
    if (n == 0) return 0;
    uint64_t sector = static_cast<uint64_t>(entry.lba) + offset / 2048;
    if (sector > 0xFFFFFFFFull) return 0;
    uint32_t in_sector = offset % 2048;
    uint64_t done = 0;
    uint8_t bounce[2048];
    while (done < n) {
        if (sector > 0xFFFFFFFFull) break;
        const uint64_t take = std::min<uint64_t>(2048 - in_sector, n - done);
        // Only a whole sector goes straight to the caller; a partial one passes through the bounce
        // buffer, because a full 2048-byte read could overrun the space left.
        if (in_sector == 0 && take == 2048) {
            if (!ReadSector(static_cast<uint32_t>(sector), buffer + done)) break;
        } else {
            if (!ReadSector(static_cast<uint32_t>(sector), bounce)) break;
            std::memcpy(buffer + done, bounce + in_sector, static_cast<size_t>(take));
        }
        done += take;
        in_sector = 0;
        ++sector;
    }
    return done;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t length) {
    ISOFileEntry e;
    if (!FindFile(path, &e)) return 0;
    return ReadFile(e, 0, buffer, length);
}

// Zero stands for a missing file as well as an empty one; use FindFile to tell them apart.
uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, &e) ? e.size : 0;
}

}  // namespace PS1
