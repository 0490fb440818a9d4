// Port counters read by the diagnostics; kept in one record so the port's hot paths only bump
// fields.
#pragma once

#include <cstdint>

namespace cvx::sio {

struct SioCounters {
    uint32_t tx_writes = 0, tx_gated = 0;
    uint16_t last_ctrl_on_tx = 0;
    uint64_t tx_writes_buffered = 0, tx_writes_dropped_busy = 0;
    uint64_t tx_buffer_promoted = 0, tx_buffer_promoted_during_card = 0;
    uint64_t shift_completes = 0, ack_fires = 0, pad_byte_in_card_data = 0;
    uint64_t advance_called = 0, advance_with_work = 0;
    uint32_t debug_poll_counter = 0;
};

extern SioCounters g_counters;

void sio_reset_port_state();

}  // namespace cvx::sio
