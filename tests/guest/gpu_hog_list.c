/* Holds the GPU for ever (see gpu_hog.inc). */
#define HOG_MODE 2u
#include "gpu_hog.inc"
