// Progress of serial-port exchanges: the byte sequence every exchange advances and whether a
// memory-card command is under way on either port. The interrupt module's vblank hold reads
// both.
#include "sio/sio_progress.h"

#include "sio/sio_internal.h"

extern "C" {

static uint32_t s_seq = 0;
static int s_card_active = 0;

uint32_t sio_get_seq(void) { return s_seq; }
int sio_card_protocol_active(void) { return s_card_active || cvx::sio::mc_any_active(); }
void sio_progress_note_byte(void) { ++s_seq; }
void sio_progress_set_card_active(int active) { s_card_active = active != 0; }
void sio_progress_set_seq(uint32_t seq) { s_seq = seq; }

}  // extern "C"
