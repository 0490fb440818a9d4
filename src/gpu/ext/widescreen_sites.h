// The title's widescreen site tables as the widescreen layer receives them at start-up. This is
// the least version of that layer's intake: the tables are kept as given and counted, nothing is
// patched or culled from them yet (the layer runs in mode 0, see widescreen_hooks.h). The later
// widescreen work reads them from here, so start-up does not change when it lands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/patch_sites.h"

namespace CorvantixV4 {

struct WidescreenTitleSites {
    std::vector<WidescreenSignedBoundSite> signed_x_bound;
    std::vector<uint32_t> bias, slti, range;  // the explicit cull sites
    std::vector<uint32_t> slti_lower, bias_lower, negsub, vxrange, depth, plane_nx, xclip_load;
    std::vector<uint32_t> bltz, bgez, branch_keep;
    std::vector<uint32_t> clip_edge_x_load;
    int32_t clip_edge_width = 320;
    std::vector<WidescreenCullKeepSite> keep;
    std::vector<WidescreenSxyCullSite> sxy;
    std::vector<WidescreenPackedXSite> packed_x;
    std::vector<WidescreenMaskedRejectSite> masked_reject;
    std::vector<WidescreenCullScaleSite> scale;
    std::vector<WidescreenAngleSite> angle;
    std::vector<WidescreenAspectConeSite> aspect_cone;
    std::vector<uint32_t> screen_x;
    std::vector<uint32_t> width_imms, height_imms;
    std::vector<uint32_t> backdrop_x;
};

// Replaces the kept tables (a new session's configuration).
void gpu_ws_set_title_sites(WidescreenTitleSites sites);
const WidescreenTitleSites& gpu_ws_title_sites();
// Sites over every table.
size_t gpu_ws_title_site_count();

}  // namespace CorvantixV4
