/* The serial ports (SIO0 pads and memory cards, SIO1) as the bus and the device service reach
 * them. */
#ifndef CVX_SIO_SIO_H
#define CVX_SIO_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers 0x1F801040..0x1F80105F (16-bit values; DATA uses the low byte). */
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
/* Walks the byte timing by `steps` cycles when positive, then steps the access-counted
 * interrupt once (the bus calls it with 0 before every I_STAT read). */
void sio_tick(int32_t steps);
/* Walks 64 cycles and steps the access-counted interrupt. */
void sio_tick_quantum(void);
/* Cycles to the port's next event; 0xFFFFFFFF without bit 7 in the mask or with nothing due. */
uint32_t sio_cycles_to_irq(uint32_t mask);
/* Device-service step: walks the byte timing by the cycles since the previous step. */
void sio_advance(int32_t cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

/* Power-on state: no pad connected, cards idle with FLAG 0x08. Device kinds and counters stay. */
void sio_init(void);

/* Memory-card side of the port. */
int32_t sio_card_flag(uint32_t port);
void sio_card_mark_written(uint32_t port);
/* Shows the game on the port a newly inserted card (FLAG bit 3 until a write ends), as when the
 * card under it was changed by another program. */
void sio_card_show_inserted(uint32_t port);
void sio_set_cards_replaced_hook(void (*hook)(void));
void sio_cards_replaced(void);
/* Non-zero while presentation should wait for a running card command (bounded stall). */
int sio_hold_present_for_card(void);

/* A whole pad packet in the BIOS pad-buffer form; returns its length (at most 34). */
int sio_read_pad_packet(uint32_t port, uint8_t* buffer);

#ifdef __cplusplus
}
#endif

#endif
