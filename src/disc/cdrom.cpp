// The CD-ROM drive is not built yet: no drive answers, registers read 0, writes are dropped
// and the drive never has an event pending.
#include "disc/cdrom.h"

extern "C" {
uint8_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint8_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void cdrom_advance(uint32_t) {}
}
