#!/usr/bin/env bash
# Installs what the player needs, builds the player and the example games, and runs one: on the
# display when there is one (the user plays; Escape or closing the window ends it), otherwise under
# Xvfb in the game's attract mode for about 20 seconds, saving the last frame as a PNG in the
# current folder.
#   QEL_EXAMPLE=bricks (the default, a brick breaker) or tumble (a 3D physics scene)
#   QEL_JOBS=n         parallel build jobs (default: the number of processors)
set -euo pipefail
here="$PWD"
audio_driver="${SDL_AUDIODRIVER:-}"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --player
source scripts/env.sh

example="${QEL_EXAMPLE:-bricks}"
case "$example" in
  bricks) title="QEL Bricks"; controls="arrows or the mouse move the paddle, Space or a click launches the ball" ;;
  tumble) title="QEL Tumble"; controls="Space drops more bodies" ;;
  *) echo "QEL_EXAMPLE must be bricks or tumble, not '$example'" >&2; exit 2 ;;
esac

# Only what runs: the player, the assembler and the examples (no tests or benchmarks).
cmake --preset release -DQEL_WERROR=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$QEL_JOBS" --target qelplayer examples

# The player beside "media/bytecode.byc"; its write folder inside the same temporary folder.
run="$(mktemp -d /tmp/qel-example-XXXXXX)"
qel_at_exit "rm -rf '$run'"
mkdir -p "$run/media" "$run/data"
cp build/release/app/qelplayer "$run/"
cp "build/release/examples/$example.byc" "$run/media/bytecode.byc"
printf 'width=800\nheight=600\n' >"$run/setup.vzc"

status=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Opening $title on display $DISPLAY: $controls; Escape or closing the window quits."
  if [ -n "$audio_driver" ]; then export SDL_AUDIODRIVER="$audio_driver"; else unset SDL_AUDIODRIVER; fi
  (cd "$run" && XDG_DATA_HOME="$run/data" ./qelplayer >"$run/player.log" 2>&1) || status=$?
else
  shot="$here/qel-$example.png"
  echo "No display: $title plays itself under Xvfb for about 20 seconds; its last frame goes to $shot."
  # The frame goes to the run's folder first: a failed run leaves an earlier frame where it was.
  frame="$run/last-frame.png"
  printf '20s\nraw:%s\nraw:%s\n' "$frame" "$run/report.txt" >"$run/media/snapshot.txt"
  (cd "$run" && XDG_DATA_HOME="$run/data" timeout 300 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" ./qelplayer >"$run/player.log" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && [ ! -f "$frame" ]; then
    echo "The game ended without saving its last frame"
    status=1
  fi
  if [ "$status" -eq 0 ]; then
    # Copied beside the old one, then renamed over it: the caller's folder never holds half a file.
    # mktemp makes it 0600; it gets the mode any new file of the caller's gets.
    partial="$(mktemp "$here/.qel-$example.png.XXXXXX")"
    qel_at_exit "rm -f '$partial'"
    mode="$(printf '%o' $((0666 & ~8#$(umask))))"
    cp "$frame" "$partial" && chmod "$mode" "$partial" && mv -f "$partial" "$shot" || status=$?
  fi
fi
# The player's own messages (renderer choice, warnings) matter only when something went wrong.
if [ "$status" -ne 0 ]; then tail -n 30 "$run/player.log"; fi
echo "The example ended with status $status"
exit "$status"
