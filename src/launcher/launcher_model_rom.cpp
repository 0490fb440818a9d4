// The game file: loading, identification against known dumps or the host's disc check, the
// texts the screens show about it, the disc slots of a multi-disc game and the sidecars that
// remember the choices.
#include <cctype>
#include <cstring>
#include <string>

#include "launcher/launcher_checksums.h"
#include "launcher/start_from_scan.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_window_entry.h"
#include "platform/regular_file.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool hex_eq_ci(const char* a, const char* b) { return lps_streq_ci(a, b); }

// Guards the indexed access to discs, disc_paths and disc_labels in the slot functions. It turns
// down a null model, an index outside 0 to disc_count - 1, and a model whose disc table is null
// even though disc_count is positive.
bool valid_slot(const LauncherModel* m, int i) { return m && i >= 0 && i < m->disc_count && m->discs; }

void set_size_text(LauncherModel* m, unsigned long long bytes) {
  // 1048576 bytes make a MB and 131072 bytes a Mbit, so a 4194304-byte file reads "4.00 MB (32
  // Mbit)". The Mbit figure is an integer division and drops any remainder.
  std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%llu Mbit)", double(bytes) / 1048576.0,
                bytes / 131072ull);
}

// Names an archive by its leading signature bytes, or returns nullptr. Each test checks the length
// before it reads, so a file of any size may be passed. The caller must pass the raw file, because
// a skipped header would move the signature.
const char* archive_kind(const uint8_t* d, size_t n) {
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  // Both signatures are six bytes long and memcmp reads all six, so shorter files must not get
  // here.
  if (n > 5) {
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (std::memcmp(d, k7z, 6) == 0) return "7-Zip";
    if (std::memcmp(d, kRar, 6) == 0) return "RAR";
  }
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

bool record_has_digests(const LauncherModel* m) {
  return m->rom_crc32_set || m->rom_sha256_count > 0 || m->rom_sha1_count > 0;
}

// The record's own digests all match (those it gives).
bool record_digests_match(const LauncherModel* m) {
  // Every digest the record gives has to agree; one that is absent is not held against the file.
  // With a CRC and a SHA-1 set and only the CRC matching, the answer is false.
  if (m->rom_crc32_set) {
    return m->rom_crc_match && (m->rom_sha256_count == 0 || m->rom_sha256_match) &&
           (m->rom_sha1_count == 0 || m->rom_sha1_match);
  }
  if (m->rom_sha256_count > 0) return m->rom_sha256_match && (m->rom_sha1_count == 0 || m->rom_sha1_match);
  // With no digest at all the count test makes this false, so a record without digests never
  // counts as a match.
  return m->rom_sha1_count > 0 && m->rom_sha1_match;
}

// Tells whether the dump list names anything the game can run with. Without such an entry an
// unknown file can only be called not verified, not wrong.
bool any_dump_accepted(const LauncherModel* m) {
  for (int i = 0; i < m->known_dump_count; ++i)
    if (m->known_dumps[i].accepted) return true;
  return false;
}

// Empties everything a disc check may fill. run_verify calls it before any check, so no serial,
// verdict or note of the previous disc survives when the new check gives no answer.
void clear_disc_identity(LauncherModel* m) {
  m->disc_serial[0] = m->disc_region[0] = '\0';
  m->disc_recognised = 0;
  m->disc_verdict = m->disc_verdict_extra = m->disc_exact_match = 0;
  m->disc_fingerprint[0] = m->disc_note[0] = '\0';
  m->disc_reserved = m->disc_serial_verdict = 0;
  m->disc_expected_serial[0] = '\0';
}

// Copies a host-filled text field that may lack its terminator.
template <size_t N, size_t M>
void copy_field(char (&dst)[N], const char (&src)[M], size_t keep) {
  // One byte more than the source, so a field filled to its last byte still gets a terminator
  // before safe_copy reads it as a string.
  char tmp[M + 1];
  std::memcpy(tmp, src, M);
  tmp[M] = '\0';
  // keep caps the text below the field's own size: with keep 15 a longer serial is cut to 15
  // characters. A keep of M or more would index past the copied text, hence the test.
  if (keep < M) tmp[keep] = '\0';
  safe_copy(dst, tmp);
}

// Tries three sources in order: the host's disc check, the profile's own check, then a built-in
// identity. The first that applies decides. Nothing loaded means the host check is not called and
// the built-in identity is not given.
void run_verify(LauncherModel* m) {
  clear_disc_identity(m);
  if (m->disc_verify && m->rom_loaded) {
    TessilLauncherCDiscVerify r;
    std::memset(&r, 0, sizeof r);
    // A check that answers 0 leaves the identity empty: the disc then reads as not recognised
    // rather than falling back to the built-in identity, which would read as verified.
    if (!m->disc_verify(m->rom_path, &r)) return;
    copy_field(m->disc_serial, r.serial, 15);
    copy_field(m->disc_region, r.region, 7);
    m->disc_recognised = r.recognised != 0;
    m->disc_verdict = r.verdict;
    m->disc_verdict_extra = r.verdict_extra;
    m->disc_exact_match = r.exact_match;
    copy_field(m->disc_fingerprint, r.fingerprint, 64);
    copy_field(m->disc_note, r.note, 159);
    m->disc_reserved = r.reserved;
    m->disc_serial_verdict = r.serial_verdict;
    copy_field(m->disc_expected_serial, r.expected_serial, 95);
    // A check can ask to hand the disc over. That only sets two flags here; the identity copied
    // above stays in place for whoever acts on the exit request.
    if (r.handover) {
      m->handover_requested = 1;
      m->exit_request = 2;
    }
    return;
  }
  if (m->profile && m->profile->verify) {
    TessilLauncherCDiscVerify r;
    std::memset(&r, 0, sizeof r);
    // The profile's check is handed the model as well as the result struct, and a nonzero answer
    // ends the search. Zero lets the built-in identity below apply.
    if (m->profile->verify(m, &r)) return;
  }
  // The built-in identity sets the disc as recognised with verdict 1, so it is kept for a loaded
  // disc in a setup where no host check exists.
  if (m->disc_verify || !m->rom_loaded) return;
  safe_copy(m->disc_serial, "TKQZ-60527");
  char region[8];
  safe_copy(region, lm_empty(m->region_label) ? "NTSC-U" : m->region_label);
  safe_copy(m->disc_region, region);
  m->disc_recognised = 1;
  m->disc_verdict = 1;
}

// Finds which slot the current game file belongs to and makes it the selected one. It compares
// whole paths first and file stems second, and if neither fits it puts the file into the selected
// slot. It must run after rom_path and rom_loaded are set.
void match_disc_slot(LauncherModel* m) {
  if (m->disc_count < 1) {
    m->disc_selected = -1;
    return;
  }
  // From here on disc_selected is a valid index, which the write to disc_paths below relies on.
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (m->rom_path[0]) {
    char key[LAUNCHER_PATH_MAX], other[LAUNCHER_PATH_MAX];
    int chosen = -1;
    // Path keys are compared instead of the raw strings. If no key can be made for the game file,
    // this pass finds nothing and the stem pass decides.
    if (lm_path_key(m->rom_path, key, sizeof key))
      for (int i = 0; i < m->disc_count && chosen < 0; ++i)
        if (lm_path_key(lm_slot_path(m, i), other, sizeof other) && std::strcmp(key, other) == 0) chosen = i;
    // The same file name in another folder still counts as that slot's disc, but only if exactly
    // one slot has the stem. With two slots sharing it, hits is 2 and chosen stays -1, since
    // either choice would be a guess.
    if (chosen < 0) {
      const std::string stem = lm_path_stem(m->rom_path);
      int hits = 0, at = -1;
      for (int i = 0; i < m->disc_count; ++i) {
        if (!stem.empty() && stem == lm_path_stem(lm_slot_path(m, i))) {
          ++hits;
          at = i;
        }
      }
      if (hits == 1) chosen = at;
    }
    // A loaded file that matches no slot replaces the selected slot's path. With nothing loaded
    // the slots keep what they have.
    if (chosen >= 0) m->disc_selected = chosen;
    else if (m->rom_loaded) safe_copy(m->disc_paths[m->disc_selected], m->rom_path);
  }
  // The settings hold the disc's number, not its index: slot 0 with no number of its own is stored
  // as 1.
  m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

// Fills the size text and, for files that are not discs, the digests and verdict. Discs get their
// size only and are never read whole here; their identity comes from run_verify. Read failures
// become verdict 6 with a message.
void read_and_identify(LauncherModel* m) {
  // The ps2 profile is treated as a disc here by its id, whatever its disc_system value, so its
  // images are not read into memory and hashed.
  const bool disc_like = lm_is_disc_system(m) || (m->profile && std::strcmp(lm_text(m->profile->id), "ps2") == 0);
  if (disc_like) {
    if (m->rom_loaded) {
      const long long size = lm_file_size(m->rom_path);
      if (size > 0) set_size_text(m, (unsigned long long)size);
    }
  } else if (!m->rom_loaded) {
    safe_copy(m->rom_size_text, "--");
  } else if (m->rom_read) {
    const void* data = nullptr;
    uint64_t size = 0;
    // Sized like rom_message, so the host's reason has the same room as the field it is copied to.
    char error[sizeof m->rom_message] = "";
    const int ok = m->rom_read(m->rom_read_user, m->rom_path, &data, &size, error, sizeof error);
    // The host fills this buffer, so the last byte is forced to a terminator before the text is
    // read.
    error[sizeof error - 1] = '\0';
    // A reported success with no data or zero bytes is treated as a failure too, because
    // identification needs at least one byte to look at.
    if (ok && data && size) {
      set_size_text(m, size);
      lm_identify_rom(m, static_cast<const uint8_t*>(data), size_t(size));
    } else {
      m->rom_verdict = 6;
      safe_copy(m->rom_message, error[0] ? error : "This file could not be read.");
    }
    // Released whenever a buffer was handed out, even if the read reported failure or size 0. This
    // has to stay after lm_identify_rom, which reads straight from that buffer.
    if (data) m->rom_release(m->rom_read_user, data);
  } else {
    // The size is asked first so that a file that is gone, an empty one and one that cannot be
    // read each get their own message: negative, zero, and a failed read of a file with a size.
    const long long size = lm_file_size(m->rom_path);
    std::vector<uint8_t> bytes;
    if (size < 0) {
      m->rom_verdict = 6;
      safe_copy(m->rom_message, "This file could not be opened. It may have been moved or deleted.");
    } else if (size == 0) {
      m->rom_verdict = 6;
      safe_copy(m->rom_message, "This file is empty.");
    } else if (!lm_read_whole_file(m->rom_path, &bytes) || bytes.empty()) {
      m->rom_verdict = 6;
      safe_copy(m->rom_message, "This file could not be read.");
    } else {
      set_size_text(m, bytes.size());
      lm_identify_rom(m, bytes.data(), bytes.size());
    }
  }
  // The failure branches and a disc of unknown size leave the text empty, so the placeholder is
  // set here for all of them.
  if (!m->rom_size_text[0]) safe_copy(m->rom_size_text, "--");
}

// The serial note, or an empty text.
bool serial_note(const LauncherModel* m, char* buf, size_t size) {
  // Only serial verdict 2 has a note. The wording depends on which of the two serials is known;
  // with neither there is nothing to say. On false the buffer is left untouched, so a caller that
  // shows it must clear it first.
  if (m->disc_serial_verdict != 2) return false;
  const bool found = m->disc_serial[0] != '\0', expected = m->disc_expected_serial[0] != '\0';
  if (found && expected)
    std::snprintf(buf, size, "This disc is %s. This build needs %s.", m->disc_serial, m->disc_expected_serial);
  else if (found)
    std::snprintf(buf, size, "This disc is %s. This build is made for another disc.", m->disc_serial);
  else if (expected)
    std::snprintf(buf, size, "No serial was found on this disc. This build needs %s.", m->disc_expected_serial);
  else
    return false;
  return true;
}

// Replaces the known disc's number after "disc"/"cd" (with or without a blank) by `to`.
bool rewrite_disc_number(const char* src, int from, int to, std::string* out) {
  static const char* const kWords[2] = {"disc", "cd"};
  std::string s = src;
  bool changed = false;
  const std::string num = std::to_string(from), repl = std::to_string(to);
  for (const char* word : kWords) {
    // Each word is tried with a blank and then without one. From 1 to 2, "Game (Disc 1).bin"
    // becomes "Game (Disc 2).bin" and "game_cd1.iso" becomes "game_cd2.iso". The letters keep
    // their case because only the digits are replaced.
    for (const char* sep : {" ", ""}) {
      const std::string pat = std::string(word) + sep;
      size_t i = 0;
      // Leaves room for the word and the number, so neither comparison below starts past the end.
      // The size is read again on each turn because a replacement can change the length, as from 9
      // to 10.
      while (i + pat.size() + num.size() <= s.size()) {
        bool hit = true;
        for (size_t k = 0; k < pat.size() && hit; ++k)
          hit = std::tolower((unsigned char)s[i + k]) == pat[k];
        const size_t at = i + pat.size();
        // The number must not be followed by another digit, or looking for disc 1 would also
        // rewrite "Disc 10" into "Disc 20".
        hit = hit && s.compare(at, num.size(), num) == 0 &&
              (at + num.size() >= s.size() || !std::isdigit((unsigned char)s[at + num.size()]));
        if (hit) {
          s.replace(at, num.size(), repl);
          changed = true;
          // The search goes on behind the new number, so the text just written is not examined
          // again in this pass. Later matches in the same path, folder names included, are
          // rewritten as well.
          i = at + repl.size();
        } else {
          ++i;
        }
      }
    }
  }
  *out = s;
  return changed;
}

}  // namespace

void lm_run_verify(LauncherModel* m) { run_verify(m); }

namespace {
// One hook for the whole process, not one per model. While it is null, launcher_model_set_rom
// leaves the game's identity as it is.
TessilLauncherGameInfoForDisc s_game_info_for_disc = nullptr;
}  // namespace

extern "C" void tessil_launcher_set_game_info_for_disc(TessilLauncherGameInfoForDisc hook) {
  s_game_info_for_disc = hook;
}

// A path chosen for the slot wins over the record's default path, and clearing the chosen one
// brings the default back. The result can point into the model, so copy it before calling anything
// that may rewrite the slot.
const char* lm_slot_path(const LauncherModel* m, int i) {
  if (!valid_slot(m, i)) return "";
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  return lm_text(m->discs[i].default_path);
}

bool lm_is_disc_system(const LauncherModel* m) { return m && m->profile && m->profile->disc_system == 1; }

const char* lm_media_noun(const LauncherModel* m) {
  return (m && !lm_empty(m->media_noun)) ? m->media_noun : "ROM";
}

// Builds the text naming what the game needs, as in "A (SHA-1 ...) or B (CRC32 ...)". Accepted
// dumps come first; the record's own digests are used only if no dump is accepted. The text stays
// empty when there is neither.
void lm_rom_requirement(const LauncherModel* m, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  bool any = false;
  for (int i = 0; i < m->known_dump_count; ++i) {
    const TessilLauncherCKnownDump& d = m->known_dumps[i];
    if (!d.accepted) continue;
    lm_appendf(out, size, "%s%s", any ? " or " : "", lm_empty(d.name) ? "the supported ROM" : d.name);
    // One digest per dump is enough for the user to compare, so the strongest one given is shown.
    if (!lm_empty(d.sha256)) lm_appendf(out, size, " (SHA-256 %s)", d.sha256);
    else if (!lm_empty(d.sha1)) lm_appendf(out, size, " (SHA-1 %s)", d.sha1);
    else if (!lm_empty(d.crc32)) lm_appendf(out, size, " (CRC32 %s)", d.crc32);
    any = true;
  }
  if (any) return;
  if (m->rom_sha256_count > 0) {
    // 64 digits and a terminator. Each call writes two digits plus a terminator that the next call
    // overwrites, which is why the size passed is 3.
    char hex[65];
    for (int k = 0; k < 32; ++k) std::snprintf(hex + 2 * k, 3, "%02x", m->rom_sha256[0][k]);
    std::snprintf(out, size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (m->rom_sha1_count > 0) {
    std::snprintf(out, size, "the ROM it was built from (SHA-1 %s)", lm_text(m->rom_sha1[0]));
  } else if (m->rom_crc32_set) {
    std::snprintf(out, size, "the ROM it was built from (CRC32 %08X)", m->rom_crc32);
  }
}

// Hashes the file, compares it with the record's digests and the dump list, and sets rom_verdict
// and rom_message. Verdicts set here: 1 verified, 2 nothing to judge by, 3 a known but wrong dump,
// 4 unknown, 5 an archive. It expects rom_message and rom_identified_as to be cleared already, as
// launcher_model_set_rom does.
void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size) {
  const uint8_t* hashed = data;
  size_t hashed_size = size;
  // Digests are taken without a leading header, so a file matches with or without it. These four
  // opening bytes mean 16 bytes are skipped. Otherwise 512 are skipped when the size is 512 over a
  // multiple of 1024: 524800 bytes are hashed as 524288.
  if (size > 16) {
    if (data[0] == 0x4E && data[1] == 0x45 && data[2] == 0x53 && data[3] == 0x1A) {
      hashed += 16, hashed_size -= 16;
    } else if (size % 1024 == 512) {
      hashed += 512, hashed_size -= 512;
    }
  }
  const uint32_t crc = tessilui_crc32_compute(hashed, hashed_size);
  uint8_t sha256[32], sha1[20];
  tessilui_sha256_compute(hashed, hashed_size, sha256);
  tessilui_sha1_compute(hashed, hashed_size, sha1);
  for (int k = 0; k < 32; ++k) std::snprintf(m->rom_sha256_hex + 2 * k, 3, "%02x", sha256[k]);
  tessilui_sha1_hex(sha1, m->rom_sha1_hex);
  std::snprintf(m->rom_crc32_hex, sizeof m->rom_crc32_hex, "%08X", crc);

  m->rom_crc_match = m->rom_crc32_set && m->rom_crc32 == crc;
  m->rom_sha256_match = 0;
  // The record may list several SHA-256 values, and one match is enough. The SHA-1 loop below
  // works the same way and also passes over null entries.
  for (int i = 0; i < m->rom_sha256_count && !m->rom_sha256_match; ++i)
    m->rom_sha256_match = std::memcmp(m->rom_sha256[i], sha256, 32) == 0;
  m->rom_sha1_match = 0;
  for (int i = 0; i < m->rom_sha1_count && !m->rom_sha1_match; ++i)
    m->rom_sha1_match = m->rom_sha1[i] && hex_eq_ci(m->rom_sha1[i], m->rom_sha1_hex);

  const TessilLauncherCKnownDump* chosen = nullptr;
  for (int i = 0; i < m->known_dump_count; ++i) {
    const TessilLauncherCKnownDump& d = m->known_dumps[i];
    // An entry without any digest would pass all three tests below and so match every file; this
    // keeps it from matching any.
    const bool gives = !lm_empty(d.sha256) || !lm_empty(d.sha1) || !lm_empty(d.crc32);
    const bool match = gives && (lm_empty(d.sha256) || hex_eq_ci(d.sha256, m->rom_sha256_hex)) &&
                       (lm_empty(d.sha1) || hex_eq_ci(d.sha1, m->rom_sha1_hex)) &&
                       (lm_empty(d.crc32) || hex_eq_ci(d.crc32, m->rom_crc32_hex));
    if (!match) continue;
    // An accepted entry replaces one that is merely known, even if it comes later in the list.
    // Among equals the first stays, and an accepted one ends the search.
    if (!chosen || (d.accepted && !chosen->accepted)) chosen = &d;
    if (chosen->accepted) break;
  }
  if (chosen) safe_copy(m->rom_identified_as, lm_text(chosen->name));

  const bool digests = record_has_digests(m);
  const char* archive = nullptr;
  // Enough bytes for a four-byte signature, or the two-byte gzip mark. archive_kind is asked only
  // when this holds.
  const bool may_be_archive = size > 3 || (size >= 2 && data[0] == 0x1F && data[1] == 0x8B);
  if (chosen) {
    // A match with the record's own digests verifies the file even if the dump list knows it as a
    // dump that is not accepted. Without that, a known dump is wrong only if there is something it
    // should have been: the record's digests or an accepted entry.
    if (digests && record_digests_match(m)) m->rom_verdict = 1;
    else if (chosen->accepted) m->rom_verdict = 1;
    else if (digests) m->rom_verdict = 3;
    else m->rom_verdict = any_dump_accepted(m) ? 3 : 2;
  } else if (digests) {
    // The digest match is tested before the archive signature, so a file the record names is
    // verified whatever its first bytes look like. The signature is looked for in the raw data,
    // not behind the skipped header.
    if (record_digests_match(m)) m->rom_verdict = 1;
    else if (may_be_archive && (archive = archive_kind(data, size))) m->rom_verdict = 5;
    else m->rom_verdict = 4;
  } else if (may_be_archive && (archive = archive_kind(data, size))) {
    m->rom_verdict = 5;
  } else {
    // With neither digests nor an accepted dump there is nothing to compare with, so the file is
    // only unverified (2), not unrecognised (4).
    m->rom_verdict = any_dump_accepted(m) ? 4 : 2;
  }

  const char* noun = lm_media_noun(m);
  char req[640];
  lm_rom_requirement(m, req, sizeof req);
  const char* title = lm_empty(m->title) ? "This game" : m->title;
  // Verdict 5 is set only right after archive_kind gave a name, so archive is not null here.
  if (m->rom_verdict == 5) {
    std::snprintf(m->rom_message, sizeof m->rom_message,
                  "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                  archive, noun, noun);
  } else if (m->rom_verdict == 3) {
    std::snprintf(m->rom_message, sizeof m->rom_message, "This is %s. %s needs %s.",
                  chosen && !lm_empty(chosen->name) ? chosen->name : "a different ROM", title, req);
    if (chosen && !lm_empty(chosen->note)) lm_appendf(m->rom_message, sizeof m->rom_message, " %s", chosen->note);
  } else if (m->rom_verdict == 4) {
    char desc[256] = "";
    // The host sees the whole file with its header, not the part that was hashed. If it writes
    // nothing, the general wording below is used.
    if (m->describe_unknown) {
      m->describe_unknown(m->describe_unknown_user, data, size, desc, sizeof desc);
      desc[sizeof desc - 1] = '\0';  // the host's text is used only up to the buffer's end
    }
    if (desc[0])
      std::snprintf(m->rom_message, sizeof m->rom_message, "This file matches no known dump. %s %s needs %s.", desc,
                    title, req);
    else
      std::snprintf(m->rom_message, sizeof m->rom_message,
                    "This file matches no known dump: it may be another revision or region, a hack, a translation "
                    "or a bad dump. %s needs %s.",
                    title, req);
  }
  if ((m->rom_verdict == 3 || m->rom_verdict == 4) && !lm_empty(m->identify_hint))
    lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->identify_hint);
}

extern "C" {

// Every change of the game file comes through here, including those from the disc slots. It resets
// all that was known about the old file, then reads, matches a slot, takes the game's identity and
// checks the disc, in that order, because each step uses results of the one before.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  // A locked game file can be set again to the same path, which repeats the checks, but not
  // changed or cleared.
  if (m->rom_locked && (!path || std::strcmp(path, m->rom_path) != 0)) return;
  // Worked out before anything is reset, because it compares the new path with the old one. A
  // refusal is kept only if the same disc is chosen again and the check at the end refuses it
  // again with verdict 3.
  const bool refused_again = m->disc_refusal_kept && m->rom_loaded && path && std::strcmp(path, m->rom_path) == 0;
  m->job_error[0] = '\0';
  m->disc_note_shown[0] = '\0';
  m->disc_note_repeats = 0;

  if (!lm_path_fits(path, sizeof m->rom_path, "game file")) return;
  // path may be m->rom_path itself, as handed out by launcher_model_rom_path, or a slot's path.
  // The local copy means the source and the destination never overlap.
  char copy[LAUNCHER_PATH_MAX];
  safe_copy(copy, path);
  std::memcpy(m->rom_path, copy, sizeof copy);
  m->rom_loaded = m->rom_path[0] != '\0';
  // Without this launcher_model_effective_rom_path would go on returning the patched copy made
  // from the previous file.
  m->rom_patch_work_path[0] = m->rom_patch_work_sha1[0] = '\0';
  m->rom_sha1_hex[0] = m->rom_sha256_hex[0] = m->rom_crc32_hex[0] = '\0';
  m->rom_crc_match = m->rom_sha256_match = m->rom_sha1_match = 0;
  m->rom_verdict = 0;
  m->rom_identified_as[0] = m->rom_message[0] = m->rom_size_text[0] = '\0';
  safe_copy(m->rom_file_name, m->rom_loaded ? lm_path_file_name(m->rom_path) : "(none)");

  read_and_identify(m);
  match_disc_slot(m);
  // The host decides which game the chosen disc starts as before the disc is checked: the check
  // expects that game's disc, and every screen from here on names it.
  if (lm_is_disc_system(m) && m->rom_loaded && s_game_info_for_disc) {
    if (const TessilLauncherCGameInfo* gi = s_game_info_for_disc(m->rom_path)) lm_take_game_identity(m, gi);
    // The host set the START FROM list's disc for it: the list offers this disc's states now.
    psx_start_from_reload(m);
  }
  if (lm_is_disc_system(m)) run_verify(m);
  m->disc_refusal_kept = refused_again && m->disc_verdict == 3;

  // The host is told the path only for a loaded file with verdict 1, and gets null in all other
  // cases so that it drops an earlier one. If it cannot take the file, the verdict falls to 6 and
  // null follows at once.
  if (m->rom_accepted) {
    if (m->rom_loaded && m->rom_verdict == 1) {
      if (!m->rom_accepted(m->rom_path)) {
        m->rom_verdict = 6;
        safe_copy(m->rom_message, "The selected file could not be read again.");
        m->rom_accepted(nullptr);
      }
    } else {
      m->rom_accepted(nullptr);
    }
  }
  // The patch depends on the CRC match itself, not on the verdict: a file verified only by a SHA
  // digest does not qualify.
  m->msu1_patch_applicable = m->msu1_offered && !lm_empty(m->msu1_patch_path) && m->rom_loaded &&
                             m->rom_crc_match && !m->msu1_patch_applied;
  if (launcher_model_bios_applies(m) && m->bios_verify_for_rom) launcher_model_refresh_bios_status(m);
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->rom_patch_work_path[0] ? m->rom_patch_work_path : m->rom_path;
}
int launcher_model_rom_verified(const LauncherModel* m) { return m && m->rom_loaded && m->rom_verdict == 1; }
// Tells whether there is anything to check a file against. lm_persist_cart_rom uses it to tell a
// file that failed a check from one that could not be checked.
int launcher_model_rom_has_fingerprint(const LauncherModel* m) {
  return m && (record_has_digests(m) || any_dump_accepted(m));
}

int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  const char* noun = lm_media_noun(m);
  const char* fmt;
  switch (m ? m->rom_verdict : 0) {
    case 1: fmt = "%s verified"; break;
    case 2: fmt = "%s not verified"; break;
    case 3: fmt = "Wrong %s"; break;
    case 4: fmt = "%s not recognized"; break;
    case 5: fmt = "Archive, not a %s"; break;
    case 6: fmt = "%s unreadable"; break;
    default: fmt = (m && m->rom_loaded) ? "%s not recognized" : "No %s loaded"; break;
  }
  // snprintf returns the full length even when it cuts. "ROM verified" has 12 characters; with a
  // size of 8 the buffer holds 7 and 7 is returned.
  const int n = std::snprintf(buf, size, fmt, noun);
  return n < 0 ? 0 : (size_t(n) < size ? n : int(size - 1));
}

int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  // Whole lines only, and none after one that does not fit: a report that ends mid-line would
  // name a cut path as the file.
  size_t used = 0;
  bool full = false;
  auto line = [&](const std::string& text) {
    // Counts the newline and keeps one byte for the terminator. With a size of 16 a 14-character
    // line fits and used becomes 15; a 15-character line does not, and it closes the report for
    // all later lines.
    if (full || used + text.size() + 1 >= size) {
      full = true;
      return;
    }
    std::memcpy(buf + used, text.data(), text.size());
    used += text.size();
    buf[used++] = '\n';
    buf[used] = '\0';
  };
  char head[128];
  launcher_model_rom_headline(m, head, sizeof head);
  line(std::string(m ? lm_text(m->title) : "") + ": " + head);
  line(std::string("File: ") + ((m && m->rom_loaded) ? m->rom_path : "(none)"));
  // lm_identify_rom fills the three digests together, so one test covers them all.
  if (m && m->rom_sha256_hex[0]) {
    line(std::string("SHA-256: ") + m->rom_sha256_hex);
    line(std::string("SHA-1: ") + m->rom_sha1_hex);
    line(std::string("CRC32: ") + m->rom_crc32_hex);
  }
  if (m && m->rom_identified_as[0]) line(std::string("Identified as: ") + m->rom_identified_as);
  if (m) {
    char req[640];
    lm_rom_requirement(m, req, sizeof req);
    if (req[0]) line(std::string("Required: ") + req);
    if (m->rom_message[0]) line(m->rom_message);
  }
  return int(used);
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }
int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc_count < 1) return -1;
  return clampi(m->disc_selected, 0, m->disc_count - 1);
}
int launcher_model_disc_number(const LauncherModel* m, int i) {
  if (!valid_slot(m, i)) return 0;
  // Numbers start at 1 and fall back to the slot's position, so 0 is free to mean an invalid slot.
  return m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}
