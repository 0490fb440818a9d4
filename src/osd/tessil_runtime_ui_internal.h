// Pieces of the runtime UI model that its layout, pointer input and renderer share; not part of
// the library's C interface.
#pragma once

#include "osd/tessil_runtime_ui.h"

namespace cvx::osd {

// The value text of an item row (96 bytes in the row record): ">" for actions, get_text for
// text items, "On"/"Off", the caption of a choice, or the number; "?" when unreadable.
void runtime_ui_value_text(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, char* buf, size_t size);
void runtime_ui_clear_latch(TessilRuntimeUi* ui);
// Ends text entry, drops a pending confirmation with the status line and closes the menu.
void runtime_ui_close_from_pointer(TessilRuntimeUi* ui);
void runtime_ui_select_row(TessilRuntimeUi* ui, size_t row);

// Characters a text takes on screen: bytes below 128 only (UTF-8 continuation and lead bytes
// draw nothing and take no space).
inline int runtime_ui_text_chars(const char* s) {
    int n = 0;
    if (s)
        for (; *s; ++s)
            if (static_cast<unsigned char>(*s) < 128) ++n;
    return n;
}

// The subtitle the header shows: the page title while a folder is open inside a valid section,
// else the description's subtitle (copied, bounded).
void runtime_ui_subtitle(const TessilRuntimeUi* ui, char* out, size_t size);

}  // namespace cvx::osd
