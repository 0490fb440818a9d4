#!/usr/bin/env bash
# Runs a test that needs an X display: on the current one when DISPLAY is set, else on a private
# Xvfb of 1920x1080 of its own (scripts/test.sh runs the display tests that way, many at once).
# A test that reads its window back through the server or finds windows by title
# (CVX_OWN_DISPLAY=1) always gets a private server, so it never sees another test's window.
# Software GL and no sound device, so every machine renders and runs alike.
set -euo pipefail
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
if [ -n "${DISPLAY:-}" ] && [ "${CVX_OWN_DISPLAY:-0}" != 1 ]; then
  exec "$@"
fi
# The server takes the first free display number itself (-displayfd) and writes it once it
# accepts clients: no two tests started together race for one number.
dir="$(mktemp -d)"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# -noreset: by default the server resets when its last client leaves and refuses clients while it
# does, so a test whose first tool exits before the next one connects would find no display.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" </dev/null &
xvfb=$!
for _ in $(seq 3000); do
  [ -s "$dir/display" ] && grep -q . "$dir/display" && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with_display.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.01
done
if ! grep -q . "$dir/display"; then
  echo "with_display.sh: Xvfb gave no display number in 30 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
unset XAUTHORITY
"$@" </dev/null
