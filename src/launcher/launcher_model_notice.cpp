// The host notice: what start-up could not use of the player's own files, kept for the frame.
#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"

extern "C" void launcher_model_add_notice(LauncherModel* m, const char* text) {
  if (!m || !text || !*text) return;
  char* notice = m->host_notice;
  size_t used = std::strlen(notice);
  const size_t cap = sizeof m->host_notice - 1;
  if (used && used < cap) notice[used++] = '\n';
  size_t n = std::min(std::strlen(text), cap - used);
  while (n > 0 && n < std::strlen(text) && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // whole characters
  std::memcpy(notice + used, text, n);
  notice[used + n] = '\0';
}

extern "C" void launcher_model_dismiss_notice(LauncherModel* m) {
  if (m) m->host_notice[0] = '\0';
}
