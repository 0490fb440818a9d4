/*
 * Keeps a copy of the movie settings last noted and hands them out through optional pointers.
 */
#include "host/fmv_config.h"

#include <string>

namespace {
bool s_have_path = false;
std::string s_path;
int s_auto_skip = 0;
uint32_t s_total_table = 0;
uint32_t s_movie_id = 0;
int s_no_xa_hold = 0;
}  // namespace

extern "C" {

void host_fmv_config_note(const char* config_path, int auto_skip_fmv, uint32_t skip_total_table,
                          uint32_t skip_movie_id, int no_xa_hold) {
    // A null path and an empty one both leave s_path empty; this flag keeps them apart, so only
    // null reads back as "(null)".
    s_have_path = config_path != nullptr;
    s_path = config_path ? config_path : "";
    s_auto_skip = auto_skip_fmv;
    s_total_table = skip_total_table;
    s_movie_id = skip_movie_id;
    s_no_xa_hold = no_xa_hold;
}

void debug_get_fmv_config(int* auto_skip_fmv, uint32_t* skip_total_table, uint32_t* skip_movie_id, int* no_xa_hold,
                          const char** config_path) {
    if (auto_skip_fmv) *auto_skip_fmv = s_auto_skip;
    if (skip_total_table) *skip_total_table = s_total_table;
    if (skip_movie_id) *skip_movie_id = s_movie_id;
    if (no_xa_hold) *no_xa_hold = s_no_xa_hold;
    // The pointer leads into s_path itself, so the caller must not free it.
    if (config_path) *config_path = s_have_path ? s_path.c_str() : "(null)";
}

}  // extern "C"
