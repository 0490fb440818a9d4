/* Whether a render pass is running guest code for a view local to this machine (a local view or
 * a local-pair eye); the mod hook dispatchers ask it. The render passes own the answer and
 * define it (present/local_view_scope.cpp). */
#ifndef CVX_MODS_LOCAL_VIEW_SCOPE_H
#define CVX_MODS_LOCAL_VIEW_SCOPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while such a pass runs guest code, else 0. */
int psx_mod_local_view_scope(void);

#ifdef __cplusplus
}
#endif

#endif
