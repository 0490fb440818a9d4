/*
 * Holds one set of site tables in a file-wide object: the setter replaces the whole set, and the
 * getter and the count read it in place.
 */
#include "gpu/ext/widescreen_sites.h"

#include <utility>

namespace CorvantixV4 {

namespace {
WidescreenTitleSites s_sites;
}

void gpu_ws_set_title_sites(WidescreenTitleSites sites) { s_sites = std::move(sites); }

// The reference itself stays valid, but the next set call replaces the contents, so pointers or
// iterators into the vectors must not be kept across it.
const WidescreenTitleSites& gpu_ws_title_sites() { return s_sites; }

size_t gpu_ws_title_site_count() {
    const WidescreenTitleSites& s = s_sites;
    return s.signed_x_bound.size() + s.bias.size() + s.slti.size() + s.range.size() + s.slti_lower.size() +
           s.bias_lower.size() + s.negsub.size() + s.vxrange.size() + s.depth.size() + s.plane_nx.size() +
           s.xclip_load.size() + s.bltz.size() + s.bgez.size() + s.branch_keep.size() + s.clip_edge_x_load.size() +
           s.keep.size() + s.sxy.size() + s.packed_x.size() + s.masked_reject.size() + s.scale.size() +
           s.angle.size() + s.aspect_cone.size() + s.screen_x.size() + s.backdrop_x.size();
}

}  // namespace CorvantixV4
