// The start-from scan: numbered save-state slots of the two BIOS folders and the replay files of
// the saves folder, read only as far as their heads. Players share these files, so every size
// and length is checked before it is used, and nothing here writes or throws: a file that does
// not qualify is simply not listed. Only a slot or replay whose path the fixed entry cannot hold
// is said, on stderr: it is a real file the player would look for in the list.
#include "launcher/start_from_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "launcher/launcher_model_internal.h"

static_assert(sizeof(LauncherStartEntry) == 1168, "the entry record is exchanged by value");
static_assert(offsetof(LauncherStartEntry, path) == 128, "readers of the record find the path at byte 128");
static_assert(offsetof(LauncherStartEntry, mtime) == 24, "entry layout");
static_assert(offsetof(LauncherStartEntry, thumb_path) == 640, "entry layout");
static_assert(offsetof(LauncherStartEntry, thumb_offset) == 1152, "entry layout");
static_assert(sizeof(LauncherStartScanStatus) == 16, "four 32-bit counters");

namespace {

namespace fs = std::filesystem;

constexpr int kSlots = 12;
constexpr int kListed = 24;
constexpr uint32_t kStateMagic = 0x50535842u;  // the boot-state head's first word
// The last two sections of a state file that names its disc: {27, 0, 4} and the identity, then
// {30, 0, 4} and the CRC-32.
constexpr uint32_t kIdentitySection = 27u;
constexpr uint32_t kIntegritySection = 30u;
constexpr size_t kIdentityTailBytes = 40u;
constexpr uint32_t kMaxStateThumb = 512;
constexpr uint32_t kMaxReplayThumb = 256;
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint32_t kMaxExtension = 16u * 1024u * 1024u;
constexpr size_t kMaxProductText = 1024;
constexpr size_t kMaxName = 96;
constexpr size_t kHeaderRead = 2047;
constexpr char kHashWord[] = "PSX_OVERLAY_CODEGEN_HASH";

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. File names are bytes
// here; one that fails is skipped rather than shown or handed on garbled.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (len >= 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xE0 && c1 < 0xA0) return false;
      if (c == 0xED && c1 > 0x9F) return false;
      if (c == 0xF0 && c1 < 0x90) return false;
      if (c == 0xF4 && c1 > 0x8F) return false;
    }
    i += len;
  }
  return true;
}

// Copies at most size - 1 bytes, never ending inside a UTF-8 sequence (a cut label stays text).
void copy_cut(char* out, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Size and modification time of a regular file (symbolic links followed); false otherwise.
bool regular_file(const std::string& path, uint64_t* size, int64_t* mtime) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  if (mtime) *mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

// Reads exactly n bytes at `offset`; false on any shortfall.
bool read_at(std::FILE* f, uint64_t offset, void* out, size_t n) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f) == n;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_regular(const std::string& path) {
  if (!regular_file(path, nullptr, nullptr)) return nullptr;  // a FIFO would block the launcher
  return File(std::fopen(path.c_str(), "rb"));
}

// Hexadecimal digits as strtoul(base 16) takes them from `p`: leading blanks, an optional '+',
// an optional 0x prefix. A minus sign is refused (a hash is never negative) and so is a value
// wider than 32 bits. Returns the number of characters consumed, 0 when there is no number.
size_t parse_hex(const char* p, const char* end, uint32_t* value) {
  const char* s = p;
  while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r')) ++s;
  if (s < end && *s == '+') ++s;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (end - s >= 3 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex(s[2]) >= 0) s += 2;
  uint64_t v = 0;
  const char* digits = s;
  while (s < end && hex(*s) >= 0) {
    v = v * 16 + static_cast<uint64_t>(hex(*s));
    if (v > 0xFFFFFFFFull) return 0;
    ++s;
  }
  if (s == digits) return 0;
  *value = static_cast<uint32_t>(v);
  return static_cast<size_t>(s - p);
}

