// IPS, IPS32 and BPS application. Every length read from the patch is checked against the patch,
// the source and the output cap before it is used.
#include "launcher/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_checksums.h"

namespace {

bool valid_call(const uint8_t* source, size_t source_length, const uint8_t* patch, uint8_t** out,
                size_t* out_length) {
  // A null source is accepted only together with length 0, which lets a patch build its output
  // from nothing.
  return out && out_length && patch && (source || source_length == 0);
}

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An IPS output that grows by doubling its capacity.
struct Grow {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  // Frees the buffer on each early return of ips_apply, which therefore needs no cleanup of its
  // own.
  ~Grow() { std::free(data); }
  bool reserve(uint64_t end) {
    if (end <= capacity) return true;
    // Capacity starts at 4096 and doubles: a first request for 5000 bytes gives 8192. Callers keep
    // end within ROM_PATCH_MAX_OUTPUT, so the clamp below never cuts under the request.
    uint64_t cap = capacity ? capacity : 4096;
    while (cap < end) cap *= 2;
    if (cap > ROM_PATCH_MAX_OUTPUT) cap = ROM_PATCH_MAX_OUTPUT;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and the destructor must still free it.
    void* p = std::realloc(data, size_t(cap));
    if (!p) return false;
    data = static_cast<uint8_t*>(p);
    capacity = size_t(cap);
    return true;
  }
  // Makes [offset, end) writable, zero-filling any gap past the current end.
  bool extend_to(uint64_t end) {
    if (end > ROM_PATCH_MAX_OUTPUT || !reserve(end)) return false;
    if (end > size) {
      std::memset(data + size, 0, size_t(end) - size);
      size = size_t(end);
    }
    return true;
  }
};

// BPS variable-length number: at most 10 bytes, inside [*pos, end), no 64-bit overflow.
bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
  // Seven bits per byte, lowest group first, with the high bit marking the last byte. For 00 81,
  // the first byte adds 0 and the continuation step adds 128, then the second adds 1 * 128, giving
  // 256.
  uint64_t v = 0, shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (*pos >= end) return false;
    const uint8_t x = p[(*pos)++];
    uint64_t add;
    if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &add) || __builtin_add_overflow(v, add, &v))
      return false;
    if (x & 0x80) {
      *value = v;
      return true;
    }
    // Adding the new shift gives longer encodings their own range: one byte covers 0..127 and two
    // bytes start at 128.
    if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(v, shift, &v)) return false;
  }
  return false;
}

// Moves a relative copy offset by the signed distance of a BPS copy; it stays in 0..2^63-1.
bool bps_move(uint64_t* offset, uint64_t encoded) {
  // Bit 0 is the sign and the rest is the distance: 4 moves forward by 2, 5 moves back by 2.
  const uint64_t distance = encoded >> 1;
  if (encoded & 1) {
    if (distance > *offset) return false;
    *offset -= distance;
  } else {
    if (distance > (UINT64_C(1) << 63) - 1 - *offset) return false;
    *offset += distance;
  }
  return true;
}

}  // namespace

