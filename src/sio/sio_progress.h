/* How far the serial port's memory-card exchanges have got, for the vblank's card hold. */
#ifndef CVX_SIO_SIO_PROGRESS_H
#define CVX_SIO_SIO_PROGRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sequence number advanced on every byte exchange. */
uint32_t sio_get_seq(void);
/* Non-zero while a memory-card protocol exchange is in progress on either port. */
int sio_card_protocol_active(void);

/* Fed by the port's byte exchange and card state machine. */
void sio_progress_note_byte(void);
void sio_progress_set_card_active(int active);
/* A restored snapshot continues the sequence it saved. */
void sio_progress_set_seq(uint32_t seq);

#ifdef __cplusplus
}
#endif

#endif
