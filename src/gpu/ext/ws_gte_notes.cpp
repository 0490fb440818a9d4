// Least widescreen notes from the GTE: nothing is kept yet (see the header).
#include "gpu/ext/ws_gte_notes.h"

extern "C" {
void psx_ws_note_gte_project(int) {}
void gpu_ws_note_gte_sxy(int, int) {}
int gpu_ws_precise_nclip_enabled(void) { return 0; }
}
