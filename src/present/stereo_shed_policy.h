/* The stereo shed policy: decides frame by frame whether the next stereo pair is skipped so
 * that emulation keeps up when pairs cost more than their budget. A plain record with functions
 * on it: no global state, no locks, and the clock only through `now` (monotonic milliseconds).
 * Every function accepts a null policy and then does nothing and answers 0. */
#ifndef CVX_PRESENT_STEREO_SHED_POLICY_H
#define CVX_PRESENT_STEREO_SHED_POLICY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StereoShedPolicy {
    uint32_t enabled;
    double budget_ms;
    double probe_ms;   /* longest run of sheds before a probe pair */
    int32_t max_streak; /* most sheds in a row before a probe pair */
    double hysteresis; /* fraction of the budget below which a streak ends */
    double avg_ms;
    uint32_t shedding;
    uint32_t probe_pending;
    uint32_t streak;
    uint64_t streak_start_ms;
    uint64_t last_good_ms;
    uint32_t have_good;
    uint64_t pairs_noted;
} StereoShedPolicy;

void stereo_shed_policy_init(StereoShedPolicy* p);
/* PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS, PSX_STEREO_SHED_MAX_STREAK,
 * PSX_STEREO_SHED_HYSTERESIS, each applied only when set. */
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms);
/* Forgets the average and any streak; keeps the configuration, budget and good-pair age. */
void stereo_shed_policy_reset(StereoShedPolicy* p);
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now);
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now, int ok);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now);

#ifdef __cplusplus
}
#endif

#endif
