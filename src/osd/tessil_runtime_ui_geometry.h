// Row geometry of the software menu that the renderer and the pointer hit test must agree on.
#pragma once

#include <cstdint>

#include "osd/tessil_runtime_ui.h"

namespace cvx::osd {

// The touch layout's minus and plus squares of a toggle, range or choice row.
struct StepSquares {
    int64_t minus_x = 0;
    int64_t plus_x = 0;
    int64_t y = 0;
    int64_t size = 0;
};

// Whether row `item` shows step squares: touch layout, inside a section, toggle/range/choice.
bool runtime_ui_has_steps(const TessilRuntimeUiLayout& l, const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item);
StepSquares runtime_ui_step_squares(const TessilRuntimeUiLayout& l, const char* value_text, int64_t band_top);
// Top of the highlight and hit band of on-screen row k.
int64_t runtime_ui_band_top(const TessilRuntimeUiLayout& l, int64_t k);

// The most lines a status may take: the longest status (159 characters) at 38 glyphs a line.
constexpr int kStatusMaxLines = 5;
// Splits `text` into at most `max_lines` lines of whole words that fit `width` pixels at scale s
// (a word longer than a line is broken where the line ends). Returns the number of lines, 0 for
// an empty text; the last line keeps whatever remains and is clipped at its last whole glyph
// only when it cannot hold the rest.
int runtime_ui_wrap(const char* text, int64_t width, int64_t s, const char** start, size_t* len, int max_lines);
// Width in pixels that a footer or status line may use.
int64_t runtime_ui_text_room(const TessilRuntimeUiLayout& l);

}  // namespace cvx::osd
