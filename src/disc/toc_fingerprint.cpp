/*
 * Writes a mounted disc's track layout as fixed text and hashes it, so the fingerprint depends on
 * nothing but track positions, types and the lead-out.
 */
#include "disc/toc_fingerprint.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "disc/iso_reader.h"
#include "base/hash_sha256.h"

namespace CorvantixV4 {

std::string disc_toc_text(PS1::ISOReader& reader) {
    int n = reader.TrackCount();
    if (n <= 0) n = 1;
    std::string text = "corvantix-toc-v1\n";
    char line[128];
    std::snprintf(line, sizeof(line), "tracks=%d\nleadout=%" PRIu32 "\n", n, reader.GetSectorCount());
    text += line;
    // Asks by track number, not list position; a number the reader does not have is written with
    // zeros.
    for (int i = 1; i <= n; ++i) {
        const int audio = reader.TrackIsAudio(i) ? 1 : 0;
        std::snprintf(line, sizeof(line), "t=%d,a=%d,start=%" PRIu32 ",pregap=%" PRIu32 "\n", i, audio,
                      reader.TrackStartLBA(i), reader.TrackPregapLBA(i));
        text += line;
    }
    return text;
}

std::string disc_toc_fingerprint(PS1::ISOReader& reader) {
    const std::string text = disc_toc_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return std::string(hex, 64);
}

}  // namespace CorvantixV4
