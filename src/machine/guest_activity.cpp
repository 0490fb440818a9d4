#include "machine/guest_activity.h"

uint64_t g_guest_device_requests = 0;
