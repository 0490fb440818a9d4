#include "present/local_view_scope.h"

extern "C" int psx_mod_local_view_scope(void) { return 0; }
