// A short, stable name for a disc's table of contents: two images with the same fingerprint
// put every track at the same place. The canonical text hashed here is stored and exchanged
// (netplay compares it byte for byte), so its format must never change.
#pragma once

#include <string>

namespace PS1 {
class ISOReader;
}

namespace CorvantixV4 {

// The canonical description of a mounted reader's TOC: a "corvantix-toc-v1" line, the track
// count (1 when the reader reports none), the lead-out and one line per track.
std::string disc_toc_text(PS1::ISOReader& reader);

// SHA-256 of disc_toc_text, as 64 lower-case hexadecimal digits.
std::string disc_toc_fingerprint(PS1::ISOReader& reader);

}  // namespace CorvantixV4
