// The quad shape test the GPU core shares with the widescreen layer. Everything else the GPU
// consults per primitive is the layer's own (src/widescreen/).
#include "gpu/ext/widescreen_hooks.h"

extern "C" {

int ws_axis_aligned_quad(const int32_t* x, const int32_t* y) {
    // P0-P1 and P2-P3 horizontal edges, P0-P2 and P1-P3 vertical ones, or the transposed form.
    bool a = x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3];
    bool b = y[0] == y[2] && y[1] == y[3] && x[0] == x[1] && x[2] == x[3];
    return a || b;
}

}  // extern "C"
