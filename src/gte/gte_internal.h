// The GTE's working register file, its commands and the state its source files share.
// C++ only: the C entry points live in gte.h and the feature headers beside it.
#ifndef CVX_GTE_GTE_INTERNAL_H
#define CVX_GTE_GTE_INTERNAL_H

#include <stdint.h>

#include "gte/gte_views.h"

namespace Corvantix::GTE {

// The register file laid out as the CPU state's word backing holds it: data words 0-31, then
// control words 0-31, each 16-bit register in the low half of its word (a pair in one word) and
// the word's upper half beside it. A command copies the backing in whole and its results back
// whole, with no field-by-field unpacking. The `_hi` halves and the IRGB/ORGB words are derived
// (sign or zero extension, the colour pack); a command leaves them as they were and
// gte_canonical_form restores them. A command runs on the CPU state's backing seen as this record,
// so the record may alias the backing's words (may_alias: no type-based assumption between them).
struct __attribute__((may_alias)) GTEState {
    int16_t VX0, VY0, VZ0, VZ0_hi;
    int16_t VX1, VY1, VZ1, VZ1_hi;
    int16_t VX2, VY2, VZ2, VZ2_hi;
    uint32_t RGBC;
    uint16_t OTZ, OTZ_hi;
    int16_t IR0, IR0_hi, IR1, IR1_hi, IR2, IR2_hi, IR3, IR3_hi;
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ0_hi, SZ1, SZ1_hi, SZ2, SZ2_hi, SZ3, SZ3_hi;
    uint32_t RGB0, RGB1, RGB2;
    uint32_t RES1;
    int32_t MAC0;
    int32_t MAC1, MAC2, MAC3;
    uint32_t IRGB, ORGB;
    uint32_t LZCS;
    uint32_t LZCR;
    int16_t RT11, RT12, RT13, RT21, RT22, RT23, RT31, RT32, RT33, RT33_hi;
    int32_t TRX, TRY, TRZ;
    int16_t L11, L12, L13, L21, L22, L23, L31, L32, L33, L33_hi;
    int32_t RBK, GBK, BBK;
    int16_t LR1, LR2, LR3, LG1, LG2, LG3, LB1, LB2, LB3, LB3_hi;
    int32_t RFC, GFC, BFC;
    int32_t OFX, OFY;
    uint16_t H, H_hi;
    int16_t DQA, DQA_hi;
    int32_t DQB;
    int16_t ZSF3, ZSF3_hi, ZSF4, ZSF4_hi;
    uint32_t FLAG;
};

// Gives every derived part of the record the form a stored register word has: the upper halves
// of the 16-bit registers, IRGB/ORGB from IR1-IR3, LZCR from LZCS. Each other field is kept.
void gte_canonical_form(GTEState* s);

// FLAG bits that raise the error summary (bit 31).
constexpr uint32_t kFlagErrorMask = 0x7F87E000u;

// Register value rules over a GTEState (no PGXP note, no NCLIP fact clearing).
void gte_mtc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint32_t reg);
void gte_ctc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint32_t reg);

// Commands, each exactly as the dispatcher runs that number.
void gte_rtps(GTEState* s, uint32_t cmd);
void gte_rtpt(GTEState* s, uint32_t cmd);
void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, uint32_t cmd);
// One vertex as gte_rtps_internal transforms it while every projection-level extension is off
// (no view, pose, field-of-view, widescreen or dome scale, PGXP, presentation capture or
// geometry correction): the same registers and notes, without the extensions' steps.
void gte_rtps_lean(GTEState* s, const int16_t* v, bool last, uint32_t cmd);
void gte_nclip(GTEState* s, uint32_t cmd);
void gte_op(GTEState* s, uint32_t cmd);
void gte_dpcs(GTEState* s, uint32_t cmd);
void gte_intpl(GTEState* s, uint32_t cmd);
void gte_mvmva(GTEState* s, uint32_t cmd);
void gte_ncds(GTEState* s, uint32_t cmd);
void gte_cdp(GTEState* s, uint32_t cmd);
void gte_ncdt(GTEState* s, uint32_t cmd);
void gte_nccs(GTEState* s, uint32_t cmd);
void gte_cc(GTEState* s, uint32_t cmd);
void gte_ncs(GTEState* s, uint32_t cmd);
void gte_nct(GTEState* s, uint32_t cmd);
void gte_sqr(GTEState* s, uint32_t cmd);
void gte_dpcl(GTEState* s, uint32_t cmd);
void gte_dpct(GTEState* s, uint32_t cmd);
void gte_avsz3(GTEState* s, uint32_t cmd);
void gte_avsz4(GTEState* s, uint32_t cmd);
void gte_gpf(GTEState* s, uint32_t cmd);
void gte_gpl(GTEState* s, uint32_t cmd);
void gte_ncct(GTEState* s, uint32_t cmd);
void gte_ncs_internal(GTEState* s, const int16_t* v, uint32_t cmd);
void gte_nccs_internal(GTEState* s, const int16_t* v, uint32_t cmd);
void gte_ncds_internal(GTEState* s, const int16_t* v, uint32_t cmd);

// Runs one command by number; false for a number with no command (registers untouched).
bool gte_run_command(GTEState* s, uint32_t cmd);

uint32_t gte_leading_count(uint32_t v);
uint32_t gte_orgb_pack(int32_t ir1, int32_t ir2, int32_t ir3);

// The 257-entry reciprocal table of the divider (built on first use).
const uint8_t* gte_div_table();
// The hardware divide: Hs / SZ3 as 1.16 fixed point, with FLAG bit 17 on overflow.
uint32_t gte_divide(uint32_t h, uint32_t sz3, uint32_t* flag);

namespace detail {

// Side-effect window and speculation (geometry correction).
extern int s_gte_replay_sandbox;
extern uint32_t s_gte_caller_ra;
extern int s_speculative_depth;
extern int s_geom_enabled;
extern uint32_t s_geom_generation;
bool geom_cache_present();
void geom_record(int32_t sx16, int32_t sy16, uint32_t sxy2);

// Exact NCLIP facts.
extern bool s_nclip_last_zero_safe;
void nclip_generation_changed();

// Widescreen and field-of-view settings.
extern int64_t s_ws_xnum, s_ws_xden;
extern int64_t s_h_scale_num, s_h_scale_den;
extern int s_ws_suppress;
extern int32_t s_ws_far_threshold;
extern int s_ws_dome_on;
extern int64_t s_ws_dome_num, s_ws_dome_den;
extern uint32_t s_ws_dome_call_sites[32];
extern int s_ws_dome_call_sites_n;
void ws_note_depth(uint32_t sz3);
// The dome probe's switch; dome_probe_note counts nothing while it is off.
extern int s_dome_probe_on;
void dome_probe_note(uint32_t sz3);
// H scaled by the field of view.
uint32_t scaled_h(uint32_t h);

// Render views and publication.
extern GteRenderPose s_render_pose;
extern int32_t s_render_view[3];
extern bool s_render_rotate;
extern bool s_presentation_capture;
void presentation_push(double x_focal, double focal, double ofx, double ofy, double near_plane, uint32_t sxy,
                       uint32_t sz, bool valid);
void postfx_publish(int32_t h, int32_t ofx, int32_t ofy);

}  // namespace detail

}  // namespace Corvantix::GTE

#endif
