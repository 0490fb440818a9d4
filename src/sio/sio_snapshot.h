/* The serial port's section of the machine-state blob (current length 655; 571, 567, 563 and
 * 547 from earlier versions still load). */
#ifndef CVX_SIO_SIO_SNAPSHOT_H
#define CVX_SIO_SIO_SNAPSHOT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_SNAPSHOT_BYTES 655u

size_t sio_snapshot_bytes(void);
/* Writes SIO_SNAPSHOT_BYTES bytes; 1 on success, 0 for a null buffer. */
int sio_snapshot_write(uint8_t* buffer);
int sio_snapshot_validate(const uint8_t* data, size_t length);
/* 1 when restored; 0 when refused, short or holding an out-of-range value (nothing changes). */
int sio_snapshot_read(const uint8_t* data, size_t length);
/* Ends of the registers, pads, memory card, transfer engine and whole section. */
void sio_snapshot_section_ends(uint32_t out[5]);

#ifdef __cplusplus
}
#endif

#endif
