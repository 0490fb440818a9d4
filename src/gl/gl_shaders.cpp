// The GLSL of the renderer core's programs.
#include "gl/gl_internal.h"

namespace glr {
namespace {

const char* kGeoVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec4 v_col;
out vec4 v_col_p;
noperspective out vec2 v_dpos;
flat out float v_c;
flat out float v_d;
flat out float v_3d;
void main() {
    v_dpos = a_pos;
    float a = a_col.a;
    float m = 0.0, z = 0.0, c = 0.0, d = 0.0, depth = 0.0;
    bool far_code = false;
    if (a >= 0.0) {
        float code = floor(a / 2.0);
        m = a - 2.0 * code;
        if (code >= 131072.0) { d = 1.0; code -= 131072.0; }
        if (code >= 65536.0) { c = 1.0; z = code - 65536.0; } else { z = code; }
    } else if (a < -1.5) {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        c = float((bits >> 1) & 1u);
        d = float((bits >> 2) & 1u);
        z = uintBitsToFloat(bits & ~7u) - 2.0;
        far_code = true;
    } else {
        depth = 1.0;  // a depth-clear vertex
    }
    float w = 1.0;
    if (z > 0.5) {
        float zb = z * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0);
        depth = 1.0 - 512.0 / (max(zb, 1.0) + 256.0);
        if (c > 0.5) w = z / 1024.0;
    }
    v_col = vec4(a_col.rgb, m);
    v_col_p = v_col;
    v_c = c;
    v_d = d;
    v_3d = ((a >= 0.0 || far_code) && z > 0.5) ? 1.0 : 0.0;
    float x = a_pos.x;
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float half_w = u_xhalf / s;
        float lo = u_xcenter - half_w, hi = u_xcenter + half_w;
        if (x < lo) x = lo - (lo - x) * s;
        else if (x > hi) x = hi + (x - hi) * s;
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }
    gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w, ((a_pos.y + u_shift) / 256.0 - 1.0) * w,
                       depth * w, w);
}
)";

const char* kGeoFs = R"(#version 330 core
noperspective in vec4 v_col;
in vec4 v_col_p;
noperspective in vec2 v_dpos;
flat in float v_c;
flat in float v_d;
flat in float v_3d;
uniform int u_bcls;
uniform int u_badd;
uniform int u_dither;
uniform int u_accurate;
layout(location = 0) out vec4 frag;
const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
void main() {
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    vec3 col = v_c != 0.0 ? v_col_p.rgb : v_col.rgb;
    if (u_dither != 0 && v_d > 0.5) {
        ivec2 p = (u_dither == 2) ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_dpos));
        p &= 3;
        float off = kDither[p.y * 4 + p.x];
        vec3 k = clamp(floor((col * 255.0 + off) / 8.0), 0.0, 31.0);
        col = (u_accurate != 0) ? k * 8.0 / 255.0 : k / 31.0;
    }
    frag = vec4(col, v_col.a);
}
)";

const char* kBlitVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

const char* kBlitHiVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

const char* kBlitFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
layout(location = 0) out vec4 frag;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy)) / u_src_div + u_src_off;
    vec4 t = texelFetch(u_src, p, 0);
    bool set = t.a >= 0.5;
    if (u_stp_pass == 1 && set) discard;
    if (u_stp_pass == 2 && !set) discard;
    frag = vec4(t.rgb, (set || u_maskset != 0) ? 1.0 : 0.0);
}
)";

const char* kFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kPackFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
layout(location = 0) out uint frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);
    uvec3 k = uvec3(round(c.rgb * 255.0)) >> 3u;
    frag = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

const char* kStencilFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
layout(location = 0) out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0);
    if (t.a < 0.5) discard;
    frag = vec4(0.0);
}
)";

/* Least forms until textured drawing and presentation exist: the textured program only carries
 * the dual-source outputs the blend state expects, the present program copies a rectangle. */
const char* kTexVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 2) in vec4 a_col;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
out vec4 v_col;
void main() {
    v_col = a_col;
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

const char* kTexFs = R"(#version 330 core
in vec4 v_col;
out vec4 frag;
out vec4 blend_factor;
void main() {
    frag = v_col;
    blend_factor = vec4(0.0);
}
)";

const char* kPresentVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    v_uv = u_uv_rect.xy + p * u_uv_rect.zw;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kPresentFs = R"(#version 330 core
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = vec4(texture(u_tex, v_uv).rgb, 1.0); }
)";

const ShaderText kTexts[] = {
    {"geo.vert", kGeoVs},         {"geo.frag", kGeoFs},       {"blit.vert", kBlitVs},   {"blit_hi.vert", kBlitHiVs},
    {"blit.frag", kBlitFs},       {"full.vert", kFullVs},     {"pack.frag", kPackFs},   {"stencil.frag", kStencilFs},
    {"tex.vert", kTexVs},         {"tex.frag", kTexFs},       {"present.vert", kPresentVs},
    {"present.frag", kPresentFs},
};

}  // namespace

int shader_texts(const ShaderText** out) {
    *out = kTexts;
    return static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
}

}  // namespace glr
