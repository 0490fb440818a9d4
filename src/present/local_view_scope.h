/* Whether a render pass is drawing a view that is local to this machine. Render passes that
 * re-run guest drawing for a local view are not part of this build, so the scope is never open. */
#ifndef CVX_PRESENT_LOCAL_VIEW_SCOPE_H
#define CVX_PRESENT_LOCAL_VIEW_SCOPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a local view is drawn; always 0 here. */
int psx_mod_local_view_scope(void);

#ifdef __cplusplus
}
#endif

#endif
