/*
 * Answers the scope query from the variable the render passes share.
 */
#include "mods/local_view_scope.h"

#include "present/render_pass_internal.h"

extern "C" int psx_mod_local_view_scope(void) { return cvx_render_pass::s_local_scope; }
