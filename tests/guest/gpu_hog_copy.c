/* Holds the GPU for ever (see gpu_hog.inc). */
#define HOG_MODE 0u
#include "gpu_hog.inc"
