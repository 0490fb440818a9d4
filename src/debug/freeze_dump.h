/* Freeze dumps: one JSON file with what the diagnostic rings hold about the last seconds of the
 * guest, the main thread's native stack and the machine snapshot, written when the heartbeat
 * classifies a freeze and the policy agrees, at the frame PSX_DUMP_AT_FRAME asks for, and once
 * on the fatal path. */
#ifndef CVX_DEBUG_FREEZE_DUMP_H
#define CVX_DEBUG_FREEZE_DUMP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dumps_failed;
    uint32_t events_suppressed;
    uint32_t episode_ticks;
    uint32_t episode_kind;
    uint32_t pending_kind;
    uint32_t busy_failures;
    uint32_t hard_failures;
    uint32_t busy_slot_used;
    uint32_t hard_slot_used;
    uint32_t episode_active;
    uint32_t quiet_ticks;
    uint32_t busy_slot_refilled;
    uint32_t hard_slot_refilled;
} FreezeDumpPolicy;

/* The process's policy record (touched by the heartbeat thread only). */
FreezeDumpPolicy* freeze_dump_policy(void);
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok);
int freeze_dump_format_path(char* buf, size_t size, const char* backend, int64_t wall, uint32_t seq);
int freeze_distinct_add(uint32_t set[10], uint32_t value);
int freeze_dump_write(int64_t wall, uint64_t frame, uint64_t cycles, uint64_t exc_reentry, uint32_t cur_fn,
                      uint32_t store_pc, uint32_t i_stat, uint32_t i_mask, int in_exception, uint64_t total_checks,
                      uint32_t dispatch_count, uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl,
                      int sio_card_active, int mc_max_state, int tx_writes);
void freeze_dump_main_stack_json(FILE* f);
/* Writes at most one fatal freeze dump (kind "fatal"); the reason text is in the run report. */
void freeze_heartbeat_fatal_dump(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
