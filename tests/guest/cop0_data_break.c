/* The data-write breakpoint program without kernel calls (its results in RAM only). */
#include "cop0_data_break.inc"
