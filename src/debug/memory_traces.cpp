/*
 * Splits the debug server's start-up in two, so that set-up done when it starts listening stays
 * apart from the write and device-access hooks armed later.
 */
#include "debug/memory_traces.h"

#include "debug/cpu_probes.h"
#include "debug/function_trace_cmds.h"
#include "debug/mmio_trace.h"
#include "debug/thread_irq_traces.h"
#include "machine/watchpoints.h"
#include "debug/write_trace.h"

extern "C" void memory_traces_server_started(void) {
    watchpoints_reset();
    function_trace_server_started();
    cpu_probes_arm_from_env();
    thread_irq_traces_server_started();
}

extern "C" void memory_traces_arm(void) {
    write_trace_server_started();
    mmio_trace_server_started();
}
