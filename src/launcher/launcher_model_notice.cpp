// The host notice: what start-up could not use of the player's own files, kept for the frame.
#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"

namespace {

// Where a notice that does not fit ends: it is cut after a whole entry (a line, or one file of a
// list joined by ", ") and says that more follows, so no refusal reads as the last one or loses
// the end of its words unseen.
constexpr const char kCutMark[] = " \xE2\x80\xA6 (more in the log)";

size_t whole_entries_within(const char* text, size_t room) {
  size_t best = 0;
  for (size_t i = 0; i < room && text[i]; ++i) {
    if (text[i] == '\n') best = i;
    else if (text[i] == ',' && text[i + 1] == ' ' && i + 1 < room) best = i;
  }
  if (best == 0) {
    best = room;  // a single entry longer than the room: cut between whole characters
    while (best > 0 && (static_cast<unsigned char>(text[best]) & 0xC0) == 0x80) --best;
  }
  return best;
}

}  // namespace

extern "C" void launcher_model_add_notice(LauncherModel* m, const char* text) {
  if (!m || !text || !*text) return;
  char* notice = m->host_notice;
  size_t used = std::strlen(notice);
  const size_t cap = sizeof m->host_notice - 1;
  const size_t mark = sizeof kCutMark - 1;
  // A notice already cut takes nothing more after its mark.
  if (used >= mark && std::memcmp(notice + used - mark, kCutMark, mark) == 0) return;
  const size_t len = std::strlen(text);
  const size_t sep = used ? 1 : 0;
  if (used + sep + len <= cap) {
    if (sep) notice[used++] = '\n';
    std::memcpy(notice + used, text, len);
    notice[used + len] = '\0';
    return;
  }
  if (used + sep + mark > cap) {
    // No room even for the mark: the last entry held gives way to it.
    used = used > mark ? whole_entries_within(notice, used - mark) : 0;
    std::memcpy(notice + used, kCutMark, mark + 1);
    return;
  }
  if (sep) notice[used++] = '\n';
  const size_t n = whole_entries_within(text, cap - used - mark);
  std::memcpy(notice + used, text, n);
  std::memcpy(notice + used + n, kCutMark, mark + 1);
}

extern "C" void launcher_model_dismiss_notice(LauncherModel* m) {
  if (m) m->host_notice[0] = '\0';
}