const char* launcher_model_disc_label(LauncherModel* m, int i) {
  if (!valid_slot(m, i)) return "";
  if (!lm_empty(m->discs[i].label)) return m->discs[i].label;
  // The label is built in the slot's own buffer inside the model, so the returned pointer outlives
  // the call and labels of different slots do not overwrite each other.
  std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_labels[i];
}
const char* launcher_model_disc_path(const LauncherModel* m, int i) { return lm_slot_path(m, i); }
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
  if (!valid_slot(m, i)) return "";
  // Comes from the record's default path even after the user has chosen another file, since it is
  // the name to look for.
  return lm_path_file_name(m->discs[i].default_path);
}
int launcher_model_disc_ready(const LauncherModel* m, int i) {
  const char* p = lm_slot_path(m, i);
  return p[0] && lm_file_readable(p);
}
int launcher_model_discs_ready_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
  return n;
}

void launcher_model_select_disc(LauncherModel* m, int i) {
  if (!valid_slot(m, i) || i == m->disc_selected) return;
  m->disc_selected = i;
  // A chosen start entry of kind 1 that names a disc belongs to that disc alone, so it is dropped
  // when another disc is selected. An entry whose disc is 0 or less stays chosen.
  if (m->start_selected >= 0 && m->start_selected < m->start_count && m->is_playstation) {
    const LauncherStartEntry& e = m->start_entries[m->start_selected];
    if (e.kind == 1 && e.disc > 0 && launcher_model_disc_number(m, i) != e.disc)
      m->start_selected = -1;
  }
  // lm_slot_path points into the model, which launcher_model_set_rom rewrites, so the path is
  // copied first. An empty slot gives an empty path and so unloads the game file.
  char path[LAUNCHER_PATH_MAX];
  safe_copy(path, lm_slot_path(m, i));
  launcher_model_set_rom(m, path);
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
  if (!valid_slot(m, i)) return;
  if (!lm_path_fits(path, sizeof m->disc_paths[i], "disc")) return;
  safe_copy(m->disc_paths[i], path);
  if (i == m->disc_selected) {
    char p[LAUNCHER_PATH_MAX];
    // The slot is read back instead of using path: clearing the chosen path makes the default path
    // the one to load.
    safe_copy(p, lm_slot_path(m, i));
    launcher_model_set_rom(m, p);
  }
}

