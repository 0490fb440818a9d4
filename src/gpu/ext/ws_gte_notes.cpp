// Least widescreen notes from the GTE: nothing is kept yet (see the header).
#include "gpu/ext/ws_gte_notes.h"

namespace {
int s_precise_nclip = 0;
}

extern "C" {
void psx_ws_note_gte_project(int) {}
void gpu_ws_note_gte_sxy(int, int) {}
int gpu_ws_precise_nclip_enabled(void) { return s_precise_nclip; }
void gpu_ws_set_precise_nclip(int on) { s_precise_nclip = on != 0; }
}
