/* Native plugin "wendo.loading": instant archive loading. At activation it has the mod runtime
 * hold the game's 50 ".INT" archives resident (each checked against the stock disc), puts itself
 * in front of the BIOS dispatch hook, and answers each read of an archive block from memory: the
 * block is delivered into guest RAM as a CD-ROM DMA would deliver it, and the game's own
 * allocator and bookkeeping routines are called so that its loader state stays consistent.
 * Whenever anything does not look exactly as expected, the game's own disc loader runs.
 *
 * The SHA-256 digests of the stock archives and of the guarded loader code come from the stock
 * disc, which this program does not carry: no digest is shipped, so the program as built always
 * keeps the game's own loader ("original disc loader"). The tables are injectable. */
#ifndef CVX_GAME_HOOKS_WENDO_LOADING_H
#define CVX_GAME_HOOKS_WENDO_LOADING_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "mods/mod_resident_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

void wendo_register_loading(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace cvx::game_hooks::wendo_loading {

/* The archive table (disc path, size, digest) and the guarded-code digest the hook checks
 * against. An empty file list restores the built-in table, whose digests are empty. */
void use_tables(const std::vector<PSXResidentFile>& files, const std::string& code_digest);

void activate();
void tick();
void restore();
int dispatch(CPUState* ctx, uint32_t pc);
int archive_valid(void* context, uint32_t file_index, const uint8_t* bytes, uint32_t length, int stock, void* user);

/* Tests: back to the state before any activation (the BIOS dispatch hook is left alone). */
void testing_reset();

}  // namespace cvx::game_hooks::wendo_loading
#endif

#endif