// Fills slots without a readable file by taking the first readable slot's path and changing the
// disc number in it. With disc 1 at "/g/Game (Disc 1).bin" it looks for "/g/Game (Disc 2).bin".
// Returns how many slots were filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc_count < 2) return 0;
  int src = -1;
  for (int i = 0; i < m->disc_count && src < 0; ++i)
    if (launcher_model_disc_ready(m, i)) src = i;
  if (src < 0) return 0;
  char known[LAUNCHER_PATH_MAX];
  safe_copy(known, lm_slot_path(m, src));
  const int from = launcher_model_disc_number(m, src);
  int filled = 0;
  for (int i = 0; i < m->disc_count; ++i) {
    const int to = launcher_model_disc_number(m, i);
    // A slot that already works is left alone, and an equal number would only produce the source's
    // own path again.
    if (i == src || to == from || launcher_model_disc_ready(m, i)) continue;
    std::string candidate;
    if (!rewrite_disc_number(known, from, to, &candidate) || candidate.size() >= sizeof known) continue;
    // The new name is a guess until the file proves readable. Only then is the slot changed, which
    // also reloads the game if that slot is selected.
    if (!lm_file_readable(candidate.c_str())) continue;
    launcher_model_set_disc_path(m, i, candidate.c_str());
    ++filled;
  }
  return filled;
}

