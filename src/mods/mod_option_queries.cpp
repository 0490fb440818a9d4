/*
 * Answers 0 to both live-option questions, whatever the arguments name.
 */
#include "mods/mod_option_queries.h"

extern "C" {
int psx_mod_option_live_capable(const char*, const char*, const char*) { return 0; }
int psx_mod_option_live_host_only(const char*, const char*, const char*) { return 0; }
}
