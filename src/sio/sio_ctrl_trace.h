/* The serial port's control-register trace: every guest write to the SIO0 control register with
 * the guest context around it (who wrote it, the registers, the interrupt state), so a tool can
 * see how the game drove a card or pad exchange. It records only once armed (the debug server
 * arms it at the first command a client sends); until then the write hook is one flag test.
 * Defined by the debug server (debug/sio_ctrl_trace.cpp). */
#ifndef CVX_SIO_SIO_CTRL_TRACE_H
#define CVX_SIO_SIO_CTRL_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_CTRL_TRACE_CAP 65536u

void sio_ctrl_trace_arm(void);
uint64_t sio_ctrl_trace_total(void);

/* Every SIO register write passes here (the SIO module calls it); writes to the control
 * register are recorded while armed. */
void debug_server_log_sio_write(uint32_t address, uint32_t value, int width);

void handle_sio_ctrl_reg_trace(int id, const char* line);
void handle_sio_ctrl_reg_window(int id, const char* line);
void handle_sio_ctrl_reg_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
