// The pieces of an ISO 9660 path walk that the mod runtime's two walks share (the effective
// disc and a loaded Mode-2 donor): path components, directory-record names, both-endian fields.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace CorvantixV4 {

inline uint32_t iso_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t iso_be32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// Upper case (ASCII), cut at the ";" of a version suffix.
inline std::string iso_compare_name(std::string name) {
    if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The components of a path split at "/" and "\\", empty ones skipped, each in compare form.
inline std::vector<std::string> iso_path_components(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        if (j > i) out.push_back(iso_compare_name(path.substr(i, j - i)));
        i = j + 1;
    }
    return out;
}

// The compare form of a directory record's name; the "." and ".." records (0x00, 0x01) give "".
inline std::string iso_record_name(const uint8_t* record) {
    const uint8_t n = record[32];
    if (n == 1 && (record[33] == 0 || record[33] == 1)) return {};
    return iso_compare_name(std::string(reinterpret_cast<const char*>(record + 33), n));
}

}  // namespace CorvantixV4
