#!/usr/bin/env bash
# Runs a test that needs an X display: on the current one when DISPLAY is set (scripts/test.sh
# starts one Xvfb for all of them), else on a private Xvfb of 1920x1080. Software GL and no
# sound device, so every machine renders and runs alike.
set -euo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
# -a searches upwards from a random start so parallel tests rarely race for one number.
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" "$@" </dev/null
