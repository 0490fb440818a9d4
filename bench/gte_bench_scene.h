// The scene both GTE benchmarks project: 100,000 distinct triangles from a fixed seed and a GTE
// set up like a game's camera (rotation, translation, screen offset, projection distance,
// depth cueing and the AVSZ3 scale).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/cpu_state.h"
#include "gte/gte.h"

namespace gte_bench {

constexpr int kTriangles = 100000;

struct Triangle {
    uint32_t xy[3], z[3];
};

inline std::vector<Triangle> make_triangles() {
    std::vector<Triangle> t(kTriangles);
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(2 * range)) - range;
    };
    for (Triangle& tri : t)
        for (int v = 0; v < 3; ++v) {
            const uint32_t x = static_cast<uint16_t>(next(2000)), y = static_cast<uint16_t>(next(2000));
            tri.xy[v] = x | (y << 16);
            tri.z[v] = static_cast<uint32_t>(next(1500));
        }
    return t;
}

inline void setup(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    gte_write_ctrl(cpu, 0, 0x00000F80u);  // RT11 = 0xF80, RT12 = 0
    gte_write_ctrl(cpu, 1, 0x0000003Cu);  // RT13, RT21
    gte_write_ctrl(cpu, 2, 0x00000FA0u);  // RT22, RT23
    gte_write_ctrl(cpu, 3, 0x00000000u);
    gte_write_ctrl(cpu, 4, 0x00000FC0u);  // RT33
    gte_write_ctrl(cpu, 7, 3000);         // TRZ
    gte_write_ctrl(cpu, 24, 160u << 16);  // OFX
    gte_write_ctrl(cpu, 25, 120u << 16);  // OFY
    gte_write_ctrl(cpu, 26, 300);         // H
    gte_write_ctrl(cpu, 27, 0xFFFFFF00u); // DQA
    gte_write_ctrl(cpu, 28, 0x01400000);  // DQB
    gte_write_ctrl(cpu, 29, 0x155);       // ZSF3
}

}  // namespace gte_bench
