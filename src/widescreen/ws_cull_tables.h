// The cull-site tables as the evaluators and the interpreter's predicates read them.
#pragma once

#include <cstdint>

namespace cvx_ws {

constexpr int kListCap = 256;

struct AddressList {
    uint32_t a[kListCap];
    int32_t n = 0;
    bool has(uint32_t pc) const;
};
struct ShortList {
    uint32_t a[16];
    int32_t n = 0;
};
struct MaskedReject {
    uint32_t address, expected, mask;
};
struct Packed {
    uint32_t address, expected;
};
struct Keep {
    uint32_t address, expected, result;
};
struct Sxy {
    int32_t count = 0;
    uint32_t fold_addr[4] = {}, fold_expected[4] = {}, reg[4] = {};
    uint32_t consumer_addr = 0, consumer_expected = 0;
};
struct Nclip {
    uint32_t address, word;
    uint8_t previous;
};

struct Tables {
    AddressList screen_x, bias, slti, range, bias_lower, slti_lower, negsub, vxrange, depth, plane_nx, xclip_load,
        bltz, bgez, branch_keep, clip_edge_x_load;
    ShortList local_width, backdrop;
    MaskedReject masked[kListCap];
    int32_t masked_n = 0;
    Packed packed[kListCap];
    int32_t packed_n = 0;
    Keep keep[kListCap];
    int32_t keep_n = 0;
    uint32_t signed_addr[64], signed_expected[64];
    int32_t signed_n = 0;
    Sxy sxy[64];
    int32_t sxy_n = 0;
    Nclip nclip[kListCap];
    int32_t nclip_n = 0;
    Packed nclip_zero[kListCap];
    int32_t nclip_zero_n = 0;
    uint64_t nclip_rescues = 0;
    uint32_t w_imms[8] = {320, 321};
    int32_t w_n = 2;
    uint32_t h_imms[8] = {224, 241};
    int32_t h_n = 2;
    int32_t clip_edge_width = 320;
    int32_t auto_cull = 0, auto_backdrop = 0;
};
extern Tables g_tab;

// Recomputes the interpreter's gate after a table changed.
void refresh_interp_live();
void reset_cull_tables();
// Whether the angle, scale or aspect-cone tables hold a site.
int aspect_tables_nonempty();
// Sets the site filter's bit of an address.
void mark_site(uint32_t address);
// Marks every angle, scale and aspect-cone site address.
void aspect_tables_mark();
void reset_aspect_tables();

}  // namespace cvx_ws
