#include "present/text_xlate.h"

extern "C" void text_xlate_on_dispatch(CPUState*, uint32_t) {}
