/* Looking at the main (emulator) thread from a diagnostic thread without stopping it for long.
 * Where the kernel allows it, its instruction pointer is sampled by the kernel and where it is
 * blocked is read from /proc, so nothing interrupts it. Otherwise one real-time signal reserved
 * for the diagnostics interrupts it, and its handler copies either the interrupted instruction
 * pointer or a native stack walk (glibc backtrace) into static storage, then posts a semaphore.
 * The main thread is the one that called main_thread_probe_register. */
#ifndef CVX_DEBUG_MAIN_THREAD_PROBE_H
#define CVX_DEBUG_MAIN_THREAD_PROBE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAIN_THREAD_PROBE_MAX_FRAMES 128

/* Records the calling thread as the main thread and installs the handler (once per process;
 * later calls from another thread move the record). Returns 1 when the handler is installed. */
int main_thread_probe_register(void);
/* The real-time signal the probe interrupts the main thread with (left to the probe by the
 * handlers that end a run on a signal). */
int main_thread_probe_signal(void);
/* 1 when the caller is the recorded main thread. */
int main_thread_probe_is_main(void);
/* 1 once a main thread is recorded. */
int main_thread_probe_registered(void);
/* What the main thread was doing when interrupted, read inside the handler on the main thread
 * itself (so its counters are read without a race). */
typedef struct MainThreadSample {
    uint64_t pc;
    uint32_t frame;
    uint32_t render_pass;
    uint32_t guest_fn;
    uint32_t in_exc;
} MainThreadSample;
/* Interrupts the main thread for one sample (waits at most 10 ms). 1 on success. */
int main_thread_probe_sample(MainThreadSample* out);
/* Signal-free sampling of the calling thread's instruction pointer: the kernel records it every
 * millisecond of that thread's user-mode CPU time into a ring (a perf task-clock event). Call on
 * the main thread; 1 when the kernel allows it (a perf_event_paranoid of 3 or more, or a
 * sandbox, refuses it: 0). The event is opened off: nothing is recorded, and the thread is not
 * interrupted, until main_thread_probe_ip_enable. */
int main_thread_probe_ip_open(void);
/* Starts the opened event recording (from any thread); 1 when it runs. */
int main_thread_probe_ip_enable(void);
/* Moves up to `max` instruction pointers recorded since the last call into out, oldest first;
 * returns how many. One reader thread only. */
int main_thread_probe_ip_drain(uint64_t* out, int max);
/* While the main thread is blocked in the kernel: the user-mode pc it will return to (read from
 * /proc without stopping it); 1 then, 0 while it runs or when unknown. */
int main_thread_probe_blocked_pc(uint64_t* pc);
/* The frame, render pass, last guest function and exception state the main thread last
 * published, read from the calling thread. */
void main_thread_probe_context(MainThreadSample* out);
/* Makes main_thread_probe_ip_open refuse, as a kernel without perf events does. */
void main_thread_probe_refuse_ip_events_for_test(void);
/* The main thread's native stack, innermost first, at most `max` frames (waits at most 100 ms).
 * Returns the frame count, or -1 when no capture was possible (no main thread, called on it,
 * signal failed or timed out). */
int main_thread_probe_stack(void** frames, int max);
/* Writes frames as the freeze dump's stack array: [{"depth":N,"addr":"0x...","symbol":"..",
 * "displacement":N,"module":"..","rva":"0x.."}, ...], names resolved with dladdr. */
void main_thread_probe_write_frames(FILE* f, void* const* frames, int count);
/* The executable's load address (dl_iterate_phdr), 0 when unknown. */
uint64_t main_thread_probe_image_base(void);

#ifdef __cplusplus
}
#endif

#endif
