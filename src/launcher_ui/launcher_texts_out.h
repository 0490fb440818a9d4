// LNG_TEXTS_OUT=<file>: after every frame the launcher writes the texts that frame showed, one a
// line, each with the rectangle of the item drawn just before it
// ("text<TAB>x0<TAB>y0<TAB>x1<TAB>y1", logical units), replacing the file whole. A script or a
// test driving the window by real mouse events finds its tabs and buttons there.
#pragma once

namespace cvx::launcher_ui {

// Starts recording when the variable is set (and installs the launcher's text hook for it).
void texts_out_begin();
// Writes the frame just drawn; nothing when not recording.
void texts_out_frame();
// Stops recording and removes the hook it installed.
void texts_out_end();

}  // namespace cvx::launcher_ui
