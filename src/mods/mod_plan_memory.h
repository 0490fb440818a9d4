/* The committed plan in guest memory: its guarded main_exe writes land in RAM when the guest
 * first dispatches the game's entry (all or nothing), and again after every state load; and the
 * save-state scope the plan gives the states taken under it. Main thread only. */
#ifndef CVX_MODS_MOD_PLAN_MEMORY_H
#define CVX_MODS_MOD_PLAN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

/* After a state was loaded into the machine: re-checks and re-applies the plan's writes (never
 * after the entry guard rejected the plan in this boot) and tells the plan's plugins. */
void mod_runtime_on_savestate_loaded(void);
/* Whether a package may own a per-mod snapshot section. */
int mod_runtime_snapshot_package_active(const char* package_id);

#ifdef __cplusplus
}

#include <cstddef>
#include <string>

namespace CorvantixV4 {
/* The scope the host adds to save-state file names: empty (shared with unmodified play) or 64
 * lowercase hex digits. False, with the reason, when states must not be taken or loaded now. */
bool mod_runtime_savestate_scope(std::string* scope, std::string* error);
struct RuntimeMods;
/* What the committed plan changes, for the "applied mod plan" line: its RAM writes, disc writes,
 * overlays and derived disc, and whether the disc side is in force. */
std::string mod_plan_applied_summary(const RuntimeMods& s);
/* The committed plan's RAM writes still waiting for the game's entry: 0 once they were applied or
 * rejected, and without a plan. */
size_t mod_runtime_entry_writes_waiting();
/* At the session's end: RAM writes whose entry never ran are reported rejected, with the entry
 * they waited for, so that a plan is never dropped without a word. Says it once per session. */
void mod_runtime_report_entry_writes_unapplied();
}
#endif

#endif
