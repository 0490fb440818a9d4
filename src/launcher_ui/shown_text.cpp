#include "launcher_ui/shown_text.h"

#include "platform/printable_text.h"

namespace cvx::launcher_ui {

std::string shown_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    // A NUL would end the text where it is drawn: it is shown as a mark like any other bad byte.
    const size_t n = raw[i] ? cvx::platform::utf8_sequence_length(raw, i) : 0;
    if (n) {
      out.append(raw.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace cvx::launcher_ui
