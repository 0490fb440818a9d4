// Texts the launcher draws from bytes it does not own (file and folder names): a name is kept as
// the file system's bytes everywhere, and made readable only at the moment it is drawn.
#pragma once

#include <string>
#include <string_view>

namespace cvx::launcher_ui {

// `raw` with every byte that does not begin a well-formed UTF-8 sequence replaced by U+FFFD, one
// mark per byte, so the text widgets never swallow the characters after it. Valid UTF-8 comes back
// unchanged.
std::string shown_text(std::string_view raw);

}  // namespace cvx::launcher_ui