bool codegen_hash_in(const std::string& path, uint32_t* out) {
  File f = open_regular(path);
  if (!f) return false;
  char buf[kHeaderRead];
  const size_t n = std::fread(buf, 1, sizeof buf, f.get());
  const std::string_view text(buf, n);
  const size_t word = sizeof kHashWord - 1;
  for (size_t at = text.find(kHashWord); at != std::string_view::npos; at = text.find(kHashWord, at + 1)) {
    const size_t blank = at + word;
    if (blank >= n || (buf[blank] != ' ' && buf[blank] != '\t')) continue;
    uint32_t v = 0;
    if (parse_hex(buf + blank, buf + n, &v) > 2) {
      *out = v;
      return true;
    }
  }
  return false;
}

// Names of the regular files of a folder (links followed). A missing folder lists nothing; an
// enumeration error ends the listing with what was found so far.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (!it->is_regular_file(sec) || sec) continue;
    names.push_back(it->path().filename().native());
  }
  return names;
}

struct StateFile {
  std::string bios;
  uint32_t content_id = 0;
  uint32_t disc_tag = 0;  // the "_id<8 hex>" of a disc booted without a game configuration
  bool named_elsewhere = false;  // the identity the file carries is not the one its name says
  int disc = 0;
  int slot = 0;
  int64_t mtime = 0;
  std::string path;
  uint32_t codegen = 0;
};

struct ReplayInfo {
  uint32_t frames = 0;
  bool from_power_on = false;
  bool has_codegen = false;
  uint32_t codegen = 0;
  std::string name;
  uint32_t thumb_offset = 0;
  uint32_t thumb_width = 0, thumb_height = 0;
};

bool slot_name(const std::string& name, uint32_t* id, uint32_t* tag, int* disc, int* slot) {
  unsigned int cid = 0;
  int d = 0, s = 0, used = -1;
  *tag = 0;
  // "state_<entry>_id<8 hex>..." names the disc too; the rest of the name reads as without it.
  std::string rest = name;
  if (name.size() > 25 && name.compare(0, 6, "state_") == 0 && name.compare(14, 3, "_id") == 0) {
    unsigned int t = 0;
    int tag_used = -1;
    if (std::sscanf(name.c_str() + 17, "%8x%n", &t, &tag_used) != 1 || tag_used != 8 || t == 0) return false;
    *tag = t;
    rest = name.substr(0, 14) + name.substr(25);
  }
  if (std::sscanf(rest.c_str(), "state_%8X_disc%d_slot%2d.pst%n", &cid, &d, &s, &used) == 3 && used > 0 &&
      rest[static_cast<size_t>(used)] == '\0' && d > 0) {
    *id = cid;
    *disc = d;
    *slot = s;
    return true;
  }
  used = -1;
  if (std::sscanf(rest.c_str(), "state_%8X_slot%2d.pst%n", &cid, &s, &used) == 2 && used > 0 &&
      rest[static_cast<size_t>(used)] == '\0') {
    *id = cid;
    *disc = 0;
    *slot = s;
    return true;
  }
  return false;
}

bool read_state(const std::string& bios, const std::string& name, const fs::path& dir, StateFile* out) {
  uint32_t id = 0, tag = 0;
  int disc = 0, slot = 0;
  if (!valid_utf8(name) || !slot_name(name, &id, &tag, &disc, &slot)) return false;
  if (slot < 0 || slot >= kSlots) return false;
  const std::string path = (dir / name).string();
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!regular_file(path, &size, &mtime) || size == 0) return false;
  File f = open_regular(path);
  unsigned char head[36];
  if (!f || !read_at(f.get(), 0, head, sizeof head) || le32(head) != kStateMagic) return false;
  *out = StateFile{bios, id, tag, false, disc, slot, mtime, path, le32(head + 16)};
  // A state file saved on a disc with an identity ends with that identity's section and then the
  // integrity section. A file copied or renamed under another disc's name is refused at load, so
  // it is not offered under that name either.
  unsigned char tail[kIdentityTailBytes];
  if (size >= sizeof head + sizeof tail && read_at(f.get(), size - sizeof tail, tail, sizeof tail) &&
      le32(tail) == kIdentitySection && le32(tail + 4) == 0 && le32(tail + 8) == 4 && le32(tail + 12) == 0 &&
      le32(tail + 20) == kIntegritySection)
    out->named_elsewhere = le32(tail + 16) != tag;
  return true;
}

