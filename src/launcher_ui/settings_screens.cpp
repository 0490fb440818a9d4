// The settings, controller and mod screens now live in their own files (settings_*, controller_*,
// mod_*); nothing is left here.
#include "launcher_ui/launcher_views.h"
