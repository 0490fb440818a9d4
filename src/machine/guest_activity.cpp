#include "machine/guest_activity.h"

uint64_t g_guest_device_requests = 0;
uint64_t g_guest_display_flips = 0;
