// The texture dumper's PNG encoder (the shared stored-deflate writer of present/png_stored.h). Dumps
// must be readable by any PNG reader and cheap to write on
// the worker thread, so the pixels go uncompressed into stored deflate blocks: no compression
// library, two copies of the pixels, one pass each for Adler-32 and CRC-32.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace cvx::hd {

// Serialises PNG dump encoding across every pack of the process (and guards the lazy CRC table).
// Never taken while a pack's own lock is held.
extern std::mutex png_writer_mutex;

// Writes rgba (width * height texels, rows top to bottom, R G B A) as an 8-bit RGBA PNG into out.
// channels must be 4. Callers hold png_writer_mutex. false on a bad argument, an allocation failure
// or a stream error (bytes already written stay in the stream).
bool png_write_channels(std::FILE* out, const uint8_t* rgba, uint32_t width, uint32_t height, int channels);

}  // namespace cvx::hd
