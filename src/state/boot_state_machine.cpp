/*
 * Lays out memory without a ROM, initialises the devices in turn, then fills RAM and VRAM with
 * values computed from the offset alone, so runs start from equal contents.
 */
#include "state/boot_state_machine.h"

#include <vector>

#include "disc/cdrom.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "spu/spu.h"

void boot_state_machine_bring_up() {
    psx_cycles_reset_for_boot();
    memory_init_image(nullptr, 0);
    gr_set_backend(0);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    uint8_t* ram = memory_get_ram_ptr();
    // The shifted term breaks the 256-byte repeat of i * 7: offset 0 holds 0, offset 2048 holds 1.
    for (uint32_t i = 0; ram && i < memory_get_ram_bytes(); ++i) ram[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    psx_code_write_gen_move();
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 13);
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
}