extern "C" {

int ips_detect_format(const uint8_t* patch, size_t length) {
  if (!patch || length < 4) return 0;
  if (length >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
  if (length >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
  if (std::memcmp(patch, "BPS1", 4) == 0) return 3;
  return 0;
}

int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t length, uint8_t** out,
              size_t* out_length) {
  if (!valid_call(source, source_length, patch, out, out_length) || length <= 4) return 0;
  const int format = ips_detect_format(patch, length);
  if (format != 1 && format != 2) return 0;
  const size_t width = format == 1 ? 3 : 4;  // offset and end-marker width
  const char* marker = format == 1 ? "EOF" : "EEOF";
  if (length < 5 + width) return 0;
  // Must come before reserve, which would clamp the capacity to the cap and leave too little room
  // for copying a larger source.
  if (source_length > ROM_PATCH_MAX_OUTPUT) return 0;

  Grow g;
  if (!g.reserve(source_length ? source_length : 4096)) return 0;
  if (source_length) std::memcpy(g.data, source, source_length);
  g.size = source_length;

  size_t pos = 5;
  while (pos + width <= length) {
    // The marker stands where a record's offset would, so it is compared before decoding. Bytes
    // after it are ignored.
    if (std::memcmp(patch + pos, marker, width) == 0) break;
    uint64_t offset = 0;
    // Offsets are big-endian, unlike the BPS checksums: 00 01 02 gives 258.
    for (size_t i = 0; i < width; ++i) offset = offset << 8 | patch[pos + i];
    pos += width;
    if (pos + 2 > length) return 0;
    const size_t size = size_t(patch[pos]) << 8 | patch[pos + 1];
    pos += 2;
    if (size) {
      // extend_to has to succeed before g.data is used, since growing may move the buffer. A
      // record beyond the current end lengthens the output, with zeros in the gap.
      if (size > length - pos || !g.extend_to(offset + size)) return 0;
      std::memcpy(g.data + offset, patch + pos, size);
      pos += size;
    } else {
      // Size 0 marks a run record: a two-byte count and one fill byte. Size 0, count 00 05 and
      // fill FF write five FF bytes.
      if (pos + 3 > length) return 0;
      const size_t run = size_t(patch[pos]) << 8 | patch[pos + 1];
      const uint8_t fill = patch[pos + 2];
      pos += 3;
      if (!g.extend_to(offset + run)) return 0;
      std::memset(g.data + offset, fill, run);
    }
  }
  *out = g.data;
  *out_length = g.size;
  // Ownership has passed to the caller; without this the destructor would free the buffer just
  // handed out.
  g.data = nullptr;
  return 1;
}

int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t length, uint8_t** out,
              size_t* out_length) {
  if (!valid_call(source, source_length, patch, out, out_length)) return 0;
  // 19 bytes is the smallest possible patch: 4 of magic, three one-byte numbers and the 12-byte
  // footer.
  if (length < 19 || std::memcmp(patch, "BPS1", 4) != 0) return 0;
  const size_t footer = length - 12;
  // The footer holds the checksums of source, target and patch in that order. The patch checksum
  // covers everything but its own four bytes.
  if (tessilui_crc32_compute(patch, length - 4) != read_le32(patch + length - 4)) return 0;
  if (tessilui_crc32_compute(source, source_length) != read_le32(patch + footer)) return 0;

  size_t pos = 4;
  uint64_t source_size, target_size, metadata_size;
  if (!bps_number(patch, footer, &pos, &source_size) || !bps_number(patch, footer, &pos, &target_size) ||
      !bps_number(patch, footer, &pos, &metadata_size))
    return 0;
  // bps_number never moves pos past footer, so the subtraction cannot wrap.
  if (source_size != source_length || metadata_size > footer - pos) return 0;
  if (target_size > ROM_PATCH_MAX_OUTPUT) return 0;
  pos += size_t(metadata_size);

  // One byte is requested for an empty target because malloc(0) may return null, which would look
  // like a failure.
  uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size ? size_t(target_size) : 1));
  if (!target) return 0;
  uint64_t written = 0, source_relative = 0, target_relative = 0;
  bool ok = true;
  while (ok && written < target_size) {
    uint64_t action;
    if (!bps_number(patch, footer, &pos, &action)) {
      ok = false;
      break;
    }
    // The low two bits pick the command and the rest is the length minus one: action 11 is a
    // target copy (3) of 3 bytes.
    const uint64_t run = (action >> 2) + 1;
    // Written as a subtraction so that a huge run cannot overflow the sum. Every case below relies
    // on it for staying inside target.
    if (run > target_size - written) {
      ok = false;
      break;
    }
    switch (action & 3) {
      case 0:  // source read: the same position in the source
        ok = written <= source_length && run <= source_length - written;
        if (ok) std::memcpy(target + written, source + written, size_t(run));
        break;
      case 1:  // target read: literal bytes from the patch
        ok = run <= footer - pos;
        if (ok) std::memcpy(target + written, patch + pos, size_t(run));
        pos += ok ? size_t(run) : 0;
        break;
      case 2: {  // source copy
        uint64_t d;
        // The offset carries over between source copies, so d is relative to the end of the
        // previous one. It is compared with source_length before the subtraction, which would
        // otherwise wrap.
        ok = bps_number(patch, footer, &pos, &d) && bps_move(&source_relative, d) &&
             source_relative <= source_length && run <= source_length - source_relative;
        if (ok) {
          std::memcpy(target + written, source + source_relative, size_t(run));
          source_relative += run;
        }
        break;
      }
      default: {  // target copy: byte by byte, so overlapping copies repeat patterns
        uint64_t d;
        ok = bps_number(patch, footer, &pos, &d) && bps_move(&target_relative, d);
        for (uint64_t i = 0; ok && i < run; ++i) {
          // Only bytes already produced may be read, including those from this same run. With "A"
          // written and the offset at 0, a run of 3 yields "AAAA".
          ok = target_relative < written + i;
          if (ok) target[written + i] = target[target_relative++];
        }
        break;
      }
    }
    if (ok) written += run;
  }
  // The commands must end exactly at the footer, so leftover bytes fail too. The target checksum
  // is tested last, and nothing reaches the caller until it matches.
  ok = ok && pos == footer && tessilui_crc32_compute(target, size_t(target_size)) == read_le32(patch + footer + 4);
  if (!ok) {
    std::free(target);
    return 0;
  }
  *out = target;
  *out_length = size_t(target_size);
  return 1;
}

int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t length, uint8_t** out,
                    size_t* out_length) {
  // A null or too short patch is reported as format 0 and ends in the default case.
  switch (ips_detect_format(patch, length)) {
    case 1:
    case 2:
      return ips_apply(source, source_length, patch, length, out, out_length);
    case 3:
      return bps_apply(source, source_length, patch, length, out, out_length);
    default:
      return 0;
  }
}

}  // extern "C"