int launcher_model_disc_serial_ok(const LauncherModel* m) {
  return m && m->disc_serial[0] && m->disc_serial_verdict != 2;
}
int launcher_model_disc_serial_refused(const LauncherModel* m) {
  return m && m->rom_loaded && m->disc_verdict == 3 && m->disc_serial_verdict == 2;
}
const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, int* out_is_serial) {
  static const char kEmpty[1] = "";
  if (out_is_serial) *out_is_serial = 0;
  if (!buf || size == 0) return kEmpty;
  buf[0] = '\0';
  if (!m) return buf;
  // The serial note comes before the check's own note, and out_is_serial lets the caller tell them
  // apart.
  if (serial_note(m, buf, size)) {
    if (out_is_serial) *out_is_serial = 1;
  } else if (m->disc_note[0] && (m->disc_verdict >= 2 || (m->netplay_available && !m->disc_exact_match))) {
    // A refused or doubtful disc says why whether or not netplay is offered.
    safe_copy(buf, size, m->disc_note);
  }
  return buf;
}
// Says whether to bring the serial note to the user's attention now. A new note answers 1 on this
// call and on the next, then 0. Losing the note resets the count, and so does
// launcher_model_set_rom, so choosing the disc again shows it again.
int launcher_model_disc_note_reveal(LauncherModel* m) {
  if (!m) return 0;
  char note[256];
  if (!serial_note(m, note, sizeof note)) {
    m->disc_note_shown[0] = '\0';
    m->disc_note_repeats = 0;
    return 0;
  }
  if (std::strcmp(note, m->disc_note_shown) != 0) {
    safe_copy(m->disc_note_shown, note);
    m->disc_note_repeats = 1;
    return 1;
  }
  if (m->disc_note_repeats > 0) {
    --m->disc_note_repeats;
    return 1;
  }
  return 0;
}

}  // extern "C"

int lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return 0;
  // Without a loaded game or a BIOS that applies, empty texts are passed on, so that the
  // remembered choice is replaced and not left standing.
  const char* rom = m->rom_loaded ? m->rom_path : "";
  const char* bios = (launcher_model_bios_applies(m) && m->settings.bios_path[0]) ? m->settings.bios_path : "";
  std::string disc = rom;
  if (m->disc_count >= 2) {
    std::string joined;
    bool any = false;
    // One line per slot in slot order. A slot without a path still gets its empty line, which
    // keeps line numbers and slots in step.
    for (int i = 0; i < m->disc_count; ++i) {
      if (i) joined += '\n';
      joined += lm_slot_path(m, i);
      any = any || launcher_model_disc_ready(m, i);
    }
    // The set is kept only as whole as it can be read back: one the readers' bound refuses would
    // lose the disc too, so that set keeps the chosen disc alone.
    if (joined.size() + 1 < cvx::platform::text_file_limit(cvx::platform::TextFileKind::kPathFile) && any)
      disc = joined;
  }
  if (!m->host_persists_paths) {
    const std::string cur = lm_current_dir(), prog = lm_program_dir();
    std::string dirs[3] = {cur, prog, {}};
    if (m->prepared_path[0]) {
      std::string pp = m->prepared_path;
      const size_t slash = pp.find_last_of("/\\");
      if (slash != std::string::npos) dirs[2] = pp.substr(0, slash + 1);
    }
    for (const std::string& d : dirs) {
      // Only the first entry, the current directory, may be empty and still be written to. The
      // others are skipped when unknown. The test compares addresses, so it is about the position
      // in the array, not the text.
      if (&d != &dirs[0] && d.empty()) continue;
      lm_write_sidecar_in_dir(d.c_str(), "rom.cfg", rom);
      lm_write_sidecar_in_dir(d.c_str(), "disc.cfg", disc.c_str());
      lm_write_sidecar_in_dir(d.c_str(), "bios.cfg", bios);
    }
  }
  // The disc-set callback takes precedence and its result is passed back. With persist_paths, or
  // no callback, the answer is 0.
  if (m->disc_count >= 2 && m->persist_disc_set) {
    const char* paths[LAUNCHER_MAX_DISCS];
    for (int i = 0; i < m->disc_count; ++i) paths[i] = lm_slot_path(m, i);
    return m->persist_disc_set(m->persist_user, paths, m->disc_count, bios, disc.c_str());
  }
  if (m->persist_paths) {
    m->persist_paths(m->persist_user, rom, bios);
    return 0;
  }
  return 0;
}

void lm_persist_cart_rom(LauncherModel* m) {
  if (!m || m->host_persists_paths || m->setup_offered || m->disc_count >= 2 || lm_is_disc_system(m)) return;
  if (!m->rom_loaded || !lm_file_readable(m->rom_path)) return;
  // A file that failed a check is not remembered. One with verdict other than 1 is still kept when
  // there was nothing to check it against.
  if (m->rom_verdict != 1 && launcher_model_rom_has_fingerprint(m)) return;
  // The full path is stored because the same text goes to the current and the program directory,
  // where a relative one would mean different files.
  const std::string full = lm_full_path(m->rom_path, sizeof m->rom_path);
  const char* name = lm_empty(m->rom_sidecar_name) ? "rom.cfg" : m->rom_sidecar_name;
  lm_write_sidecar_in_dir(lm_current_dir().c_str(), name, full.c_str());
  const std::string prog = lm_program_dir();
  if (!prog.empty()) lm_write_sidecar_in_dir(prog.c_str(), name, full.c_str());
}
