/* The one on-screen word a player gets when the machine cannot keep the game at full speed: the
 * frames of a paced window are watched in windows of wall time, and after two windows in a row
 * below nine tenths of the console's frame rate the notice is given, once a session, naming the
 * setting that helps. */
#ifndef CVX_HOST_SLOW_NOTICE_H
#define CVX_HOST_SLOW_NOTICE_H

struct SlowNotice {
    double window_start = -1.0;  // wall time the current window began; -1 none
    double last = -1.0;          // wall time of the last counted frame
    int frames = 0;              // frames counted in the current window
    int slow_windows = 0;        // consecutive windows below speed
    int shown = 0;               // the notice was given this session
};

/* Seconds of wall time a window spans, the share of the console's rate below which it is slow,
 * and the gap between two frames that starts a new window (a pause, a menu, a load hold). */
constexpr double kSlowWindowS = 4.0;
constexpr double kSlowShare = 0.9;
constexpr double kSlowBreakS = 0.5;

/* One frame at wall time now_s (seconds) whose console period is period_s. `counted` is false for
 * frames that are meant to run at another speed (fast forward, turbo loads, before the game has
 * started): they end the window. Returns 1 exactly once, when the notice is due. */
int slow_notice_frame(SlowNotice* s, double now_s, double period_s, bool counted);

/* The notice: with the OpenGL renderer above 1x it names the internal resolution (and automatic
 * resolution when that is off); otherwise it says what is happening. */
const char* slow_notice_text(int opengl, int scale, int dynamic_resolution_on);

#endif
