#include "debug/freeze_dump.h"

extern "C" void freeze_heartbeat_fatal_dump(const char*) {}