// The ".thumb" sidecar of a slot file: "PSTH", width, height, then the pixels.
void state_thumb(const std::string& state_path, LauncherStartEntry* e) {
  const std::string thumb = fs::path(state_path).replace_extension(".thumb").string();
  // A cut path would name another file.
  if (!lm_path_fits(thumb.c_str(), sizeof e->thumb_path, "save state's picture")) return;
  uint64_t size = 0;
  if (!regular_file(thumb, &size, nullptr)) return;
  File f = open_regular(thumb);
  unsigned char head[12];
  if (!f || !read_at(f.get(), 0, head, sizeof head) || std::memcmp(head, "PSTH", 4) != 0) return;
  const uint32_t w = le32(head + 4), h = le32(head + 8);
  if (w < 1 || w > kMaxStateThumb || h < 1 || h > kMaxStateThumb) return;
  if (size < static_cast<uint64_t>(w) * h * 4 + 12) return;
  std::memcpy(e->thumb_path, thumb.c_str(), thumb.size() + 1);
  e->thumb_offset = 12;
  e->thumb_width = static_cast<int32_t>(w);
  e->thumb_height = static_cast<int32_t>(h);
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool word_char(char c) {
  return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "<letters, digits, _>-boot-YYYYMMDD-HHMMSSZ[-N].psxrpl", N 1..99 without a leading zero.
bool replay_name(std::string_view name) {
  constexpr std::string_view ext = ".psxrpl";
  if (name.size() < 8 || name.substr(name.size() - ext.size()) != ext) return false;
  const std::string_view stem = name.substr(0, name.size() - ext.size());
  const size_t boot = stem.find("-boot-");
  if (boot == std::string_view::npos || boot == 0) return false;
  for (size_t i = 0; i < boot; ++i)
    if (!word_char(stem[i])) return false;
  const std::string_view rest = stem.substr(boot + 6);
  if (rest.size() < 16) return false;
  for (size_t i = 0; i < 15; ++i) {
    if (i == 8) {
      if (rest[i] != '-') return false;
    } else if (!digit(rest[i])) {
      return false;
    }
  }
  if (rest[15] != 'Z') return false;
  const std::string_view counter = rest.substr(16);
  if (counter.empty()) return true;
  if (counter.size() != 2 && counter.size() != 3) return false;
  if (counter[0] != '-' || counter[1] < '1' || counter[1] > '9') return false;
  return counter.size() == 2 || digit(counter[2]);
}

// The first "codegen=" that starts the text or a line, followed by a hexadecimal number.
bool product_codegen(const char* text, size_t n, uint32_t* out) {
  constexpr std::string_view key = "codegen=";
  const std::string_view s(text, n);
  for (size_t at = s.find(key); at != std::string_view::npos; at = s.find(key, at + 1)) {
    if (at != 0 && s[at - 1] != '\n') continue;
    const char* p = text + at + key.size();
    return parse_hex(p, text + n, out) > 0;
  }
  return false;
}

bool read_replay(const std::string& path, ReplayInfo* info) {
  uint64_t size = 0;
  if (!regular_file(path, &size, nullptr) || size == 0) return false;
  File f = open_regular(path);
  unsigned char head[28];
  if (!f || !read_at(f.get(), 0, head, sizeof head)) return false;
  if (std::memcmp(head, "CRVNTI3\0", 8) != 0) return false;
  const uint32_t version = le32(head + 8), record = le32(head + 12), frames = le32(head + 16),
                 flags = le32(head + 20), ext = le32(head + 24);
  if (version != 3 || record != 12 || flags != 0) return false;
  if (frames < 1 || frames > kMaxFrames) return false;
  if (ext == 0 || ext % 4 != 0 || ext > kMaxExtension) return false;
  if (size != 28ull + ext + static_cast<uint64_t>(frames) * 12) return false;

  ReplayInfo r;
  int starts = 0;
  const uint64_t end = 28ull + ext;
  uint64_t pos = 28;
  while (pos < end) {
    const uint64_t remain = end - pos;
    unsigned char eh[8];
    if (remain < 8 || !read_at(f.get(), pos, eh, sizeof eh)) return false;
    const uint32_t tag = le32(eh), len = le32(eh + 4);
    const uint64_t padded = (static_cast<uint64_t>(len) + 3) & ~3ull;
    if (len > remain - 8 || padded > remain - 8) return false;
    const uint64_t payload = pos + 8;
    if (tag == 0x301 || tag == 0x306) {
      ++starts;
      r.from_power_on = tag == 0x306;
    } else if (tag == 0x302 || tag == 0x303 || tag == 0x307) {
      // settings, state digests, memory cards: not needed for the list
    } else if (tag < 0x80000000u) {
      return false;
    } else if ((tag >= 0x80000101u && tag <= 0x80000105u) || tag == 0x80000110u || tag == 0x80000111u) {
      // identity texts, disc digest, marker, checkpoint
    } else if (tag >= 0x80000100u && tag <= 0x800001FFu) {
      return false;
    } else if (tag == 0x80000305u) {
      char name[kMaxName];
      if (len >= 1 && len <= kMaxName && read_at(f.get(), payload, name, len)) {
        bool ok = true;
        for (uint32_t i = 0; i < len && ok; ++i) {
          const auto c = static_cast<unsigned char>(name[i]);
          ok = c > 31 && c != 127;
        }
        if (ok) r.name.assign(name, len);
      }
    } else if (tag == 0x80000308u) {
      char text[kMaxProductText];
      const size_t n = std::min<size_t>(len, sizeof text);
      uint32_t h = 0;
      if (n > 0 && read_at(f.get(), payload, text, n) && product_codegen(text, n, &h)) {
        r.has_codegen = true;
        r.codegen = h;
      }
    } else if (tag == 0x80000304u) {
      unsigned char wh[4];
      if (len > 3 && read_at(f.get(), payload, wh, sizeof wh)) {
        const uint32_t w = wh[0] | static_cast<uint32_t>(wh[1]) << 8, h = wh[2] | static_cast<uint32_t>(wh[3]) << 8;
        if (w >= 1 && w <= kMaxReplayThumb && h >= 1 && h <= kMaxReplayThumb && len == w * h * 4 + 4) {
          r.thumb_offset = static_cast<uint32_t>(pos + 12);
          r.thumb_width = w;
          r.thumb_height = h;
        }
      }
    }
    pos = payload + padded;
  }
  if (pos != end || starts != 1) return false;
  r.frames = frames;
  *info = std::move(r);
  return true;
}

bool newer(const LauncherStartEntry& a, const LauncherStartEntry& b) {
  if (a.mtime != b.mtime) return a.mtime > b.mtime;
  return std::strcmp(a.path, b.path) < 0;
}

// Newest first, at most 24; returns how many were left out.
uint32_t keep_newest(std::vector<LauncherStartEntry>* list) {
  std::stable_sort(list->begin(), list->end(), newer);
  if (list->size() <= kListed) return 0;
  const auto dropped = static_cast<uint32_t>(list->size() - kListed);
  list->resize(kListed);
  return dropped;
}

}  // namespace

extern "C" {

int psx_start_codegen_hash(const char* dir, uint32_t* out) {
  if (!dir || !out) return 0;
  const fs::path base(dir);
  for (const fs::path& p : {base / "overlay_toolchain" / "include" / "overlay_codegen_hash.h",
                            base / "overlay_codegen_hash.h"}) {
    if (codegen_hash_in(p.string(), out)) return 1;
  }
  return 0;
}

int psx_start_scan_for_disc(const char* saves_dir, const char* codegen_dir, const PsxStartDisc* disc,
                            LauncherStartEntry* out, int capacity, LauncherStartScanStatus* status) {
  uint32_t build_hash = 0;
  const bool hash_known = psx_start_codegen_hash(codegen_dir, &build_hash) != 0;
  if (status) *status = LauncherStartScanStatus{hash_known ? 1u : 0u, 0, 0, 0};
  if (!saves_dir || !*saves_dir || !out || capacity < 1) return 0;
  const fs::path saves(saves_dir);
  auto verdict = [&](bool named, uint32_t hash) { return !named || !hash_known ? 0 : hash == build_hash ? 1 : 2; };

  // Save states: the newest slot file decides which BIOS folder and content id are listed.
  std::vector<StateFile> states;
  for (const char* bios : {"scph1001", "openbios"}) {
    const fs::path dir = saves / bios;
    for (const std::string& name : files_of(dir)) {
      StateFile s;
      if (read_state(bios, name, dir, &s)) states.push_back(std::move(s));
    }
  }
  uint32_t foreign = 0;
  std::vector<LauncherStartEntry> listed_states;
  // With the dashboard's disc known, another disc's slots are not offered: loaded, they would
  // start that disc's game over this one (or be refused for it).
  const auto of_disc = [disc](const StateFile& s) {
    return !disc || (s.disc_tag == disc->disc_tag && (disc->content_id == 0 || s.content_id == disc->content_id));
  };
  const StateFile* ref = nullptr;
  for (const StateFile& s : states)
    if (of_disc(s) && (!ref || s.mtime > ref->mtime)) ref = &s;
  if (!ref) foreign = static_cast<uint32_t>(states.size());
  if (ref) {
    for (const StateFile& s : states) {
      if (s.named_elsewhere || !of_disc(s) || s.bios != ref->bios || s.content_id != ref->content_id ||
          s.disc_tag != ref->disc_tag) {
        ++foreign;
        continue;
      }
      LauncherStartEntry e;
      std::memset(&e, 0, sizeof e);
      // The entry's path is the file the session loads: cut, it would load another one.
      if (!lm_path_fits(s.path.c_str(), sizeof e.path, "save state")) continue;
      e.kind = 1;
      e.slot = s.slot;
      e.disc = s.disc;
      e.mtime = s.mtime;
      e.build = verdict(true, s.codegen);
      std::snprintf(e.label, sizeof e.label, "Slot %d", s.slot);
      std::memcpy(e.path, s.path.c_str(), s.path.size() + 1);
      state_thumb(s.path, &e);
      listed_states.push_back(e);
    }
  }
  const uint32_t old_states = keep_newest(&listed_states);

  // Replays.
  std::error_code ec;
  fs::path replay_dir = fs::absolute(saves / "replays", ec);
  if (ec) replay_dir = saves / "replays";
  std::vector<LauncherStartEntry> listed_replays;
  for (const std::string& name : files_of(replay_dir)) {
    if (!valid_utf8(name) || !replay_name(name)) continue;
    const std::string path = (replay_dir / name).string();
    LauncherStartEntry e;
    std::memset(&e, 0, sizeof e);
    uint64_t size = 0;
    int64_t mtime = 0;
    ReplayInfo info;
    if (!regular_file(path, &size, &mtime) || size == 0 || !read_replay(path, &info)) continue;
    if (!lm_path_fits(path.c_str(), sizeof e.path, "replay")) continue;
    e.kind = 2;
    e.slot = -1;
    e.from_power_on = info.from_power_on ? 1 : 0;
    e.frames = info.frames;
    e.mtime = mtime;
    e.build = verdict(info.has_codegen, info.codegen);
    if (!info.name.empty()) copy_cut(e.label, sizeof e.label, info.name);
    else copy_cut(e.label, sizeof e.label, info.from_power_on ? "Replay from power-on" : "Replay");
    std::memcpy(e.path, path.c_str(), path.size() + 1);
    if (info.thumb_offset != 0) {
      std::memcpy(e.thumb_path, path.c_str(), path.size() + 1);
      e.thumb_offset = info.thumb_offset;
      e.thumb_width = static_cast<int32_t>(info.thumb_width);
      e.thumb_height = static_cast<int32_t>(info.thumb_height);
    }
    listed_replays.push_back(e);
  }
  const uint32_t old_replays = keep_newest(&listed_replays);

  if (status) {
    status->not_listed_foreign = foreign;
    status->not_listed_old_states = old_states;
    status->not_listed_old_replays = old_replays;
  }
  int n = 0;
  for (const auto* list : {&listed_states, &listed_replays})
    for (const LauncherStartEntry& e : *list)
      if (n < capacity) out[n++] = e;
  return n;
}

}  // extern "C"
