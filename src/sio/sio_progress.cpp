// Progress of memory-card exchanges. The serial port does not exchange bytes yet, so nothing
// feeds these until it does: the sequence stays put and no card exchange is ever active.
#include "sio/sio_progress.h"

extern "C" {

static uint32_t s_seq = 0;
static int s_card_active = 0;

uint32_t sio_get_seq(void) { return s_seq; }
int sio_card_protocol_active(void) { return s_card_active; }
void sio_progress_note_byte(void) { ++s_seq; }
void sio_progress_set_card_active(int active) { s_card_active = active != 0; }

}  // extern "C"
