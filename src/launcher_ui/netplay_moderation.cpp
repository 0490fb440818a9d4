#include "launcher_ui/netplay_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/config_door.h"

namespace {

struct Entry {
  char id[TESSIL_MODERATION_ID_BYTES];
  char label[TESSIL_MODERATION_LABEL_BYTES];
  int level;  // 1 ignored, 2 blocked
};

Entry g_entries[TESSIL_MODERATION_MAX];
int g_count = 0;
bool g_loaded = false;
std::string g_path;  // whole: the list is written there

const char* const kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void copy_cut(char* dst, size_t cap, const char* src, size_t n) {
  if (n > cap - 1) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Labels come from the server and from other players: a line feed in one would start a new line
// of the file (and a "[x]" there a section that swallows every later entry), so control
// characters are stored as blanks.
void store_label(char* dst, const char* label) {
  copy_cut(dst, TESSIL_MODERATION_LABEL_BYTES, label, std::strlen(label));
  for (char* p = dst; *p; ++p)
    if (is_control(static_cast<unsigned char>(*p))) *p = ' ';
}

// An id the file cannot give back unchanged is refused: control characters would split or end
// its line, "=" would move the split, a leading "[", "#" or ";" turns the line into a header or
// a comment, and blanks at either end are trimmed away when the file is read.
bool id_storable(const char* id) {
  const size_t n = std::strlen(id);
  if (n == 0) return false;
  if (id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
  if (id[0] == ' ' || id[0] == '\t' || id[n - 1] == ' ' || id[n - 1] == '\t') return false;
  for (const char* p = id; *p; ++p)
    if (is_control(static_cast<unsigned char>(*p)) || *p == '=') return false;
  return true;
}

int find(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_count; ++i)
    if (std::strcmp(g_entries[i].id, id) == 0) return i;
  return -1;
}

void trim(char*& begin, char*& end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
}

void read_file(std::FILE* f) {
  char line[512];
  int section = 0;  // 0 none or unknown, 1 [ignored], 2 [blocked]
  while (g_count < TESSIL_MODERATION_MAX && std::fgets(line, sizeof line, f)) {
    char* b = line;
    char* e = line + std::strlen(line);
    trim(b, e);
    *e = '\0';
    if (b == e || *b == '#' || *b == ';') continue;
    if (*b == '[') {
      section = std::strcmp(b, "[ignored]") == 0 ? 1 : std::strcmp(b, "[blocked]") == 0 ? 2 : 0;
      continue;
    }
    if (section == 0) continue;
    char* eq = std::strchr(b, '=');
    char* kb = b;
    char* ke = eq ? eq : e;
    char* vb = eq ? eq + 1 : e;
    char* ve = e;
    trim(kb, ke);
    trim(vb, ve);
    const size_t klen = static_cast<size_t>(ke - kb);
    if (klen == 0 || klen > TESSIL_MODERATION_ID_BYTES - 1) continue;
    Entry& en = g_entries[g_count++];
    std::memset(&en, 0, sizeof en);
    copy_cut(en.id, sizeof en.id, kb, klen);
    copy_cut(en.label, sizeof en.label, vb, static_cast<size_t>(ve - vb));
    en.level = section;
  }
}

void append_section(std::string& out, int level, const char* header) {
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    if (g_entries[i].level != level) continue;
    if (!any) {
      out += "\n";
      out += header;
      out += "\n";
      any = true;
    }
    char label[TESSIL_MODERATION_LABEL_BYTES];
    store_label(label, g_entries[i].label);
    out += g_entries[i].id;
    out += " = ";
    out += label;
    out += "\n";
  }
}

}  // namespace

extern "C" {

void tessil_moderation_load(const char* folder) {
  g_count = 0;
  g_loaded = true;
  if (!folder || !*folder) folder = ".";
  g_path = std::string(folder) + "/moderation.ini";
  // Through the configuration door: a FIFO there does not hold the launcher, and another
  // user's list is not taken.
  std::string text;
  if (cvx::platform::read_config_text_said(g_path, 1u << 20, &text) != cvx::platform::ConfigRead::kOk || text.empty())
    return;
  std::FILE* f = ::fmemopen(text.data(), text.size(), "r");
  if (!f) return;
  read_file(f);
  std::fclose(f);
}

int tessil_moderation_save(void) {
  if (!g_loaded || g_path.empty()) return -1;
  std::string text = kHeader;
  append_section(text, 1, "[ignored]");
  append_section(text, 2, "[blocked]");
  // A crash while writing must not lose the list: the new text goes to a temporary that is
  // synced and then renamed over the file.
  const std::string path = g_path;
  if (!cvx::platform::atomic_replace_file(path, path + ".tmp", text, nullptr)) return -1;
  return 0;
}

int tessil_moderation_level(const char* account) {
  const int i = find(account);
  return i < 0 ? 0 : g_entries[i].level;
}

int tessil_moderation_is_ignored(const char* account) { return find(account) >= 0 ? 1 : 0; }

int tessil_moderation_is_blocked(const char* account) { return tessil_moderation_level(account) == 2 ? 1 : 0; }

void tessil_moderation_set(const char* account, const char* label, int level) {
  if (!account || !*account) return;
  if (!label) label = "";
  const int i = find(account);
  if (i >= 0) {
    if (level == 0) {
      g_entries[i] = g_entries[g_count - 1];  // order is not kept
      --g_count;
    } else {
      if (*label) store_label(g_entries[i].label, label);
      g_entries[i].level = level;
    }
    tessil_moderation_save();
    return;
  }
  if (level == 0 || g_count >= TESSIL_MODERATION_MAX) return;
  char id[TESSIL_MODERATION_ID_BYTES];
  copy_cut(id, sizeof id, account, std::strlen(account));
  if (!id_storable(id)) return;
  Entry& en = g_entries[g_count++];
  std::memset(&en, 0, sizeof en);
  std::memcpy(en.id, id, sizeof id);
  store_label(en.label, label);
  en.level = level;
  tessil_moderation_save();
}

int tessil_moderation_count(void) { return g_count; }

int tessil_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level) {
  if (index < 0 || index >= g_count) return 0;
  const Entry& en = g_entries[index];
  if (id && id_size) copy_cut(id, id_size, en.id, std::strlen(en.id));
  if (label && label_size) copy_cut(label, label_size, en.label, std::strlen(en.label));
  if (level) *level = en.level;
  return 1;
}

size_t tessil_moderation_blocked_list(char* out, size_t size) {
  size_t full = 0;
  int blocked = 0;
  for (int i = 0; i < g_count; ++i) {
    if (g_entries[i].level != 2) continue;
    full += std::strlen(g_entries[i].id) + (blocked ? 1 : 0);
    ++blocked;
  }
  if (!out) return full;
  if (size == 0) return full;
  out[0] = '\0';
  size_t used = 0;
  bool fits = true;
  for (int i = 0; i < g_count && fits; ++i) {
    if (g_entries[i].level != 2) continue;
    const size_t n = std::strlen(g_entries[i].id);
    const size_t sep = used ? 1 : 0;
    if (used + sep + n + 1 > size) {
      fits = false;  // this id and every later one are left out
      break;
    }
    if (sep) out[used++] = ';';
    std::memcpy(out + used, g_entries[i].id, n);
    used += n;
    out[used] = '\0';
  }
  return full;
}

}  // extern "C"
